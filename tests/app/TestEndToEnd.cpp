// The program as people run it: build/plendo started headless against the
// devserver with a prepared settings file, stopped with SIGTERM.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <functional>

#include "fixtures.h"
#include "settings/SimpleSecurityLibrary.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QTest::qWait(100);
  }
  return true;
}

// One headless run of the program with a profile.
class TPlendoRun {
 public:
  explicit TPlendoRun(const TPlendoProfile& profile) {
    FProcess.setProcessEnvironment(profile.Environment());
    FProcess.setProgram(PlendoProgram());
  }
  ~TPlendoRun() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  bool Start() {
    FProcess.start();
    return FProcess.waitForStarted(10000);
  }
  bool Running() const { return FProcess.state() == QProcess::Running; }
  // A signal (SIGTERM by default), then the exit status; -1 when it did not
  // end cleanly in time.
  int Terminate(int signal = SIGTERM) {
    ::kill(pid_t(FProcess.processId()), signal);
    if (!FProcess.waitForFinished(30000)) return -1;
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
  }
  void Kill() {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  bool WaitForFinished(int ms) { return FProcess.waitForFinished(ms); }
  int ExitCode() const { return FProcess.exitCode(); }
  QProcess::ExitStatus ExitStatus() const { return FProcess.exitStatus(); }
  QString Errors() {
    FErrors += QString::fromUtf8(FProcess.readAllStandardError());
    return FErrors;
  }

 private:
  QProcess FProcess;
  QString FErrors;
};

struct TLocalFile {
  QString Path;
  QByteArray Sha256;
  qint64 Size = 0;
};

bool IsAnswered(const QJsonObject& request) {
  const int status = request.value(QStringLiteral("status")).toInt();
  return status >= 200 && status < 300;
}

}  // namespace

class TestEndToEnd : public QObject {
  Q_OBJECT

