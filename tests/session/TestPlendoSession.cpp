// The program without its window, driven end to end against the devserver:
// sign-in, uploads, stop, restart, the login after a failed sign-in, the end.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/Dialogs.h"
#include "service/ServiceRequests.h"
#include "session/PlendoSession.h"
#include "settings/SettingsFile.h"
#include "support/DevServer.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "upload/PendingFiles.h"

namespace {

// Answers every message and question of the session and records the titles.
class TAnsweringDialogs : public TDialogProvider {
 public:
  TAnsweringDialogs() { SetDialogProvider(this); }
  ~TAnsweringDialogs() override { SetDialogProvider(nullptr); }
  bool ShowErrorDlg(const QString& title, const QString&, const QString&) override {
    Titles << title;
    return false;
  }
  bool ShowConfirmDlg(const QString& title, const QString&, const QString&, const QString&) override {
    Titles << title;
    return true;
  }
  QStringList Titles;
};

// What the settings file holds as pending list now.
QStringList StoredFiles() {
  TSettingsData data;
  LoadSettings(data);
  return data.Files;
}

}  // namespace

class TestPlendoSession : public QObject {
  Q_OBJECT

  TDevServer FServer;
  QTemporaryDir FDir;
  QByteArray FConfigBefore;
  QByteArray FBuildListBefore;

  QString MakeFile(const QString& name, int size) {
    const QString path = FDir.filePath(QStringLiteral("data/") + name);
    QDir().mkpath(FDir.filePath(QStringLiteral("data")));
    return WriteBytes(path, QByteArray(size, 'p')) ? path : QString();
  }
  TSettingsData Settings(const QString& password, const QStringList& files) {
    TSettingsData settings;
    settings.Url = FServer.HttpAddress();
    settings.User = QStringLiteral("demo");
    settings.Password = password;
    settings.SavePassword = true;
    settings.Files = files;
    settings.FileCount = int(files.size());
    return settings;
  }
  QList<UploadState> States(TPlendoSession& session) {
    QList<UploadState> states;
    for (int i = 0; i < session.Queue.EntryCount(); ++i) states << session.Queue.GetEntry(i).State;
    return states;
  }

 private slots:
  void initTestCase() {
    qputenv("no_proxy", "*");
    QVERIFY(FDir.isValid());
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
    // The settings file and the build list of this test only.
    FConfigBefore = qgetenv("XDG_CONFIG_HOME");
    FBuildListBefore = qgetenv("PLENDO_BUILD_LIST_URL");
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("PLENDO_BUILD_LIST_URL",
            (QStringLiteral("http://") + FServer.HttpAddress() + QLatin1String(BuildListPath)).toUtf8());
  }
  void cleanupTestCase() {
    qputenv("XDG_CONFIG_HOME", FConfigBefore);
    qputenv("PLENDO_BUILD_LIST_URL", FBuildListBefore);
  }
  void init() {
    QThread::msleep(50);  // the last test's records are written after its answers
    QVERIFY(FServer.Control(QStringLiteral("reset")));
  }

  void signInUploadStopRestartEnd() {
    TAnsweringDialogs dialogs;
    const QString a = MakeFile(QStringLiteral("a.bin"), 1000);
    const QString b = MakeFile(QStringLiteral("b.bin"), 2000);
    const QString c = MakeFile(QStringLiteral("c.bin"), 3000);
    TPlendoSession session;
    QSignalSpy headers(&session, &TPlendoSession::HeaderChanged);
    QSignalSpy balloons(&session, &TPlendoSession::BalloonRequested);

    // Signs in and sends the stored list, in order.
    session.Start(Settings(QStringLiteral("demo"), {a, b}));
    QVERIFY(session.Connected());
    QVERIFY(session.SetupDone());
    QVERIFY(headers.last().at(0).value<THeaderContent>().Connected);
    QVERIFY(!session.FreeSpaceText().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(States(session), (QList<UploadState>{usCompleted, usCompleted}), 10000);
    const QList<QJsonObject> posts = FServer.WaitForRequests(QStringLiteral("/api/assets"), 2);
    QCOMPARE(posts.size(), 2);
    QTRY_COMPARE(StoredFiles(), QStringList());
    // The window is not on screen: the run announced itself once in the tray.
    QCOMPARE(balloons.count(), 1);
    QCOMPARE(balloons.at(0).at(1).toString(), QStringLiteral("uploading ..."));
    QTRY_COMPARE(session.TrayImage(), int(tiIdle));

    // A dropped file whose answer is held is stopped; it stays pending.
    QVERIFY(FServer.Control(QStringLiteral("stall"),
                            {{"path", "/api/assets"}, {"answer_delay", 3}, {"count", 1}}));
    session.DropFiles({c});
    QCOMPARE(StoredFiles(), QStringList{c});
    // The upload runs in a nested event loop: the stop comes from a timer inside it.
    bool stopped = false;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
      if (stopped || session.Queue.GetEntry(2).State != usProcessing) return;
      stopped = true;
      session.StopAll();
    });
    watch.start();
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
    watch.stop();
    QCOMPARE(session.Queue.GetEntry(2).State, usStopped);
    QTRY_VERIFY(!session.Scheduler->TransferRunning());
    session.FlushFileList();
    QCOMPARE(StoredFiles(), QStringList{c});

