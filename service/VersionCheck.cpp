/*
 * Gets the running program's version from build-time constants and compares the published build
 * list with it. CheckVersion first fills the requests' ProgramVersion. It then fetches the list
 * through the service client with no account credentials and parses it as XML. Each build's
 * version goes through SplitVersion and CompareBuild, and a newer major version calls Expired,
 * which shows a dialog and asks the host to close the program. A std::exception during the fetch
 * or parse ends the check with the result reached so far.
 */
#include "service/VersionCheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>

#include "net/SslHttpCli.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/ProgramVersion.h"
#include "platform/Shell.h"
#include "service/ServiceRequests.h"
#include "xml/frxXML.h"

QString ProgramFilePath() {
  return QCoreApplication::applicationFilePath();
}

namespace {
bool IsProgramFile(const QString& path) {
  const QString own = QFileInfo(ProgramFilePath()).canonicalFilePath();
  const QString asked = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath is empty for a file that does not exist, so the emptiness test keeps two
  // unresolvable paths from counting as equal.
  return !own.isEmpty() && own == asked;
}

bool IsBlank(QChar c) {
  // Codes up to 32 cover space and the ASCII controls; the category test adds the other control
  // characters.
  return c.unicode() <= 32 || c.category() == QChar::Other_Control;
}
}  // namespace

bool GetVersionNumbers(const QString& path, TVersionNumbers& numbers) {
  // Reset first, so a path that is not the program leaves 1.0.0.0.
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

// Example: " 1 . 2" gives "1" and "2", while "1." gives "1" and an empty last part, because the
// loop runs once more after the trailing dot.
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
    // An empty part fails toInt too, so "1..2" throws unless an earlier number already decided.
    if (!ok) throw EPlendoError(QStringLiteral("'%1' is not a valid integer value").arg(parts[k]));
    if (d > program[k]) return k == 0 ? baExpired : baNewer;
    if (d < program[k]) break;
  }
  return baNotNewer;
}

TVersionCheck::TVersionCheck(TServiceRequests& requests, TVersionHost* host)
    : BuildListUrl(::BuildListUrl), FRequests(requests), FHost(host) {}

bool TVersionCheck::CheckVersion() {
  bool result = true;
  const QString program = ProgramFilePath();
  TVersionNumbers numbers;
  // Without version information the check is skipped and reports nothing newer.
  if (!GetVersionNumbers(program, numbers)) return result;
  GetVersionText(program, FRequests.ProgramVersion);

  try {
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    TSslHttpCli* client = FRequests.PrepareServiceClient();
    // The maker's site is no business of the account's credentials.
    client->ServerAuth = httpAuthNone;
    client->Username.clear();
    client->Password.clear();
    client->URL = BuildListUrl;
    client->RcvdStream = &stream;
    client->Get();
    TfrxXMLDocument document;
    document.ParseStream(stream.buffer());

    TfrxXMLItem& builds = document.Root().ChildByName("channel").ChildByName("builds");
    // IndexOfChildFrom returns -1 once no further "build" child follows, which ends the loop.
    for (int i = builds.IndexOfChildFrom(0, "build"); i != -1; i = builds.IndexOfChildFrom(i + 1, "build")) {
      const QString version = builds.Child(i).ChildByName("version").TextValue();
      // Only a missing text is skipped: blanks are split like any text, and
      // their empty part ends the check.
      if (version.isEmpty()) continue;
      const TBuildAge age = CompareBuild(version, numbers);
      // The loop keeps going after a newer build, so a later entry with a newer major version
      // still triggers Expired.
      if (age == baNewer) result = false;
      if (age == baExpired) {
        Expired();
        break;
      }
    }
  } catch (const std::exception&) {
    // Nothing of the check reaches the user; the sign-in goes on.
  }
  return result;
}

void TVersionCheck::Expired() {
  const bool notClose = ShowErrorDlg(QStringLiteral("Your Plendo! version is expired!"),
                                     QStringLiteral("The version of Plendo! you're using is no longer "
                                                    "supported. Please download the new version of Plendo!"),
                                     QStringLiteral("Go to download page"));
  if (notClose) OpenWithShell(DownloadPageUrl);
  // Without a host only the dialog is shown and the program keeps running.
  if (FHost) {
    FHost->SetExitRequested();
    FHost->PostClose();
  }
}

void TVersionCheck::TBUpdateClick() {
  OpenWithShell(DownloadPageUrl);
}
