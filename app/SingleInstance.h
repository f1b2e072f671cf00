#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

// One running copy per user: a lock file in the user's runtime folder stands in
// for the named mutex "Plendo Client". A lock left behind by a copy that crashed
// is taken over (its process no longer exists).
class TSingleInstance {
 public:
  // name: the lock's name, "Plendo Client" for the program.
  explicit TSingleInstance(const QString& name);
  // True when this process now holds the lock (for its whole life).
  bool Acquire();
  QString LockPath() const { return FPath; }

  // The folder holding the lock: $XDG_RUNTIME_DIR, else the temporary folder.
  static QString LockFolder();

 private:
  QString FPath;
  std::unique_ptr<QLockFile> FLock;
};
