#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/Dialogs.h"
#include "settings/SimpleSecurityLibrary.h"
#include "settings/ToolFuncs.h"

namespace {

constexpr QLatin1String SectionAccount("Account");
constexpr QLatin1String SectionApplication("Application");
constexpr QLatin1String SectionFiles("Files");

// The encoding a file was read in is the one it is written back in.
enum TTextEncoding {
  teSystem,  // no byte-order mark: the locale's encoding (UTF-8 here)
  teUtf8,
  teUtf16Le,
  teUtf16Be,
};

constexpr QByteArrayView BomUtf8("\xEF\xBB\xBF");
constexpr QByteArrayView BomUtf16Le("\xFF\xFE");
constexpr QByteArrayView BomUtf16Be("\xFE\xFF");

// Blanks as the file format knows them: every character up to the space.
QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

// Decimal with an optional sign, or hexadecimal after "0x"; anything else, or
// a number outside 32 bits, is not a number.
bool ParseInteger(const QString& text, int& value) {
  if (text.size() >= 3 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
    quint64 v = 0;
    for (qsizetype i = 2; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      int digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        return false;
      }
      v = v * 16 + quint64(digit);
      if (v > 0xFFFFFFFFull) return false;
    }
    value = int(quint32(v));  // 0xFFFFFFFF is -1, as a 32-bit integer
    return true;
  }
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == text.size()) return false;
  qint64 v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return false;
    v = v * 10 + (text[i].unicode() - '0');
    if (v > qint64(1) << 31) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = int(v);
  return true;
}

struct TIniLine {
  QString Key;
  QString Value;
  bool HasValue = true;  // false: a line without "=", kept as it was
};

struct TIniSection {
  QString Name;
  std::vector<TIniLine> Lines;
};

// The settings file in memory: sections and value lines in file order.
class TIniFile {
 public:
  // Absent file: empty. False when a file is there but cannot be read.
  bool Load(const QString& fileName, QString& reason) {
    FSections.clear();
    FEncoding = teSystem;
    QFile file(fileName);
    if (!QFileInfo::exists(fileName)) return true;
    if (!file.open(QIODevice::ReadOnly)) {
      reason = file.errorString();
      return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      reason = file.errorString();
      return false;
    }
    Parse(Decode(bytes));
    return true;
  }

  // Writes a temporary file next to the target and renames it over the
  // target, so a crash or a full disk leaves either the old or the new file.
  bool Save(const QString& fileName, QString& reason) const {
    const QByteArray bytes = Encode(Text());
    const QByteArray target = QFile::encodeName(fileName);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());  // a leftover of an interrupted write
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failed(reason);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, data, size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return FailedWith(fd, temp, reason);
      }
      data += n;
      left -= n;
    }
    if (::fsync(fd) != 0) return FailedWith(fd, temp, reason);
    if (::close(fd) != 0) return FailedWith(-1, temp, reason);
    if (::rename(temp.constData(), target.constData()) != 0) return FailedWith(-1, temp, reason);
    // Make the rename itself durable.
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }

  void Clear() { FSections.clear(); }

  void EraseSection(const QString& section) {
    std::erase_if(FSections,
                  [&](const TIniSection& s) { return s.Name.compare(section, Qt::CaseInsensitive) == 0; });
  }

  QString ReadString(const QString& section, const QString& key, const QString& def) const {
    const TIniSection* s = FindSection(section);
    if (!s) return def;
    for (const TIniLine& line : s->Lines) {
      if (line.HasValue && line.Key.compare(key, Qt::CaseInsensitive) == 0) return line.Value;
    }
    return def;
  }

  int ReadInteger(const QString& section, const QString& key, int def) const {
    int value;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : def;
  }

  bool ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
  }

  // Line breaks cannot be stored in a value: they would end the line and
  // start a new key or section.
  void WriteString(const QString& section, const QString& key, QString value) {
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    TIniSection* s = FindSection(section);
    if (!s) {
      FSections.push_back(TIniSection{section, {}});
      s = &FSections.back();
    }
    for (TIniLine& line : s->Lines) {
      if (line.HasValue && line.Key.compare(key, Qt::CaseInsensitive) == 0) {
        line.Value = value;
        return;
      }
    }
    s->Lines.push_back(TIniLine{key, value, true});
  }

  void WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
  }

  void WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
  }

  // The largest K of the keys "File<K>" in section, so reading a stored count
  // never walks through numbers that have no key.
  int LargestNumberedKey(const QString& section, const QString& prefix) const {
    const TIniSection* s = FindSection(section);
    int largest = 0;
    if (!s) return 0;
    for (const TIniLine& line : s->Lines) {
      if (!line.HasValue || !line.Key.startsWith(prefix, Qt::CaseInsensitive)) continue;
      bool ok = false;
      const int k = line.Key.mid(prefix.size()).toInt(&ok);
      if (ok && k > largest) largest = k;
    }
    return largest;
  }

 private:
  static bool Failed(QString& reason) {
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }

  static bool FailedWith(int fd, const QByteArray& temp, QString& reason) {
    Failed(reason);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.constData());
    return false;
  }

  TIniSection* FindSection(const QString& name) {
    for (TIniSection& s : FSections) {
      if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    }
    return nullptr;
  }
  const TIniSection* FindSection(const QString& name) const {
    return const_cast<TIniFile*>(this)->FindSection(name);
  }

  QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith(BomUtf8)) {
      FEncoding = teUtf8;
      return QString::fromUtf8(bytes.mid(BomUtf8.size()));
    }
    if (bytes.startsWith(BomUtf16Le)) {
      FEncoding = teUtf16Le;
      return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(BomUtf16Le.size()));
    }
    if (bytes.startsWith(BomUtf16Be)) {
      FEncoding = teUtf16Be;
      return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(BomUtf16Be.size()));
    }
    FEncoding = teSystem;
    return QStringDecoder(QStringConverter::System).decode(bytes);
  }

  QByteArray Encode(const QString& text) const {
    switch (FEncoding) {
      case teUtf8:
        return BomUtf8.toByteArray() + text.toUtf8();
      case teUtf16Le:
        return BomUtf16Le.toByteArray() + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
      case teUtf16Be:
        return BomUtf16Be.toByteArray() + QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text));
      case teSystem:
        break;
    }
    return QStringEncoder(QStringConverter::System).encode(text);
  }

  void Parse(const QString& text) {
    TIniSection* current = nullptr;
    for (const QStringView raw : QStringView(text).tokenize(u'\n')) {
      // Lines may end with CR LF, LF or CR alone.
      for (const QStringView piece : raw.tokenize(u'\r')) {
        const QString line = TrimBlanks(piece.toString());
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
          const QString name = TrimBlanks(line.mid(1, line.size() - 2));
          current = FindSection(name);
          if (!current) {
            FSections.push_back(TIniSection{name, {}});
            current = &FSections.back();
          }
          continue;
        }
        if (!current) continue;  // before the first section
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
          current->Lines.push_back(TIniLine{line, QString(), false});
        } else {
          current->Lines.push_back(TIniLine{TrimBlanks(line.left(eq)), TrimBlanks(line.mid(eq + 1)), true});
        }
      }
    }
  }

  QString Text() const {
    const QLatin1String crlf("\r\n");
    QString text;
    for (const TIniSection& s : FSections) {
      text += QLatin1Char('[') + s.Name + QLatin1Char(']') + crlf;
      for (const TIniLine& line : s.Lines) {
        text += line.HasValue ? line.Key + QLatin1Char('=') + line.Value : line.Key;
        text += crlf;
      }
      text += crlf;
    }
    return text;
  }

  std::vector<TIniSection> FSections;
  TTextEncoding FEncoding = teSystem;
};

