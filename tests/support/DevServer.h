#pragma once
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Starts build/corvana-devserver on free loopback ports for one test and
// stops it again. The control requests go over a plain blocking socket, so
// they work from inside a nested event loop of the code under test.
//
// Defaults of the server: login "demo", password "demo", 10737418240 bytes
// free, logo at "/images/logo.png", build list "1.2.0.63". See
// devserver/README.md for the control requests and the request log.
class TDevServer {
 public:
  explicit TDevServer(QStringList extraArgs = {});
  ~TDevServer();
  TDevServer(const TDevServer&) = delete;
  TDevServer& operator=(const TDevServer&) = delete;

  // Starts with --port 0 --tls-port 0, a fresh upload folder and CA file;
  // false (with a warning) if the server did not come up.
  bool Start();
  // SIGTERM, then waits for the process to end.
  void Stop();
  bool Running() const;
  qint64 ProcessId() const;
  // For tests of the server's own ending: waits until the process is gone;
  // ExitCode() is then its exit code (-1 after a crash).
  bool WaitForExit(int timeoutMs);
  int ExitCode() const { return FExitCode; }

  quint16 HttpPort() const { return FHttpPort; }
  quint16 HttpsPort() const { return FHttpsPort; }
  QString HttpAddress() const;   // "127.0.0.1:PORT": an account address, no scheme
  QString HttpsAddress() const;  // "localhost:PORT": matches the test certificate
  QString CaFile() const { return FCaFile; }
  QString UploadDir() const { return FUploadDir; }
  QString LogFile() const { return FLogFile; }  // the --log file (JSON lines)

  // POST /_control/<name> with `body`; true on 200.
  bool Control(const QString& name, const QJsonObject& body = {});
  // The request log, oldest first; optionally only one path (query ignored).
  QList<QJsonObject> Requests();
  QList<QJsonObject> Requests(const QString& path);
  // The log of one path once it holds `count` records (the server writes a
  // record after it has answered), or as it is after two seconds.
  QList<QJsonObject> WaitForRequests(const QString& path, int count);

  // What the server wrote to stderr so far (for failure messages).
  QByteArray ErrorOutput();

  // One raw HTTP exchange with the plain port: sends `request` as it is and
  // returns everything answered until the server closed the connection.
  QByteArray RawExchange(const QByteArray& request, int timeoutMs = 10000);

 private:
  QStringList FExtraArgs;
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<QProcess> FProcess;
  quint16 FHttpPort = 0, FHttpsPort = 0;
  QString FCaFile, FUploadDir, FLogFile;
  QByteArray FStderr;
  int FExitCode = -1;
};

// The values of one header in a request-log record (names compared without case).
QStringList LoggedHeaderValues(const QJsonObject& record, const QString& name);
// Its first value; empty when the request had no such header.
QString LoggedHeader(const QJsonObject& record, const QString& name);
