#pragma once
#include <QString>
#include <QStringList>

// The program's own version and the comparison of listed builds with it.

// The four numbers of a file version.
struct TVersionNumbers {
  int Major = 1;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
  int operator[](int k) const { return k == 0 ? Major : k == 1 ? Minor : k == 2 ? Release : Build; }
};

// The running program's file.
QString ProgramFilePath();

// The version information of the file at path. Only the running program
// carries one (the version it was built as); every other file has none.
// On failure the numbers are 1.0.0.0.
bool GetVersionNumbers(const QString& path, int& major, int& minor, int& release, int& build);
bool GetVersionNumbers(const QString& path, TVersionNumbers& numbers);
// "%d.%d.%d.%d", or empty and false without version information.
bool GetVersionText(const QString& path, QString& text);

// A listed build's version split at its dots. Blanks and control characters
// around a part are skipped and also end it; "1..2" has an empty middle part.
QStringList SplitVersion(const QString& version);

enum TBuildAge {
  baNotNewer,  // same, older, or newer only beyond the fourth number
  baNewer,     // newer in minor, release or build number
  baExpired,   // newer major version: the program is no longer supported
};

// Compares one listed version with the program's; the first differing number
// decides and at most four are compared. Raises EPlendoError when a compared
// part is not an integer.
TBuildAge CompareBuild(const QString& version, const TVersionNumbers& program);

class TServiceRequests;

// The main window as the version check sees it.
class TVersionHost {
 public:
  virtual ~TVersionHost() = default;
  // ExitRequested := true, so the next close ends the program.
  virtual void SetExitRequested() = 0;
  // Posts a close request to the main window.
  virtual void PostClose() = 0;
};

// Compares the running program with the published build list.
class TVersionCheck {
 public:
  TVersionCheck(TServiceRequests& requests, TVersionHost* host);

  // Where the build list is read; the maker's fixed address unless changed.
  QString BuildListUrl;

  // Sets ProgramVersion. True when no listed build is newer (or the check
  // could not be completed), false when one is newer in minor, release or
  // build number. A newer major version shows the expired dialog and asks the
  // main window to close; the result is then the one reached so far.
  bool CheckVersion();
  // The tray item "New version available": the download page.
  void TBUpdateClick();

 private:
  void Expired();

  TServiceRequests& FRequests;
  TVersionHost* FHost;
};
