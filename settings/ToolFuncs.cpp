/*
 * Finds and creates the per-user folders the program keeps its settings in. GetSpecialFolderPath
 * turns the application-data folder number into a cleaned absolute path, creating it when it can.
 * GetSettingsFolder passes that path as root to ForceFolder, which rebuilds the full path from the
 * root and the part after it, checks that the root exists and creates the rest, throwing
 * EPlendoError on failure.
 */
#include "settings/ToolFuncs.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Errors.h"

QString GetSpecialFolderPath(int csidl) {
  if (csidl != CSIDL_APPDATA) return {};
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, just like an unset one, so the result never depends on
  // the current directory.
  if (folder.isEmpty() || QDir::isRelativePath(folder)) {
    const QString home = QDir::homePath();
    if (home.isEmpty()) return {};
    folder = home + QLatin1String("/.config");
  }
  // cleanPath drops doubled and trailing separators, so appending "/Plendo!" gives a single slash
  // between the parts.
  folder = QDir::cleanPath(folder);
  if (!QFileInfo(folder).isDir()) {
    // Best effort; a folder that still is missing is reported by ForceFolder.
    if (QDir().mkpath(folder))
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return folder;
}

QString GetSettingsFolder() {
  const QString root = GetSpecialFolderPath(CSIDL_APPDATA);
  return ForceFolder(root, root + QLatin1String("/Plendo!"));
}

QString StripRootPrefix(const QString& root, const QString& path) {
  if (!path.startsWith(root)) return path;
  return path.mid(root.size());
}

QString ForceFolder(const QString& root, const QString& path) {
  QString full;
  if (!root.isEmpty()) {
    QString rest = StripRootPrefix(root, path);
    // For example, root "/home/u/.config" with path "sub" gives rest "/sub", and full becomes
    // "/home/u/.config/sub".
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/'))) rest.prepend(QLatin1Char('/'));
    if (!QFileInfo(root).isDir())
      throw EPlendoError(QLatin1String("Pfad: ") + root + QLatin1String(" existiert nicht!"));
    full = root + rest;
  } else {
    full = path;
  }
  if (!QDir().mkpath(full))
    throw EPlendoError(QLatin1String("Verzeichnis: ") + full +
                       QLatin1String("konnte nicht angelegt werden!"));
  return full;
}
