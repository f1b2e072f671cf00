// The program as people run it: build/plendo started headless against the
// devserver with a prepared settings file, stopped with SIGTERM.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <functional>

#include "fixtures.h"
#include "plendorun.h"
#include "settings/SimpleSecurityLibrary.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

namespace {

// One file the test wrote to disk, kept with its size and with the digest WriteTestFile returned,
// for comparison with what the server reports.
struct TLocalFile {
  QString Path;
  // Compared with the server's file_sha256 text after conversion to Latin-1, so it holds the
  // digest in the same text form that field carries.
  QByteArray Sha256;
  qint64 Size = 0;
};

// A request counts as taken only when the dev server answered it with a 2xx status; a 500 from an
// injected fault, or a post cut off by termination, does not count.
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
    // pendingPaths receives the three loose files and the folder itself, not its two inner files,
    // so the program has to expand the folder to send all five returned here.
    QList<TLocalFile> files;
    const struct {
      const char* Name;
      qint64 Size;
    } loose[] = {{"report.pdf", 48'213}, {"empty.txt", 0}, {"video clip ü.mov", 1'310'733}};
    // Each file gets its own seed, so no two files share content or digest.
    int seed = 1;
    for (const auto& f : loose) {
      const QString path = root + QLatin1Char('/') + QString::fromUtf8(f.Name);
      files.append({path, WriteTestFile(path, f.Size, seed++), f.Size});
      pendingPaths << path;
    }
    const QString folder = root + QStringLiteral("/album");
    const QString inner[] = {folder + QStringLiteral("/cover.png"),
                             folder + QStringLiteral("/raw/take 2.wav")};
    // The inner files are 70,001 and then 210,003 bytes, since size triples after each one.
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
    // Keyed by file name, so a second taken upload of the same name fails at once instead of being
    // merged.
    QMap<QString, QJsonObject> received;
    for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets"))) {
      // Refused or unfinished posts are skipped; only taken uploads must match the local files.
      if (!IsAnswered(request)) continue;
      const QString name = request.value(QStringLiteral("filename")).toString();
      QVERIFY2(!received.contains(name), qPrintable(QStringLiteral("sent twice: ") + name));
      received.insert(name, request);
    }
    // Equal counts, together with every expected path being present below, mean no extra file was
    // sent.
    QCOMPARE(received.size(), expected.size());
    for (const TLocalFile& file : expected) {
      QVERIFY2(received.contains(file.Path), qPrintable(QStringLiteral("not sent: ") + file.Path));
      const QJsonObject request = received.value(file.Path);
      QCOMPARE(request.value(QStringLiteral("file_size")).toInteger(), file.Size);
      QCOMPARE(request.value(QStringLiteral("file_sha256")).toString().toLatin1(), file.Sha256);
    }
  }

