#include "app/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

QString TSingleInstance::LockFolder() {
  // RuntimeLocation is per user and cleared at log-out; without one, a per-user
  // name in the temporary folder keeps two users' copies apart.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return QString::fromLocal8Bit(runtime);
  return QDir::tempPath();
}

TSingleInstance::TSingleInstance(const QString& name) {
  QString file = name;
  file.replace(QLatin1Char(' '), QLatin1Char('-'));
  if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) file += QStringLiteral("-%1").arg(::getuid());
  FPath = LockFolder() + QLatin1Char('/') + file + QStringLiteral(".lock");
}

bool TSingleInstance::Acquire() {
  FLock = std::make_unique<QLockFile>(FPath);
  // Only a dead owner makes a lock stale, never its age: the program runs for days.
  FLock->setStaleLockTime(0);
  // tryLock takes over a lock whose process is gone.
  if (FLock->tryLock(0)) return true;
  FLock.reset();
  return false;
}
