#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/Dialogs.h"
#include "platform/FileNames.h"
#include "settings/IniFile.h"
#include "settings/SimpleSecurityLibrary.h"
#include "settings/ToolFuncs.h"

namespace {

constexpr QLatin1String SectionAccount("Account");
constexpr QLatin1String SectionApplication("Application");
constexpr QLatin1String SectionFiles("Files");
// FileK holds a path as text. A path the text cannot hold as it is (a line
// break, a blank at either end that reading trims, bytes that are not UTF-8)
// goes to FileBytesK instead, as its bytes with the awkward ones
// percent-encoded. Files written before keep reading the same, and a reader
// that knows only FileK skips such an entry instead of misreading it.
constexpr QLatin1String FilePrefix("File");
constexpr QLatin1String FileBytesPrefix("FileBytes");

QString Reason(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

void ReportFailure(const QString& fileName, const QString& what, const QString& reason) {
  ShowErrorDlg(QStringLiteral("Settings file"),
               QStringLiteral("The settings file %1 could not be %2: %3").arg(fileName, what, reason));
}

bool NeedsBytesKey(const QString& path) {
  if (path.isEmpty()) return false;
  if (path.front().unicode() <= 0x20 || path.back().unicode() <= 0x20) return true;
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t c = path[i].unicode();
    if (c == u'\r' || c == u'\n') return true;
    if (QChar::isHighSurrogate(c) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
      ++i;
    } else if (QChar::isSurrogate(c)) {
      return true;  // an escaped byte
    }
  }
  return false;
}

QString PercentEncoded(const QByteArray& bytes) {
  static const char Hex[] = "0123456789ABCDEF";
  QString text;
  text.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = uchar(ch);
    if (b <= 0x20 || b >= 0x7F || b == '%') {
      text += QLatin1Char('%');
      text += QLatin1Char(Hex[b >> 4]);
      text += QLatin1Char(Hex[b & 15]);
    } else {
      text += QLatin1Char(char(b));
    }
  }
  return text;
}

// The section is new (or emptied): every key is appended without a lookup.
void WriteFileList(TIniFile& ini, const QStringList& files) {
  ini.EraseSection(SectionFiles);
  int k = 0;
  for (const QString& file : files) {
    ++k;
    if (NeedsBytesKey(file))
      ini.AppendString(SectionFiles, FileBytesPrefix + QString::number(k),
                       PercentEncoded(EncodeFileName(file)));
    else
      ini.AppendString(SectionFiles, FilePrefix + QString::number(k), file);
  }
  ini.AppendString(SectionFiles, QStringLiteral("FileCount"), QString::number(k));
}

QStringList ReadFileList(const TIniFile& ini, int fileCount) {
  QStringList files;
  const int last = qMin(fileCount, qMax(ini.LargestNumberedKey(SectionFiles, FilePrefix),
                                        ini.LargestNumberedKey(SectionFiles, FileBytesPrefix)));
  for (int k = 1; k <= last; ++k) {
    QString path = ini.ReadString(SectionFiles, FilePrefix + QString::number(k), QString());
    if (path.isEmpty()) {
      const QString bytes = ini.ReadString(SectionFiles, FileBytesPrefix + QString::number(k), QString());
      path = DecodeFileName(QByteArray::fromPercentEncoding(bytes.toUtf8()));
    }
    if (!path.isEmpty()) files.append(path);
  }
  return files;
}

// What tells one version of the file on disk from another.
struct TDiskIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};

  static TDiskIdentity Of(const struct stat& st) {
    return TDiskIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const TDiskIdentity& o) const {
    return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
           Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
           Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
  }
};

TDiskIdentity IdentityOnDisk(const QByteArray& path) {
  struct stat st;
  return ::stat(path.constData(), &st) == 0 ? TDiskIdentity::Of(st) : TDiskIdentity{};
}

