/*
 * Runs the development server as a child process for one test and talks to it over blocking
 * loopback sockets. Start launches it with port 0 for both ports, waits for its first stdout line
 * and takes the real ports and CA path from it. Stop terminates it and records the exit code, and
 * the destructor calls Stop. Control and Requests send HTTP/1.0 requests through ExchangeOnPort
 * and parse the answer with SplitAnswer; the path filter and WaitForRequests build on Requests.
 * Standard error gathers in FStderr and stays readable after the process is gone.
 */
#include "support/DevServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

namespace {

QByteArray ExchangeOnPort(quint16 port, const QByteArray& request, int timeoutMs) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    qsizetype sent = 0;
    while (sent < request.size()) {
      ssize_t n =
          ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    // The deadline covers only the reading phase, not connecting or sending.
    QDeadlineTimer deadline(timeoutMs);
    char buffer[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The remaining time is recomputed on each pass, so a server that trickles data is still cut
      // off after timeoutMs in total.
      int left = static_cast<int>(deadline.remainingTime());
      if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // recv returning 0 means the server closed the connection, which marks the end of an
      // HTTP/1.0 answer.
      if (n <= 0) break;
      answer.append(buffer, n);
    }
  }
  ::close(fd);
  return answer;
}

// Status code and body of an HTTP answer.
int SplitAnswer(const QByteArray& answer, QByteArray* body) {
  // Without a blank line the answer is incomplete: the status is 0 and body is left untouched.
  qsizetype end = answer.indexOf("\r\n\r\n");
  if (end < 0) return 0;
  if (body) *body = answer.mid(end + 4);
  // A status line "HTTP/1.0 200 OK" splits into three words, and the second, "200", becomes the
  // status; a non-numeric word gives 0.
  QList<QByteArray> words = answer.left(answer.indexOf("\r\n")).split(' ');
  return words.size() >= 2 ? words[1].toInt() : 0;
}

}  // namespace

TDevServer::TDevServer(QStringList extraArgs) : FExtraArgs(std::move(extraArgs)) {}

TDevServer::~TDevServer() {
  Stop();
}

bool TDevServer::Start() {
  // Stopping first lets a second Start replace a running server. The old QTemporaryDir is replaced
  // as well, so uploads, CA file and log from an earlier run do not carry over.
  Stop();
  FDir = std::make_unique<QTemporaryDir>();
  if (!FDir->isValid()) {
    qWarning("TDevServer: no temporary folder");
    return false;
  }
  FUploadDir = FDir->filePath("uploads");
  FCaFile = FDir->filePath("ca.pem");
  FLogFile = FDir->filePath("requests.jsonl");
  FStderr.clear();
  QStringList args = {"--port",   "0",        "--tls-port", "0",     "--upload-dir",
                      FUploadDir, "--ca-out", FCaFile,      "--log", FLogFile};
  // Extra arguments come after the fixed ones.
  args += FExtraArgs;
  FProcess = std::make_unique<QProcess>();
  FProcess->setProgram(QStringLiteral(PLENDO_DEVSERVER_PATH));
  FProcess->setArguments(args);
  FProcess->start();
  if (!FProcess->waitForStarted(10000)) {
    qWarning("TDevServer: cannot start %s", PLENDO_DEVSERVER_PATH);
    return false;
  }
  QDeadlineTimer deadline(15000);
  // The server counts as up once its first complete stdout line arrives. Output is awaited in 100
  // ms steps for at most 15 s, and the loop gives up early if the process has ended.
  while (!FProcess->canReadLine()) {
    if (FProcess->state() != QProcess::Running || deadline.hasExpired()) {
      FStderr += FProcess->readAllStandardError();
      qWarning("TDevServer: the server did not come up: %s", FStderr.constData());
      Stop();
      return false;
    }
    FProcess->waitForReadyRead(100);
  }
  QString first = QString::fromUtf8(FProcess->readLine()).trimmed();
  static const QRegularExpression pattern(
      QStringLiteral("^corvana-devserver http=(\\d+) https=(-?\\d+) ca=(.*)$"));
  QRegularExpressionMatch m = pattern.match(first);
  if (!m.hasMatch()) {
    qWarning("TDevServer: unexpected first line: %s", qPrintable(first));
    Stop();
    return false;
  }
  FHttpPort = static_cast<quint16>(m.captured(1).toUInt());
  int https = m.captured(2).toInt();
  // An https value of 0 or below, for example -1, leaves HttpsPort at 0; an empty ca= keeps the
  // path passed with --ca-out.
  FHttpsPort = https > 0 ? static_cast<quint16>(https) : 0;
  if (!m.captured(3).isEmpty()) FCaFile = m.captured(3);
  return true;
}

