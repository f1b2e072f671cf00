#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

// One running copy per user: a lock file in the user's runtime folder stands in
// for the named mutex "Plendo Client". A lock nobody holds any more is taken
// over: one whose process is gone, and one that cannot be read or names
// another machine (the folder is the user's own and on this machine, so such a
// file was left by a crash or planted, never written by a running copy).
class TSingleInstance {
 public:
  // name: the lock's name, "Plendo Client" for the program. folder: where the
  // lock lives; RuntimeFolder() when empty.
  explicit TSingleInstance(const QString& name, const QString& folder = QString());
  // True when this process now holds the lock (for its whole life).
  bool Acquire();
  QString LockPath() const { return FPath; }
  // Where the running copy listens for a second start, beside the lock.
  QString SocketPath() const { return FSocketPath; }

  // A folder only this user can enter, for the lock and the socket:
  // $XDG_RUNTIME_DIR when it is such a folder; else "plendo-<uid>" in the
  // temporary folder, made 0700 and checked to be the user's own; else
  // "plendo" in the user's cache folder, checked the same way. Empty when
  // none is safe. The reason for passing one over goes to standard error.
  static QString RuntimeFolder();
  // A folder at path that only this user can enter: made (0700) when
  // missing; when it exists it must be a real folder of this user, and one
  // the program made itself (create) is closed to others again. Empty
  // reason when it is fine.
  static QString CheckPrivateFolder(const QString& path, bool create);

 private:
  QString FPath;
  QString FSocketPath;
  std::unique_ptr<QLockFile> FLock;
};
