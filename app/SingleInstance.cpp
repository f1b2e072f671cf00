#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

QString TSingleInstance::CheckPrivateFolder(const QString& path, bool create) {
  const QByteArray name = QFile::encodeName(path);
  if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
    return QString::fromLocal8Bit(std::strerror(errno));
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("not a folder");
  if (st.st_uid != ::getuid()) return QStringLiteral("owned by another user");
  if ((st.st_mode & 077) != 0) {
    // A folder of the program's own is closed again; the user's runtime
    // folder is not ours to change.
    if (!create || ::chmod(name.constData(), 0700) != 0) return QStringLiteral("open to other users");
  }
  return QString();
}

QString TSingleInstance::RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QString problem = CheckPrivateFolder(runtime, false);
    if (problem.isEmpty()) return runtime;
    std::fprintf(stderr, "Plendo!: not using XDG_RUNTIME_DIR %s: %s\n", qPrintable(runtime),
                 qPrintable(problem));
  }
  QStringList candidates{QDir::tempPath() + QStringLiteral("/plendo-%1").arg(::getuid())};
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty() && QDir().mkpath(cache)) candidates << cache + QStringLiteral("/plendo");
  for (const QString& folder : candidates) {
    const QString problem = CheckPrivateFolder(folder, true);
    if (problem.isEmpty()) return folder;
    std::fprintf(stderr, "Plendo!: not using %s: %s\n", qPrintable(folder), qPrintable(problem));
  }
  return QString();
}

TSingleInstance::TSingleInstance(const QString& name, const QString& folder) {
  QString base = folder.isEmpty() ? RuntimeFolder() : folder;
  if (base.isEmpty()) return;
  base += QLatin1Char('/') + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
  FPath = base + QStringLiteral(".lock");
  FSocketPath = base + QStringLiteral(".socket");
}

namespace {

// A lock that no running copy can have written: it cannot be read, or it
// names another machine although the folder is this machine's own.
bool LeftBehind(const QLockFile& lock) {
  qint64 pid = 0;
  QString host, application;
  if (!lock.getLockInfo(&pid, &host, &application)) return true;
  return !host.isEmpty() && host != QSysInfo::machineHostName();
}

// Removes a lock file that QLockFile cannot open itself (no read or write
// permission for the user), unless a running copy holds it.
bool RemoveUnopenable(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == EACCES && ::unlink(name.constData()) == 0;
}

}  // namespace

bool TSingleInstance::Acquire() {
  if (FPath.isEmpty()) return false;
  FLock = std::make_unique<QLockFile>(FPath);
  // Only a dead owner makes a lock stale, never its age: the program runs for days.
  FLock->setStaleLockTime(0);
  // tryLock takes over a lock whose process is gone.
  if (FLock->tryLock(0)) return true;
  if (FLock->error() == QLockFile::LockFailedError && LeftBehind(*FLock)) {
    // removeStaleLockFile holds back while a running copy has the file locked
    // (it locks it before writing to it), so a copy that is just starting
    // keeps its lock.
    if ((FLock->removeStaleLockFile() || RemoveUnopenable(FPath)) && FLock->tryLock(0)) return true;
  }
  FLock.reset();
  return false;
}
