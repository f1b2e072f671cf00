#include <QBuffer>
#include <QPointer>
#include <QtTest>

#include "net/SslHttpCli.h"
#include "service/AccountSettings.h"
#include "service/ServiceRequests.h"
#include "support/CannedServer.h"
#include "support/DevServer.h"
#include "support/HttpOutcome.h"
#include "support/TestRegistry.h"

class TestServiceRequests : public QObject {
  Q_OBJECT

  TDevServer FServer;
  // TLS settings shared by every TServiceRequests built here; they trust the devserver's CA file.
  TSslContext FTls;
  TAccountSettings FAccount;

 private slots:
  void initTestCase() {
    // No proxy from the environment: these requests stay on loopback.
    qputenv("no_proxy", "*");
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
    FTls.SslCAFile = FServer.CaFile();
  }
  void init() {
    QThread::msleep(50);  // records of the last test are written after its answers
    // Clears what the devserver logged and any redirection or stall set by the previous test.
    QVERIFY(FServer.Control("reset"));
    FAccount.Url = FServer.HttpAddress();
    FAccount.User = "demo";
    FAccount.Password = "demo";
  }

  void addressesAreConcatenated() {
    TServiceRequests requests(&FTls, FAccount);
    // requests was built before this line, yet the addresses follow later changes of FAccount;
    // they are read on each call, not copied.
    FAccount.Url = "shop.corvana.example/";
    // Every account is tried over TLS first.
    QCOMPARE(requests.AccountInfoUrl(), QString("https://shop.corvana.example//api/account.xml"));
    requests.ServiceScheme = "http://";
    QCOMPARE(requests.AccountInfoUrl(), QString("http://shop.corvana.example//api/account.xml"));
    FAccount.Url = "shop.corvana.example";
    requests.ServiceScheme = "https://";
    QCOMPARE(requests.UserInfoUrl(), QString("https://shop.corvana.example/api/user"));
    // LogoUrl appends the path as given, its space left unescaped.
    QCOMPARE(requests.LogoUrl("/images/x y.png"), QString("https://shop.corvana.example/images/x y.png"));
    QCOMPARE(requests.UploadUrl(), QString("https://shop.corvana.example/api/assets"));
    // An upload goes where UploadUrl says, as the account, with the agent of every request.
    const TUploadTarget target = requests.UploadTarget();
    QCOMPARE(target.Url, requests.UploadUrl());
    QCOMPARE(target.User, QString("demo"));
    QCOMPARE(target.Password, QString("demo"));
    QCOMPARE(target.Agent, QString("Plendo!(1.2.0.63) pc"));
    QCOMPARE(QString(BuildListUrl), QString(MakerSiteUrl) + BuildListPath);
  }

  void serviceRequestHeaders() {
    TServiceRequests requests(&FTls, FAccount);
    requests.ServiceScheme = "http://";  // the devserver's plain port
    TSslHttpCli* client = requests.PrepareServiceClient();
    client->URL = requests.AccountInfoUrl();
    client->Get();
    QCOMPARE(client->StatusCode(), 200);
    // value(0) gives an empty object when nothing was logged, so the checks below fail instead of
    // indexing past the list.
    const QJsonObject r = FServer.WaitForRequests("/api/account.xml", 1).value(0);
    QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
    // This request speaks HTTP/1.0 and carries the account's credentials, the agent, an XML Accept
    // and no-cache.
    QCOMPARE(LoggedHeaderValues(r, "Authorization"), QStringList{"Basic ZGVtbzpkZW1v"});
    QCOMPARE(LoggedHeaderValues(r, "User-Agent"), QStringList{"Plendo!(1.2.0.63) pc"});
    QCOMPARE(LoggedHeaderValues(r, "Accept"), QStringList{"application/xml"});
    QCOMPARE(LoggedHeaderValues(r, "Pragma"), QStringList{"no-cache"});
  }

