/*
 * Checks the development server from the client side over HTTP and HTTPS. It covers authentication
 * on each account path, the XML bodies built from the server's settings, the logo and the build
 * list, connection handling for HTTP/1.0 and 1.1, and refusal of malformed control requests. One
 * server serves the whole class and is reset by a control call before every test function and data
 * row, so settings made in one test do not reach the next. Most requests go through CurlExchange,
 * while RawExchange sends bytes as written so the wire format can be checked.
 */
#include <QFile>
#include <QtTest>

#include "fixtures.h"
#include "support/TestRegistry.h"

// The account endpoints and the build list, over both ports.
class TestDevServerEndpoints : public QObject {
  Q_OBJECT

 private:
  // A non-ASCII first name, a last name with an ampersand and two build versions, all checked by
  // later tests.
  TDevServer FServer{{"--first-name", "Zoë", "--last-name", "Ben & Co", "--builds", "1.2.0.63,1.2.0.64"}};

 private slots:
  // On failure the server's error output becomes the message.
  void initTestCase() { QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData()); }
  void init() { QVERIFY(FServer.Control("reset")); }

  void StartLine_NamesPortsAndCa() {
    QVERIFY(FServer.HttpPort() > 0);
    QVERIFY(FServer.HttpsPort() > 0);
    QFile ca(FServer.CaFile());
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QVERIFY(ca.readAll().startsWith("-----BEGIN CERTIFICATE-----"));
  }

  void Authentication_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<int>("status");
    // Every row is made once per scheme: 2 × (3 paths × 4 cases + 2) = 28 rows.
    for (bool tls : {false, true}) {
      const char* scheme = tls ? "https" : "http";
      for (const char* path : {"/api/account.xml", "/api/user", "/images/logo.png"}) {
        QTest::addRow("%s %s right", scheme, path) << tls << path << "demo:demo" << 200;
        QTest::addRow("%s %s none", scheme, path) << tls << path << "" << 401;
        // The password differs only in letter case, so this row shows that the comparison is
        // case-sensitive.
        QTest::addRow("%s %s wrong password", scheme, path) << tls << path << "demo:Demo" << 401;
        QTest::addRow("%s %s wrong login", scheme, path) << tls << path << "dem:demo" << 401;
      }
      // The build list is the one path served with no credentials.
      QTest::addRow("%s build list without login", scheme) << tls << "/tools/plendo/windows/build.xml"
                                                           << "" << 200;
      // With a valid login, an unknown path gives 404 rather than 401.
      QTest::addRow("%s unknown path", scheme) << tls << "/api/nothing"
                                               << "demo:demo" << 404;
    }
  }
  void Authentication() {
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(QString, credentials);
    QFETCH(int, status);
    TCurlRequest r = AccountRequest(FServer, tls, path);
    r.UserPassword = credentials;
    TCurlAnswer a = CurlExchange(r);
    // Error is set only for a transport failure, which is separate from the HTTP status checked
    // next.
    QVERIFY2(a.Error.isEmpty(), qPrintable(a.Error));
    QCOMPARE(a.Status, status);
    // Every refusal must carry a Basic challenge naming the server's realm.
    if (status == 401) QCOMPARE(a.Header("WWW-Authenticate"), QByteArray("Basic realm=\"Corvana\""));
  }

  void AccountXml_CarriesStatsAndBranding() {
    QVERIFY(
        FServer.Control("account", {{"free_space", 12345}, {"title", "A <b>"}, {"top_color", "#102030"}}));
    TCurlAnswer a = CurlExchange(AccountRequest(FServer, false, "/api/account.xml"));
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The font colour, bottom colour and logo were not set here, so these values come from the
    // state after reset.
    for (const char* part : {"<stats available_space=\"12345\">", "<title>A &lt;b&gt;</title>",
                             "<font_color>#FFFFFF</font_color>", "<top_color>#102030</top_color>",
                             "<bottom_color>#2E75B6</bottom_color>", "<logo>/images/logo.png</logo>",
                             "<updated>", "<background_image>"})
      QVERIFY2(a.Body.contains(part), part);
  }

  void User_IsUtf8AndEscaped() {
    TCurlAnswer a = CurlExchange(AccountRequest(FServer, true, "/api/user"));
    QCOMPARE(a.Status, 200);
    // The first name given on the command line comes back as UTF-8 bytes.
    QVERIFY(a.Body.contains("<first-name>Zo\xc3\xab</first-name>"));
    QVERIFY(a.Body.contains("<last-name>Ben &amp; Co</last-name>"));
  }

  void Logo_IsPngAtItsPath_data() {
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("requested");
    QTest::newRow("plain") << "/brand/x.png"
                           << "/brand/x.png";
    // A logo path with a space is requested in percent-encoded form.
    QTest::newRow("space escaped") << "/brand/my logo.png"
                                   << "/brand/my%20logo.png";
    // The query string is kept as part of the logo path that is matched.
    QTest::newRow("with query") << "/brand/x.png?v=2"
                                << "/brand/x.png?v=2";
  }
  void Logo_IsPngAtItsPath() {
    QFETCH(QString, logo);
    QFETCH(QString, requested);
    QVERIFY(FServer.Control("account", {{"logo", logo}}));
    TCurlAnswer a = CurlExchange(AccountRequest(FServer, false, requested));
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Body.startsWith("\x89PNG\r\n\x1a\n"));
    QVERIFY(a.Body.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
    // Once the logo has moved, its default path answers 404.
    QCOMPARE(CurlExchange(AccountRequest(FServer, false, "/images/logo.png")).Status, 404);
  }

  void BuildList_ListsVersions() {
    TCurlAnswer a = CurlExchange(AccountRequest(FServer, false, "/tools/plendo/windows/build.xml"));
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Body.contains("<channel>"));
    QVERIFY(a.Body.contains("<builds>"));
    // The match includes the newline and indentation, so the layout of the first build element is
    // fixed too.
    QVERIFY(a.Body.contains("<build>\n        <version>1.2.0.63</version>"));
    QVERIFY(a.Body.contains("<version>1.2.0.64</version>"));
    // A versions list replaces the old list entirely, as the next two checks show.
    QVERIFY(FServer.Control("builds", {{"versions", QJsonArray{"2.0"}}}));
    a = CurlExchange(AccountRequest(FServer, false, "/tools/plendo/windows/build.xml"));
    QVERIFY(a.Body.contains("<version>2.0</version>"));
    QVERIFY(!a.Body.contains("1.2.0.63"));
    // A body value replaces the whole document, which is served exactly as given.
    QVERIFY(FServer.Control("builds", {{"body", "<x/>"}}));
    QCOMPARE(CurlExchange(AccountRequest(FServer, false, "/tools/plendo/windows/build.xml")).Body,
             QByteArray("<x/>"));
  }

  // HTTP/1.0 gets one answer per connection, said so in the answer.
  void Http10_ClosesAfterOneAnswer() {
    // The same request is sent twice on one connection with a Basic Authorization header, and only
    // one answer is expected.
    QByteArray request = "GET /api/user HTTP/1.0\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n";
    QByteArray answer = FServer.RawExchange(request + request);
    QCOMPARE(RawStatus(answer), 200);
    QVERIFY(answer.contains("\r\nConnection: close\r\n"));
    QVERIFY(!answer.contains("Keep-Alive"));
    // The status line says HTTP/1.1 even though the request was HTTP/1.0.
    QCOMPARE(answer.count("HTTP/1.1 200"), 1);
  }

  // Faults count bytes on the wire, so answers are never compressed.
  void AcceptEncoding_AnswerStaysPlain() {
    QByteArray answer = FServer.RawExchange(
        "GET /api/account.xml HTTP/1.0\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nAccept-Encoding: gzip, "
        "deflate, br\r\n\r\n");
    QCOMPARE(RawStatus(answer), 200);
    QVERIFY(!answer.contains("Content-Encoding"));
    // The XML follows the blank line after the headers directly, which shows it was not
    // compressed.
    QVERIFY(answer.contains("\r\n\r\n<?xml version="));
  }

  void Http10_OverTls() {
    TCurlRequest r = AccountRequest(FServer, true, "/api/account.xml");
    r.Http10 = true;
    TCurlAnswer a = CurlExchange(r);
    QCOMPARE(a.Status, 200);
    QCOMPARE(a.Header("Connection"), QByteArray("close"));
    // The server's request log shows the HTTP version and TLS use of the first matching request.
    QJsonObject entry = FServer.Requests("/api/account.xml").value(0);
    QCOMPARE(entry["version"].toString(), QString("HTTP/1.0"));
    QCOMPARE(entry["tls"].toBool(), true);
  }

  void Http11_KeepsTheConnection() {
    QByteArray request = "GET /api/user HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ZGVtbzpkZW1v\r\n\r\n";
    QByteArray last = "GET /api/user HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The third request has no credentials, so it gets the 401; getting all three answers on one
    // connection shows that it stayed open.
    QByteArray answer = FServer.RawExchange(request + request + last);
    QCOMPARE(answer.count("HTTP/1.1 200"), 2);
    QCOMPARE(answer.count("HTTP/1.1 401"), 1);
  }

  void ControlEndpoint_RefusesNonsense_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("body");
    QTest::newRow("unknown") << "explode" << QJsonObject{};
    QTest::newRow("fault without path") << "fault" << QJsonObject{{"status", 500}};
    QTest::newRow("fault odd status") << "fault" << QJsonObject{{"path", "/api/user"}, {"status", 299}};
    QTest::newRow("xml unknown mode") << "xml" << QJsonObject{{"path", "/api/user"}, {"mode", "weird"}};
    QTest::newRow("account unknown field") << "account" << QJsonObject{{"colour", "red"}};
    QTest::newRow("redirect nowhere") << "redirect" << QJsonObject{{"path", "/api/user"}, {"to", "ftp"}};
  }
  void ControlEndpoint_RefusesNonsense() {
    QFETCH(QString, name);
    QFETCH(QJsonObject, body);
    // ignoreMessage also makes the row fail if the warning never appears, so each refusal must be
    // logged with 400 or 404.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TDevServer: control .* answered (400|404)"));
    // Control reports false when the server refuses the request.
    QVERIFY(!FServer.Control(name, body));
  }
};

PLENDO_TEST(TestDevServerEndpoints)
#include "TestDevServerEndpoints.moc"