void TDevServer::Stop() {
  if (!FProcess) return;
  // A process that has already ended is only asked how it ended. Otherwise it gets SIGTERM and up
  // to 10 s, then SIGKILL and 5 s more. A crash exit is recorded as -1.
  if (FProcess->state() == QProcess::NotRunning) {
    FExitCode = FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
  } else {
    FProcess->terminate();
    if (!FProcess->waitForFinished(10000)) {
      qWarning("TDevServer: the server ignored SIGTERM; killing it");
      FProcess->kill();
      FProcess->waitForFinished(5000);
    }
    FExitCode = FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
  }
  // Stderr is drained before the QProcess is destroyed, so ErrorOutput still returns it after
  // Stop.
  FStderr += FProcess->readAllStandardError();
  FProcess.reset();
}

qint64 TDevServer::ProcessId() const {
  return FProcess ? FProcess->processId() : 0;
}

bool TDevServer::WaitForExit(int timeoutMs) {
  if (!FProcess) return true;
  // Returns false only while the process still runs after timeoutMs; with no process it returns
  // true and leaves FExitCode as it was.
  if (FProcess->state() != QProcess::NotRunning && !FProcess->waitForFinished(timeoutMs)) return false;
  FExitCode = FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
  return true;
}

bool TDevServer::Running() const {
  return FProcess && FProcess->state() == QProcess::Running;
}

QString TDevServer::HttpAddress() const {
  return QStringLiteral("127.0.0.1:%1").arg(FHttpPort);
}

QString TDevServer::HttpsAddress() const {
  return QStringLiteral("localhost:%1").arg(FHttpsPort);
}

QByteArray TDevServer::ErrorOutput() {
  if (FProcess) FStderr += FProcess->readAllStandardError();
  return FStderr;
}

QByteArray TDevServer::RawExchange(const QByteArray& request, int timeoutMs) {
  return ExchangeOnPort(FHttpPort, request, timeoutMs);
}

bool TDevServer::Control(const QString& name, const QJsonObject& body) {
  QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
  // HTTP/1.0 makes the server close the connection after answering, and that close is what ends
  // the read in ExchangeOnPort before the timeout.
  QByteArray request =
      "POST /_control/" + name.toUtf8() + " HTTP/1.0\r\nHost: " + HttpAddress().toUtf8() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
      "\r\n\r\n" + json;
  QByteArray answerBody;
  int status = SplitAnswer(ExchangeOnPort(FHttpPort, request, 10000), &answerBody);
  if (status != 200)
    qWarning("TDevServer: control %s answered %d %s", qPrintable(name), status, answerBody.constData());
  return status == 200;
}

QList<QJsonObject> TDevServer::Requests() {
  QByteArray request = "GET /_control/log HTTP/1.0\r\nHost: " + HttpAddress().toUtf8() + "\r\n\r\n";
  QByteArray body;
  QList<QJsonObject> out;
  // A non-200 answer, or no answer at all, yields an empty list. Each non-blank body line is
  // parsed as one JSON object, and a line that does not parse becomes an empty object.
  if (SplitAnswer(ExchangeOnPort(FHttpPort, request, 10000), &body) != 200) return out;
  for (const QByteArray& line : body.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    out.append(QJsonDocument::fromJson(line).object());
  }
  return out;
}

QList<QJsonObject> TDevServer::Requests(const QString& path) {
  QList<QJsonObject> out;
  for (const QJsonObject& r : Requests())
    if (r.value("path").toString().section('?', 0, 0) == path) out.append(r);
  return out;
}

QList<QJsonObject> TDevServer::WaitForRequests(const QString& path, int count) {
  QList<QJsonObject> log;
  // Polls up to 100 times, 20 ms apart, which is about two seconds plus request time. It returns
  // the last log it fetched even when that log is still shorter than count.
  for (int i = 0; i < 100 && (log = Requests(path)).size() < count; ++i) QThread::msleep(20);
  return log;
}

// Each logged header is a [name, value] array. Every match is kept in log order, so a repeated
// header gives several values.
QStringList LoggedHeaderValues(const QJsonObject& record, const QString& name) {
  QStringList values;
  for (const QJsonValue& pair : record.value("headers").toArray()) {
    const QJsonArray nameValue = pair.toArray();
    if (nameValue.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
      values << nameValue.at(1).toString();
  }
  return values;
}

QString LoggedHeader(const QJsonObject& record, const QString& name) {
  const QStringList values = LoggedHeaderValues(record, name);
  return values.isEmpty() ? QString() : values.first();
}