    // Restart all sends it again.
    session.RestartAll();
    QTRY_COMPARE_WITH_TIMEOUT(session.Queue.GetEntry(2).State, usCompleted, 10000);
    QTRY_COMPARE(StoredFiles(), QStringList());

    // The end: nothing starts any more, and what waits is saved.
    session.SetEnding();
    QVERIFY(!session.Connected());
    const QString d = MakeFile(QStringLiteral("d.bin"), 100);
    session.DropFiles({d});
    QTest::qWait(100);
    QCOMPARE(session.Queue.GetEntry(3).State, usProblem);
    TSettingsData saved;
    session.SaveSettings(saved);
    QCOMPARE(StoredFiles(), QStringList{d});
    // a, b and c once restarted (the stopped request was cut, not answered); d never.
    QCOMPARE(FServer.WaitForRequests(QStringLiteral("/api/assets"), 3).size(), 3);
    QVERIFY(dialogs.Titles.isEmpty());
  }

  // A sign-in that fails leaves the stored files waiting as "not connected";
  // the login that follows queues them again and sends them.
  void loginAfterAFailedSignIn() {
    TAnsweringDialogs dialogs;
    const QString a = MakeFile(QStringLiteral("e.bin"), 500);
    TPlendoSession session;
    int asked = 0;
    session.AskLogin = [&](const TAccountSettings& current) -> std::optional<TAccountSettings> {
      ++asked;
      TAccountSettings entries = current;
      entries.Password = QStringLiteral("demo");
      return entries;
    };
    session.Start(Settings(QStringLiteral("wrong"), {a}));
    QVERIFY(!session.Connected());
    QCOMPARE(session.Queue.GetEntry(0).State, usProblem);
    QCOMPARE(session.Queue.GetEntry(0).ErrorText, QStringLiteral("not connected"));
    QCOMPARE(session.TrayImage(), int(tiProblem));
    QCOMPARE(dialogs.Titles, QStringList{"Login unsuccessful"});

    session.PreferencesClick();
    QCOMPARE(asked, 1);
    QVERIFY(session.Connected());
    QCOMPARE(session.AccountSettings.Password, QStringLiteral("demo"));
    QTRY_COMPARE_WITH_TIMEOUT(session.Queue.GetEntry(0).State, usCompleted, 10000);
    QCOMPARE(FServer.WaitForRequests(QStringLiteral("/api/assets"), 1).size(), 1);
  }

  // Removals are written in bunches while uploads follow each other, but not
  // later than the end of the batch: once the queue has nothing more to
  // send, the list on disk is already current.
  void listOnDiskIsCurrentWhenTheBatchEnds() {
    TAnsweringDialogs dialogs;
    QStringList files;
    for (int i = 0; i < 5; ++i) files << MakeFile(QStringLiteral("batch%1.bin").arg(i), 300);
    TPlendoSession session;
    // What the disk holds each time the bottom band follows the queue; the
    // last of them is the scheduler's pass that finds nothing more to send.
    QStringList storedAtLastPass{QStringLiteral("not yet")};
    connect(&session, &TPlendoSession::BottomButtonsChanged, this, [&] {
      if (session.Queue.CurrentIndex() == -1 && !session.Scheduler->TransferRunning())
        storedAtLastPass = StoredFiles();
    });
    session.Start(Settings(QStringLiteral("demo"), files));
    QTRY_COMPARE_WITH_TIMEOUT(States(session), QList<UploadState>(5, usCompleted), 10000);
    QTRY_VERIFY(!session.Scheduler->TransferRunning());
    QTest::qWait(20);  // the posted pass after the last upload
    const QStringList seen = storedAtLastPass;
    QCOMPARE(seen, QStringList());
  }
};

PLENDO_TEST(TestPlendoSession)
#include "TestPlendoSession.moc"
