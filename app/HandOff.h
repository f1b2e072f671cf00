#pragma once
#include <sys/types.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

// A second start of the program hands its files and folders to the running
// copy over a local socket in the user's runtime folder.
//
// One message per connection, lines ended by "\n":
//   "PLENDO-HANDOFF 1", one line per path (its bytes in base64, so any file
//   name survives), then "END". No path means: just show the window.
// The running copy answers "OK" once it has taken the message.
namespace HandOff {
// Upper bounds the running copy enforces; a sender checks them first.
inline constexpr qsizetype MaxMessageBytes = 1024 * 1024;
inline constexpr int MaxPaths = 4096;

QByteArray EncodeMessage(const QList<QByteArray>& paths);
// The paths of one complete message; nothing when it is malformed.
std::optional<QList<QByteArray>> DecodeMessage(const QByteArray& message);
}  // namespace HandOff

// The running copy's side. Everything is non-blocking on the one UI thread:
// a bounded buffer and a deadline per connection, a cap on connections open
// at once. Refused input is reported on standard error and changes nothing.
class THandOffServer : public QObject {
  Q_OBJECT
 public:
  explicit THandOffServer(QObject* parent = nullptr);
  ~THandOffServer() override;

  // Listens at socketPath, replacing a socket file left behind (the caller
  // holds the single-copy lock, so no other copy listens there).
  bool Listen(const QString& socketPath);
  QString SocketPath() const;

  // Tests stand in for another user or a slow peer.
  void SetAllowedUid(uid_t uid) { FAllowedUid = uid; }
  void SetConnectionTimeoutMs(int ms) { FTimeoutMs = ms; }
  static constexpr int MaxConnections = 8;
  int OpenConnections() const { return int(FBuffers.size()); }

 signals:
  // A complete message arrived: paths to queue (none: only show the window).
  void PathsHandedOver(const QList<QByteArray>& paths);

 private:
  void Accept();
  void Read(QLocalSocket* socket);
  void Refuse(QLocalSocket* socket, const char* reason);
  void Drop(QLocalSocket* socket);

  QLocalServer* FServer = nullptr;
  QHash<QLocalSocket*, QByteArray> FBuffers;
  uid_t FAllowedUid;
  int FTimeoutMs = 3000;
};

// The second copy's side: hands paths to the copy listening at socketPath and
// waits up to timeoutMs for its answer.
enum class THandOffResult {
  hoDelivered,   // the running copy took the paths
  hoNoListener,  // nobody listens (the running copy is too old, or gone)
  hoNoAnswer,    // connected, but no answer in time
  hoTooLarge     // more than a message may carry
};
THandOffResult HandOver(const QString& socketPath, const QList<QByteArray>& paths, int timeoutMs);