void ReportFailure(const QString& fileName, const QString& what, const QString& reason) {
  ShowErrorDlg(QStringLiteral("Settings file"),
               QStringLiteral("The settings file %1 could not be %2: %3").arg(fileName, what, reason));
}

void WriteFileList(TIniFile& ini, const QStringList& files) {
  int k = 0;
  for (const QString& file : files) {
    if (file.contains(QLatin1Char('\r')) || file.contains(QLatin1Char('\n'))) continue;  // not storable
    ++k;
    ini.WriteString(SectionFiles, QStringLiteral("File%1").arg(k), file);
  }
  ini.WriteInteger(SectionFiles, QStringLiteral("FileCount"), k);
}

}  // namespace

QString SettingsFileName() {
  return GetSettingsFolder() + QLatin1String("/Plendo!.ini");
}

void LoadSettings(TSettingsData& data) {
  const QString fileName = SettingsFileName();
  TIniFile ini;
  QString reason;
  if (!ini.Load(fileName, reason)) ReportFailure(fileName, QStringLiteral("read"), reason);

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
  data.Files.clear();
  const int last = qMin(data.FileCount, ini.LargestNumberedKey(SectionFiles, QStringLiteral("File")));
  for (int k = 1; k <= last; ++k) {
    const QString path = ini.ReadString(SectionFiles, QStringLiteral("File%1").arg(k), QString());
    if (!path.isEmpty()) data.Files.append(path);
  }
}

bool SaveFileList(const QStringList& files) {
  const QString fileName = SettingsFileName();
  TIniFile ini;
  QString reason;
  // Writing without what is on disk would lose the account.
  if (!ini.Load(fileName, reason)) {
    ReportFailure(fileName, QStringLiteral("read"), reason);
    return false;
  }
  ini.EraseSection(SectionFiles);
  WriteFileList(ini, files);
  if (!ini.Save(fileName, reason)) {
    ReportFailure(fileName, QStringLiteral("written"), reason);
    return false;
  }
  return true;
}

bool SaveSettings(const TSettingsData& data) {
  const QString fileName = SettingsFileName();
  TIniFile ini;
  QString reason;
  // Read only for its encoding; everything in it is replaced, so a file that
  // cannot be read is simply rewritten.
  ini.Load(fileName, reason);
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
  if (!ini.Save(fileName, reason)) {
    ReportFailure(fileName, QStringLiteral("written"), reason);
    return false;
  }
  return true;
}
