// Feeds arbitrary bytes to the settings reader: once as INI text in memory,
// written back and read again (the second writing must equal the first), and
// once as the settings file itself through LoadSettings, which also reads the
// file list and unscrambles the password. Nothing may crash or hang, and no
// dialog may come up for a file that could be read.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "platform/Dialogs.h"
#include "platform/FileNames.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

namespace {

class TNoDialogs : public TDialogProvider {
 public:
  bool ShowErrorDlg(const QString&, const QString&, const QString&) override { abort(); }
  bool ShowConfirmDlg(const QString&, const QString&, const QString&, const QString&) override { abort(); }
};

const char* const Sections[] = {"Account", "application", "FILES", "", "x"};
const char* const Keys[] = {"URL",   "User",       "Password",  "PosX", "Visible",
                            "File1", "FileBytes1", "FileCount", ""};

void CheckRoundTrip(const QByteArray& bytes) {
  TIniFile ini;
  ini.SetBytes(bytes);
  for (const char* section : Sections) {
    for (const char* key : Keys) {
      // A stored value never is "\x01": blanks and controls around values are trimmed.
      const QString absent = QStringLiteral("\x01");
      const QString value = ini.ReadString(section, key, absent);
      if (ini.HasKey(section, key) != (value != absent)) abort();
      (void)ini.ReadInteger(section, key, 7);
      // The settings' own decoding of a stored name: bytes and back.
      const QByteArray name = QByteArray::fromPercentEncoding(value.toUtf8());
      if (EncodeFileName(DecodeFileName(name)) != name) abort();
    }
    (void)ini.LargestNumberedKey(section, QStringLiteral("File"));
  }
  const QByteArray once = ini.Bytes();
  TIniFile again;
  again.SetBytes(once);
  if (again.Bytes() != once) abort();
  // A written value reads back as written, less its line breaks.
  again.WriteString(QStringLiteral("Files"), QStringLiteral("File1"), QString::fromUtf8(bytes.left(64)));
  QString expected = QString::fromUtf8(bytes.left(64));
  expected.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  if (again.ReadString(QStringLiteral("files"), QStringLiteral("file1"), QString()) != expected) abort();
}

QString SettingsPath() {
  static const QString path = [] {
    const QString home =
        QDir::tempPath() + QStringLiteral("/fuzz-settings-%1").arg(QCoreApplication::applicationPid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    return SettingsFileName();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TNoDialogs dialogs;
  SetDialogProvider(&dialogs);
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckRoundTrip(bytes);

  QFile file(SettingsPath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) abort();
  file.close();
  TSettingsData settings;
  LoadSettings(settings);
  if (settings.FileCount > 0 && settings.Files.size() > settings.FileCount) abort();
  for (const QString& path : settings.Files) {
    if (path.isEmpty()) abort();
  }
  return 0;
}
