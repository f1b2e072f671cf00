#pragma once
#include <QByteArray>
#include <QtGlobal>

// A loopback port nobody listens on: connecting to it is refused.
quint16 ClosedPort();

// The multipart body of an upload exactly as the program sends it: its
// boundary, the part head naming `pathUtf8`, the file's bytes and the tail.
QByteArray ProgramUploadBody(const QByteArray& pathUtf8, const QByteArray& content);
