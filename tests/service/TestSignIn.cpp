/*
 * Runs TAccount sign-in and account refresh against a local devserver and checks what comes out.
 * TRig builds one account the way the main window does: settings, an SSL context, service
 * requests, a version check and a recording view. Each test first sets up the server through
 * Control (faults, slow or stalled answers, XML modes, account fields). It then calls SignIn or
 * RefreshAccount and checks the account's fields, what the view and dialogs recorded, and the
 * server's request log. initTestCase installs the dialog provider and clock for the whole process
 * and cleanupTestCase removes them. init resets the server and recorders before every test, so
 * counts start at zero.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include "net/SslContext.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "service/AccountSettings.h"
#include "service/ServiceRequests.h"
#include "service/SignIn.h"
#include "service/VersionCheck.h"
#include "support/DevServer.h"
#include "support/NetTestHelpers.h"
#include "support/TestRegistry.h"
#include "upload/TransferText.h"
#include "xml/frxXML.h"

namespace {

// The header as the main window would show it.
class TRecordingView : public TAccountView {
 public:
  // Every view call only counts or stores its arguments, so a test can check how often and with
  // what the account drove the header.
  void Repaint() override { ++Repaints; }
  void SetNewVersionAvailable() override { NewVersionAvailable = true; }
  // Stored as "title|text"; the kind and the last argument are dropped, so tests compare balloons
  // by wording only.
  void ShowBalloon(const QString& title, const QString& text, TBalloonKind, int) override {
    Balloons << title + "|" + text;
  }
  void HideBalloon() override { ++BalloonsHidden; }
  void SetCaption(const QString& caption) override { Caption = caption; }
  void ShowHeader(const THeaderContent& header) override { Headers << header; }
  void ShowLook(const THeaderLook& look) override { Looks << look; }
  void PostShowTopPanel() override { ++TopPanelPosts; }
  void UpdateStatusText() override { ++StatusUpdates; }
  // Counts the click, then runs OnPreferences if set; a test uses this hook to stand in for the
  // login dialog.
  void PreferencesClick() override {
    ++PreferencesClicks;
    if (OnPreferences) OnPreferences();
  }
  void PostStartNextUpload() override { ++StartNextUploads; }

  int Repaints = 0;
  bool NewVersionAvailable = false;
  QStringList Balloons;
  int BalloonsHidden = 0;
  // Starts as the program's own caption; a branded refresh replaces it with "<title> > upload",
  // and a failed one is expected to put this text back.
  QString Caption = "Plendo!";
  QList<THeaderContent> Headers;
  QList<THeaderLook> Looks;
  int TopPanelPosts = 0;
  int StatusUpdates = 0;
  int PreferencesClicks = 0;
  int StartNextUploads = 0;
  // Empty by default, so a click is only counted.
  std::function<void()> OnPreferences;
};

class TDialogRecorder : public TDialogProvider {
 public:
  // Each error dialog is recorded as "title|text" and answered with false; a confirmation dialog
  // is recorded by its title alone.
  bool ShowErrorDlg(const QString& title, const QString& text, const QString&) override {
    Shown << title + "|" + text;
    return false;
  }
  bool ShowConfirmDlg(const QString& title, const QString&, const QString&, const QString&) override {
    Shown << title;
    return false;
  }
  QStringList Shown;
};

// The real clock, with the pauses it was asked for noted down.
class TSleepRecorder : public TClock {
 public:
  // Records the pause and still sleeps for real, so retry timing stays true while tests can
  // compare the list, e.g. {50} after one 5xx answer.
  void Sleep(int ms) override {
    Sleeps << ms;
    TClock::Sleep(ms);
  }
  QList<int> Sleeps;
};

// The real clock moved on by a step on every tick of a timer: minutes pass
// in a moment while the event loop runs.
class THastyClock : public TClock {
 public:
  // Each 100 ms tick adds stepMs to the lead; with a 20'000 step, one real second moves the clock
  // on by 200 s. Ticks only fire while an event loop runs, e.g. while a request is awaited.
  explicit THastyClock(qint64 stepMs) {
    QObject::connect(&FTicks, &QTimer::timeout, [this, stepMs] { FAhead += stepMs; });
    FTicks.start(100);
  }
  // The real time plus everything the ticks have added so far.
  qint64 NowMs() const override { return TClock::NowMs() + FAhead; }

 private:
  QTimer FTicks;
  qint64 FAhead = 0;
};

class TNoHost : public TVersionHost {
 public:
  // Both requests are ignored, so a version check can never close or end the test process.
  void SetExitRequested() override {}
  void PostClose() override {}
};

// One account wired to the devserver the way the main window wires it.
struct TRig {
  // Settings and Ssl are declared before Requests, and Host before Check, so they exist when these
  // initialisers use them; reordering the fields would hand out references to unbuilt members.
  explicit TRig(TDevServer& server) : Requests(&Ssl, Settings), Check(Requests, &Host) {
    Settings.Url = server.HttpAddress();
    Settings.User = "demo";
    Settings.Password = "demo";
    // Version checks go to the devserver, so tests can count them as BuildListPath requests.
    Check.BuildListUrl = "http://" + server.HttpAddress() + BuildListPath;
    // Built only after the settings are filled in. As the last field it is also destroyed first,
    // before the view, check and requests it refers to.
    Account = std::make_unique<TAccount>(Settings, Requests, Check, &View);
    Account->OnNotConnected = [this] { ++NotConnectedReports; };
  }

  TAccountSettings Settings;
  TSslContext Ssl;
  TServiceRequests Requests;
  TNoHost Host;
  TVersionCheck Check;
  TRecordingView View;
  int NotConnectedReports = 0;  // the queue's owner marks its waiting entries then
  std::unique_ptr<TAccount> Account;
};

// Builds the argument for the devserver's "fault" control. The rows use count -1 where every
// request to the path should fail and 1 where only the first should.
QJsonObject Fault(const QString& path, int status, int count) {
  return {{"path", path}, {"status", status}, {"count", count}};
}

// Lets tests spell non-ASCII text as UTF-8 escapes in plain char literals.
QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

class TestSignIn : public QObject {
  Q_OBJECT

  TDevServer FServer;
  // Installed as the process-wide dialog provider, so every dialog the account shows lands in
  // Shown instead of on screen.
  TDialogRecorder FDialogs;
  TSleepRecorder FClock;

  // Requests the devserver has logged for path since the last reset in init.
  int Count(const QString& path) { return int(FServer.Requests(path).size()); }

 private slots:
  // A server that fails to start ends the suite, with its error output as the message.
  void initTestCase() {
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
    SetDialogProvider(&FDialogs);
    SetClock(&FClock);
  }
  // Puts the process-wide hooks back to none, the shell handler included, so nothing points at
  // this object after it is gone.
  void cleanupTestCase() {
    SetDialogProvider(nullptr);
    SetClock(nullptr);
    SetShellHandler({});
  }
  // Runs before each test: the reset clears faults, modes and the request log, so Count and the
  // recorders start from nothing.
  void init() {
    QVERIFY(FServer.Control("reset"));
    FDialogs.Shown.clear();
    FClock.Sleeps.clear();
  }

  // One full refresh against custom account data: the title arrives padded with spaces and a
  // newline, and the colours arrive in both letter cases.
  void refreshShowsAccount() {
    QVERIFY(FServer.Control("account", {{"first_name", "Anna"},
                                        {"last_name", "Lee"},
                                        {"title", "  Acme Media\n"},
                                        {"free_space", 1536},
                                        {"font_color", "#ff8000"},
                                        {"top_color", "#102030"},
                                        {"bottom_color", "#A0B0C0"}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);

    TAccount& a = *rig.Account;
    QVERIFY(a.Connected);
    QCOMPARE(a.SignInCount, 1);
    QCOMPARE(a.SignInErrorText, QString());
    QCOMPARE(a.FreeSpace, Q_INT64_C(1536));
    // The size text is followed by " available" and an em dash.
    QCOMPARE(a.FreeSpaceText, SizeText(1536) + Utf8(" available \xe2\x80\x94"));
    // The padded title is trimmed before " > upload" is appended.
    QCOMPARE(rig.View.Caption, QStringLiteral("Acme Media > upload"));
    QCOMPARE(a.BrandFontColor, QColor(0xFF, 0x80, 0x00));
    QCOMPARE(a.BrandTopColor, QColor(0x10, 0x20, 0x30));
    QCOMPARE(a.BrandBottomColor, QColor(0xA0, 0xB0, 0xC0));
    QCOMPARE(a.LogoPath, QStringLiteral("/images/logo.png"));
    QVERIFY(a.LogoLoaded);
    QVERIFY(a.BrandingApplied);

    QCOMPARE(rig.View.Looks.size(), 1);
    const THeaderLook& look = rig.View.Looks[0];
    QVERIFY(look.Branded);
    QVERIFY(!look.Logo.isNull());
    QCOMPARE(look.FontColor, QColor(0xFF, 0x80, 0x00));
    QCOMPARE(look.StartColor, QColor(0x10, 0x20, 0x30));
    QCOMPARE(look.EndColor, QColor(0xA0, 0xB0, 0xC0));

    QCOMPARE(rig.View.Headers.size(), 1);
    const THeaderContent& header = rig.View.Headers[0];
    QVERIFY(header.Connected);
    QCOMPARE(header.AccountCaption, FServer.HttpAddress());
    // First and last name joined by one space.
    QCOMPARE(header.UserCaption, std::optional<QString>("Anna Lee"));
    QVERIFY(header.AccountUnderlined);
    QVERIFY(!header.ErrorLine);
    QCOMPARE(rig.View.TopPanelPosts, 1);
    QCOMPARE(rig.View.StatusUpdates, 1);
    // A successful refresh hides the balloon once; a newer build would leave it shown (see
    // newerBuildAnnounced).
    QCOMPARE(rig.View.BalloonsHidden, 1);
    QVERIFY(FDialogs.Shown.isEmpty());
    QCOMPARE(rig.NotConnectedReports, 0);

    // Every account request authenticates from the first one on.
    for (const QString& path :
         {QString(AccountInfoPath), QString(UserInfoPath), QString("/images/logo.png")}) {
      // Status 200 on the first logged request means it was authenticated without first getting a
      // refusal.
      const QList<QJsonObject> requests = FServer.Requests(path);
      QCOMPARE(requests.size(), 1);
      QCOMPARE(requests[0].value("status").toInt(), 200);
    }
  }

  // Every way a sign-in can end, with the attempts it makes.
  void outcomes_data() {
    // An empty faultPath means no fault is set. accountRequests counts requests logged at
    // AccountInfoPath, and sleeps lists the pauses asked of the clock.
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<int>("faultCount");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("accountRequests");
    QTest::addColumn<QList<int>>("sleeps");

    const QStringList none;
    const QStringList login{"Login unsuccessful|Make sure you don't have the caps lock key enabled."};
    const QStringList notFound{"Connection error|Service not found! Please verify your Account URL"};
    // Columns in order: password, unreachable, fault path, status, count, connected, dialogs,
    // error text, account requests, sleeps.
    QTest::newRow("success") << "demo" << false << "" << 0 << 0 << true << none << "" << 1 << QList<int>{};
    // With no password nothing is sent, no dialog is shown and the error text stays empty.
    QTest::newRow("password missing")
        << "" << false << "" << 0 << 0 << false << none << "" << 0 << QList<int>{};
    QTest::newRow("wrong password") << "wrong" << false << "" << 0 << 0 << false << login
                                    << "user/password invalid" << 1 << QList<int>{};
    // A 404 on either path is not retried: one request, no pause, and the "Service not found"
    // dialog.
    QTest::newRow("account 404") << "demo" << false << AccountInfoPath << 404 << -1 << false << notFound << ""
                                 << 1 << QList<int>{};
    QTest::newRow("user 404") << "demo" << false << UserInfoPath << 404 << -1 << false << notFound << "" << 1
                              << QList<int>{};
    // The port is closed, so nothing reaches the devserver and its log stays empty.
    QTest::newRow("unreachable host")
        << "demo" << true << "" << 0 << 0 << false << notFound << "" << 0 << QList<int>{};
    // A 5xx answer is retried once after a 50 ms pause; failing again, the status text becomes the
    // error and no dialog appears.
    QTest::newRow("500 twice") << "demo" << false << AccountInfoPath << 500 << -1 << false << none
                               << "Internal Server Error" << 2 << QList<int>{50};
    // The failed attempt's reason stays, though nothing shows it after a success.
    QTest::newRow("503 then success") << "demo" << false << AccountInfoPath << 503 << 1 << true << none
                                      << "Service Unavailable" << 2 << QList<int>{50};
    QTest::newRow("user 502 twice") << "demo" << false << UserInfoPath << 502 << -1 << false << none
                                    << "Bad Gateway" << 2 << QList<int>{50};
  }
  void outcomes() {
    QFETCH(QString, password);
    QFETCH(bool, unreachable);
    QFETCH(QString, faultPath);
    QFETCH(int, faultStatus);
    QFETCH(int, faultCount);
    QFETCH(bool, connected);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, errorText);
    QFETCH(int, accountRequests);
    QFETCH(QList<int>, sleeps);

    // The fault must be in place before the rig signs in.
    if (!faultPath.isEmpty()) QVERIFY(FServer.Control("fault", Fault(faultPath, faultStatus, faultCount)));
    TRig rig(FServer);
    rig.Settings.Password = password;
    // Replaces the devserver address with a port nobody listens on.
    if (unreachable) rig.Settings.Url = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());

    rig.Account->RefreshAccount(true);

    QCOMPARE(rig.Account->Connected, connected);
    QCOMPARE(FDialogs.Shown, dialogs);
    QCOMPARE(rig.Account->SignInErrorText, errorText);
    QCOMPARE(Count(AccountInfoPath), accountRequests);
    QCOMPARE(FClock.Sleeps, sleeps);
    QCOMPARE(rig.View.Headers.size(), 1);
    const THeaderContent& header = rig.View.Headers[0];
    if (connected) {
      QCOMPARE(header.AccountCaption, FServer.HttpAddress());
      QCOMPARE(rig.NotConnectedReports, 0);
      // The failed attempt's error page is not read as the answer.
      QCOMPARE(rig.Account->FreeSpace, Q_INT64_C(10737418240));
    } else {
      // A failed sign-in shows the fixed "no connection to server" caption, no brand colour, an
      // empty user caption and the error text as its own line.
      QCOMPARE(header.AccountCaption, QStringLiteral("no connection to server"));
      QVERIFY(!header.Connected);
      QVERIFY(!header.BrandFontColor);
      QCOMPARE(header.UserCaption, std::optional<QString>(QString()));
      QCOMPARE(header.ErrorLine, std::optional<QString>(errorText));
      QCOMPARE(rig.View.TopPanelPosts, 1);
      QCOMPARE(rig.NotConnectedReports, 1);
    }
    QCOMPARE(rig.View.StatusUpdates, 1);
    // Whatever the outcome, the service client is gone once the refresh returns.
    QVERIFY(!rig.Requests.ServiceClient());
  }

  void blankAccountEntriesSendNothing_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    // Whitespace alone counts as blank, both for the address and for the login.
    QTest::newRow("address blank") << "   "
                                   << "demo";
    QTest::newRow("login blank") << ""
                                 << "  ";
  }
  void blankAccountEntriesSendNothing() {
    QFETCH(QString, url);
    QFETCH(QString, user);
    TRig rig(FServer);
    // An empty url in the row keeps the devserver address, so only the login is blank.
    if (!url.isEmpty()) rig.Settings.Url = url;
    rig.Settings.User = user;
    // Rejected before any request: no dialog, yet one not-connected report.
    QVERIFY(!rig.Account->SignIn(nullptr, nullptr, false));
    QCOMPARE(Count(AccountInfoPath), 0);
    QVERIFY(FDialogs.Shown.isEmpty());
    QCOMPARE(rig.NotConnectedReports, 1);
  }

  // Every account is tried over TLS first; only one that cannot be reached
  // over TLS at all is asked again in clear.
  void firstSignInTriesTlsFirst_data() {
    QTest::addColumn<QString>("account");  // http, https or closed
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("clearRequests");
    QTest::addColumn<int>("tlsRequests");
    QTest::addColumn<QString>("errorText");
    // On a clear-only port the TLS attempt never gets a request through, so only the clear retry
    // is logged.
    QTest::newRow("http only: no TLS on the port") << "http" << true << true << "http://" << 1 << 0 << "";
    QTest::newRow("https") << "https" << true << true << "https://" << 0 << 1 << "";
    // The TLS handshake fails on the certificate, the account is not asked again in clear, and the
    // error text gives the reason.
    QTest::newRow("https, certificate not trusted")
        << "https" << false << false << "https://" << 0 << 0
        << "the server's certificate could not be verified: it is not signed by a trusted authority";
    QTest::newRow("nobody listening") << "closed" << true << false << "http://" << 0 << 0 << "";
  }
  void firstSignInTriesTlsFirst() {
    QFETCH(QString, account);
    QFETCH(bool, trusted);
    QFETCH(bool, connected);
    QFETCH(QString, scheme);
    QFETCH(int, clearRequests);
    QFETCH(int, tlsRequests);
    QFETCH(QString, errorText);
    TRig rig(FServer);
    if (account == "https") rig.Settings.Url = FServer.HttpsAddress();
    if (account == "closed") rig.Settings.Url = QString("127.0.0.1:%1").arg(ClosedPort());
    // The devserver's CA is trusted only when the row asks for it.
    if (trusted) rig.Ssl.SslCAFile = FServer.CaFile();
    QCOMPARE(rig.Account->SignIn(nullptr, nullptr, false), connected);
    QCOMPARE(rig.Requests.ServiceScheme, scheme);
    QCOMPARE(rig.Account->SignInErrorText, errorText);
    if (!connected)
      QCOMPARE(FDialogs.Shown,
               QStringList{"Connection error|Service not found! Please verify your Account URL"});
    // Waits briefly before reading the request log, so the sign-in's last request is in it.
    QThread::msleep(100);
    int clear = 0, tls = 0;
    // Sorts the logged account requests by whether they came over TLS.
    for (const QJsonObject& r : FServer.Requests(AccountInfoPath)) ++(r.value("tls").toBool() ? tls : clear);
    QCOMPARE(clear, clearRequests);
    QCOMPARE(tls, tlsRequests);
  }

  void newAddressStartsOverTls() {
    TRig rig(FServer);
    rig.Ssl.SslCAFile = FServer.CaFile();
    QVERIFY(rig.Account->SignIn(nullptr, nullptr, false));
    QCOMPARE(rig.Requests.ServiceScheme, QString("http://"));
    // The same address stays in clear; a changed one is tried over TLS again.
    QVERIFY(rig.Account->SignIn(nullptr, nullptr, false));
    QCOMPARE(rig.Requests.ServiceScheme, QString("http://"));
    rig.Settings.Url = FServer.HttpsAddress();
    QVERIFY(rig.Account->SignIn(nullptr, nullptr, false));
    QCOMPARE(rig.Requests.ServiceScheme, QString("https://"));
    QThread::msleep(100);
    const QList<QJsonObject> log = FServer.Requests(AccountInfoPath);
    QCOMPARE(log.size(), 3);
    QVERIFY(log.last().value("tls").toBool());
  }

  void dripFedAnswerEndsAtTheDeadline() {
    // A byte now and then keeps the inactivity timer from firing; the sign-in
    // still ends once the service requests' deadline has passed.
    QVERIFY(FServer.Control("slow", {{"path", AccountInfoPath}, {"bytes_per_second", 10}}));
    TRig rig(FServer);
    // With 20 s added every 100 ms, any deadline counted in minutes passes within a few real
    // seconds while the drip keeps the inactivity timer quiet.
    THastyClock clock(20'000);
    SetClock(&clock);
    // Declared after the clock, so the guard runs first and puts FClock back before the hasty
    // clock is destroyed, even when a check below ends the test early.
    auto restore = qScopeGuard([this] { SetClock(&FClock); });
    QElapsedTimer took;
    took.start();
    QVERIFY(!rig.Account->SignIn(nullptr, nullptr, false));
    // Fails with the measured time if the sign-in waited for the whole answer instead of the
    // deadline.
    QVERIFY2(took.elapsed() < 10'000, qPrintable(QString("took %1 ms").arg(took.elapsed())));
    QCOMPARE(FDialogs.Shown,
             QStringList{"Connection error|Service not found! Please verify your Account URL"});
    QCOMPARE(rig.NotConnectedReports, 1);
  }

  void freeSpaceKeptWithoutAvailableSpace() {
    // An answer without the space statistics still connects; the free space stays 0 and its text
    // empty.
    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", "no_stats"}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(false);
    QVERIFY(rig.Account->Connected);
    QCOMPARE(rig.Account->FreeSpace, Q_INT64_C(0));
    QCOMPARE(rig.Account->FreeSpaceText, QString());

    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", "normal"}}));
    QVERIFY(FServer.Control("account", {{"free_space", 2048}}));
    rig.Account->RefreshAccount(false);
    QCOMPARE(rig.Account->FreeSpace, Q_INT64_C(2048));
    const QString text = rig.Account->FreeSpaceText;

    // A later answer without statistics keeps the last known space and text instead of clearing
    // them.
    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", "no_stats"}}));
    rig.Account->RefreshAccount(false);
    QVERIFY(rig.Account->Connected);
    QCOMPARE(rig.Account->FreeSpace, Q_INT64_C(2048));
    QCOMPARE(rig.Account->FreeSpaceText, text);
    // Without the user information the user caption is left as it was.
    QVERIFY(!rig.View.Headers.last().UserCaption);
  }

  void answersThatAreNoAccountEndTheRefresh_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("connected");
    // An answer that is not XML throws and leaves the account unconnected. A non-numeric space
    // also throws, but after Connected is already set.
    QTest::newRow("not xml") << "invalid" << false;
    QTest::newRow("space not a number") << "bad_space" << true;
  }
  void answersThatAreNoAccountEndTheRefresh() {
    QFETCH(QString, mode);
    QFETCH(bool, connected);
    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", mode}}));
    TRig rig(FServer);
    // The EPlendoError must escape RefreshAccount; the checks after it cover what state is left
    // behind.
    QVERIFY_THROWS_EXCEPTION(EPlendoError, rig.Account->RefreshAccount(false));
    QCOMPARE(rig.Account->Connected, connected);
    QVERIFY(rig.View.Headers.isEmpty());
    // No header is shown and no not-connected report is made for a thrown refresh; the client is
    // released and the account is no longer busy.
    QCOMPARE(rig.NotConnectedReports, 0);  // the caller decides what that means
    QVERIFY(!rig.Requests.ServiceClient());
    QVERIFY(!rig.Account->Busy());
  }

  void brandingWithoutBrandingInfo() {
    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", "no_branding"}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);
    QVERIFY(rig.Account->Connected);
    // With no branding the title is empty, so the caption is just " > upload"; no logo is
    // requested and no look is sent.
    QCOMPARE(rig.View.Caption, QStringLiteral(" > upload"));
    QVERIFY(!rig.Account->LogoLoaded);
    QVERIFY(!rig.Account->BrandingApplied);
    QVERIFY(rig.View.Looks.isEmpty());
    QCOMPARE(Count("/images/logo.png"), 0);
    QCOMPARE(rig.View.Headers.last().AccountCaption, FServer.HttpAddress());
    QVERIFY(!rig.View.Headers.last().BrandFontColor);

    // The next refresh tries again.
    QVERIFY(FServer.Control("xml", {{"path", AccountInfoPath}, {"mode", "normal"}}));
    rig.Account->RefreshAccount(false);
    QVERIFY(rig.Account->LogoLoaded);
    QCOMPARE(rig.View.Caption, QStringLiteral("Demo Account > upload"));
  }

  void brandingErrorEndsOnlyBranding_data() {
    QTest::addColumn<QJsonObject>("account");
    QTest::addColumn<QString>("logoMode");
    QTest::addColumn<int>("logoStatus");
    QTest::addColumn<int>("logoRequests");
    const QJsonObject titled{{"title", "Acme"}};
    // A bad logo costs exactly one logo request. A bad colour stops branding before the logo is
    // fetched at all.
    QTest::newRow("logo not png") << titled << "not_png" << 0 << 1;
    QTest::newRow("logo missing") << titled << "normal" << 404 << 1;
    QTest::newRow("logo server error") << titled << "normal" << 500 << 1;
    QTest::newRow("font colour not hex") << QJsonObject{{"font_color", "#zz0000"}} << "normal" << 0 << 0;
    // "#fff" is rejected, so only the six-digit form is accepted.
    QTest::newRow("bottom colour short") << QJsonObject{{"bottom_color", "#fff"}} << "normal" << 0 << 0;
  }
  void brandingErrorEndsOnlyBranding() {
    QFETCH(QJsonObject, account);
    QFETCH(QString, logoMode);
    QFETCH(int, logoStatus);
    QFETCH(int, logoRequests);
    QVERIFY(FServer.Control("account", account));
    // A logoStatus of 0 means the logo is served without a fault.
    if (logoStatus) QVERIFY(FServer.Control("fault", Fault("/images/logo.png", logoStatus, -1)));
    QVERIFY(FServer.Control("logo", {{"mode", logoMode}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);

    QVERIFY(rig.Account->Connected);
    QVERIFY(!rig.Account->LogoLoaded);
    QVERIFY(rig.View.Looks.isEmpty());
    QCOMPARE(Count("/images/logo.png"), logoRequests);
    // What came before the failing step stays; the header is shown as usual.
    QVERIFY(rig.View.Caption.endsWith(" > upload"));
    QCOMPARE(rig.View.Headers.size(), 1);
    QVERIFY(rig.View.Headers[0].Connected);
    QCOMPARE(rig.View.Headers[0].UserCaption, std::optional<QString>("Demo User"));
    QVERIFY(FDialogs.Shown.isEmpty());
  }

  // A logo that fails is not fetched again after every upload, only when
  // the account is signed in afresh (start-up, the login dialog).
  void failedLogoTriedOncePerSignIn_data() {
    QTest::addColumn<QString>("logoMode");
    QTest::addColumn<int>("logoStatus");
    QTest::newRow("not a png") << "not_png" << 0;
    QTest::newRow("server error") << "normal" << 500;
  }
  void failedLogoTriedOncePerSignIn() {
    QFETCH(QString, logoMode);
    QFETCH(int, logoStatus);
    if (logoStatus) QVERIFY(FServer.Control("fault", Fault("/images/logo.png", logoStatus, -1)));
    QVERIFY(FServer.Control("logo", {{"mode", logoMode}}));
    TRig rig(FServer);
    // One fresh sign-in and two ordinary refreshes: the failed logo is fetched once in all.
    rig.Account->RefreshAccount(true);
    rig.Account->RefreshAccount(false);
    rig.Account->RefreshAccount(false);
    QVERIFY(rig.Account->Connected);
    QCOMPARE(Count("/images/logo.png"), 1);
    QVERIFY(rig.View.Looks.isEmpty());
    // Signed in afresh, with the picture mended meanwhile.
    QVERIFY(FServer.Control("reset"));
    rig.Account->RefreshAccount(true);
    QVERIFY(rig.Account->LogoLoaded);
    QCOMPARE(Count("/images/logo.png"), 1);  // the log starts again at the reset
    QCOMPARE(rig.View.Looks.size(), 1);
  }

  void brandColoursInEitherCase_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("upper") << "#FF0000";
    QTest::newRow("lower") << "#ff0000";
  }
  void brandColoursInEitherCase() {
    QFETCH(QString, text);
    // The same colour for all three fields, in the row's letter case; both cases must give pure
    // red.
    QVERIFY(FServer.Control("account", {{"font_color", text}, {"top_color", text}, {"bottom_color", text}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(false);
    QVERIFY(rig.Account->LogoLoaded);
    QCOMPARE(rig.Account->BrandFontColor, QColor(255, 0, 0));
    QCOMPARE(rig.View.Looks.last().StartColor, QColor(255, 0, 0));
    QCOMPARE(rig.View.Looks.last().EndColor, QColor(255, 0, 0));
  }

  void logoLoadedOncePerRun() {
    // The header is expected to keep this colour after the account's own colour changes.
    const QColor brand(0x33, 0x66, 0x99);
    QVERIFY(FServer.Control("account", {{"font_color", "#336699"}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);
    QVERIFY(rig.Account->LogoLoaded);
    QCOMPARE(rig.View.Headers.last().BrandFontColor, std::optional<QColor>(brand));
    QVERIFY(FServer.Control("account", {{"title", "Renamed"}, {"font_color", "#000000"}}));
    // A refresh with a new title and colour neither fetches the logo again nor sends a new look.
    rig.Account->RefreshAccount(false);
    QCOMPARE(Count("/images/logo.png"), 1);
    QCOMPARE(rig.View.Looks.size(), 1);
    // The caption follows the title; the header keeps the colours it shows,
    // the account label included.
    QCOMPARE(rig.View.Caption, QStringLiteral("Renamed > upload"));
    // The account takes the new colour even though the header still shows the old one.
    QCOMPARE(rig.Account->BrandFontColor, QColor(Qt::black));
    QCOMPARE(rig.View.Headers.last().BrandFontColor, std::optional<QColor>(brand));

    // After the login dialog opened, the logo is fetched again.
    rig.Account->LogoLoaded = false;
    rig.Account->RefreshAccount(false);
    QCOMPARE(Count("/images/logo.png"), 2);
    QCOMPARE(rig.View.Looks.last().FontColor, QColor(Qt::black));
    QCOMPARE(rig.View.Headers.last().BrandFontColor, std::optional<QColor>(Qt::black));
  }

  // A branded account then failing to sign in: LogoLoaded is cleared, but BrandingApplied stays
  // set while the caption and look return to the program's own.
  void failedRefreshRestoresOwnLook() {
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);
    QVERIFY(rig.Account->BrandingApplied);
    rig.Settings.Password = "wrong";
    rig.Account->RefreshAccount(true);
    QVERIFY(!rig.Account->Connected);
    QVERIFY(!rig.Account->LogoLoaded);
    QVERIFY(rig.Account->BrandingApplied);
    QCOMPARE(rig.View.Caption, QStringLiteral("Plendo!"));
    const THeaderLook& look = rig.View.Looks.last();
    QVERIFY(!look.Branded);
    QVERIFY(look.Logo.isNull());
    QCOMPARE(rig.View.Headers.last().ErrorLine, std::optional<QString>("user/password invalid"));
  }

  void resetBrandingOnlyWhenAppliedOrForced() {
    TRig rig(FServer);
    // Not forced, and with no branding applied, nothing is sent to the view; forced, one plain
    // look is sent even so.
    rig.Account->ResetBranding(false);
    QVERIFY(rig.View.Looks.isEmpty());
    rig.Account->ResetBranding(true);
    QCOMPARE(rig.View.Looks.size(), 1);
    QCOMPARE(rig.View.Caption, QStringLiteral("Plendo!"));
  }

  void namesDecoded_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << "Anna"
                           << "Lee"
                           << "Anna Lee";
    // The name passes through as text, the ampersand included. An empty last name still leaves the
    // joining space, as the empty row shows with " ".
    QTest::newRow("ampersand") << "Ben & Co"
                               << ""
                               << "Ben & Co ";
    QTest::newRow("utf-8") << Utf8("J\xc3\xbcrgen") << Utf8("M\xc3\xbcller")
                           << Utf8("J\xc3\xbcrgen M\xc3\xbcller");
    QTest::newRow("empty") << ""
                           << ""
                           << " ";
  }
  void namesDecoded() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, caption);
    QVERIFY(FServer.Control("account",
                            {{"first_name", first}, {"last_name", last}, {"title", Utf8("B\xc3\xa4r")}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);
    QCOMPARE(rig.View.Headers.last().UserCaption, std::optional<QString>(caption));
    QCOMPARE(rig.View.Caption, Utf8("B\xc3\xa4r > upload"));
  }

  void versionCheckEvery500thSignIn() {
    TRig rig(FServer);
    const QString builds = BuildListPath;
    // SignInCount rises by one on every SignIn, failed ones included. Setting it by hand chooses
    // which sign-in number comes next.
    rig.Account->RefreshAccount(false);  // the first sign-in of a run checks
    QCOMPARE(Count(builds), 1);
    rig.Account->SignInCount = 498;
    rig.Account->SignIn(nullptr, nullptr, false);  // 499th, connected: no check
    QCOMPARE(Count(builds), 1);
    rig.Account->SignIn(nullptr, nullptr, false);  // 500th, connected: check
    QCOMPARE(Count(builds), 2);

    // An empty password makes each later sign-in fail without sending anything.
    rig.Settings.Password.clear();
    rig.Account->SignIn(nullptr, nullptr, false);  // 501st, still connected before: no check
    QCOMPARE(Count(builds), 2);
    QVERIFY(!rig.Account->Connected);
    rig.Account->SignIn(nullptr, nullptr, false);  // after a failure every one checks
    QCOMPARE(Count(builds), 3);
    rig.Account->SignInCount = 999;
    // Though the previous sign-in failed, the count reaching 1000 brings no check.
    rig.Account->SignIn(nullptr, nullptr, false);  // ... but the 1000th
    QCOMPARE(Count(builds), 3);
    QCOMPARE(rig.Account->SignInCount, 1000);
  }

  void newerBuildAnnounced() {
    // The build list offers a version the test expects to be newer than the running program.
    QVERIFY(FServer.Control("builds", {{"versions", QJsonArray{"1.2.0.64"}}}));
    TRig rig(FServer);
    rig.Account->RefreshAccount(true);
    QVERIFY(rig.Account->Connected);
    QVERIFY(rig.View.NewVersionAvailable);
    QCOMPARE(rig.View.Balloons, QStringList{"Plendo!|New program version available."});
    // With a newer build the balloon is shown and not hidden afterwards.
    QCOMPARE(rig.View.BalloonsHidden, 0);  // the announcement stays
  }

  // SignIn alone connects but reads no answer into the account: no header, no user information
  // request, no free space, and no balloon change.
  void signInFromLoginDialogParsesNothing() {
    TRig rig(FServer);
    QVERIFY(rig.Account->SignIn(nullptr, nullptr, false));
    QVERIFY(rig.Account->Connected);
    QCOMPARE(rig.View.BalloonsHidden, 0);
    QVERIFY(rig.View.Headers.isEmpty());
    QCOMPARE(Count(UserInfoPath), 0);
    QCOMPARE(rig.Account->FreeSpace, Q_INT64_C(0));
  }

  // A sign-in asked for by a handler that runs while a request waits must not
  // pull the service client from under the running request.
  void signInWhileWaitingIsRefusedOrDeferred() {
    // Only the first account request is held back; later ones are answered at once.
    QVERIFY(FServer.Control("stall", {{"path", AccountInfoPath}, {"answer_delay", 1}, {"count", 1}}));
    TRig rig(FServer);
    // The starting values differ from the expected results, so the checks prove the nested code
    // ran and set them.
    bool nestedResult = true;
    int nestedHeaders = -1;
    bool nestedRan = false;
    // Fires while the outer refresh waits for the stalled answer, i.e. from inside its event loop.
    QTimer::singleShot(200, [&] {
      nestedRan = true;
      nestedResult = rig.Account->SignIn(nullptr, nullptr, false);
      rig.Account->RefreshAccount(true);
      nestedHeaders = int(rig.View.Headers.size());
    });
    // The outer refresh is the only sign-in while it waits: one request and one header when it
    // returns.
    rig.Account->RefreshAccount(false);
    QVERIFY(nestedRan);
    QVERIFY(!nestedResult);
    QCOMPARE(nestedHeaders, 0);  // the refresh waited
    QVERIFY(rig.Account->Connected);
    QCOMPARE(rig.Account->SignInCount, 1);
    QCOMPARE(rig.View.Headers.size(), 1);
    QCOMPARE(Count(AccountInfoPath), 1);

    // The deferred refresh runs from the event loop, with the user.
    QTRY_COMPARE(rig.View.Headers.size(), 2);
    QCOMPARE(rig.View.Headers[1].UserCaption, std::optional<QString>("Demo User"));
    QCOMPARE(rig.Account->SignInCount, 2);
    QCOMPARE(Count(AccountInfoPath), 2);
  }

  void accountNameClick() {
    QStringList opened;
    // Captures what the account asks the shell to open, instead of opening it.
    SetShellHandler([&](const QString& text) { opened << text; });
    TRig rig(FServer);
    // Not connected: the click opens preferences and starts no upload.
    rig.Account->LabAccountNameClick();  // not connected: the login dialog
    QCOMPARE(rig.View.PreferencesClicks, 1);
    QCOMPARE(rig.View.StartNextUploads, 0);

    rig.View.OnPreferences = [&] { rig.Account->RefreshAccount(true); };
    rig.Account->LabAccountNameClick();
    QCOMPARE(rig.View.PreferencesClicks, 2);
    QVERIFY(rig.Account->Connected);
    QCOMPARE(rig.View.StartNextUploads, 1);
    QVERIFY(opened.isEmpty());

    // Connected: the click opens the account's address with the current scheme and does not open
    // preferences.
    rig.Account->LabAccountNameClick();  // connected: the account's site
    QCOMPARE(opened, QStringList{"http://" + FServer.HttpAddress()});
    QCOMPARE(rig.View.PreferencesClicks, 2);
    SetShellHandler({});
  }
};

// The moc output included after this line is needed because the Q_OBJECT class is declared in this
// .cpp file.
PLENDO_TEST(TestSignIn)
#include "TestSignIn.moc"