 private:
  // A few files of different sizes (an empty one, one over a megabyte), and a
  // folder holding two more, one of them a level deeper.
  QList<TLocalFile> MakeFiles(const QString& root, QStringList& pendingPaths) {
    QList<TLocalFile> files;
    const struct {
      const char* Name;
      qint64 Size;
    } loose[] = {{"report.pdf", 48'213}, {"empty.txt", 0}, {"video clip ü.mov", 1'310'733}};
    int seed = 1;
    for (const auto& f : loose) {
      const QString path = root + QLatin1Char('/') + QString::fromUtf8(f.Name);
      files.append({path, WriteTestFile(path, f.Size, seed++), f.Size});
      pendingPaths << path;
    }
    const QString folder = root + QStringLiteral("/album");
    const QString inner[] = {folder + QStringLiteral("/cover.png"),
                             folder + QStringLiteral("/raw/take 2.wav")};
    qint64 size = 70'001;
    for (const QString& path : inner) {
      files.append({path, WriteTestFile(path, size, seed++), size});
      size *= 3;
    }
    pendingPaths << folder;
    return files;
  }

  // Every local file arrived once, byte for byte, under its full path.
  void VerifyReceived(TDevServer& server, const QList<TLocalFile>& expected) {
    QMap<QString, QJsonObject> received;
    for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets"))) {
      if (!IsAnswered(request)) continue;
      const QString name = request.value(QStringLiteral("filename")).toString();
      QVERIFY2(!received.contains(name), qPrintable(QStringLiteral("sent twice: ") + name));
      received.insert(name, request);
    }
    QCOMPARE(received.size(), expected.size());
    for (const TLocalFile& file : expected) {
      QVERIFY2(received.contains(file.Path), qPrintable(QStringLiteral("not sent: ") + file.Path));
      const QJsonObject request = received.value(file.Path);
      QCOMPARE(request.value(QStringLiteral("file_size")).toInteger(), file.Size);
      QCOMPARE(request.value(QStringLiteral("file_sha256")).toString().toLatin1(), file.Sha256);
    }
  }

  void VerifyAccountKept(const TIniValues& ini, const QString& url, const QString& password) {
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("url")), url);
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("user")), QStringLiteral("demo"));
    const QString stored = ini.value(QStringLiteral("account")).value(QStringLiteral("password"));
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != password);
    QCOMPARE(UnscrambleText(stored, QString::fromLatin1(PasswordKey)), password);
  }

 private slots:
  void initTestCase() { QVERIFY2(QFile::exists(PlendoProgram()), "build/plendo is missing"); }

  void uploadsRestoredFilesAndFoldersExactly() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    const QList<TLocalFile> files = MakeFiles(profile.Root() + QStringLiteral("/data"), pending);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    // The list on disk loses each file once the server has taken it.
    QVERIFY2(WaitFor([&] { return PendingFiles(ReadIni(profile.SettingsPath())).isEmpty(); }, 60000),
             qPrintable(run.Errors()));
    QCOMPARE(run.Terminate(), 0);

    VerifyReceived(server, files);
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(ini.value(QStringLiteral("files")).value(QStringLiteral("filecount")), QStringLiteral("0"));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  void serverErrorKeepsThatFilePending() {
    TDevServer server;
    QVERIFY(server.Start());
    QVERIFY(server.Control(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/api/assets")},
                                                     {QStringLiteral("status"), 500},
                                                     {QStringLiteral("count"), 1}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString root = profile.Root() + QStringLiteral("/data");
    QList<TLocalFile> files;
    QStringList pending;
    for (int i = 0; i < 3; ++i) {
      const QString path = root + QStringLiteral("/part%1.bin").arg(i);
      files.append({path, WriteTestFile(path, 20'000 + i * 4096, 40 + i), 20'000 + i * 4096});
      pending << path;
    }
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    // Three posts: the first answered 500, the two others taken.
    QVERIFY2(WaitFor([&] { return server.Requests(QStringLiteral("/api/assets")).size() >= 3; }, 60000),
             qPrintable(run.Errors()));
    QVERIFY(WaitFor([&] { return PendingFiles(ReadIni(profile.SettingsPath())).size() == 1; }, 20000));
    QCOMPARE(run.Terminate(), 0);

    const QList<QJsonObject> posts = server.Requests(QStringLiteral("/api/assets"));
    QCOMPARE(posts.size(), 3);
    QCOMPARE(posts.first().value(QStringLiteral("status")).toInt(), 500);
    QCOMPARE(posts.first().value(QStringLiteral("filename")).toString(), files.first().Path);
    VerifyReceived(server, files.mid(1));
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(PendingFiles(ini), QStringList{files.first().Path});
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  // SIGTERM in the middle of a transfer: a clean exit, and the file being
  // sent stays in the list with the ones behind it.
  void terminationDuringUploadKeepsItPending() {
    TDevServer server;
    QVERIFY(server.Start());
    QVERIFY(server.Control(QStringLiteral("slow"), {{QStringLiteral("path"), QStringLiteral("/api/assets")},
                                                    {QStringLiteral("bytes_per_second"), 400'000}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString big = profile.Root() + QStringLiteral("/data/big.bin");
    const QString small = profile.Root() + QStringLiteral("/data/small.bin");
    WriteTestFile(big, 24'000'000, 3);
    WriteTestFile(small, 1000, 4);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {big, small});

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/user")).isEmpty(); }, 30000));
    QTest::qWait(1500);
    QCOMPARE(run.Terminate(), 0);

    for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets")))
      QVERIFY(!IsAnswered(request));
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(PendingFiles(ini), (QStringList{big, small}));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  void wrongPasswordSendsNothing() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    MakeFiles(profile.Root() + QStringLiteral("/data"), pending);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("not the password"),
                          pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY2(WaitFor([&] { return run.Errors().contains(QStringLiteral("Login unsuccessful")); }, 30000),
             qPrintable(run.Errors()));
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 5000));
    for (const QJsonObject& signIn : server.Requests(QStringLiteral("/api/account.xml")))
      QCOMPARE(signIn.value(QStringLiteral("status")).toInt(), 401);
    QTest::qWait(1500);  // room for an upload that must not come
    QCOMPARE(run.Terminate(), 0);

    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // The folder was expanded into its files when it was restored; all of them wait.
    const QStringList after = PendingFiles(ini);
    QCOMPARE(after.size(), 5);
    for (int i = 0; i < 3; ++i) QCOMPARE(after[i], pending[i]);
    for (int i = 3; i < 5; ++i) QVERIFY(after[i].startsWith(pending[3] + QLatin1Char('/')));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("not the password"));
  }

  // Without a password the login dialog waits for a person; SIGTERM still
  // ends the program cleanly and keeps what it had.
  void terminationWhileTheLoginDialogWaits() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString file = profile.Root() + QStringLiteral("/data/later.bin");
    WriteTestFile(file, 777, 5);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QString(), {file});

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QTest::qWait(1500);
    QVERIFY(run.Running());
    QCOMPARE(run.Terminate(), 0);

    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(PendingFiles(ini), QStringList{file});
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("url")), server.HttpAddress());
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("user")), QStringLiteral("demo"));
  }

  // A build list naming a newer major version ends the program by itself,
  // with the settings saved and nothing uploaded.
  void expiredVersionEndsTheProgram() {
    TDevServer server({QStringLiteral("--builds"), QStringLiteral("1.2.0.64,2.0.0.0")});
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString file = profile.Root() + QStringLiteral("/data/kept.bin");
    WriteTestFile(file, 5000, 6);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {file});

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY2(run.WaitForFinished(30000), qPrintable(run.Errors()));
    QCOMPARE(run.ExitStatus(), QProcess::NormalExit);
    QCOMPARE(run.ExitCode(), 0);
    QVERIFY(run.Errors().contains(QStringLiteral("Your Plendo! version is expired!")));
    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(PendingFiles(ini), QStringList{file});
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  // Each way a session or a script ends the program saves the settings and
  // exits with status 0 (the exit-time save writes the window as not shown,
  // since nobody asked for it to be).
  void endsCleanlyOnEachSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void endsCleanlyOnEachSignal() {
    QFETCH(int, signal);
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    QCOMPARE(
        ReadIni(profile.SettingsPath()).value(QStringLiteral("application")).value(QStringLiteral("visible")),
        QStringLiteral("1"));

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/user")).isEmpty(); }, 30000));
    QCOMPARE(run.Terminate(signal), 0);
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // A headless run has no tray: the stored Visible is kept for a desktop with one.
    QCOMPARE(ini.value(QStringLiteral("application")).value(QStringLiteral("visible")), QStringLiteral("1"));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  void secondCopyEndsWithoutTouchingTheFirst() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString path = profile.Root() + QStringLiteral("/data/one.bin");
    WriteTestFile(path, 5000, 9);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});

    TPlendoRun first(profile);
    QVERIFY(first.Start());
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 30000));
    const QByteArray settingsBefore = profile.SettingsBytes();
    const int signInsBefore = server.Requests(QStringLiteral("/api/account.xml")).size();

    TPlendoRun second(profile);
    QVERIFY(second.Start());
    QVERIFY(second.WaitForFinished(15000));
    QCOMPARE(second.ExitStatus(), QProcess::NormalExit);
    QVERIFY(second.ExitCode() != 0);
    QVERIFY(second.Errors().contains(QStringLiteral("Plendo! is already running")));
    QVERIFY(second.Errors().contains(QStringLiteral("You can only run one instance of Plendo! at a time.")));

    QVERIFY(first.Running());
    QCOMPARE(profile.SettingsBytes(), settingsBefore);
    QCOMPARE(server.Requests(QStringLiteral("/api/account.xml")).size(), signInsBefore);
    QCOMPARE(first.Terminate(), 0);
  }

  void lockOfACrashedCopyIsTakenOver() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    {
      TPlendoRun crashed(profile);
      QVERIFY(crashed.Start());
      QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 30000));
      crashed.Kill();
    }
    const int signIns = server.Requests(QStringLiteral("/api/account.xml")).size();
    TPlendoRun next(profile);
    QVERIFY(next.Start());
    QVERIFY2(
        WaitFor([&] { return server.Requests(QStringLiteral("/api/account.xml")).size() > signIns; }, 30000),
        qPrintable(next.Errors()));
    QVERIFY(next.Running());
    QCOMPARE(next.Terminate(), 0);
  }
};

PLENDO_TEST(TestEndToEnd)
#include "TestEndToEnd.moc"
