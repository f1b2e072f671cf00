// build/plendo against answers it cannot use: at start-up, on the refresh
// after an upload, and a sign-in that takes longer than anyone waits. Whatever
// happens, the pending list on disk keeps naming every file the server has
// not confirmed, and an ending signal ends the program promptly.
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <csignal>
#include <memory>

#include "fixtures.h"
#include "plendorun.h"
#include "support/CannedServer.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

namespace {

QStringList MakePending(const TPlendoProfile& profile, int count) {
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString path = profile.Root() + QStringLiteral("/data/file %1.bin").arg(i);
    WriteTestFile(path, 2000 + i * 1000, i + 1);
    files << path;
  }
  return files;
}

// The files the server answered 201 for.
QStringList Confirmed(TDevServer& server) {
  QStringList names;
  for (const QJsonObject& post : server.Requests(QStringLiteral("/api/assets")))
    if (post.value(QStringLiteral("status")).toInt() == 201)
      names << post.value(QStringLiteral("filename")).toString();
  return names;
}

}  // namespace

class TestHostileStartup : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(QFile::exists(PlendoProgram()), "build/plendo is missing"); }

  // The start-up sign-in gets an answer it cannot read. The program keeps
  // running, says what went wrong, sends nothing and, when it ends, has lost
  // none of its pending files.
  void badAnswerAtStartupKeepsThePendingList_data() {
    QTest::addColumn<QString>("xmlPath");    // devserver: the answer spoilt...
    QTest::addColumn<QString>("xmlMode");    // ...this way
    QTest::addColumn<QByteArray>("canned");  // or this answer to every request
    const QString account = QStringLiteral("/api/account.xml");
    const QString user = QStringLiteral("/api/user");
    QTest::newRow("account not XML") << account << "invalid" << QByteArray();
    QTest::newRow("account truncated") << account << "truncated" << QByteArray();
    QTest::newRow("free space not a number") << account << "bad_space" << QByteArray();
    QTest::newRow("user not XML") << user << "invalid" << QByteArray();
    QTest::newRow("user truncated") << user << "truncated" << QByteArray();
    QTest::newRow("empty body") << QString() << QString() << QByteArray("HTTP/1.0 200 OK\r\n\r\n");
    QTest::newRow("HTML page") << QString() << QString()
                               << QByteArray(
                                      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                      "<html><body><p>Sign in<br></body></html>");
    QTest::newRow("name with &D") << QString() << QString()
                                  << QByteArray(
                                         "HTTP/1.0 200 OK\r\n\r\n<user><stats available_space=\"5000\"/>"
                                         "<first-name>Ben &D Co</first-name></user>");
    QTest::newRow("name with &nbsp;") << QString() << QString()
                                      << QByteArray(
                                             "HTTP/1.0 200 OK\r\n\r\n<user><first-name>Ann&nbsp;"
                                             "</first-name><last-name>Lee</last-name></user>");
    QTest::newRow("204 without body")
        << QString() << QString() << QByteArray("HTTP/1.0 204 No Content\r\n\r\n");
    QTest::newRow("304 without body")
        << QString() << QString() << QByteArray("HTTP/1.0 304 Not Modified\r\n\r\n");
    QTest::newRow("407 without body")
        << QString() << QString() << QByteArray("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
    QTest::newRow("redirect loop, empty 302")
        << QString() << QString() << QByteArray("HTTP/1.0 302 Found\r\nLocation: /api/account.xml\r\n\r\n");
  }
  void badAnswerAtStartupKeepsThePendingList() {
    QFETCH(QString, xmlPath);
    QFETCH(QString, xmlMode);
    QFETCH(QByteArray, canned);
    TPlendoProfile profile;
    std::unique_ptr<TDevServer> server;
    std::unique_ptr<TCannedServer> cannedServer;
    QString address;
    if (canned.isEmpty()) {
      server = std::make_unique<TDevServer>();
      QVERIFY(server->Start());
      QVERIFY(server->Control(QStringLiteral("xml"),
                              {{QStringLiteral("path"), xmlPath}, {QStringLiteral("mode"), xmlMode}}));
      address = server->HttpAddress();
    } else {
      cannedServer = std::make_unique<TCannedServer>(canned);
      address = QStringLiteral("127.0.0.1:%1").arg(cannedServer->Port());
    }
    profile.SetBuildListServer(address);
    const QStringList pending = MakePending(profile, 3);
    profile.WriteSettings(address, QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    auto signedIn = [&] {
      return server ? !server->Requests(QStringLiteral("/api/account.xml")).isEmpty()
                    : cannedServer->Received.contains("GET /api/account.xml");
    };
    QVERIFY2(WaitFor(signedIn, 30000), qPrintable(run.Errors()));
    QTest::qWait(1500);  // the rest of the start-up, and room for an upload that must not come
    QVERIFY2(run.Running(), qPrintable(run.Errors()));
    QCOMPARE(run.Terminate(), 0);

    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), pending);
    if (server)
      QVERIFY(Confirmed(*server).isEmpty());
    else
      QVERIFY(!cannedServer->Received.contains("POST "));
  }

  // An ending signal while the start-up sign-in still waits for its answer
  // (the server holds it for a minute): the program ends at once, with
  // status 0 and its pending list saved.
  void signalDuringASlowStartupSignIn_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void signalDuringASlowStartupSignIn() {
    QFETCH(int, signal);
    TDevServer server;
    QVERIFY(server.Start());
    QVERIFY(
        server.Control(QStringLiteral("stall"), {{QStringLiteral("path"), QStringLiteral("/api/account.xml")},
                                                 {QStringLiteral("answer_delay"), 60}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QStringList pending = MakePending(profile, 2);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    // The build list comes first; the account request then waits.
    QVERIFY(
        WaitFor([&] { return !server.Requests(QStringLiteral("/tools/plendo/windows/build.xml")).isEmpty(); },
                30000));
    QTest::qWait(1000);
    QCOMPARE(run.Terminate(signal, 10000), 0);
    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), pending);
  }

  // The refresh after an upload gets an answer it cannot read. The program
  // reports it and stops starting uploads (not connected, until the next
  // sign-in); every file the server has not confirmed stays on the list, and
  // none is sent twice.
  void badAnswerAfterAnUploadLosesNothing() {
    TDevServer server;
    QVERIFY(server.Start());
    // Slow enough that the answer is spoilt while the batch still runs.
    QVERIFY(server.Control(QStringLiteral("slow"), {{QStringLiteral("path"), QStringLiteral("/api/assets")},
                                                    {QStringLiteral("bytes_per_second"), 5'000}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QStringList pending = MakePending(profile, 5);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), pending);

    TPlendoRun run(profile);
    QVERIFY(run.Start());
    QVERIFY2(WaitFor([&] { return !Confirmed(server).isEmpty(); }, 30000), qPrintable(run.Errors()));
    QVERIFY(
        server.Control(QStringLiteral("xml"), {{QStringLiteral("path"), QStringLiteral("/api/account.xml")},
                                               {QStringLiteral("mode"), QStringLiteral("invalid")}}));
    QVERIFY2(WaitFor([&] { return run.Errors().contains(QStringLiteral("Invalid file format")); }, 30000),
             qPrintable(run.Errors()));
    QTest::qWait(1000);
    QVERIFY(run.Running());
    QCOMPARE(run.Terminate(), 0);

    const QStringList confirmed = Confirmed(server);
    QCOMPARE(QSet<QString>(confirmed.cbegin(), confirmed.cend()).size(), confirmed.size());
    QVERIFY(confirmed.size() < pending.size());
    QStringList expected;
    for (const QString& file : pending)
      if (!confirmed.contains(file)) expected << file;
    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), expected);
  }
};

PLENDO_TEST(TestHostileStartup)
#include "TestHostileStartup.moc"
