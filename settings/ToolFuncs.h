#pragma once
#include <QString>

// Shell special folder numbers understood by GetSpecialFolderPath.
constexpr int CSIDL_APPDATA = 26;

// The per-user folder for csidl, or the empty text when it is unknown. The
// application-data folder is the XDG configuration folder ($XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config); it is created (0700) when
// missing, as a fresh account may not have it yet.
QString GetSpecialFolderPath(int csidl);

// The program's settings folder, created with any missing parents.
// Raises EPlendoError when it cannot be created.
QString GetSettingsFolder();

// Makes sure the folder path exists and returns its full path. With a root,
// path is taken relative to it (a leading root is stripped) and the root must
// already exist: "Pfad: <root> existiert nicht!". A failed creation raises
// "Verzeichnis: <path>konnte nicht angelegt werden!".
QString ForceFolder(const QString& root, const QString& path);

// path without its leading root, or path unchanged when it does not begin with
// root. File names are case-sensitive here, so the comparison is too.
QString StripRootPrefix(const QString& root, const QString& path);
