/*
 * Runs the dev server executable as a child process and checks its command line, its first output
 * line, its log file and how it ends. The checks cover help text naming every option, refusal of
 * bad arguments with exit code 2 and a message on stderr only, the port announcement line, and
 * exit code 0 on SIGTERM or SIGINT even while an upload is stalled. They also cover start options
 * that shape the account answer and its faults, and a log file that matches the request log line
 * by line. Each test owns its own process, through QProcess or a local TDevServer, so no state
 * passes between tests. Signals are sent with POSIX kill.
 */
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include "fixtures.h"
#include "support/TestRegistry.h"

// The program as a process: its command line, its first line, its log file
// and how it ends.
class TestDevServerProcess : public QObject {
  Q_OBJECT

 private slots:
  // Every option must be named in the --help text on stdout; a failure names the missing option.
  void Help_DocumentsEveryOption() {
    QProcess p;
    p.start(PLENDO_DEVSERVER_PATH, {"--help"});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QByteArray help = p.readAllStandardOutput();
    for (const char* option :
         {"--port",         "--tls-port", "--upload-dir", "--discard",   "--log",        "--ca-out",
          "--login",        "--password", "--free-space", "--title",     "--font-color", "--top-color",
          "--bottom-color", "--logo",     "--first-name", "--last-name", "--builds",     "--control",
          "--fault",        "--quiet",    "--help"})
      QVERIFY2(help.contains(option), option);
  }

  void BadOption_Refused_data() {
    // Each row is a command line that must be refused: an unknown flag, a flag with no value, a
    // port above 65535, a non-numeric free space, and a control fault that has only a status.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown") << QStringList{"--frobnicate"};
    QTest::newRow("missing value") << QStringList{"--port"};
    QTest::newRow("bad port") << QStringList{"--port", "70000"};
    QTest::newRow("bad space") << QStringList{"--free-space", "lots"};
    QTest::newRow("bad control") << QStringList{"--control", "fault={\"status\":500}"};
  }
  void BadOption_Refused() {
    QFETCH(QStringList, args);
    QProcess p;
    p.start(PLENDO_DEVSERVER_PATH, args);
    QVERIFY(p.waitForFinished(10000));
    // Refusal means exit code 2, nothing on stdout, and a stderr message that starts with the
    // program's name prefix.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(p.readAllStandardError().startsWith("corvana-devserver: "));
  }

  void FixedPort_Used() {
    QTcpServer probe;  // borrow a free port number
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    quint16 port = probe.serverPort();
    // The listener is closed so that the server can bind the borrowed port.
    probe.close();
    QTemporaryDir dir;
    QProcess p;
    // A TLS port of -1 turns TLS off, which the first line reports as https=-1 with an empty ca=.
    p.start(PLENDO_DEVSERVER_PATH, {"--port", QString::number(port), "--tls-port", "-1", "--discard"});
    QVERIFY(p.waitForReadyRead(10000));
    // The first stdout line announces the ports actually used.
    QCOMPARE(p.readLine().trimmed(),
             QByteArray("corvana-devserver http=" + QByteArray::number(port) + " https=-1 ca="));
    TCurlRequest r;
    r.Url = QStringLiteral("http://127.0.0.1:%1/api/user").arg(port);
    r.UserPassword = "demo:demo";
    QCOMPARE(CurlExchange(r).Status, 200);
    // On Unix, terminate sends SIGTERM, which must lead to a normal exit with code 0.
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }

  // Ends on either signal, also while an upload is stalled on the server.
  void Signal_EndsCleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
  }
  void Signal_EndsCleanly() {
    QFETCH(int, signal);
    // The 60-second stall is far longer than the 10-second waits, so the server must end while the
    // upload is held, not after it.
    TDevServer server{{"--control", R"(stall={"path":"/api/assets","after_bytes":10,"seconds":60})"}};
    QVERIFY(server.Start());
    // An upload that the server stops reading, on a connection of its own.
    QProcess client;
    // The curl tool uploads the server's own executable as the form file, on a connection separate
    // from the test.
    client.start("curl", {"-s", "-u", "demo:demo", "-F", "file=@" PLENDO_DEVSERVER_PATH,
                          "http://" + server.HttpAddress() + "/api/assets"});
    QVERIFY(client.waitForStarted());
    QTest::qWait(300);  // most likely stalled by now; the ending must be clean either way
    // The row's signal is sent straight to the server's process id.
    QVERIFY(::kill(static_cast<pid_t>(server.ProcessId()), signal) == 0);
    QVERIFY(server.WaitForExit(10000));
    QCOMPARE(server.ExitCode(), 0);
    // The stalled client must also finish once the server is gone.
    QVERIFY(client.waitForFinished(10000));
  }

  void StartOptions_ShapeTheAccount() {
    // All the account options, a fault armed at start-up and --discard are set in one run.
    TDevServer server{{"--login", "anna", "--password", "s3cret", "--free-space", "42", "--title", "Anna's",
                       "--font-color", "#000000", "--top-color", "#ABCDEF", "--bottom-color", "#123456",
                       "--logo", "/l.png", "--fault", "/api/user=503", "--discard"}};
    QVERIFY(server.Start());
    TCurlRequest r = AccountRequest(server, false, "/api/account.xml");
    r.UserPassword = "anna:s3cret";
    TCurlAnswer a = CurlExchange(r);
    QCOMPARE(a.Status, 200);
    for (const char* part :
         {"available_space=\"42\"", "<title>Anna's</title>", "<font_color>#000000</font_color>",
          "<top_color>#ABCDEF</top_color>", "<bottom_color>#123456</bottom_color>", "<logo>/l.png</logo>"})
      QVERIFY2(a.Body.contains(part), part);
    // The "/api/user=503" fault given at start-up also applies over TLS.
    r.Url = ServerUrl(server, true, "/api/user");
    QCOMPARE(CurlExchange(r).Status, 503);
    // --logo sets the path the logo is served at.
    r.Url = ServerUrl(server, false, "/l.png");
    QVERIFY(CurlExchange(r).Body.startsWith("\x89PNG"));

    // --discard: read, logged, not stored.
    QByteArray answer = server.RawExchange(ProgramUploadRequest(server, "x.bin", "12345", "anna", "s3cret"));
    QCOMPARE(RawStatus(answer), 201);
    QJsonObject entry = server.Requests("/api/assets").value(0);
    // The upload is hashed and logged even though it is not stored.
    QCOMPARE(entry["file_sha256"].toString().toLatin1(), Sha256Hex("12345"));
    QVERIFY(!entry.contains("stored_as"));
    // With --discard, the upload directory may never be created, or may exist and stay empty.
    QVERIFY(!QDir(server.UploadDir()).exists() || QDir(server.UploadDir()).isEmpty());
  }

  // The log file must hold one JSON object per line, equal to what Requests() returns and in the
  // same order.
  void LogFile_HasTheSameLines() {
    TDevServer server;
    QVERIFY(server.Start());
    CurlExchange(AccountRequest(server, false, "/api/user"));
    CurlExchange(AccountRequest(server, true, "/api/account.xml"));
    QList<QJsonObject> log = server.Requests();
    QCOMPARE(log.size(), 2);
    QFile f(server.LogFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so two requests give exactly two lines.
    QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object(), log[0]);
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object(), log[1]);
    QCOMPARE(log[1]["tls"].toBool(), true);
  }
};

PLENDO_TEST(TestDevServerProcess)
#include "TestDevServerProcess.moc"
