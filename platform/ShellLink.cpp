#include "platform/ShellLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <optional>

#include "platform/FileAttributes.h"
#include "platform/FileNames.h"

namespace {

constexpr quint32 LinkHeaderSize = 0x4C;
// {00021401-0000-0000-C000-000000000046} as stored in the header.
constexpr unsigned char LinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr quint32 HasLinkTargetIdList = 0x1;
constexpr quint32 HasLinkInfo = 0x2;
constexpr quint32 HasName = 0x4;
constexpr quint32 HasRelativePath = 0x8;
constexpr quint32 IsUnicode = 0x80;
constexpr quint32 ForceNoLinkInfo = 0x100;

constexpr quint32 VolumeIdAndLocalBasePath = 0x1;

// Shortcuts are a few kilobytes; anything far larger is not one.
constexpr qint64 MaxLinkFileSize = 1 << 20;

// Bounds-checked little-endian reading; every accessor fails instead of
// reading past the end, so a damaged file resolves to nothing.
class TReader {
 public:
  explicit TReader(const QByteArray& data) : FData(data) {}

  std::optional<quint32> U16(qsizetype at) const {
    if (at < 0 || at + 2 > FData.size()) return std::nullopt;
    return quint32(Byte(at)) | quint32(Byte(at + 1)) << 8;
  }
  std::optional<quint32> U32(qsizetype at) const {
    if (at < 0 || at + 4 > FData.size()) return std::nullopt;
    return quint32(Byte(at)) | quint32(Byte(at + 1)) << 8 | quint32(Byte(at + 2)) << 16 |
           quint32(Byte(at + 3)) << 24;
  }
  // A NUL-terminated ANSI string starting at `at`, which must end before `end`.
  std::optional<QString> AnsiZ(qsizetype at, qsizetype end) const {
    if (at < 0 || end > FData.size()) return std::nullopt;
    for (qsizetype i = at; i < end; ++i) {
      if (FData[i] == '\0') return QString::fromLocal8Bit(FData.constData() + at, i - at);
    }
    return std::nullopt;
  }
  // A NUL-terminated UTF-16 LE string starting at `at`, which must end before `end`.
  std::optional<QString> UnicodeZ(qsizetype at, qsizetype end) const {
    if (at < 0 || end > FData.size()) return std::nullopt;
    QString text;
    for (qsizetype i = at; i + 1 < end; i += 2) {
      const char16_t c = char16_t(Byte(i) | Byte(i + 1) << 8);
      if (c == 0) return text;
      text.append(QChar(c));
    }
    return std::nullopt;
  }
  // A counted string of the string data; `at` moves past it.
  std::optional<QString> Counted(qsizetype& at, bool unicode) const {
    const auto count = U16(at);
    if (!count) return std::nullopt;
    const qsizetype bytes = qsizetype(*count) * (unicode ? 2 : 1);
    const qsizetype start = at + 2;
    if (start + bytes > FData.size()) return std::nullopt;
    at = start + bytes;
    if (!unicode) return QString::fromLocal8Bit(FData.constData() + start, bytes);
    QString text;
    for (qsizetype i = start; i < start + bytes; i += 2)
      text.append(QChar(char16_t(Byte(i) | Byte(i + 1) << 8)));
    return text;
  }
  qsizetype Size() const { return FData.size(); }
  const char* Data() const { return FData.constData(); }

