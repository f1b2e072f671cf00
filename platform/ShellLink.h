#pragma once
#include <QByteArray>
#include <QString>

// True for a path whose extension, compared in upper case, is ".LNK".
bool IsShortcutPath(const QString& path);

// The target of a shell shortcut (.lnk), or the empty text when the file cannot
// be read as one or its target does not exist here. Windows paths are read with
// slashes; the local path stored in the link is tried first, then the relative
// path against the shortcut's own folder.
QString ResolveShortcut(const QString& path);

// The target candidates stored in shortcut data, in the order they are tried;
// empty when the data is not a well-formed shortcut. Exposed for tests.
struct TShellLinkPaths {
  QString LocalPath;     // local base path + common path suffix, slashes
  QString RelativePath;  // relative path of the string data, slashes
};
bool ParseShellLink(const QByteArray& data, TShellLinkPaths& paths);