  void redirectionsSwitchTheScheme() {
    TServiceRequests requests(&FTls, FAccount);
    requests.ServiceScheme = "http://";  // the devserver's plain port
    // Asks the devserver to redirect this path once to its https port.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"}, {"to", "https"}, {"count", 1}}));
    TSslHttpCli* client = requests.PrepareServiceClient();
    client->URL = requests.AccountInfoUrl();
    client->Get();
    QCOMPARE(client->StatusCode(), 200);
    // Following the redirection changes ServiceScheme on the requests object itself, not only on
    // this client.
    QCOMPARE(requests.ServiceScheme, QString("https://"));

    // Later requests are built with the new scheme, with the credentials; a
    // redirection back to plain HTTP is refused and changes nothing.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/user"}, {"to", "http"}, {"count", 1}}));
    // With the scheme now https, the account must name the TLS port for the next request to
    // connect.
    FAccount.Url = QString("127.0.0.1:%1").arg(FServer.HttpsPort());
    client = requests.PrepareServiceClient();
    client->URL = requests.UserInfoUrl();
    QVERIFY(client->URL.startsWith("https://"));
    // Following the redirection to plain http is refused with an EHttpException.
    QVERIFY_THROWS_EXCEPTION(EHttpException, client->Get());
    QCOMPARE(requests.ServiceScheme, QString("https://"));
    QThread::msleep(100);
    const QList<QJsonObject> log = FServer.WaitForRequests("/api/user", 1);
    // Exactly one request reached /api/user, over TLS and with credentials: the refused
    // redirection sent nothing in clear text.
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].value("tls").toBool());
    QCOMPARE(LoggedHeaderValues(log[0], "Authorization"), QStringList{"Basic ZGVtbzpkZW1v"});
  }

  void onlyExactLowerCaseSchemesSwitch_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("location");  // %1: the TLS port, %2: the plain port
    QTest::addColumn<QString>("after");
    QTest::newRow("https:") << "http://"
                            << "https://127.0.0.1:%1/api/account.xml"
                            << "https://";
    // Never down to clear text.
    QTest::newRow("http: leaves it") << "https://"
                                     << "http://127.0.0.1:%2/api/account.xml"
                                     << "https://";
    // Only the exact lower-case "https:" switches the scheme; "HTTPS:" and "Http:" are followed
    // but leave it as it was.
    QTest::newRow("HTTPS: leaves it") << "http://"
                                      << "HTTPS://127.0.0.1:%1/api/account.xml"
                                      << "http://";
    QTest::newRow("Http: leaves it") << "https://"
                                     << "Http://127.0.0.1:%2/api/account.xml"
                                     << "https://";
  }
  void onlyExactLowerCaseSchemesSwitch() {
    QFETCH(QString, before);
    QFETCH(QString, location);
    QFETCH(QString, after);
    location.replace("%1", QString::number(FServer.HttpsPort()))
        .replace("%2", QString::number(FServer.HttpPort()));
    TCannedServer redirector("HTTP/1.0 302 Found\r\nLocation: " + location.toLatin1() +
                             "\r\nContent-Length: 0\r\n\r\n");
    // The account's plain port is where the redirection's target lives, while the client first
    // asks the redirector.
    FAccount.Url = QString("127.0.0.1:%1").arg(FServer.HttpPort());
    TServiceRequests requests(&FTls, FAccount);
    requests.ServiceScheme = before;
    TSslHttpCli* client = requests.PrepareServiceClient();
    client->URL = QString("http://127.0.0.1:%1/api/account.xml").arg(redirector.Port());
    // Any EPlendoError fails the row with its message, so each redirection must end in a status
    // code.
    try {
      client->Get();
    } catch (const EPlendoError& e) {
      QFAIL(e.what());
    }
    // The redirection was followed either way; from an https account the
    // credentials do not go along to plain http (401).
    QCOMPARE(client->StatusCode(),
             after == "https://" && location.startsWith("http:", Qt::CaseInsensitive) ? 401 : 200);
    QCOMPARE(requests.ServiceScheme, after);
  }

  void answersLargerThanTheCapAreRefused_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("refused");
    // The boundary: exactly MaxXmlAnswerSize is accepted, one byte more is refused.
    QTest::newRow("as large as allowed") << int(MaxXmlAnswerSize) << false;
    QTest::newRow("one byte more") << int(MaxXmlAnswerSize) + 1 << true;
    QTest::newRow("20 MB") << 20 * 1024 * 1024 << true;
  }
  void answersLargerThanTheCapAreRefused() {
    QFETCH(int, size);
    QFETCH(bool, refused);
    TCannedServer server("HTTP/1.0 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                         QByteArray::number(size) + "\r\n\r\n" + QByteArray(size, 'x'));
    TServiceRequests requests(&FTls, FAccount);
    TSslHttpCli* client = requests.PrepareServiceClient();
    client->URL = QString("http://127.0.0.1:%1").arg(server.Port()) + BuildListPath;
    QBuffer answer;
    answer.open(QIODevice::WriteOnly);
    // The answer body is written into this buffer as it arrives.
    client->RcvdStream = &answer;
    // Call catches the request's exception and reports it as a TOutcome.
    const TOutcome o = Call([&] { client->Get(); });
    QCOMPARE(o.HttpError, refused);
    if (refused) {
      QCOMPARE(o.Message, QString("The server's answer is larger than %1 bytes").arg(MaxXmlAnswerSize));
      // Reading stops at the cap, so no more than MaxXmlAnswerSize bytes reach the buffer.
      QVERIFY(answer.size() <= MaxXmlAnswerSize);
    } else {
      QCOMPARE(answer.size(), qint64(size));
    }
  }

  void buildListGoesWithoutCredentials() {
    // The maker's site is another host than the account's.
    FAccount.Url = FServer.HttpAddress();
    TServiceRequests requests(&FTls, FAccount);
    TSslHttpCli* client = requests.PrepareServiceClient();
    // The build list is fetched through the name localhost instead of the account's address.
    client->URL = QString("http://localhost:%1").arg(FServer.HttpPort()) + BuildListPath;
    client->Get();
    QCOMPARE(client->StatusCode(), 200);
    const QJsonObject r = FServer.WaitForRequests(BuildListPath, 1).value(0);
    // This request carries no Authorization header, only the agent.
    QVERIFY(LoggedHeaderValues(r, "Authorization").isEmpty());
    QCOMPARE(LoggedHeaderValues(r, "User-Agent"), QStringList{"Plendo!(1.2.0.63) pc"});
  }

  void preparingDuringARequestKeepsTheRunningClient() {
    // Delays the devserver's answer for the account path, so the inner request runs while the
    // outer one waits.
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 1}}));
    TServiceRequests requests(&FTls, FAccount);
    requests.ServiceScheme = "http://";  // the devserver's plain port
    // QPointer turns null when the client is deleted, so its lifetime can be checked below.
    QPointer<TSslHttpCli> outer = requests.PrepareServiceClient();
    outer->URL = requests.AccountInfoUrl();
    QPointer<TSslHttpCli> inner;
    int innerStatus = 0;
    // The timer fires inside outer->Get, which keeps the event loop running while it waits.
    QTimer::singleShot(100, [&] {
      // Preparing during a running request gives a new client; outer is kept until its request
      // ends.
      inner = requests.PrepareServiceClient();
      inner->URL = requests.UserInfoUrl();
      inner->Get();
      innerStatus = inner->StatusCode();
    });
    outer->Get();
    QCOMPARE(innerStatus, 200);
    QVERIFY(!outer.isNull());
    QCOMPARE(outer->StatusCode(), 200);
    // The requests object now hands out the inner client as its service client.
    QCOMPARE(requests.ServiceClient(), inner.data());
    // Released once its request has ended and control is back in the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(outer.isNull());
    QVERIFY(!inner.isNull());
    // DestroyServiceClient deletes the current client at once, with no trip through the event
    // loop.
    requests.DestroyServiceClient();
    QVERIFY(inner.isNull());
  }
};

PLENDO_TEST(TestServiceRequests)
#include "TestServiceRequests.moc"
