#pragma once
#include <QByteArray>
#include <QObject>
#include <QTcpServer>

// A server on loopback that answers every request with a fixed text (a
// redirection, say) and keeps what it received. Runs on the event loop, so
// the nested loop of a synchronous request serves it.
class TCannedServer : public QObject {
 public:
  explicit TCannedServer(QByteArray answer);
  quint16 Port() const { return FServer.serverPort(); }
  QByteArray Received;

 private:
  QTcpServer FServer;
  QByteArray FAnswer;
};
