/*
 * Builds what the devserver tests send and reads what they get back. It makes URLs for either
 * listener, a curl request carrying the default account and the server's CA, and a complete raw
 * HTTP/1.0 upload as bytes. It also reads a raw answer's status and hashes data.
 */
#include "fixtures.h"

#include <QCryptographicHash>

QString ServerUrl(const TDevServer& server, bool tls, const QString& path) {
  return (tls ? QStringLiteral("https://") + server.HttpsAddress()
              : QStringLiteral("http://") + server.HttpAddress()) +
         path;
}

TCurlRequest AccountRequest(const TDevServer& server, bool tls, const QString& path) {
  TCurlRequest r;
  r.Url = ServerUrl(server, tls, path);
  r.UserPassword = QStringLiteral("demo:demo");
  r.CaFile = server.CaFile();
  return r;
}

QByteArray ProgramUploadRequest(const TDevServer& server, const QByteArray& pathUtf8,
                                const QByteArray& content, const QByteArray& login,
                                const QByteArray& password) {
  QByteArray body = ProgramUploadBody(pathUtf8, content);
  return "POST /api/assets HTTP/1.0\r\nAccept: application/xml\r\n"
         "Content-Type: multipart/form-data; boundary=0xKhTmLbOuNdArY\r\nUser-Agent: Plendo!(1.2.0.63) pc\r\n"
         "Host: " +
         server.HttpAddress().toUtf8() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nAuthorization: Basic " + (login + ":" + password).toBase64() + "\r\n\r\n" + body;
}

// Takes the second space-separated word of the first line, so "HTTP/1.0 413 Request Entity Too
// Large" gives 413; a first line with fewer than two words gives 0.
int RawStatus(const QByteArray& answer) {
  QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
  return words.size() >= 2 ? words[1].toInt() : 0;
}

QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
