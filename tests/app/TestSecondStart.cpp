// Starting the program while it runs: the second start hands its files and
// folders to the running copy and ends; the running copy shows its window and
// uploads them. Bad messages on the socket change nothing.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <functional>

#include "app/HandOff.h"
#include "fixtures.h"
#include "plendorun.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

namespace {

// build/plendo with a profile, arguments and a working folder.
class TRun {
 public:
  TRun(const TPlendoProfile& profile, const QStringList& arguments = {}, const QString& folder = {}) {
    FProcess.setProcessEnvironment(profile.Environment());
    FProcess.setProgram(PlendoProgram());
    FProcess.setArguments(arguments);
    if (!folder.isEmpty()) FProcess.setWorkingDirectory(folder);
    FProcess.start();
  }
  ~TRun() {
    if (FProcess.state() != QProcess::NotRunning) {
      FProcess.kill();
      FProcess.waitForFinished(5000);
    }
  }
  bool Running() const { return FProcess.state() == QProcess::Running; }
  // The exit code once it ended by itself; -1 when it did not end in time.
  int Finish(int ms) {
    if (!FProcess.waitForFinished(ms) || FProcess.exitStatus() != QProcess::NormalExit) return -1;
    return FProcess.exitCode();
  }
  int Terminate() {
    ::kill(pid_t(FProcess.processId()), SIGTERM);
    return Finish(30000);
  }
  QString Errors() {
    FErrors += QString::fromUtf8(FProcess.readAllStandardError());
    return FErrors;
  }

 private:
  QProcess FProcess;
  QString FErrors;
};

QString SocketPath(const TPlendoProfile& profile) {
  return profile.RuntimeDir() + QStringLiteral("/Plendo-Client.socket");
}

// Writes raw bytes to the running copy's socket; true when it hung up on them.
bool RefusedByRunningCopy(const TPlendoProfile& profile, const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath(profile));
  if (!socket.waitForConnected(5000)) return false;
  socket.write(bytes);
  return WaitFor(
      [&] {
        socket.waitForBytesWritten(10);
        return socket.state() == QLocalSocket::UnconnectedState;
      },
      10000);
}

QStringList SentFileNames(TDevServer& server) {
  QStringList names;
  for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets")))
    names << request.value(QStringLiteral("filename")).toString();
  names.sort();
  return names;
}

}  // namespace

class TestSecondStart : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(QFile::exists(PlendoProgram()), "build/plendo is missing"); }

  void handsFilesAndAFolderToTheRunningCopy() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    const QString data = profile.Root() + QStringLiteral("/data");
    QStringList expected;
    for (const char* name : {"one.bin", "two words.txt", "album/cover.png", "album/raw/take.wav"}) {
      expected << data + QLatin1Char('/') + QLatin1String(name);
      WriteTestFile(expected.last(), 3000 + 1000 * expected.size(), int(expected.size()));
    }
    expected.sort();
    // Named only in the messages the running copy must refuse.
    const QString decoy = data + QStringLiteral("/decoy.bin");
    WriteTestFile(decoy, 100, 9);

    TRun first(profile);
    QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 30000));
    QVERIFY(WaitFor([&] { return QFile::exists(SocketPath(profile)); }, 10000));

    const QByteArray decoyLine = QFile::encodeName(decoy).toBase64() + '\n';
    QVERIFY(RefusedByRunningCopy(profile, "PLENDO-HANDOFF 1\n" + decoyLine + "garbage!\nEND\n"));
    QByteArray oversized = "PLENDO-HANDOFF 1\n";
    while (oversized.size() <= HandOff::MaxMessageBytes) oversized += decoyLine;
    QVERIFY(RefusedByRunningCopy(profile, oversized + "END\n"));

    // One path relative to the second start's working folder.
    TRun second(
        profile,
        {QStringLiteral("one.bin"), data + QStringLiteral("/two words.txt"), data + QStringLiteral("/album")},
        data);
    QCOMPARE(second.Finish(15000), 0);
    QVERIFY2(!second.Errors().contains(QStringLiteral("already running")), qPrintable(second.Errors()));

    QVERIFY2(WaitFor([&] { return SentFileNames(server).size() >= expected.size(); }, 30000),
             qPrintable(first.Errors()));
    QTest::qWait(300);
    QCOMPARE(SentFileNames(server), expected);
    QVERIFY(first.Running());
    QVERIFY(first.Errors().contains(QStringLiteral("hand-off refused")));
    QCOMPARE(first.Terminate(), 0);
    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), QStringList());
  }

  // A copy holds the lock but does not answer: the old message, and nothing
  // is started.
  void runningCopyThatDoesNotAnswer_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("no socket") << false;
    QTest::newRow("socket never answers") << true;
  }
  void runningCopyThatDoesNotAnswer() {
    QFETCH(bool, listening);
    TPlendoProfile profile;
    QLockFile lock(profile.RuntimeDir() + QStringLiteral("/Plendo-Client.lock"));
    QVERIFY(lock.tryLock(0));
    QLocalServer silent;
    if (listening) QVERIFY(silent.listen(SocketPath(profile)));

    TRun second(profile, {profile.Root()});
    QCOMPARE(second.Finish(20000), 1);
    QVERIFY(second.Errors().contains(QStringLiteral("Plendo! is already running")));
    QVERIFY(second.Errors().contains(QStringLiteral("You can only run one instance of Plendo! at a time.")));
    QVERIFY(!QFile::exists(profile.SettingsPath()));
  }
};

PLENDO_TEST(TestSecondStart)
#include "TestSecondStart.moc"
