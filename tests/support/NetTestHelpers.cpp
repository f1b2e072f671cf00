/*
 * Provides a loopback port that was free a moment ago, and the exact multipart upload body the
 * program sends, for comparison with what a server received.
 */
#include "support/NetTestHelpers.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 ClosedPort() {
  QTcpServer probe;
  // Port 0 picks a free port. The probe closes when it goes out of scope, so nothing listens there
  // afterwards.
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

QByteArray ProgramUploadBody(const QByteArray& pathUtf8, const QByteArray& content) {
  return "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + pathUtf8 +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--0xKhTmLbOuNdArY--\r\n";
}
