/*
 * Drives one shared dev server through the faults that its control endpoint can arm, and checks
 * that "reset" clears each one. The faults covered are status codes with a count or no limit, the
 * "*" path, broken XML and logo bodies, redirects that switch scheme, redirect chains, stalls,
 * dropped connections, throttling and account overrides. initTestCase starts the server once. init
 * sends "reset" before every test function and every data row, so each test begins with nothing
 * armed and an empty request log. That is why tests can read Requests(path).value(0) as their own
 * first request. Requests go out either through Fetch (curl) or as hand-written uploads through
 * RawExchange.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include "fixtures.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"

// Every fault the control endpoint arms, and that reset clears it.
class TestDevServerFaults : public QObject {
  Q_OBJECT

 private:
  // Shared by every test function. It is started once in initTestCase and only reset between
  // tests, never restarted.
  TDevServer FServer;

  // Builds the request with AccountRequest for the plain port, or for the TLS port when tls is
  // set, and runs it through curl.
  TCurlAnswer Fetch(const QString& path, bool tls = false) {
    return CurlExchange(AccountRequest(FServer, tls, path));
  }

 private slots:
  // On a failed start, the server's error output becomes the failure message.
  void initTestCase() { QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData()); }
  // Runs before each row as well as each function, so a fault armed with no count cannot leak into
  // the next row.
  void init() { QVERIFY(FServer.Control("reset")); }

  void Status_ForNextRequestsOrAlways_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count");
    // 2 schemes × 6 statuses × 2 paths gives 24 rows; with the two fixed rows below there are 26.
    for (bool tls : {false, true})
      for (int status : {401, 404, 407, 413, 500, 503}) {
        // Account rows arm the fault for one request and user rows for two, so both an exhausted
        // count and a count above one are covered.
        QTest::addRow("%s account %d once", tls ? "https" : "http", status)
            << tls << "/api/account.xml" << status << 1;
        QTest::addRow("%s user %d twice", tls ? "https" : "http", status)
            << tls << "/api/user" << status << 2;
      }
    // A count of -1 is used here as "no limit"; the test body treats any negative count that way.
    QTest::newRow("logo always") << false << "/images/logo.png" << 503 << -1;
    QTest::newRow("build list once") << false << "/tools/plendo/windows/build.xml" << 404 << 1;
  }
  void Status_ForNextRequestsOrAlways() {
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, count);
    QVERIFY(FServer.Control("fault", {{"path", path}, {"status", status}, {"count", count}}));
    // For a limited count this is the count itself, e.g. 2 faulted fetches for the user rows. For
    // no limit, four fetches are taken as a sample to show the fault does not run out.
    int faulted = count < 0 ? 4 : count;
    for (int i = 0; i < faulted; ++i) {
      TCurlAnswer a = Fetch(path, tls);
      QCOMPARE(a.Status, status);
      // Challenge statuses must carry their challenge header; 401 needs WWW-Authenticate and 407
      // needs Proxy-Authenticate.
      if (status == 401) QVERIFY(!a.Header("WWW-Authenticate").isEmpty());
      if (status == 407) QVERIFY(!a.Header("Proxy-Authenticate").isEmpty());
    }
    // Request count+1 must succeed, which shows the count was spent. With no limit the fault is
    // still armed, so this check is skipped.
    if (count > 0) QCOMPARE(Fetch(path, tls).Status, 200);
    // Reset must also clear a fault that has no limit.
    QVERIFY(FServer.Control("reset"));
    QCOMPARE(Fetch(path, tls).Status, 200);
    QCOMPARE(Fetch("/api/account.xml", !tls).Status, 200);  // other paths were never touched
  }

  void CountZero_Disarms() {
    // The fault and the 10 bytes per second throttle are armed without a count. Sending count 0
    // for each must disarm it, so the last fetch gets 200.
    QVERIFY(FServer.Control("fault", {{"path", "/api/user"}, {"status", 500}}));
    QVERIFY(FServer.Control("slow", {{"path", "/api/user"}, {"bytes_per_second", 10}}));
    QVERIFY(FServer.Control("fault", {{"path", "/api/user"}, {"status", 500}, {"count", 0}}));
    QVERIFY(FServer.Control("slow", {{"path", "/api/user"}, {"count", 0}}));
    QCOMPARE(Fetch("/api/user").Status, 200);
  }

  void AnyPath_Star() {
    // "*" must match every path, including the upload endpoint reached through a raw request
    // rather than curl.
    QVERIFY(FServer.Control("fault", {{"path", "*"}, {"status", 503}}));
    QCOMPARE(Fetch("/api/user").Status, 503);
    QCOMPARE(Fetch("/tools/plendo/windows/build.xml").Status, 503);
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "a", "b"))), 503);
  }

  void Status_OnUpload_ReadsBodyStoresNothing() {
    // The 413 is armed for one upload. The server is expected to read the whole 100000-byte body
    // anyway, log its size and write no file.
    QVERIFY(FServer.Control("fault", {{"path", "/api/assets"}, {"status", 413}, {"count", 1}}));
    QByteArray content(100000, 'q');
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "f.bin", content))), 413);
    QVERIFY(QDir(FServer.UploadDir()).entryList(QDir::Files).isEmpty());
    // The log was emptied by init's reset, so index 0 is this test's upload.
    QJsonObject r = FServer.Requests("/api/assets").value(0);
    QCOMPARE(r["status"].toInt(), 413);
    // file_size counts only the file part, here 100000 bytes, not the multipart framing.
    QCOMPARE(r["file_size"].toInteger(), content.size());
    // The one-request count is spent, so the same upload now gets 201.
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "f.bin", content))), 201);
  }

  void Xml_Modes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    // "present" must occur in the body and "absent" must not. Together they show what each mode
    // changes while the status stays 200.
    QTest::addColumn<QByteArray>("present");
    QTest::addColumn<QByteArray>("absent");
    // "invalid" keeps the document's content, here the closing branding tag, but drops the XML
    // declaration.
    QTest::newRow("account invalid") << "/api/account.xml"
                                     << "invalid" << QByteArray("</branding_info>") << QByteArray("<?xml");
    QTest::newRow("account no branding")
        << "/api/account.xml"
        << "no_branding" << QByteArray("<stats ") << QByteArray("branding_info");
    QTest::newRow("account no stats") << "/api/account.xml"
                                      << "no_stats" << QByteArray("<branding_info>") << QByteArray("stats");
    // "bad_space" puts "plenty" in available_space, and the default 10737418240 must be gone.
    QTest::newRow("account bad space")
        << "/api/account.xml"
        << "bad_space" << QByteArray("available_space=\"plenty\"") << QByteArray("10737418240");
    QTest::newRow("user invalid") << "/api/user"
                                  << "invalid" << QByteArray("</last-name>") << QByteArray("<?xml");
    QTest::newRow("builds invalid") << "/tools/plendo/windows/build.xml"
                                    << "invalid" << QByteArray("</builds>") << QByteArray("<?xml");
  }
  void Xml_Modes() {
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(QByteArray, present);
    QFETCH(QByteArray, absent);
    // The mode stays in force until it is set back to "normal" below, or until a reset.
    QVERIFY(FServer.Control("xml", {{"path", path}, {"mode", mode}}));
    TCurlAnswer a = Fetch(path);
    QCOMPARE(a.Status, 200);
    // On failure the whole body is printed.
    QVERIFY2(a.Body.contains(present), a.Body.constData());
    QVERIFY2(!a.Body.contains(absent), a.Body.constData());
    QVERIFY(FServer.Control("xml", {{"path", path}, {"mode", "normal"}}));
    // Normal output must start with the XML declaration again.
    QVERIFY(Fetch(path).Body.startsWith("<?xml"));
  }

  // Cut short: the data ends inside a tag.
  void Xml_Truncated_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("account") << "/api/account.xml";
    QTest::newRow("user") << "/api/user";
    QTest::newRow("builds") << "/tools/plendo/windows/build.xml";
  }
  void Xml_Truncated() {
    QFETCH(QString, path);
    // The body is fetched in normal mode first, as the reference the cut body is checked against.
    QByteArray whole = Fetch(path).Body;
    QVERIFY(FServer.Control("xml", {{"path", path}, {"mode", "truncated"}}));
    QByteArray cut = Fetch(path).Body;
    QVERIFY(cut.size() < whole.size());
    // The cut body must be a strict prefix of the whole one, so nothing is changed apart from the
    // cut.
    QVERIFY(whole.startsWith(cut));
    // The last '<' comes after the last '>' only when the text stops inside a tag. For example, a
    // body ending "...<stats av" passes, while one ending "...</title>" does not.
    QVERIFY(cut.lastIndexOf('<') > cut.lastIndexOf('>'));
  }

  void Logo_NotPng() {
    // In "not_png" mode the logo is still answered with 200 and a non-empty body, but without the
    // PNG signature.
    QVERIFY(FServer.Control("logo", {{"mode", "not_png"}}));
    TCurlAnswer a = Fetch("/images/logo.png");
    QCOMPARE(a.Status, 200);
    // "\x89PNG" is the start of the standard PNG file signature.
    QVERIFY(!a.Body.startsWith("\x89PNG"));
    QVERIFY(!a.Body.isEmpty());
    QVERIFY(FServer.Control("logo", {{"mode", "normal"}}));
    QVERIFY(Fetch("/images/logo.png").Body.startsWith("\x89PNG"));
  }

  void Redirect_SwitchesScheme_data() {
    // fromTls picks the scheme the first request uses; the redirect always points to the other
    // scheme.
    QTest::addColumn<bool>("fromTls");
    QTest::addColumn<int>("status");
    QTest::newRow("http to https 301") << false << 301;
    QTest::newRow("http to https 302") << false << 302;
    QTest::newRow("https to http 302") << true << 302;
  }
  void Redirect_SwitchesScheme() {
    QFETCH(bool, fromTls);
    QFETCH(int, status);
    // The redirect is armed for one request only, so the second plain fetch below gets 200.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"},
                                         {"to", fromTls ? "http" : "https"},
                                         {"status", status},
                                         {"count", 1}}));
    TCurlAnswer first = Fetch("/api/account.xml", fromTls);
    QCOMPARE(first.Status, status);
    // The host name the client used is kept; only scheme and port change.
    QString expected = fromTls
                           ? QStringLiteral("http://localhost:%1/api/account.xml").arg(FServer.HttpPort())
                           : QStringLiteral("https://127.0.0.1:%1/api/account.xml").arg(FServer.HttpsPort());
    QCOMPARE(QString::fromLatin1(first.Header("Location")), expected);
    QCOMPARE(Fetch("/api/account.xml", fromTls).Status, 200);  // count spent

    // The redirect is armed again, this time without a count. Following it must take exactly one
    // hop and end in 200 on the other scheme.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"}, {"to", fromTls ? "http" : "https"}}));
    TCurlRequest r = AccountRequest(FServer, fromTls, "/api/account.xml");
    // In curlclient this also sets unrestricted auth, so the login goes along to the other port.
    r.FollowRedirects = true;
    TCurlAnswer followed = CurlExchange(r);
    QCOMPARE(followed.Status, 200);
    QCOMPARE(followed.RedirectCount, 1L);
    QList<QJsonObject> log = FServer.Requests("/api/account.xml");
    // The last logged request is the followed hop, which must have arrived on the other scheme.
    QCOMPARE(log.last()["tls"].toBool(), !fromTls);
  }

  void Redirect_Chain_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("hops");
    // "reached" says whether a client that allows 5 redirects gets to the end of the chain; 6 hops
    // is one more than it allows.
    QTest::addColumn<bool>("reached");
    QTest::newRow("5 hops http") << false << 5 << true;
    QTest::newRow("6 hops http") << false << 6 << false;
    QTest::newRow("5 hops https") << true << 5 << true;
  }
  void Redirect_Chain() {
    QFETCH(bool, tls);
    QFETCH(int, hops);
    QFETCH(bool, reached);
    // "chain" answers with hops redirects in a row before the real answer, and is armed for one
    // request.
    QVERIFY(
        FServer.Control("redirect", {{"path", "/api/user"}, {"to", "chain"}, {"hops", hops}, {"count", 1}}));
    TCurlRequest r = AccountRequest(FServer, tls, "/api/user");
    r.FollowRedirects = true;
    // With a limit of 5, a 5-hop chain ends in 200 with RedirectCount 5. At 6 hops curl refuses
    // the sixth redirect and reports an error.
    r.MaxRedirects = 5;
    TCurlAnswer a = CurlExchange(r);
    if (reached) {
      QCOMPARE(a.Status, 200);
      QCOMPARE(a.RedirectCount, long(hops));
      QVERIFY(a.Body.contains("<first-name>"));
    } else {
      QVERIFY(!a.Error.isEmpty());
      // The status is that of the redirect curl refused to follow.
      QCOMPARE(a.Status, 302);
    }
    // Every hop of the chain must stay on the scheme of the first request.
    for (const QJsonObject& entry : FServer.Requests("/api/user")) QCOMPARE(entry["tls"].toBool(), tls);
    QCOMPARE(Fetch("/api/user", tls).Status, 200);  // the chain was armed for one request
  }

  // A stalled upload is still taken in full afterwards.
  void Stall_UploadBody() {
    // The server pauses for 1 second after 1000 bytes of the upload body. Then it must go on and
    // read the rest.
    QVERIFY(FServer.Control("stall", {{"path", "/api/assets"}, {"after_bytes", 1000}, {"seconds", 1}}));
    QByteArray content(300000, 's');
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "s.bin", content), 20000)), 201);
    // 950 rather than 1000 ms leaves slack in measuring the 1-second pause.
    QVERIFY(timer.elapsed() >= 950);
    // After the pause, all 300000 bytes of the file are counted.
    QCOMPARE(FServer.Requests("/api/assets").value(0)["file_size"].toInteger(), content.size());
  }

  void Stall_AnswerDelay() {
    // answer_delay holds back the answer by 1 second after a 3-byte upload has been read.
    QVERIFY(FServer.Control("stall", {{"path", "/api/assets"}, {"answer_delay", 1}}));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "d.bin", "abc"), 20000)), 201);
    QVERIFY(timer.elapsed() >= 950);
  }

  void Stall_GetAnswerMidway() {
    // The pause falls 50 bytes into the answer of a GET over TLS, and the body must still arrive
    // in full.
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"after_bytes", 50}, {"seconds", 1}}));
    QElapsedTimer timer;
    timer.start();
    TCurlAnswer a = Fetch("/api/account.xml", true);
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Body.endsWith("</account>\n"));
    QVERIFY(timer.elapsed() >= 950);
  }

  void Drop_MidBody_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
  }
  void Drop_MidBody() {
    QFETCH(bool, tls);
    // This file's init does not clear the upload directory, so the files present beforehand are
    // recorded for comparison.
    QStringList before = QDir(FServer.UploadDir()).entryList(QDir::Files);
    // The server must close the connection after reading 5000 body bytes of one upload.
    QVERIFY(FServer.Control("drop", {{"path", "/api/assets"}, {"after_bytes", 5000}, {"count", 1}}));
    QTemporaryDir dir;
    const QString file = dir.filePath("drop.bin");
    // At 2000000 bytes the body is far longer than the 5000-byte cut.
    QVERIFY(WriteBytes(file, QByteArray(2000000, 'd')));
    TCurlRequest r = AccountRequest(FServer, tls, "/api/assets");
    r.FormFile = file;
    TCurlAnswer a = CurlExchange(r);
    QVERIFY(a.Status < 200);  // at most curl's "100 Continue"
    QVERIFY(!a.Error.isEmpty());
    QJsonObject entry = FServer.Requests("/api/assets").value(0);
    QCOMPARE(entry["dropped"].toBool(), true);
    // Status 0 is logged because no answer was sent before the connection was dropped.
    QCOMPARE(entry["status"].toInt(), 0);
    // Exactly the 5000 bytes read before the drop are logged.
    QCOMPARE(entry["body_size"].toInteger(), 5000);
    QCOMPARE(QDir(FServer.UploadDir()).entryList(QDir::Files), before);  // the partial file is gone
    QCOMPARE(CurlExchange(r).Status, 201);                               // armed for one request only
  }

  void Drop_MidAnswer() {
    // The connection is closed after 20 bytes of the answer body, with no count.
    QVERIFY(FServer.Control("drop", {{"path", "/api/user"}, {"after_bytes", 20}}));
    // A raw HTTP/1.0 request lets the test see exactly what arrived before the close.
    QByteArray answer =
        FServer.RawExchange("GET /api/user HTTP/1.0\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n");
    QCOMPARE(RawStatus(answer), 200);
    // The body is everything after the first blank line, and it must be exactly 20 bytes.
    QCOMPARE(answer.mid(answer.indexOf("\r\n\r\n") + 4).size(), 20);
    QJsonObject entry = FServer.Requests("/api/user").value(0);
    QCOMPARE(entry["status"].toInt(), 200);  // the status line did go out
    QCOMPARE(entry["dropped"].toBool(), true);
  }

  void Slow_Answer() {
    // At 1000 bytes per second, the body size in bytes is about the time in milliseconds.
    QVERIFY(FServer.Control("slow", {{"path", "/api/account.xml"}, {"bytes_per_second", 1000}}));
    QElapsedTimer timer;
    timer.start();
    TCurlAnswer a = Fetch("/api/account.xml");
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Body.endsWith("</account>\n"));
    // Example: a 2000-byte body must take at least 2000*9/10-100 = 1700 ms, in integer arithmetic.
    QVERIFY(timer.elapsed() >= a.Body.size() * 9 / 10 - 100);
  }

  void Slow_UploadRead() {
    // 20000 bytes per second for a body of a little over 20000 bytes gives roughly one second; the
    // check requires at least 900 ms.
    QVERIFY(FServer.Control("slow", {{"path", "/api/assets"}, {"bytes_per_second", 20000}}));
    QByteArray content(20000, 'w');
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "w.bin", content), 20000)), 201);
    QVERIFY(timer.elapsed() >= 900);
  }

  void Reset_RestoresAccount() {
    // Login, password and free space are overridden, so the default credentials are refused until
    // the reset.
    QVERIFY(FServer.Control("account", {{"login", "x"}, {"password", "y"}, {"free_space", 1}}));
    TCurlRequest r = AccountRequest(FServer, false, "/api/account.xml");
    r.UserPassword = "x:y";
    QVERIFY(CurlExchange(r).Body.contains("available_space=\"1\""));
    QCOMPARE(Fetch("/api/account.xml").Status, 401);
    QVERIFY(FServer.Control("reset"));
    // Reset also empties the request log.
    QVERIFY(FServer.Requests().isEmpty());
    // The default free space, 10737418240, is back.
    QVERIFY(Fetch("/api/account.xml").Body.contains("available_space=\"10737418240\""));
  }
};

PLENDO_TEST(TestDevServerFaults)
#include "TestDevServerFaults.moc"
