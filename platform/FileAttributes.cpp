#include "platform/FileAttributes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <memory>

namespace {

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
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return AttributesOfMode(st.st_mode, BaseName(path));
}

std::vector<TFolderEntry> ListFolder(const QString& folder) {
  std::vector<TFolderEntry> entries;
  const QByteArray encoded = QFile::encodeName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encoded.constData()), &::closedir);
  if (!dir) return entries;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* item = ::readdir(dir.get())) {
    TFolderEntry entry;
    entry.Name = QFile::decodeName(item->d_name);
    struct stat st;
    if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    entry.Attributes = AttributesOfMode(st.st_mode, entry.Name);
    entries.push_back(std::move(entry));
  }
  return entries;
}
