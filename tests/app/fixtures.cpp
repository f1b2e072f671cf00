/*
 * Builds throwaway profiles for runs of the program and reads back what those runs leave behind. A
 * temporary root holds a config folder with the settings file and an owner-only runtime folder,
 * and Environment points a child process at both through the XDG variables. WriteSettings and
 * ReadIni/PendingFiles are a round trip over one INI layout, with section and key names folded to
 * lower case when read. WriteTestFile gives the same bytes for the same seed and size and returns
 * their hash for later comparison. The recording shell and TProfileEnvironment change process-wide
 * state in their constructors and undo it in their destructors, so the change lasts exactly as
 * long as the object.
 */
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/SimpleSecurityLibrary.h"

TPlendoProfile::TPlendoProfile() {
  // The settings folder must exist before WriteSettings opens the file; if it did not, the open
  // would fail and nothing would be written, with no error.
  QDir().mkpath(ConfigHome() + QStringLiteral("/Plendo!"));
  QDir().mkpath(RuntimeDir());
  // The XDG base directory rules expect the runtime folder to be reachable by its owner only.
  QFile::setPermissions(RuntimeDir(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString TPlendoProfile::SettingsPath() const {
  return ConfigHome() + QStringLiteral("/Plendo!/Plendo!.ini");
}

void TPlendoProfile::WriteSettings(const QString& url, const QString& user, const QString& password,
                                   const QStringList& files) {
  QStringList lines;
  // An empty password is written as a bare "Password=" and is not passed through ScrambleText.
  lines << QStringLiteral("[Account]") << QStringLiteral("URL=") + url << QStringLiteral("User=") + user
        << QStringLiteral("Password=") +
               (password.isEmpty() ? QString()
                                   : ScrambleText(password, QString::fromLatin1(PasswordKey), 0, 5))
        << QString();
  // Fixed window geometry with Visible=1, so a run starts with its window shown.
  lines << QStringLiteral("[Application]") << QStringLiteral("PosX=50") << QStringLiteral("PosY=55")
        << QStringLiteral("Width=705") << QStringLiteral("Height=620") << QStringLiteral("Visible=1")
        << QString();
  lines << QStringLiteral("[Files]");
  // Keys count from 1 to match PendingFiles: {"a", "b"} gives File1=a, File2=b and then
  // FileCount=2.
  for (int k = 0; k < files.size(); ++k) lines << QStringLiteral("File%1=%2").arg(k + 1).arg(files[k]);
  lines << QStringLiteral("FileCount=%1").arg(files.size()) << QString();
  QFile file(SettingsPath());
  // Each section ends with an empty string, so joining with CRLF leaves a blank line between
  // sections and a trailing CRLF at the end; a failed open writes nothing.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
}

QByteArray TPlendoProfile::SettingsBytes() const {
  QFile file(SettingsPath());
  // A missing or unreadable file gives an empty array rather than an error.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TPlendoProfile::SetBuildListServer(const QString& address) {
  // address is host:port with no scheme, as HttpAddress supplies it.
  FBuildListUrl = QStringLiteral("http://") + address + QStringLiteral("/tools/plendo/windows/build.xml");
}

QProcessEnvironment TPlendoProfile::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Until SetBuildListServer is called, the variable is set to an empty string.
  env.insert(QStringLiteral("PLENDO_BUILD_LIST_URL"), FBuildListUrl);
  // The offscreen platform lets the program run with no display at all.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), ConfigHome());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
  // No proxy may divert the loopback traffic.
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    env.remove(QString::fromLatin1(name));
  return env;
}

TIniValues ReadIni(const QString& path) {
  TIniValues values;
  QFile file(path);
  // An unreadable file gives an empty map, which PendingFiles reads as no files.
  if (!file.open(QIODevice::ReadOnly)) return values;
  QString section;
  bool inSection = false;
  // Splitting on LF alone works for CRLF files because trimmed() removes the leftover CR.
  for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      // The brackets are cut off and the name is trimmed and lower-cased, so "[ Files ]" becomes
      // "files".
      section = line.mid(1, line.size() - 2).trimmed().toLower();
      inSection = true;
      // operator[] creates the section, so a header with no keys still shows up as an empty
      // section.
      values[section];
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Lines before the first header and lines without '=' are dropped.
    if (!inSection || eq < 0) continue;
    // Only the first '=' splits the line, so a value may itself contain '='; a repeated key keeps
    // its last value.
    values[section][line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
  }
  return values;
}

QStringList PendingFiles(const TIniValues& ini) {
  const auto files = ini.value(QStringLiteral("files"));
  QStringList result;
  // A missing or non-numeric FileCount reads as 0 and gives an empty list; a missing FileN adds an
  // empty string in its place.
  const int count = files.value(QStringLiteral("filecount")).toInt();
  for (int k = 1; k <= count; ++k) result << files.value(QStringLiteral("file%1").arg(k));
  return result;
}

QString PlendoProgram() {
  // PLENDO_BUILD_DIR is pasted onto the literal at compile time.
  return QStringLiteral(PLENDO_BUILD_DIR "/plendo");
}

QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray WriteTestFile(const QString& path, qint64 size, int seed) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Left uninitialised because the loop overwrites every byte.
  QByteArray data(size, Qt::Uninitialized);
  // The seed is mixed into the start state, so the same seed and size always give the same bytes.
  quint32 x = 2463534242u ^ quint32(seed * 7919 + 1);
  for (qint64 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each step keeps only the low byte of the shifted and xored state.
    data[i] = char(x & 0xFF);
  }
  QFile file(path);
  // A failed write is not reported; the hash is still computed from the generated data.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
  return Sha256Hex(data);
}

#include "platform/Shell.h"

TRecordingShell::TRecordingShell() {
  // The handler captures this, so it has to be removed before the object dies.
  SetShellHandler([this](const QString& text) { Opened << text; });
}

TRecordingShell::~TRecordingShell() {
  // Clearing the handler keeps later shell calls from reaching a destroyed object.
  SetShellHandler(nullptr);
}

TProfileEnvironment::TProfileEnvironment(const TPlendoProfile& profile) {
  Set("XDG_CONFIG_HOME", profile.ConfigHome());
  Set("PLENDO_BUILD_LIST_URL", profile.BuildListUrl());
}

TProfileEnvironment::~TProfileEnvironment() {
  for (auto it = FSaved.cbegin(); it != FSaved.cend(); ++it) {
    // A null saved value means the variable was unset before Set, so it is removed again rather
    // than set to empty.
    if (it.value().isNull())
      qunsetenv(it.key().constData());
    else
      qputenv(it.key().constData(), it.value());
  }
}

void TProfileEnvironment::Set(const char* name, const QString& value) {
  // The prior value is saved before overwriting so the destructor can restore it.
  FSaved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
  qputenv(name, value.toUtf8());
}
