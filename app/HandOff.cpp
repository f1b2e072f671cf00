/*
 * Passes paths from a newly started copy to the one already running, over a local socket. A
 * message is a header line, one base64 line per path and an END line. Base64 holds no newline, so
 * the lines split cleanly. The server accepts only peers of its own user and caps the number of
 * connections, the message size and the time per connection. It answers OK, then emits
 * PathsHandedOver. HandOver retries while the server hangs up, until its one deadline runs out.
 */
#include "app/HandOff.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

// Sender and receiver both use these exact bytes.
const QByteArray Header = "PLENDO-HANDOFF 1";
const QByteArray Trailer = "END";
const QByteArray Answer = "OK\n";

// The user id of the process at the other end; nothing when unknown.
std::optional<uid_t> PeerUid(QLocalSocket* socket) {
  // SO_PEERCRED gives the credentials of the process at the other end of a Unix-domain socket.
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

void Log(const char* what, const char* reason) {
  std::fprintf(stderr, "Plendo!: %s: %s\n", what, reason);
}

}  // namespace

namespace HandOff {

QByteArray EncodeMessage(const QList<QByteArray>& paths) {
  // For example, the single path "/a" gives "PLENDO-HANDOFF 1\nL2E=\nEND\n".
  QByteArray message = Header + '\n';
  for (const QByteArray& path : paths) message += path.toBase64() + '\n';
  return message + Trailer + '\n';
}

std::optional<QList<QByteArray>> DecodeMessage(const QByteArray& message) {
  // Size is checked before any parsing. The final newline is removed before splitting.
  if (message.size() > MaxMessageBytes || !message.endsWith('\n')) return std::nullopt;
  QList<QByteArray> lines = message.chopped(1).split('\n');
  // Header and trailer alone are a valid message with no paths.
  if (lines.size() < 2 || lines.first() != Header || lines.last() != Trailer) return std::nullopt;
  lines.removeFirst();
  lines.removeLast();
  if (lines.size() > MaxPaths) return std::nullopt;
  QList<QByteArray> paths;
  for (const QByteArray& line : lines) {
    // Aborting on errors rejects any character outside base64, which includes stray whitespace.
    const auto decoded = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
    // A path is never empty and never holds a NUL byte.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.contains('\0')) return std::nullopt;
    paths << decoded.decoded;
  }
  return paths;
}

}  // namespace HandOff

// Only connections from this process's own user are accepted.
THandOffServer::THandOffServer(QObject* parent) : QObject(parent), FAllowedUid(::getuid()) {
  FServer = new QLocalServer(this);
  // Only the user may connect; the folder is the user's own as well.
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  FServer->setMaxPendingConnections(MaxConnections);
  connect(FServer, &QLocalServer::newConnection, this, &THandOffServer::Accept);
}

THandOffServer::~THandOffServer() {
  for (QLocalSocket* socket : FBuffers.keys()) socket->disconnect(this);
}

bool THandOffServer::Listen(const QString& socketPath) {
  // Any socket file at the path is removed first, so listen does not fail on one left behind.
  QLocalServer::removeServer(socketPath);
  if (FServer->listen(socketPath)) return true;
  std::fprintf(stderr, "Plendo!: cannot listen at %s: %s\n", qPrintable(socketPath),
               qPrintable(FServer->errorString()));
  return false;
}

QString THandOffServer::SocketPath() const {
  return FServer->fullServerName();
}

void THandOffServer::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    // FBuffers holds every open connection, so its size is the count checked against the cap.
    if (FBuffers.size() >= MaxConnections) {
      Log("hand-off refused", "too many connections at once");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    const auto uid = PeerUid(socket);
    if (!uid || *uid != FAllowedUid) {
      Log("hand-off refused", "the peer is another user");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Qt's own buffer stays small too; the rest waits in the kernel.
    socket->setReadBufferSize(64 * 1024);
    FBuffers.insert(socket, QByteArray());
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    // Any bytes that arrived with the hang-up are read first. A message still incomplete then is
    // refused.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      if (FBuffers.contains(socket)) {
        Read(socket);
        if (FBuffers.contains(socket)) Refuse(socket, "the message ended early");
      }
    });
    // The timer is a child of the socket and goes away with it.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
      if (FBuffers.contains(socket)) Refuse(socket, "no complete message in time");
    });
    deadline->start(FTimeoutMs);
    // Data may have arrived before the signals were connected.
    Read(socket);
  }
}

