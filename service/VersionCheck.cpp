#include "service/VersionCheck.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/Errors.h"
#include "platform/ProgramVersion.h"

QString ProgramFilePath() {
  return QCoreApplication::applicationFilePath();
}

namespace {
bool IsProgramFile(const QString& path) {
  const QString own = QFileInfo(ProgramFilePath()).canonicalFilePath();
  const QString asked = QFileInfo(path).canonicalFilePath();
  return !own.isEmpty() && own == asked;
}

bool IsBlank(QChar c) {
  return c.unicode() <= 32 || c.category() == QChar::Other_Control;
}
}  // namespace

bool GetVersionNumbers(const QString& path, TVersionNumbers& numbers) {
  numbers = TVersionNumbers();
  if (!IsProgramFile(path)) return false;
  numbers.Major = PLENDO_VERSION_MAJOR;
  numbers.Minor = PLENDO_VERSION_MINOR;
  numbers.Release = PLENDO_VERSION_PATCH;
  numbers.Build = PLENDO_VERSION_TWEAK;
  return true;
}

bool GetVersionNumbers(const QString& path, int& major, int& minor, int& release, int& build) {
  TVersionNumbers v;
  const bool ok = GetVersionNumbers(path, v);
  major = v.Major;
  minor = v.Minor;
  release = v.Release;
  build = v.Build;
  return ok;
}

bool GetVersionText(const QString& path, QString& text) {
  text.clear();
  TVersionNumbers v;
  if (!GetVersionNumbers(path, v)) return false;
  text = QString::asprintf("%d.%d.%d.%d", v.Major, v.Minor, v.Release, v.Build);
  return true;
}

QStringList SplitVersion(const QString& version) {
  QStringList parts;
  const qsizetype n = version.size();
  qsizetype i = 0;
  while (true) {
    while (i < n && IsBlank(version[i])) ++i;
    const qsizetype start = i;
    while (i < n && version[i] != u'.' && !IsBlank(version[i])) ++i;
    parts << version.mid(start, i - start);
    // Blanks after a part belong to it, and so does one dot after them.
    while (i < n && IsBlank(version[i])) ++i;
    if (i >= n) break;
    if (version[i] == u'.') ++i;
  }
  return parts;
}

TBuildAge CompareBuild(const QString& version, const TVersionNumbers& program) {
  const QStringList parts = SplitVersion(version);
  for (int k = 0; k < parts.size() && k < 4; ++k) {
    bool ok = false;
    const int d = parts[k].toInt(&ok, 10);
    if (!ok) throw EPlendoError(QStringLiteral("'%1' is not a valid integer value").arg(parts[k]));
    if (d > program[k]) return k == 0 ? baExpired : baNewer;
    if (d < program[k]) break;
  }
  return baNotNewer;
}
