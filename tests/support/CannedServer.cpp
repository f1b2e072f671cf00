/*
 * Listens on a free loopback port. For each connection it appends incoming bytes to Received,
 * which all connections share, until a blank line ends the request head. It then writes the fixed
 * answer and disconnects.
 */
#include "support/CannedServer.h"

#include <QTcpSocket>

TCannedServer::TCannedServer(QByteArray answer) : FAnswer(std::move(answer)) {
  FServer.listen(QHostAddress::LocalHost, 0);
  connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = FServer.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        Received += s->readAll();
        if (Received.contains("\r\n\r\n")) {
          s->write(FAnswer);
          s->disconnectFromHost();
        }
      });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}