void THandOffServer::Read(QLocalSocket* socket) {
  if (!FBuffers.contains(socket)) return;
  QByteArray& buffer = FBuffers[socket];
  // Never take more than a message may hold, whatever the peer sends.
  const qint64 room = HandOff::MaxMessageBytes + 1 - buffer.size();
  buffer += socket->read(room);
  if (buffer.size() > HandOff::MaxMessageBytes) return Refuse(socket, "the message is too large");
  // The message is complete only once it ends with "\nEND\n". Until then, only its start is
  // checked.
  if (!buffer.endsWith(QByteArray('\n' + Trailer + '\n'))) {
    // The header comes first; anything else is not a sender of ours.
    const qsizetype head = qMin(buffer.size(), Header.size() + 1);
    if (buffer.left(head) != QByteArray(Header + '\n').left(head)) Refuse(socket, "malformed message");
    return;
  }
  const auto paths = HandOff::DecodeMessage(buffer);
  if (!paths) return Refuse(socket, "malformed message");
  // The answer goes out before the paths are emitted. Drop cuts the signals, so nothing more is
  // read.
  socket->write(Answer);
  socket->flush();
  Drop(socket);
  emit PathsHandedOver(*paths);
}

void THandOffServer::Refuse(QLocalSocket* socket, const char* reason) {
  Log("hand-off refused", reason);
  FBuffers.remove(socket);
  // Signals are cut before abort, so the disconnected handler does not run Read or Refuse again.
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void THandOffServer::Drop(QLocalSocket* socket) {
  FBuffers.remove(socket);
  socket->disconnect(this);
  // Closes once the answer is out, without waiting for it here.
  socket->disconnectFromServer();
  socket->deleteLater();
}

namespace {

// One attempt. Closed: the running copy hung up without an answer (it refuses
// connections while too many are open), worth another try.
enum class TAttempt { Delivered, NoListener, NoAnswer, Closed };

TAttempt TryHandOver(const QString& socketPath, const QByteArray& message, const QDeadlineTimer& deadline) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(int(deadline.remainingTime())))
    return socket.error() == QLocalSocket::SocketTimeoutError ? TAttempt::NoAnswer : TAttempt::NoListener;
  socket.write(message);
  QByteArray answer;
  // The loop stops at a newline or once more bytes than the answer holds have arrived.
  while (!answer.contains('\n') && answer.size() <= Answer.size()) {
    // The loop first waits until the message is written, then waits for the answer.
    const bool waited = socket.bytesToWrite() > 0 ? socket.waitForBytesWritten(int(deadline.remainingTime()))
                                                  : socket.waitForReadyRead(int(deadline.remainingTime()));
    answer += socket.read(64);
    if (waited) continue;
    if (!answer.contains('\n'))
      return socket.state() == QLocalSocket::UnconnectedState && !deadline.hasExpired() ? TAttempt::Closed
                                                                                        : TAttempt::NoAnswer;
  }
  return answer == Answer ? TAttempt::Delivered : TAttempt::NoAnswer;
}

}  // namespace

THandOffResult HandOver(const QString& socketPath, const QList<QByteArray>& paths, int timeoutMs) {
  const QByteArray message = HandOff::EncodeMessage(paths);
  // Messages the server would refuse are rejected before connecting.
  if (message.size() > HandOff::MaxMessageBytes || paths.size() > HandOff::MaxPaths)
    return THandOffResult::hoTooLarge;
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    switch (TryHandOver(socketPath, message, deadline)) {
      case TAttempt::Delivered:
        return THandOffResult::hoDelivered;
      case TAttempt::NoListener:
        return THandOffResult::hoNoListener;
      case TAttempt::NoAnswer:
        return THandOffResult::hoNoAnswer;
      case TAttempt::Closed:
        // Less than 200 ms left is not enough to retry. Otherwise it waits 100 ms and tries again
        // against the same deadline.
        if (deadline.remainingTime() < 200) return THandOffResult::hoNoAnswer;
        QThread::msleep(100);
        break;
    }
  }
}