  // Checks that the account section survived the run: the same url and user, and the password
  // stored non-empty and not in clear text, yet recoverable with UnscrambleText and PasswordKey.
  void VerifyAccountKept(const TIniValues& ini, const QString& url, const QString& password) {
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("url")), url);
    QCOMPARE(ini.value(QStringLiteral("account")).value(QStringLiteral("user")), QStringLiteral("demo"));
    const QString stored = ini.value(QStringLiteral("account")).value(QStringLiteral("password"));
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != password);
    QCOMPARE(UnscrambleText(stored, QString::fromLatin1(PasswordKey)), password);
  }

 private slots:
  // Every test launches the built program, so a missing binary stops the whole case up front with
  // one message.
  void initTestCase() { QVERIFY2(QFile::exists(PlendoProgram()), "build/plendo is missing"); }

  void uploadsRestoredFilesAndFoldersExactly() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    // Points the program's build-list lookup at the dev server, whose list decides whether the
    // version is still allowed.
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    const QList<TLocalFile> files = MakeFiles(profile.Root() + QStringLiteral("/data"), pending);
    // The settings name the dev server, user demo with password demo, and the pending paths,
    // folder included.
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    // The list on disk loses each file once the server has taken it.
    QVERIFY2(WaitFor([&] { return PendingFiles(ReadIni(profile.SettingsPath())).isEmpty(); }, 60000),
             qPrintable(run.Errors()));
    // Terminate sends a signal (SIGTERM by default, per the header) and returns the exit code; 0
    // means the program ended through its own clean exit.
    QCOMPARE(run.Terminate(), 0);

    VerifyReceived(server, files);
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // ReadIni's sections and keys are looked up in lower case, while the file itself holds
    // FileCount.
    QCOMPARE(ini.value(QStringLiteral("files")).value(QStringLiteral("filecount")), QStringLiteral("0"));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  // Files whose names are not UTF-8, or hold a line break or a trailing
  // blank, are restored from the settings file, found and sent under the
  // very bytes of their names.
  void namesAsBytesAreRestoredAndSent() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    // Kept as bytes so the names below can carry bytes a QString path could not hold faithfully.
    const QByteArray folder = QFile::encodeName(profile.Root()) + "/data";
    QVERIFY(QDir().mkpath(profile.Root() + QStringLiteral("/data")));
    // One name is not valid UTF-8, one holds a newline that could split a line of the settings
    // file, and one has a blank before its extension.
    const QByteArray names[] = {folder + "/caf\xE9.bin", folder + "/two\nlines.bin", folder + "/blank .bin"};
    QByteArray files = "[Files]\r\n";
    int k = 0;
    for (const QByteArray& name : names) {
      QFile file;
      // ::open creates the file under exactly these bytes; QFile only writes through the
      // descriptor and closes it on close().
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
      file.write(name);
      file.close();
      // Each entry becomes FileBytesN, numbered from 1, with everything but '/' percent-encoded,
      // so the newline and the non-UTF-8 bytes fit on one settings line.
      files += "FileBytes" + QByteArray::number(++k) + "=" + name.toPercentEncoding("/") + "\r\n";
    }
    // The guard unlinks the three files however the test ends.
    const auto remove = qScopeGuard([&] {
      for (const QByteArray& name : names) ::unlink(name.constData());
    });
    // Written with an empty list and then patched; this relies on WriteSettings producing exactly
    // "[Files]\r\n" and "FileCount=0", because replace does nothing when the text is absent.
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    QByteArray settings = profile.SettingsBytes();
    settings.replace("[Files]\r\n", files);
    settings.replace("FileCount=0", "FileCount=3");
    QFile rewritten(profile.SettingsPath());
    QVERIFY(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rewritten.write(settings);
    rewritten.close();

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    const auto answered = [&] {
      int n = 0;
      for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets")))
        n += IsAnswered(request);
      return n;
    };
    QVERIFY2(WaitFor([&] { return answered() == 3; }, 60000), qPrintable(run.Errors()));
    // The list on disk is updated only after the server answers, so the count is awaited
    // separately.
    QVERIFY(WaitFor([&] { return ReadIni(profile.SettingsPath()).value("files").value("filecount") == "0"; },
                    20000));
    QCOMPARE(run.Terminate(), 0);

    // Each name is found by searching the start of a request body for a multipart filename
    // parameter holding its exact bytes, with the newline written as %0A.
    QList<QByteArray> sent;
    for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets"))) {
      const QByteArray head =
          QByteArray::fromBase64(request.value(QStringLiteral("body_head_b64")).toString().toLatin1());
      for (const QByteArray& name : names) {
        QByteArray inHead = name;
        inHead.replace("\n", "%0A");
        if (head.contains("filename=\"" + inHead + "\"\r\n")) sent << name;
      }
    }
    // Three matches with every name present means each name was sent exactly once.
    QCOMPARE(sent.size(), 3);
    // The name is reported in hex because its bytes are not printable.
    for (const QByteArray& name : names) QVERIFY2(sent.contains(name), name.toHex().constData());
  }

  void serverErrorKeepsThatFilePending() {
    TDevServer server;
    QVERIFY(server.Start());
    // Control makes the dev server answer the next single /api/assets request with status 500.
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
      // Sizes are 20,000, 24,096 and 28,192 bytes, with seeds 40 to 42.
      files.append({path, WriteTestFile(path, 20'000 + i * 4096, 40 + i), 20'000 + i * 4096});
      pending << path;
    }
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    // Three posts: the first answered 500, the two others taken.
    QVERIFY2(WaitFor([&] { return server.Requests(QStringLiteral("/api/assets")).size() >= 3; }, 60000),
             qPrintable(run.Errors()));
    // The saved list then has to shrink to the one refused file.
    QVERIFY(WaitFor([&] { return PendingFiles(ReadIni(profile.SettingsPath())).size() == 1; }, 20000));
    QCOMPARE(run.Terminate(), 0);

    const QList<QJsonObject> posts = server.Requests(QStringLiteral("/api/assets"));
    QCOMPARE(posts.size(), 3);
    // The refused post carried the first file, so uploads go in list order and one failure does
    // not stop those behind it.
    QCOMPARE(posts.first().value(QStringLiteral("status")).toInt(), 500);
    QCOMPARE(posts.first().value(QStringLiteral("filename")).toString(), files.first().Path);
    VerifyReceived(server, files.mid(1));
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // With exactly three posts, the refused file was not posted again before termination and stays
    // listed alone.
    QCOMPARE(PendingFiles(ini), QStringList{files.first().Path});
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  // SIGTERM in the middle of a transfer: a clean exit, and the file being
  // sent stays in the list with the ones behind it.
  void terminationDuringUploadKeepsItPending() {
    TDevServer server;
    QVERIFY(server.Start());
    // At 400,000 bytes per second the 24,000,000-byte file takes about a minute, so it is still in
    // flight when the signal comes 1.5 s after sign-in.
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
    // A request to /api/user marks that sign-in is done and work has begun.
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/user")).isEmpty(); }, 30000));
    QTest::qWait(1500);
    QCOMPARE(run.Terminate(), 0);

    // No upload may be taken; the small file queued behind the big one is never reached.
    for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets")))
      QVERIFY(!IsAnswered(request));
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // Both files stay listed, in their original order.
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
    // The program reports the failed login on its error output.
    QVERIFY2(WaitFor([&] { return run.Errors().contains(QStringLiteral("Login unsuccessful")); }, 30000),
             qPrintable(run.Errors()));
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 5000));
    // Every sign-in attempt must have been refused with 401.
    for (const QJsonObject& signIn : server.Requests(QStringLiteral("/api/account.xml")))
      QCOMPARE(signIn.value(QStringLiteral("status")).toInt(), 401);
    QTest::qWait(1500);  // room for an upload that must not come
    QCOMPARE(run.Terminate(), 0);

    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // The folder was expanded into its files when it was restored; all of them wait.
    const QStringList after = PendingFiles(ini);
    // Five entries: the three loose files and the two inner files that replaced the folder entry.
    QCOMPARE(after.size(), 5);
    for (int i = 0; i < 3; ++i) QCOMPARE(after[i], pending[i]);
    // Only their place under the folder is checked, not their order.
    for (int i = 3; i < 5; ++i) QVERIFY(after[i].startsWith(pending[3] + QLatin1Char('/')));
    // The wrong password is still stored, scrambled, exactly as given.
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
    // An empty password makes the program open the login dialog.
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QString(), {file});

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QTest::qWait(1500);
    // Still running after 1.5 s shows it is waiting on the dialog, not ending.
    QVERIFY(run.Running());
    QCOMPARE(run.Terminate(), 0);

    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    const TIniValues ini = ReadIni(profile.SettingsPath());
    QCOMPARE(PendingFiles(ini), QStringList{file});
    // No password was given, so only url and user are checked.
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
    // Nothing signals the program here; it must end by itself within 30 s.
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
    // Precondition: WriteSettings stores visible as 1, so a 1 after exit shows the save kept it.
    QCOMPARE(
        ReadIni(profile.SettingsPath()).value(QStringLiteral("application")).value(QStringLiteral("visible")),
        QStringLiteral("1"));

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/user")).isEmpty(); }, 30000));
    // Sends the row's signal instead of the default SIGTERM.
    QCOMPARE(run.Terminate(signal), 0);
    const TIniValues ini = ReadIni(profile.SettingsPath());
    // A headless run has no tray: the stored Visible is kept for a desktop with one.
    QCOMPARE(ini.value(QStringLiteral("application")).value(QStringLiteral("visible")), QStringLiteral("1"));
    VerifyAccountKept(ini, server.HttpAddress(), QStringLiteral("demo"));
  }

  // Under a file-size limit smaller than the settings file the exit's write
  // fails: reported, the old file kept whole, and the program still ends
  // cleanly instead of being killed by SIGXFSZ.
  void fileSizeLimitFailsTheWriteNotTheProgram() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    // Forty long missing paths push the settings file past 2048 bytes, twice the limit, so any
    // full rewrite must exceed it.
    for (int i = 0; i < 40; ++i)
      pending << profile.Root() + QStringLiteral("/not/there/a-rather-long-file-name-%1.bin").arg(i);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);
    const QByteArray before = profile.SettingsBytes();
    QVERIFY(before.size() > 2048);

    TPlendoRun run(profile);
    // Set before Start, so the limit applies to the program from launch.
    run.LimitFileSize(1024);
    QVERIFY(run.Start());
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/user")).isEmpty(); }, 30000));
    QCOMPARE(run.Terminate(), 0);
    QVERIFY2(run.Errors().contains(QStringLiteral("could not be written")), qPrintable(run.Errors()));
    // The old settings must survive byte for byte, and no temporary file may be left beside them.
    QCOMPARE(profile.SettingsBytes(), before);
    QVERIFY(!QFile::exists(profile.SettingsPath() + QStringLiteral(".tmp")));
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
    // Waiting for the first copy's sign-in ensures it is fully up before the second starts.
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 30000));
    // Snapshots showing that the second copy neither writes the settings nor signs in.
    const QByteArray settingsBefore = profile.SettingsBytes();
    const int signInsBefore = server.Requests(QStringLiteral("/api/account.xml")).size();

    TPlendoRun second(profile);
    QVERIFY(second.Start());
    QVERIFY(second.WaitForFinished(15000));
    QCOMPARE(second.ExitStatus(), QProcess::NormalExit);
    // It asks the running copy to show its window and ends.
    QCOMPARE(second.ExitCode(), 0);
    // The already-running message must not appear: the second copy hands off and ends quietly.
    QVERIFY(!second.Errors().contains(QStringLiteral("Plendo! is already running")));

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
      // Killed outright, the copy leaves its lock behind; its TPlendoRun is destroyed at the end
      // of the block, before the next copy starts.
      crashed.Kill();
    }
    const int signIns = server.Requests(QStringLiteral("/api/account.xml")).size();
    TPlendoRun next(profile);
    QVERIFY(next.Start());
    // A new sign-in shows the next copy took over the lock instead of handing off to the dead copy
    // and exiting.
    QVERIFY2(
        WaitFor([&] { return server.Requests(QStringLiteral("/api/account.xml")).size() > signIns; }, 30000),
        qPrintable(next.Errors()));
    QVERIFY(next.Running());
    QCOMPARE(next.Terminate(), 0);
  }

  // Killed outright in the middle of a batch: the list on disk still names
  // every file the server has not confirmed (a confirmed one may still be
  // named: it is removed from the list lazily). Small files that follow each
  // other quickly have their removals written in bunches; the kill lands
  // anywhere among those writes.
  void killedMidBatchLosesNothing_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bytesPerSecond");  // 0: as fast as the server reads
    QTest::addColumn<int>("killAfter");
    // Six 60,000-byte files at 200,000 bytes per second, killed after 2 confirmations; then 400
    // files of 1,000 bytes unthrottled, killed after 100.
    QTest::newRow("slow uploads") << 6 << 60'000 << 200'000 << 2;
    QTest::newRow("fast batch of small files") << 400 << 1'000 << 0 << 100;
  }
  void killedMidBatchLosesNothing() {
    QFETCH(int, files);
    QFETCH(int, size);
    QFETCH(int, bytesPerSecond);
    QFETCH(int, killAfter);
    TDevServer server;
    QVERIFY(server.Start());
    if (bytesPerSecond > 0)
      QVERIFY(server.Control(QStringLiteral("slow"), {{QStringLiteral("path"), QStringLiteral("/api/assets")},
                                                      {QStringLiteral("bytes_per_second"), bytesPerSecond}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    for (int i = 0; i < files; ++i) {
      const QString path = profile.Root() + QStringLiteral("/data/k%1.bin").arg(i);
      WriteTestFile(path, size, 60 + i);
      pending << path;
    }
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    auto confirmed = [&] {
      QStringList names;
      for (const QJsonObject& post : server.Requests(QStringLiteral("/api/assets")))
        if (IsAnswered(post)) names << post.value(QStringLiteral("filename")).toString();
      return names;
    };
    // The kill follows the killAfter-th confirmation as closely as the polling allows.
    QVERIFY2(WaitFor([&] { return confirmed().size() >= killAfter; }, 30000, 1), qPrintable(run.Errors()));
    run.Kill();

    const QStringList done = confirmed();
    // At least one file must still be unconfirmed, or the check below would prove nothing.
    QVERIFY(done.size() < pending.size());
    const QStringList onDisk = PendingFiles(ReadIni(profile.SettingsPath()));
    // Only unconfirmed files must be on disk; confirmed ones may or may not still be listed.
    for (const QString& file : pending)
      if (!done.contains(file)) QVERIFY2(onDisk.contains(file), qPrintable(file));
  }
};

PLENDO_TEST(TestEndToEnd)
#include "TestEndToEnd.moc"
