/*
 * Tests the check of the program's version against a build list served by the test devserver. It
 * also tests the helpers that check uses: reading the version from the program file, splitting
 * version text into parts, and comparing a build with the program's own 1.2.0.63. initTestCase
 * replaces the dialog provider and the shell handler with recorders. init resets the server and
 * the records before each test, so each slot sees only its own dialogs, opened links and requests.
 * An expired program must show one error dialog, then ask its host to exit and post a close, in
 * that order.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtTest>

#include "net/SslContext.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "service/AccountSettings.h"
#include "service/ServiceRequests.h"
#include "service/VersionCheck.h"
#include "support/DevServer.h"
#include "support/NetTestHelpers.h"
#include "support/TestRegistry.h"

namespace {
// Stands in for the version check's host and records each call it receives, in order.
class THostRecorder : public TVersionHost {
 public:
  void SetExitRequested() override { Calls << "exit requested"; }
  void PostClose() override { Calls << "close posted"; }
  QStringList Calls;
};

// Answers every error dialog with one button and notes what was shown.
class TDialogAnswer : public TDialogProvider {
 public:
  // Records the title, text and second button joined by "|", the form ExpiredDialog is written in.
  // It answers with SecondButton, which is true when a test wants the second button pressed.
  bool ShowErrorDlg(const QString& title, const QString& text, const QString& secondButton) override {
    Shown << title + "|" + text + "|" + secondButton;
    return SecondButton;
  }
  // Confirm questions are only recorded by their title and are always declined.
  bool ShowConfirmDlg(const QString& title, const QString&, const QString&, const QString&) override {
    Shown << title;
    return false;
  }
  QStringList Shown;
  bool SecondButton = false;
};

// The expired dialog exactly as TDialogAnswer records it.
const char* const ExpiredDialog =
    "Your Plendo! version is expired!|The version of Plendo! you're using is no longer supported. Please "
    "download the new version of Plendo!|Go to download page";
}  // namespace

class TestVersionCheck : public QObject {
  Q_OBJECT

  TDevServer FServer;
  TDialogAnswer FDialogs;
  // Every text the shell handler was asked to open, such as the download page.
  QStringList FOpened;
  TAccountSettings FSettings;
  TSslContext FSsl;

  // The build list's URL on the running devserver, over plain HTTP.
  QString BuildList() const { return "http://" + FServer.HttpAddress() + BuildListPath; }

 private slots:
  void initTestCase() {
    // If the server does not start, its error output becomes the failure message.
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
    SetDialogProvider(&FDialogs);
    SetShellHandler([this](const QString& text) { FOpened << text; });
    FSettings = {FServer.HttpAddress(), "demo", "demo", false};
  }
  void cleanupTestCase() {
    SetDialogProvider(nullptr);
    SetShellHandler({});
  }
  void init() {
    // The request counts below assume the server's log holds only this test's requests, so the
    // server is reset first.
    QVERIFY(FServer.Control("reset"));
    FDialogs.Shown.clear();
    FDialogs.SecondButton = false;
    FOpened.clear();
  }

  void checkAgainstBuildList_data() {
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("expired");
    // CheckVersion returns false when the list holds a newer build of the same major version, and
    // true otherwise. A newer major version marks the program expired, which brings the dialog and
    // the host calls.
    QTest::newRow("same and older") << QStringList{"1.2.0.63", "1.1.9.99"} << true << false;
    QTest::newRow("next build") << QStringList{"1.2.0.64"} << false << false;
    QTest::newRow("next minor") << QStringList{"1.3"} << false << false;
    QTest::newRow("next release") << QStringList{"1.2.1"} << false << false;
    QTest::newRow("shorter") << QStringList{"1.2"} << true << false;
    QTest::newRow("fifth part") << QStringList{"1.2.0.63.5"} << true << false;
    QTest::newRow("new major") << QStringList{"2.0.0.0"} << true << true;
    QTest::newRow("newer, then new major") << QStringList{"1.2.0.70", "2.0"} << false << true;
    // A version that cannot be read as integers ends the scan, so entries after it are not looked
    // at; a newer one before it still counts.
    QTest::newRow("letter ends the check") << QStringList{"1.x.0.0", "1.2.0.64"} << true << false;
    QTest::newRow("empty part ends the check") << QStringList{"1..2", "1.3"} << true << false;
    QTest::newRow("newer before the bad one") << QStringList{"1.2.0.64", "1.x.0.0"} << false << false;
    // A trailing line break does not stop the version from counting as the next build.
    QTest::newRow("line break after") << QStringList{"1.2.0.64\n"} << false << false;
    // An empty entry is skipped and the scan goes on, but a blank one ends the scan like a bad
    // version.
    QTest::newRow("empty version skipped") << QStringList{"", "1.3"} << false << false;
    QTest::newRow("blank version ends the check") << QStringList{" ", "1.2.0.64"} << true << false;
  }
  void checkAgainstBuildList() {
    QFETCH(QStringList, versions);
    QFETCH(bool, result);
    QFETCH(bool, expired);
    QJsonArray list;
    for (const QString& v : versions) list.append(v);
    QVERIFY(FServer.Control("builds", {{"versions", list}}));
    TServiceRequests requests(&FSsl, FSettings);
    THostRecorder host;
    TVersionCheck check(requests, &host);
    check.BuildListUrl = BuildList();

    QCOMPARE(check.CheckVersion(), result);
    QCOMPARE(FDialogs.Shown, (expired ? QStringList{ExpiredDialog} : QStringList{}));
    QCOMPARE(host.Calls, (expired ? QStringList{"exit requested", "close posted"} : QStringList{}));
    // SecondButton is false, so the dialog was closed with its first button and nothing was
    // opened.
    QVERIFY(FOpened.isEmpty());  // "Close" pressed
    // The list is fetched exactly once per check.
    QCOMPARE(FServer.Requests(BuildListPath).size(), 1);
  }

  void expiredOffersDownloadPage() {
    QVERIFY(FServer.Control("builds", {{"versions", QJsonArray{"3.0"}}}));
    // Pressing the second button of the expired dialog opens the download page; the exit and the
    // close still follow.
    FDialogs.SecondButton = true;
    TServiceRequests requests(&FSsl, FSettings);
    THostRecorder host;
    TVersionCheck check(requests, &host);
    check.BuildListUrl = BuildList();
    QVERIFY(check.CheckVersion());
    QCOMPARE(FOpened, QStringList{DownloadPageUrl});
    QCOMPARE(host.Calls, (QStringList{"exit requested", "close posted"}));
  }

  void buildListRequest() {
    TServiceRequests requests(&FSsl, FSettings);
    // With ProgramVersion cleared, CheckVersion fills it in from the program file before sending
    // the request.
    requests.ProgramVersion.clear();
    TVersionCheck check(requests, nullptr);
    check.BuildListUrl = BuildList();
    QVERIFY(check.CheckVersion());
    QCOMPARE(requests.ProgramVersion, QStringLiteral("1.2.0.63"));
    const QList<QJsonObject> log = FServer.Requests(BuildListPath);
    QCOMPARE(log.size(), 1);
    // The version goes out in the User-Agent header of the list request, and no Authorization
    // header is sent with it.
    QCOMPARE(LoggedHeaderValues(log[0], "User-Agent"), QStringList{"Plendo!(1.2.0.63) pc"});
    QVERIFY2(LoggedHeaderValues(log[0], "Authorization").isEmpty(),
             "the build list gets no account credentials");
  }

  void checkCannotComplete_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("unreachable") << ""
                                 << "" << true;
    QTest::newRow("not xml") << ""
                             << "invalid" << false;
    // The versions must sit inside rss, channel, builds and build elements; without channel or
    // builds, no version is found.
    QTest::newRow("no channel") << "<?xml version=\"1.0\"?><rss><builds><build><version>2.0</version></build>"
                                   "</builds></rss>"
                                << "" << false;
    QTest::newRow("no builds") << "<?xml version=\"1.0\"?><rss><channel><build><version>1.3</version></build>"
                                  "</channel></rss>"
                               << "" << false;
    // Children of builds other than build are skipped, and the name match is case-sensitive, so
    // neither the item's 2.0 nor the BUILD entry counts.
    QTest::newRow("other children skipped")
        << "<?xml version=\"1.0\"?><rss><channel><builds><item><version>2.0</version></item>"
           "<BUILD><version>1.2</version></BUILD></builds></channel></rss>"
        << "" << false;
  }
  void checkCannotComplete() {
    QFETCH(QString, body);
    QFETCH(QString, mode);
    QFETCH(bool, unreachable);
    // A non-empty body replaces the served list. A non-empty mode makes the server answer the
    // list's path with data that is not XML.
    if (!body.isEmpty()) QVERIFY(FServer.Control("builds", {{"body", body}}));
    if (!mode.isEmpty()) QVERIFY(FServer.Control("xml", {{"path", BuildListPath}, {"mode", mode}}));
    TServiceRequests requests(&FSsl, FSettings);
    THostRecorder host;
    TVersionCheck check(requests, &host);
    // The unreachable case uses a port nobody listens on.
    check.BuildListUrl = unreachable
                             ? QStringLiteral("http://127.0.0.1:%1%2").arg(ClosedPort()).arg(BuildListPath)
                             : BuildList();
    // A check that cannot finish lets the program go on: CheckVersion returns true, with no dialog
    // and no exit.
    QVERIFY(check.CheckVersion());
    QVERIFY(FDialogs.Shown.isEmpty());
    QVERIFY(host.Calls.isEmpty());
  }

  void updateItemOpensDownloadPage() {
    TServiceRequests requests(&FSsl, FSettings);
    TVersionCheck check(requests, nullptr);
    // The check starts with the built-in list URL. The update item opens the download page without
    // contacting any server.
    QCOMPARE(check.BuildListUrl, QString(BuildListUrl));
    check.TBUpdateClick();
    QCOMPARE(FOpened, QStringList{DownloadPageUrl});
    QCOMPARE(FServer.Requests().size(), 0);
  }

  void programFileCarriesBuildVersion() {
    int major = 0, minor = 0, release = 0, build = 0;
    QVERIFY(GetVersionNumbers(QCoreApplication::applicationFilePath(), major, minor, release, build));
    QCOMPARE(QList<int>({major, minor, release, build}), QList<int>({1, 2, 0, 63}));
    QString text;
    QVERIFY(GetVersionText(ProgramFilePath(), text));
    QCOMPARE(text, QStringLiteral("1.2.0.63"));
  }

  void otherFilesHaveNoVersion() {
    QTemporaryFile other;
    QVERIFY(other.open());
    int major = 7, minor = 7, release = 7, build = 7;
    QVERIFY(!GetVersionNumbers(other.fileName(), major, minor, release, build));
    QCOMPARE(QList<int>({major, minor, release, build}), QList<int>({1, 0, 0, 0}));
    QString text = QStringLiteral("stale");
    QVERIFY(!GetVersionText(QStringLiteral("/nonexistent/plendo"), text));
    QVERIFY(text.isEmpty());
  }

  void splitVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("plain") << "1.2.0.70" << QStringList{"1", "2", "0", "70"};
    QTest::newRow("trailing line break") << "1.2.0.64\r\n" << QStringList{"1", "2", "0", "64"};
    QTest::newRow("blanks around parts") << " 1 . 2\t.3 " << QStringList{"1", "2", "3"};
    // Parts are split at dots, and blanks and tabs around a part are dropped. A blank between
    // digits also ends a part, and a dot with nothing after it yields an empty part.
    QTest::newRow("double dot") << "1..2" << QStringList{"1", "", "2"};
    QTest::newRow("blank ends a part") << "1 2" << QStringList{"1", "2"};
    QTest::newRow("trailing dot") << "1.2." << QStringList{"1", "2", ""};
  }
  void splitVersion() {
    QFETCH(QString, version);
    QFETCH(QStringList, parts);
    QCOMPARE(SplitVersion(version), parts);
  }

  void compareBuild_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("age");
    QTest::newRow("same") << "1.2.0.63" << int(baNotNewer);
    QTest::newRow("older") << "1.1.9.99" << int(baNotNewer);
    QTest::newRow("next build") << "1.2.0.64" << int(baNewer);
    QTest::newRow("next minor") << "1.3" << int(baNewer);
    QTest::newRow("next release") << "1.2.1" << int(baNewer);
    // A version that runs out of parts while still equal is not newer. Only four parts are read,
    // so a fifth part is ignored even when it is unreadable.
    QTest::newRow("shorter, equal so far") << "1.2" << int(baNotNewer);
    QTest::newRow("fifth part ignored") << "1.2.0.63.5" << int(baNotNewer);
    QTest::newRow("fifth part not read") << "1.2.0.63.x" << int(baNotNewer);
    QTest::newRow("older minor, newer build") << "1.1.0.99" << int(baNotNewer);
    QTest::newRow("new major") << "2.0.0.0" << int(baExpired);
    QTest::newRow("new major alone") << "2" << int(baExpired);
    QTest::newRow("line break after") << "1.2.0.64\n" << int(baNewer);
    QTest::newRow("older major, higher rest") << "0.9.9.99" << int(baNotNewer);
  }
  void compareBuild() {
    QFETCH(QString, version);
    QFETCH(int, age);
    const TVersionNumbers program{1, 2, 0, 63};
    QCOMPARE(int(CompareBuild(version, program)), age);
  }

  void compareBuildRejectsNonIntegers_data() {
    QTest::addColumn<QString>("version");
    // CompareBuild throws when any of the first four parts is empty, is not a number, or is too
    // large for an integer; "1.2.0." fails on its empty fourth part.
    QTest::newRow("letter") << "1.x.0.0";
    QTest::newRow("empty part") << "1..2";
    QTest::newRow("trailing dot") << "1.2.0.";
    QTest::newRow("too large") << "1.99999999999";
  }
  void compareBuildRejectsNonIntegers() {
    QFETCH(QString, version);
    QVERIFY_THROWS_EXCEPTION(EPlendoError, CompareBuild(version, TVersionNumbers{1, 2, 0, 63}));
  }
};

PLENDO_TEST(TestVersionCheck)
#include "TestVersionCheck.moc"