// Where a write goes: the file a chain of symbolic links leads to, so the
// link stays a link.
QByteArray LinkTarget(QByteArray path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    QByteArray target(qsizetype(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size()) break;
    target.truncate(n);
    if (!target.startsWith('/')) target.prepend(path.left(path.lastIndexOf('/') + 1));
    path = target;
  }
  return path;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

// The settings file of this run: its sections as last read or written, so a
// save needs no read; read again only when someone else changed the file.
class TSettingsStore {
 public:
  bool ReadOnly = false;
  TIniFile Ini;

  // Makes Ini what the file holds. False when the file cannot be read: that
  // is reported once, and the file is left alone for the rest of the run.
  bool Prepare(const QString& fileName, bool fresh) {
    if (fileName != FFileName || fresh) {
      FFileName = fileName;
      FCurrent = false;
      ReadOnly = false;
    }
    if (ReadOnly) return false;
    const QByteArray path = QFile::encodeName(fileName);
    if (FCurrent && IdentityOnDisk(path) == FIdentity) return true;
    QByteArray bytes;
    QString reason;
    if (!Read(path, bytes, reason)) {
      ReadOnly = true;
      Ini.Clear();
      ShowErrorDlg(QStringLiteral("Settings file"),
                   QStringLiteral("The settings file %1 could not be read: %2\n"
                                  "Nothing is saved to it until the program is started again.")
                       .arg(fileName, reason));
      return false;
    }
    Ini = TIniFile();
    if (FIdentity.Exists) Ini.SetBytes(bytes);
    FCurrent = true;
    return true;
  }

  // Writes a temporary file beside the target and renames it over the
  // target, so a crash or a full disk leaves either the old or the new file.
  bool Write(const QString& fileName) {
    QString reason;
    if (!WriteAtomically(QFile::encodeName(fileName), Ini.Bytes(), reason)) {
      ReportFailure(fileName, QStringLiteral("written"), reason);
      return false;
    }
    return true;
  }

 private:
  bool Read(const QByteArray& path, QByteArray& bytes, QString& reason) {
    FIdentity = TDiskIdentity{};
    // Without blocking: a FIFO in its place must not hang the start.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno == ENOENT) return true;  // absent, or a link to nothing yet
      reason = Reason(errno);
      return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
      reason = Reason(errno);
    } else if (!S_ISREG(st.st_mode)) {
      reason = S_ISDIR(st.st_mode) ? Reason(EISDIR) : QStringLiteral("not a regular file");
      ok = false;
    }
    char buffer[65536];
    while (ok) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = Reason(errno);
        ok = false;
      } else if (n == 0) {
        break;
      } else {
        bytes.append(buffer, n);
      }
    }
    if (ok) FIdentity = TDiskIdentity::Of(st);
    ::close(fd);
    return ok;
  }

  bool WriteAtomically(const QByteArray& fileName, const QByteArray& bytes, QString& reason) {
    const QByteArray target = LinkTarget(fileName);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());  // a leftover of an interrupted write
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      reason = Reason(errno);
      return false;
    }
    const auto fail = [&](int error) {
      reason = Reason(error);
      ::close(fd);
      ::unlink(temp.constData());
      FCurrent = false;
      return false;
    };
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, data, size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno);
      if (n == 0) return fail(ENOSPC);
      data += n;
      left -= n;
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
      reason = Reason(errno);
      ::unlink(temp.constData());
      FCurrent = false;
      return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
      reason = Reason(errno);
      ::unlink(temp.constData());
      FCurrent = false;
      return false;
    }
    // The rename changed the file's status time: take the identity now.
    FIdentity = IdentityOnDisk(target);
    // Make the rename itself durable.
    const int dirFd = ::open(FolderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }

  QString FFileName;
  bool FCurrent = false;  // Ini is what FIdentity names on disk
  TDiskIdentity FIdentity;
};

TSettingsStore& Store() {
  static TSettingsStore store;
  return store;
}

}  // namespace

QString SettingsFileName() {
  return GetSettingsFolder() + QLatin1String("/Plendo!.ini");
}

bool SettingsReadOnly() {
  return Store().ReadOnly;
}

void LoadSettings(TSettingsData& data) {
  const QString fileName = SettingsFileName();
  TSettingsStore& store = Store();
  store.Prepare(fileName, true);
  const TIniFile& ini = store.Ini;

  data.PosX = ini.ReadInteger(SectionApplication, QStringLiteral("PosX"), data.PosX);
  data.PosY = ini.ReadInteger(SectionApplication, QStringLiteral("PosY"), data.PosY);
  data.Width = ini.ReadInteger(SectionApplication, QStringLiteral("Width"), data.Width);
  data.Height = ini.ReadInteger(SectionApplication, QStringLiteral("Height"), data.Height);
  data.Visible = ini.ReadBool(SectionApplication, QStringLiteral("Visible"), true);

  data.Url = ini.ReadString(SectionAccount, QStringLiteral("URL"), QString());
  data.User = ini.ReadString(SectionAccount, QStringLiteral("User"), QString());
  const QString stored = ini.ReadString(SectionAccount, QStringLiteral("Password"), QString());
  data.SavePassword = !stored.isEmpty();
  data.Password = stored;
  if (!stored.isEmpty()) {
    try {
      data.Password = UnscrambleText(stored, QLatin1String(PasswordKey));
    } catch (...) {
      data.Password = QStringLiteral(" ");
    }
  }

  data.FileCount = ini.ReadInteger(SectionFiles, QStringLiteral("FileCount"), 0);
  data.Files = ReadFileList(ini, data.FileCount);
}

bool SaveFileList(const QStringList& files) {
  const QString fileName = SettingsFileName();
  TSettingsStore& store = Store();
  // Writing without what is on disk would lose the account.
  if (!store.Prepare(fileName, false)) return false;
  WriteFileList(store.Ini, files);
  return store.Write(fileName);
}

bool SaveSettings(const TSettingsData& data) {
  const QString fileName = SettingsFileName();
  TSettingsStore& store = Store();
  // Read for its encoding; everything in it is replaced. A file that could
  // not be read is not written over.
  if (!store.Prepare(fileName, false)) return false;
  TIniFile& ini = store.Ini;
  ini.Clear();

  ini.WriteString(SectionAccount, QStringLiteral("URL"), data.Url);
  ini.WriteString(SectionAccount, QStringLiteral("User"), data.User);
  ini.WriteString(
      SectionAccount, QStringLiteral("Password"),
      data.SavePassword ? ScrambleText(data.Password, QLatin1String(PasswordKey), 0, 5) : QString());

  ini.WriteInteger(SectionApplication, QStringLiteral("PosX"), data.PosX);
  ini.WriteInteger(SectionApplication, QStringLiteral("PosY"), data.PosY);
  ini.WriteInteger(SectionApplication, QStringLiteral("Width"), data.Width);
  ini.WriteInteger(SectionApplication, QStringLiteral("Height"), data.Height);
  ini.WriteBool(SectionApplication, QStringLiteral("Visible"), data.Visible);

  WriteFileList(ini, data.Files);
  return store.Write(fileName);
}
