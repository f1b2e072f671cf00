/*
 * Derives attribute bits from stat results and answers path questions with POSIX calls.
 * FileAttributesOf and ListFolder both go through AttributesOfMode and do not follow links, using
 * lstat and fstatat with AT_SYMLINK_NOFOLLOW; PathKindOf, PathSizeOf and CanonicalPathOf do follow
 * them. Every path passes through EncodeFileName, so a name that is not UTF-8 reaches its own
 * file.
 */
#include "platform/FileAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/FileNames.h"

namespace {

// Exactly one type bit is chosen, link first, so a link to a folder gets only faReparsePoint;
// faHidden is added on top, but not for "." and "..".
quint32 AttributesOfMode(mode_t mode, const QString& name) {
  quint32 attributes;
  if (S_ISLNK(mode)) {
    attributes = faReparsePoint;
  } else if (S_ISDIR(mode)) {
    attributes = faDirectory;
  } else if (S_ISREG(mode)) {
    attributes = faArchive;
  } else {
    attributes = faSpecialFile;
  }
  if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
    attributes |= faHidden;
  return attributes;
}

QString BaseName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

quint32 FileAttributesOf(const QString& path) {
  struct stat st;
  if (path.isEmpty() || ::lstat(EncodeFileName(path).constData(), &st) != 0) return 0;
  return AttributesOfMode(st.st_mode, BaseName(path));
}

std::vector<TFolderEntry> ListFolder(const QString& folder, bool* readable) {
  std::vector<TFolderEntry> entries;
  const QByteArray encoded = EncodeFileName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encoded.constData()), &::closedir);
  if (readable) *readable = bool(dir);
  if (!dir) return entries;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* item = ::readdir(dir.get())) {
    TFolderEntry entry;
    entry.Name = DecodeFileName(item->d_name);
    struct stat st;
    // fstatat on dirFd resolves the raw d_name against the open folder, so no path has to be
    // rebuilt and re-encoded.
    if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    entry.Attributes = AttributesOfMode(st.st_mode, entry.Name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

TPathKind PathKindOf(const QString& path) {
  struct stat st;
  if (path.isEmpty() || ::stat(EncodeFileName(path).constData(), &st) != 0) return pkNothing;
  if (S_ISREG(st.st_mode)) return pkFile;
  return S_ISDIR(st.st_mode) ? pkFolder : pkOther;
}

qint64 PathSizeOf(const QString& path) {
  struct stat st;
  if (path.isEmpty() || ::stat(EncodeFileName(path).constData(), &st) != 0) return 0;
  return st.st_size;
}

QString CanonicalPathOf(const QString& path) {
  if (path.isEmpty()) return {};
  // realpath with a null buffer allocates its result, which the unique_ptr releases with free; a
  // null result, such as from a missing part, gives an empty string.
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(EncodeFileName(path).constData(), nullptr),
                                                  &::free);
  return resolved ? DecodeFileName(resolved.get()) : QString();
}