 private:
  quint32 Byte(qsizetype at) const { return quint8(FData[at]); }
  const QByteArray& FData;
};

QString Slashed(QString path) {
  return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// LocalBasePath + CommonPathSuffix of the LinkInfo block at `at`, preferring
// the Unicode forms when the block carries them.
bool ReadLinkInfo(const TReader& r, qsizetype at, QString& localPath) {
  const auto size = r.U32(at);
  const auto headerSize = r.U32(at + 4);
  const auto flags = r.U32(at + 8);
  if (!size || !headerSize || !flags || *size < 0x1C || *headerSize < 0x1C || *headerSize > *size)
    return false;
  const qsizetype end = at + qsizetype(*size);
  if (end > r.Size()) return false;
  if (!(*flags & VolumeIdAndLocalBasePath)) return true;  // network target only: nothing local

  std::optional<QString> base, suffix;
  if (*headerSize >= 0x24) {
    const auto baseOffset = r.U32(at + 0x1C);
    const auto suffixOffset = r.U32(at + 0x20);
    if (!baseOffset || !suffixOffset) return false;
    if (*baseOffset) {
      base = r.UnicodeZ(at + *baseOffset, end);
      if (!base) return false;
    }
    if (*suffixOffset) {
      suffix = r.UnicodeZ(at + *suffixOffset, end);
      if (!suffix) return false;
    }
  }
  if (!base) {
    const auto baseOffset = r.U32(at + 0x10);
    const auto suffixOffset = r.U32(at + 0x18);
    if (!baseOffset || !suffixOffset) return false;
    base = r.AnsiZ(at + *baseOffset, end);
    suffix = r.AnsiZ(at + *suffixOffset, end);
    if (!suffix) return false;
  }
  if (!base) return false;
  localPath = Slashed(*base + suffix.value_or(QString()));
  return true;
}

}  // namespace

bool IsShortcutPath(const QString& path) {
  return path.endsWith(QLatin1String(".LNK"), Qt::CaseInsensitive);
}

bool ParseShellLink(const QByteArray& data, TShellLinkPaths& paths) {
  paths = TShellLinkPaths();
  const TReader r(data);
  const auto headerSize = r.U32(0);
  if (!headerSize || *headerSize != LinkHeaderSize || data.size() < qsizetype(LinkHeaderSize)) return false;
  if (std::memcmp(r.Data() + 4, LinkClsid, sizeof LinkClsid) != 0) return false;
  const quint32 flags = *r.U32(0x14);
  qsizetype at = LinkHeaderSize;

  if (flags & HasLinkTargetIdList) {
    const auto idListSize = r.U16(at);
    if (!idListSize) return false;
    at += 2 + qsizetype(*idListSize);
    if (at > data.size()) return false;
  }
  if (flags & HasLinkInfo) {
    const auto size = r.U32(at);
    if (!size || at + qsizetype(*size) > data.size()) return false;
    if (!(flags & ForceNoLinkInfo) && !ReadLinkInfo(r, at, paths.LocalPath)) return false;
    at += qsizetype(*size);
  }
  const bool unicode = flags & IsUnicode;
  if (flags & HasName) {
    if (!r.Counted(at, unicode)) return false;
  }
  if (flags & HasRelativePath) {
    const auto relative = r.Counted(at, unicode);
    if (!relative) return false;
    paths.RelativePath = Slashed(*relative);
  }
  return true;
}

namespace {

// The shortcut file's bytes, read only when it is a regular file of a
// shortcut's size: opened without blocking, checked on what was opened.
bool ReadLinkFile(const QString& path, QByteArray& data) {
  const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxLinkFileSize;
  if (ok) {
    QFile file;
    ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    if (ok) data = file.read(MaxLinkFileSize);
  }
  ::close(fd);
  return ok;
}

}  // namespace

QString ResolveShortcut(const QString& path) {
  QByteArray data;
  TShellLinkPaths paths;
  if (!ReadLinkFile(path, data) || !ParseShellLink(data, paths)) return {};

  // A Windows drive path ("C:/...") names nothing here; only an absolute
  // Linux path can be taken as it is.
  if (paths.LocalPath.startsWith(QLatin1Char('/')) && PathKindOf(paths.LocalPath) != pkNothing)
    return QDir::cleanPath(paths.LocalPath);
  if (!paths.RelativePath.isEmpty()) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteDir().filePath(paths.RelativePath));
    if (PathKindOf(target) != pkNothing) return target;
  }
  return {};
}
