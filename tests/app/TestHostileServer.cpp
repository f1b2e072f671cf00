// build/plendo, headless, against servers that misbehave on purpose: an
// answer that never ends, redirections that would take the password
// elsewhere, an answer far too large. Whatever they do, the files waiting
// stay in the list on disk.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

#include "fixtures.h"
#include "plendorun.h"
#include "support/CannedServer.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

namespace {

// The peak resident memory of a running process, in KiB (0 if unknown).
qint64 PeakResidentKiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

QByteArray Redirect(const QByteArray& location) {
  return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

}  // namespace

class TestHostileServer : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(QFile::exists(PlendoProgram()), "build/plendo is missing"); }

  void hostileAnswers_data() {
    QTest::addColumn<QString>("kind");
    // The devserver sends its account answer two bytes a second: never
    // silent long enough for the inactivity rule, ended by the deadline.
    QTest::newRow("answer dripped out for ever") << "drip";
    // The account's own server sends the sign-in on to another port of the
    // same host, in clear.
    QTest::newRow("redirect to another port") << "port";
    // An account on https redirected down to http.
    QTest::newRow("redirect from https to http") << "down";
    // 96 MB for an account answer.
    QTest::newRow("huge account answer") << "huge";
  }
  void hostileAnswers() {
    QFETCH(QString, kind);
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    QStringList pending;
    for (int i = 0; i < 2; ++i) {
      const QString path = profile.Root() + QStringLiteral("/data/f%1.bin").arg(i);
      WriteTestFile(path, 4096 + i, 70 + i);
      pending << path;
    }

    QString account = server.HttpAddress();
    std::unique_ptr<TCannedServer> canned;
    QProcessEnvironment env = profile.Environment();
    int waitMs = 60'000;
    if (kind == "drip") {
      QVERIFY(server.Control("slow", {{"path", "/api/account.xml"}, {"bytes_per_second", 2}}));
      waitMs = 200'000;
    } else if (kind == "port") {
      canned = std::make_unique<TCannedServer>(
          Redirect("http://127.0.0.1:" + QByteArray::number(server.HttpPort()) + "/api/account.xml"));
      account = QStringLiteral("127.0.0.1:%1").arg(canned->Port());
    } else if (kind == "down") {
      QVERIFY(server.Control("redirect", {{"path", "/api/account.xml"}, {"to", "http"}}));
      account = server.HttpsAddress();
      env.insert(QStringLiteral("SSL_CERT_FILE"), server.CaFile());
    } else {
      const int size = 96 * 1024 * 1024;
      canned = std::make_unique<TCannedServer>(
          "HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + QByteArray::number(size) +
          "\r\n\r\n" + QByteArray(size, '<'));
      account = QStringLiteral("127.0.0.1:%1").arg(canned->Port());
    }
    profile.WriteSettings(account, QStringLiteral("demo"), QStringLiteral("demo"), pending);

    QProcess plendo;
    plendo.setProcessEnvironment(env);
    plendo.start(PlendoProgram(), {});
    QVERIFY(plendo.waitForStarted(10'000));
    QString errors;
    QElapsedTimer took;
    took.start();
    const bool ended = WaitFor(
        [&] {
          errors += QString::fromUtf8(plendo.readAllStandardError());
          return errors.contains(QStringLiteral("Connection error")) ||
                 errors.contains(QStringLiteral("Login unsuccessful"));
        },
        waitMs);
    const qint64 peakKiB = PeakResidentKiB(plendo.processId());
    ::kill(pid_t(plendo.processId()), SIGTERM);
    QVERIFY(plendo.waitForFinished(30'000));
    QCOMPARE(plendo.exitStatus(), QProcess::NormalExit);
    QVERIFY2(ended, qPrintable(errors));

    // Nothing went up, nothing was lost.
    QVERIFY(server.Requests(QStringLiteral("/api/assets")).isEmpty());
    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), pending);

    const QList<QJsonObject> signIns = server.Requests(QStringLiteral("/api/account.xml"));
    if (kind == "drip") {
      // Two minutes, not the four the whole answer would take.
      QVERIFY2(took.elapsed() < 180'000, qPrintable(QString::number(took.elapsed())));
      QVERIFY(errors.contains(QStringLiteral("Service not found!")));
    } else if (kind == "port") {
      // The account's server had them; the other port never did.
      QVERIFY(canned->Received.contains("Authorization: Basic ZGVtbzpkZW1v\r\n"));
      QVERIFY(WaitFor([&] { return !server.Requests(QStringLiteral("/api/account.xml")).isEmpty(); }, 5000));
      for (const QJsonObject& r : server.Requests(QStringLiteral("/api/account.xml")))
        QVERIFY(LoggedHeaderValues(r, QStringLiteral("Authorization")).isEmpty());
      QVERIFY(errors.contains(QStringLiteral("Login unsuccessful")));
    } else if (kind == "down") {
      // Only TLS requests reached the server: the password never went in clear.
      QVERIFY(!signIns.isEmpty());
      for (const QJsonObject& r : signIns) QVERIFY(r.value(QStringLiteral("tls")).toBool());
    } else {
      qInfo("peak resident memory: %lld KiB", peakKiB);
      QVERIFY2(peakKiB > 0 && peakKiB < 64 * 1024, qPrintable(QString::number(peakKiB)));
    }
  }
};

PLENDO_TEST(TestHostileServer)
#include "TestHostileServer.moc"
