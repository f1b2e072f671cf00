#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// What the program was asked to do on its command line.
struct TCommandLine {
  enum TAction { clRun, clHelp, clVersion, clError };
  TAction Action = clRun;
  // The text to print for clHelp, clVersion (standard output) and clError
  // (standard error).
  QString Output;
  // Files and folders to queue, absolute, as the file system's bytes (a file
  // name need not be valid UTF-8).
  QList<QByteArray> Paths;
};

// Reads the arguments after the program name: --help, --version, and files or
// folders. Relative paths are taken from currentFolder. program is the name
// shown in the usage line.
TCommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentFolder,
                              const QString& program = QStringLiteral("plendo"));

// Joins a relative path to a folder and removes "." and ".." parts and doubled
// separators, byte for byte.
QByteArray AbsolutePathBytes(const QByteArray& path, const QByteArray& currentFolder);

// The version line printed by --version: "Plendo! 1.2.0.63".
QString VersionLine();
