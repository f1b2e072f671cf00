#pragma once
#include <QByteArray>
#include <QString>

#include "curlclient.h"
#include "support/DevServer.h"
#include "support/NetTestHelpers.h"

// "http://127.0.0.1:P" + path or "https://localhost:P" + path.
QString ServerUrl(const TDevServer& server, bool tls, const QString& path);

// A request for `path` on the server with the default account and its CA.
TCurlRequest AccountRequest(const TDevServer& server, bool tls, const QString& path);

// The upload exactly as the program sends it: HTTP/1.0, Content-Length and
// ProgramUploadBody (support/NetTestHelpers.h).
QByteArray ProgramUploadRequest(const TDevServer& server, const QByteArray& pathUtf8,
                                const QByteArray& content, const QByteArray& login = "demo",
                                const QByteArray& password = "demo");

// The status code of a raw answer ("HTTP/1.1 201 Created..." gives 201).
int RawStatus(const QByteArray& answer);

QByteArray Sha256Hex(const QByteArray& data);
