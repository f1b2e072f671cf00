/*
 * Exercises TSslHttpCli end to end against real servers: the shared TDevServer, a TCannedServer
 * that replays one fixed answer, and openssl s_server processes built on certificates made here.
 * The tests arm faults, stalls and redirects on the TDevServer through its control calls and read
 * its request log back. Each test gets a fresh run number in init() and tags its URLs with it, so
 * Logged() picks out only that test's records. TLS trust comes only from each test's TSslContext
 * or from SSL_CERT_FILE/SSL_CERT_DIR, which are cleared before the run and after every test. Calls
 * wrapped in Call() are checked through the TOutcome it returns.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <functional>

#include "net/CaStore.h"
#include "net/SslHttpCli.h"
#include "support/CannedServer.h"
#include "support/DevServer.h"
#include "support/HttpOutcome.h"
#include "support/NetTestHelpers.h"
#include "support/TestRegistry.h"

namespace {

// The User-Agent every client sends; getSendsTheRequestHeaders compares the logged header with it.
const char* const TestAgent = "Plendo!(1.2.0.63) pc";

// Runs `action` once, `ms` after the call, from the event loop.
void After(int ms, std::function<void()> action) {
  // Single-shot timers fire only while an event loop runs, so these actions land inside a blocking
  // Get or Post. The tests use that to abort, delete or nest calls mid-request.
  QTimer::singleShot(ms, std::move(action));
}

// A self-signed certificate for `name` (its own CA), valid from `fromDays`
// to `toDays` around now, written with its key as PEM files into dir.
bool MakeCertificate(const QString& dir, const char* name, long fromDays, long toDays) {
  // Makes a P-256 EC key. On any failure ok turns false, every later step is skipped and no file
  // is written.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // Version value 2 means an X.509 v3 certificate, which is needed to carry the extensions added
    // below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are seconds from now: fromDays -30 and toDays -1 give a certificate that ended
    // yesterday, while 2 and 30 give one that only starts in two days.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 24 * 3600);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1,
                               -1, 0);
    // Issuer equals subject and the key signs its own certificate, so the certificate is
    // self-signed.
    X509_set_issuer_name(cert, subject);
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject certificate are both cert, as the extension builder needs for a
    // self-signed certificate.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The host name also goes into the subject alternative name for name checks: "localhost" gives
    // "DNS:localhost".
    const QByteArray san = QByteArray("DNS:") + name;
    // CA:TRUE lets the certificate act as its own trust anchor when a test passes this same
    // cert.pem as the CA file.
    for (const auto& [nid, value] : {std::pair<int, QByteArray>{NID_basic_constraints, "critical,CA:TRUE"},
                                     std::pair<int, QByteArray>{NID_subject_alt_name, san}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
      // Once ok is false no further extension is added, but each extension that was built is still
      // freed.
      ok = ok && ext && X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  // The file names are fixed, which is why sessionsStayWithTheirTrust renames cert.pem afterwards
  // to keep it.
  FILE* certFile = ok ? fopen(QDir(dir).filePath("cert.pem").toLocal8Bit().constData(), "w") : nullptr;
  FILE* keyFile = ok ? fopen(QDir(dir).filePath("key.pem").toLocal8Bit().constData(), "w") : nullptr;
  ok = certFile && keyFile && PEM_write_X509(certFile, cert) &&
       PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (certFile) fclose(certFile);
  if (keyFile) fclose(keyFile);
  // Freed on every path, including after a failed allocation, since these OpenSSL free functions
  // accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// OpenSSL's own test server on a free loopback port, with the certificate
// of dir; extra arguments restrict it (say, to an old protocol).
class TTlsServer {
 public:
  bool Start(const QString& dir, const QStringList& extra) {
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    // -www makes s_server answer an HTTP GET with a status page, so a successful handshake ends in
    // status 200.
    FProcess.start("openssl",
                   QStringList{"s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                               QDir(dir).filePath("cert.pem"), "-key", QDir(dir).filePath("key.pem")} +
                       extra);
    QByteArray out;
    // Up to 100 reads of at most 100 ms each. The loop ends at the first 100 ms without output, or
    // as soon as the port is known.
    for (int i = 0; i < 100 && FPort == 0 && FProcess.waitForReadyRead(100); ++i) {
      out += FProcess.readAll();
      const qsizetype at = out.indexOf("ACCEPT 127.0.0.1:");
      if (at >= 0 && out.indexOf('\n', at) > at)
        FPort = out.mid(at + 17).split('\n').first().trimmed().toUShort();
    }
    // A zero port, which a failed start also leaves, is reported as false.
    return FPort != 0;
  }
  // Killing the process and waiting for it keeps the process and its port from outliving the test
  // that started it.
  ~TTlsServer() {
    FProcess.kill();
    FProcess.waitForFinished();
  }
  quint16 Port() const { return FPort; }

 private:
  QProcess FProcess;
  quint16 FPort = 0;
};

}  // namespace

// QtTest runs the private slots in order, with init() and cleanup() around each. FServer lives for
// the whole run and is reset before every test.
class TestSslHttpCli : public QObject {
  Q_OBJECT

  TDevServer FServer;
  // SSL_CERT_FILE and SSL_CERT_DIR as found at start, null when unset; cleanupTestCase restores
  // them.
  QByteArray FSavedCertFile, FSavedCertDir;

  // Returns a client for url that sends Accept, User-Agent and Basic credentials of the default
  // account. Tests overwrite these fields before calling Get or Post.
  std::unique_ptr<TSslHttpCli> NewClient(const QString& url) {
    auto c = std::make_unique<TSslHttpCli>();
    c->URL = url;
    c->Accept = "application/xml";
    c->Agent = TestAgent;
    c->ServerAuth = httpAuthBasic;
    c->Username = "demo";
    c->Password = "demo";
    return c;
  }
  // The log of one path once it holds `count` requests (the server writes a
  // record after it has answered, so it may lag behind the answer a little).
  // Only this test's requests count: a record of an earlier test may still
  // arrive after the reset.
  QList<QJsonObject> Logged(const QString& path, int count) {
    QList<QJsonObject> log;
    // Polls up to 100 times, 20 ms apart, for about two seconds. If fewer records than count
    // arrive by then, they are returned as they are, so callers check the size themselves.
    for (int i = 0; i < 100; ++i) {
      log.clear();
      for (const QJsonObject& r : FServer.Requests(path))
        if (r.value("path").toString().startsWith(Tagged(path))) log << r;
      if (log.size() >= count) break;
      QThread::msleep(20);
    }
    return log;
  }
  // The run number as a query parameter tells this test's requests apart from earlier tests'
  // requests in the shared log.
  QString Tagged(const QString& path) { return path + QString("?run=%1").arg(FRun); }
  QString Http(const QString& path) { return "http://" + FServer.HttpAddress() + Tagged(path); }
  QString Https(const QString& path) { return "https://" + FServer.HttpsAddress() + Tagged(path); }
  // Incremented by init(), so the first test runs with 1.
  int FRun = 0;

 private slots:
  void initTestCase() {
    // No proxy from the environment: these requests stay on loopback.
    qputenv("no_proxy", "*");
    // TLS trust must come from what each test sets, not from the caller's shell.
    FSavedCertFile = qgetenv("SSL_CERT_FILE");
    FSavedCertDir = qgetenv("SSL_CERT_DIR");
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    // Starts the server once for all tests; if it fails, its error output is shown.
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
  }
  void cleanupTestCase() {
    // Restores only variables that were set at start; one that was unset stays unset.
    if (!FSavedCertFile.isNull()) qputenv("SSL_CERT_FILE", FSavedCertFile);
    if (!FSavedCertDir.isNull()) qputenv("SSL_CERT_DIR", FSavedCertDir);
  }
  void init() {
    // A new tag and a reset server give each test a clean start, with no leftover faults, stalls
    // or redirects.
    ++FRun;
    QVERIFY(FServer.Control("reset"));
  }
  void cleanup() {
    // Trust set through the environment by one test must not reach the next.
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
  }

  void getSendsTheRequestHeaders_data() {
    QTest::addColumn<bool>("noCache");
    QTest::newRow("service request") << true;
    QTest::newRow("no cache control") << false;
  }
  void getSendsTheRequestHeaders() {
    QFETCH(bool, noCache);
    auto c = NewClient(Http("/api/account.xml"));
    c->NoCache = noCache;
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    c->RcvdStream = &body;
    c->Get();
    QCOMPARE(c->StatusCode(), 200);
    QVERIFY(c->LastResponse().startsWith("HTTP/1."));
    // In "HTTP/1.x 200 OK", characters 9 to 12 are the status code and the space after it.
    QCOMPARE(c->LastResponse().mid(9, 4), QString("200 "));
    QVERIFY(body.data().contains("<"));

    const QList<QJsonObject> log = Logged("/api/account.xml", 1);
    QCOMPARE(log.size(), 1);
    const QJsonObject r = log.first();
    QCOMPARE(r.value("method").toString(), QString("GET"));
    // The client speaks HTTP/1.0 whatever the server offers.
    QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
    QCOMPARE(LoggedHeader(r, "Authorization"), QString("Basic ZGVtbzpkZW1v"));
    QCOMPARE(LoggedHeader(r, "User-Agent"), QString(TestAgent));
    QCOMPARE(LoggedHeaderValues(r, "Accept"), QStringList{"application/xml"});
    QCOMPARE(LoggedHeader(r, "Host"), FServer.HttpAddress());
    QCOMPARE(LoggedHeaderValues(r, "Pragma"), noCache ? QStringList{"no-cache"} : QStringList{});
  }

  void credentialsOnlyWithBasicAndBoth_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("basic");
    QTest::addColumn<bool>("sent");
    // Credentials go out only with Basic authentication and both a user and a password; every
    // other row gets 401 from the server.
    QTest::newRow("both") << "demo"
                          << "demo" << true << true;
    QTest::newRow("no password") << "demo"
                                 << "" << true << false;
    QTest::newRow("no user") << ""
                             << "demo" << true << false;
    QTest::newRow("no basic authentication") << "demo"
                                             << "demo" << false << false;
  }
  void credentialsOnlyWithBasicAndBoth() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, basic);
    QFETCH(bool, sent);
    auto c = NewClient(Http("/api/account.xml"));
    c->Username = user;
    c->Password = password;
    c->ServerAuth = basic ? httpAuthBasic : httpAuthNone;
    const TOutcome o = Call([&] { c->Get(); });
    // 401 is an answer, not an error.
    QVERIFY(!o.HttpError);
    QCOMPARE(c->StatusCode(), sent ? 200 : 401);
    // value(0) of an empty log is an empty object with no Authorization values, so a missing
    // record also counts as not sent.
    QCOMPARE(LoggedHeaderValues(Logged("/api/account.xml", 1).value(0), "Authorization").size(),
             sent ? 1 : 0);
  }

  void postStreamsTheBodyWithEvents_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<int>("contentSize");
    // The empty row still sends a non-empty body: ProgramUploadBody's multipart framing around an
    // empty file part.
    QTest::newRow("memory, 3 MB") << false << 3 * 1024 * 1024 + 17;
    QTest::newRow("file, 5 MB") << true << 5 * 1024 * 1024 + 3;
    QTest::newRow("memory, empty file part") << false << 0;
  }
  void postStreamsTheBodyWithEvents() {
    QFETCH(bool, fromFile);
    QFETCH(int, contentSize);
    QByteArray content(contentSize, '\0');
    // Fills the content so it is not one repeated byte. The server's size and SHA-256 of the
    // stored part are compared with it below.
    for (int i = 0; i < contentSize; ++i) content[i] = char(i * 7 + i / 4096);
    const QByteArray body = ProgramUploadBody("t.bin", content);
    QBuffer memory;
    QTemporaryFile file;
    QIODevice* source = &memory;
    if (fromFile) {
      QVERIFY(file.open());
      file.write(body);
      file.seek(0);
      source = &file;
    } else {
      memory.setData(body);
      memory.open(QIODevice::ReadOnly);
    }
    auto c = NewClient(Http("/api/assets"));
    c->ContentTypePost = "multipart/form-data; boundary=0xKhTmLbOuNdArY";
    c->SendStream = source;
    QStringList events;
    qint64 reported = 0;
    // Collects events in order. Consecutive data events collapse into one entry, so the expected
    // list is begin, data, end, done 0 however many chunks are sent.
    c->OnSendBegin = [&](TSslHttpCli* s) {
      QCOMPARE(s, c.get());
      events << "begin";
    };
    // Each chunk must be non-empty, and together the chunks must add up to exactly the body size.
    c->OnSendData = [&](TSslHttpCli*, qint64 n) {
      QVERIFY(n > 0);
      reported += n;
      if (events.last() != "data") events << "data";
    };
    c->OnSendEnd = [&](TSslHttpCli*) { events << "end"; };
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest kind, int error) {
      QCOMPARE(kind, httpPOST);
      events << QString("done %1").arg(error);
    };
    c->Post();
    // Any status below 300 passes; on failure the last response is shown.
    QVERIFY2(c->StatusCode() < 300, qPrintable(c->LastResponse()));
    QCOMPARE(reported, qint64(body.size()));
    QCOMPARE(events, (QStringList{"begin", "data", "end", "done 0"}));

    const QJsonObject r = Logged("/api/assets", 1).value(0);
    QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
    QCOMPARE(LoggedHeader(r, "Content-Length"), QString::number(body.size()));
    QCOMPARE(LoggedHeader(r, "Content-Type"), QString("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    // No Expect header and no chunked encoding: the body goes out with a plain Content-Length.
    QVERIFY(LoggedHeaderValues(r, "Expect").isEmpty());
    QVERIFY(LoggedHeaderValues(r, "Transfer-Encoding").isEmpty());
    // The server stores the file part, so size and hash are those of content, not of the multipart
    // body.
    QCOMPARE(r.value("file_size").toInteger(), qint64(contentSize));
    QCOMPARE(r.value("file_sha256").toString(),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
  }

  void statusCodesAndErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("raises");
    // 401 and 407 only set the status. The other codes also raise an HTTP error whose message is
    // the reason phrase.
    QTest::newRow("401 wrong login") << 401 << false;
    QTest::newRow("407 proxy login") << 407 << false;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("413") << 413 << true;
    QTest::newRow("500") << 500 << true;
  }
  void statusCodesAndErrors() {
    QFETCH(int, status);
    QFETCH(bool, raises);
    // count 1 makes the fault hit only the next request to this path.
    QVERIFY(FServer.Control("fault", {{"path", "/api/account.xml"}, {"status", status}, {"count", 1}}));
    auto c = NewClient(Http("/api/account.xml"));
    int doneError = -1;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { doneError = error; };
    const TOutcome o = Call([&] { c->Get(); });
    QCOMPARE(o.HttpError, raises);
    QCOMPARE(c->StatusCode(), status);
    QCOMPARE(doneError, 0);  // the exchange itself completed
    QVERIFY(!c->ReasonPhrase().isEmpty());
    if (raises) {
      QCOMPARE(o.Status, status);
      QCOMPARE(o.Message, c->ReasonPhrase());
    }
  }

  void earlyAnswerWhileSendingIsTheAnswer_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("413") << 413;
    QTest::newRow("500") << 500;
  }
  void earlyAnswerWhileSendingIsTheAnswer() {
    // The server answers before the body is done and closes the connection;
    // the answer must come through, not a broken pipe.
    QFETCH(int, status);
    QVERIFY(FServer.Control("fault", {{"path", "/api/assets"}, {"status", status}, {"count", 1}}));
    // A 48 MB body, so that the server answers and closes while the client is still sending.
    QByteArray body = ProgramUploadBody("t.bin", QByteArray(48 * 1024 * 1024, 'x'));
    QBuffer source(&body);
    source.open(QIODevice::ReadOnly);
    auto c = NewClient(Http("/api/assets"));
    c->SendStream = &source;
    // Three rounds on one client show it recovers from an early answer and can send again.
    for (int round = 0; round < 3; ++round) {
      // The previous round used up the fault, so it is armed again.
      if (round)
        QVERIFY(FServer.Control("fault", {{"path", "/api/assets"}, {"status", status}, {"count", 1}}));
      // Rewinds the shared source, which the previous round left partly read.
      source.seek(0);
      const TOutcome o = Call([&] { c->Post(); });
      QVERIFY2(o.HttpError, "no error raised");
      QCOMPARE(o.Status, status);
      QCOMPARE(c->RequestDoneError(), 0);
    }
  }

  void redirectionsFollowedUpToTheLimit_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("changes");
    // The client follows at most five redirections: with six hops, the sixth 302 becomes the final
    // answer after five location changes.
    QTest::newRow("one") << 1 << 200 << 1;
    QTest::newRow("five, the limit") << 5 << 200 << 5;
    QTest::newRow("six, one too many") << 6 << 302 << 5;
  }
  void redirectionsFollowedUpToTheLimit() {
    QFETCH(int, hops);
    QFETCH(int, status);
    QFETCH(int, changes);
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"}, {"to", "chain"}, {"count", hops}}));
    auto c = NewClient(Http("/api/account.xml"));
    QStringList locations;
    // Every followed redirect reports through OnLocationChange, so the list holds one entry per
    // followed hop.
    c->OnLocationChange = [&](TSslHttpCli* s) { locations << s->Location(); };
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    c->RcvdStream = &body;
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(!o.HttpError);
    QCOMPARE(c->StatusCode(), status);
    QCOMPARE(locations.size(), changes);
    QCOMPARE(c->Location(), locations.last());
    // Each hop appends an "&_hop=" parameter to the tagged URL, so even the last location still
    // starts with it.
    QVERIFY(c->Location().startsWith(Http("/api/account.xml") + "&_hop="));
    // One logged request per followed hop, plus the first.
    const QList<QJsonObject> log = Logged("/api/account.xml", changes + 1);
    QCOMPARE(log.size(), changes + 1);
    // Every hop is a fresh HTTP/1.0 request to the same host, with the login.
    for (const QJsonObject& r : log) {
      QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
      QCOMPARE(LoggedHeader(r, "Authorization"), QString("Basic ZGVtbzpkZW1v"));
    }
    // Only the final answer's body reaches the stream.
    QCOMPARE(body.data().contains("moved to"), status != 200);
  }

  void redirectToTlsOnTheSameHost() {
    // Sets one hop from plain HTTP to the server's https listener; the client needs a context with
    // the server's CA to follow it.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"}, {"to", "https"}, {"count", 1}}));
    auto c = NewClient(Http("/api/account.xml"));
    TSslContext tls;
    tls.SslCAFile = FServer.CaFile();
    c->SslContext = &tls;
    int changes = 0;
    c->OnLocationChange = [&](TSslHttpCli* s) {
      ++changes;
      QVERIFY(s->Location().startsWith("https:"));
    };
    c->Get();
    QCOMPARE(c->StatusCode(), 200);
    QCOMPARE(changes, 1);
    const QList<QJsonObject> log = Logged("/api/account.xml", 2);
    QCOMPARE(log.size(), 2);
    // The second request went over TLS and still carried the login, since the host stayed the
    // same.
    QVERIFY(log[1].value("tls").toBool());
    QCOMPARE(LoggedHeader(log[1], "Authorization"), QString("Basic ZGVtbzpkZW1v"));
  }

  void redirectElsewhereDropsTheCredentials_data() {
    QTest::addColumn<QString>("targetHost");
    // 127.0.0.1 sends the client on to localhost: another host by name.
    QTest::newRow("another host") << "localhost";
    // The same host on another port may be another service altogether.
    QTest::newRow("same host, another port") << "127.0.0.1";
  }
  void redirectElsewhereDropsTheCredentials() {
    QFETCH(QString, targetHost);
    // A canned server that answers with one 302 to the devserver's HTTP port on targetHost. The
    // target carries this run's tag so Logged() finds the hop.
    TCannedServer hop("HTTP/1.0 302 Found\r\nLocation: http://" + targetHost.toLatin1() + ":" +
                      QByteArray::number(FServer.HttpPort()) + Tagged("/api/account.xml").toLatin1() +
                      "\r\nContent-Length: 0\r\n\r\n");
    auto c = NewClient(QString("http://127.0.0.1:%1/start").arg(hop.Port()));
    c->Get();
    // The first request, to the canned server, carried the login; the redirected one must not.
    QVERIFY(hop.Received.contains("Authorization: Basic ZGVtbzpkZW1v\r\n"));
    // Without credentials the devserver answers 401.
    QCOMPARE(c->StatusCode(), 401);
    const QList<QJsonObject> log = Logged("/api/account.xml", 1);
    QCOMPARE(log.size(), 1);
    QVERIFY(LoggedHeaderValues(log.first(), "Authorization").isEmpty());
  }

  void redirectFromTlsToClearIsRefused() {
    // The https listener redirects to plain HTTP, which the client must not follow.
    QVERIFY(FServer.Control("redirect", {{"path", "/api/account.xml"}, {"to", "http"}, {"count", 1}}));
    TSslContext tls;
    tls.SslCAFile = FServer.CaFile();
    auto c = NewClient(Https("/api/account.xml"));
    c->SslContext = &tls;
    int changes = 0;
    c->OnLocationChange = [&](TSslHttpCli*) { ++changes; };
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QCOMPARE(o.Message, QString("Redirection from https to http refused"));
    QCOMPARE(c->RequestDoneError(), int(httperrProtocol));
    QCOMPARE(changes, 0);
    // Only the TLS request reached the server.
    QThread::msleep(100);
    const QList<QJsonObject> log = Logged("/api/account.xml", 1);
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].value("tls").toBool());
  }

  void failuresBelowHttp_data() {
    // Failures below HTTP report status 404 with the resolver or socket text and httperrSocket. An
    // unknown scheme reports 501 with httperrProtocol.
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("doneError");
    // A 64-character label fails in the local resolver: no query leaves the machine.
    const QString unresolvable = "http://" + QString(64, 'a') + ".invalid/api/account.xml";
    QTest::newRow("name resolution") << unresolvable << 404 << "can't resolve hostname to IP address"
                                     << int(httperrSocket);
    QTest::newRow("connection refused")
        << QString("http://127.0.0.1:%1/").arg(ClosedPort()) << 404
        << "can't connect: Connection refused (Error #111)" << int(httperrSocket);
    QTest::newRow("unknown scheme") << "ftp://127.0.0.1/x" << 501 << "Unsupported protocol \"ftp\""
                                    << int(httperrProtocol);
  }
  void failuresBelowHttp() {
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(int, doneError);
    auto c = NewClient(url);
    QList<int> done;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { done << error; };
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, status);
    QCOMPARE(o.Message, reason);
    QCOMPARE(c->StatusCode(), status);
    QCOMPARE(c->ReasonPhrase(), reason);
    // OnRequestDone fires exactly once, with the row's error code.
    QCOMPARE(done, QList<int>{doneError});
  }

  void inactivityTimeout_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QJsonObject>("setting");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("timesOut");
    // answer_delay and seconds are 6, well above the one-second Timeout, so both stall rows time
    // out.
    QTest::newRow("answer held back")
        << "stall" << QJsonObject{{"path", "/api/account.xml"}, {"answer_delay", 6}} << -1 << true;
    // after_bytes 65536 stops the server reading after 64 KB of a 64 MB body, so the send stalls
    // rather than the answer.
    QTest::newRow("body no longer read")
        << "stall" << QJsonObject{{"path", "/api/assets"}, {"after_bytes", 65536}, {"seconds", 6}}
        << 64 * 1024 * 1024 << true;
    // Slow but never silent for a whole second: no time-out however long it takes.
    QTest::newRow("slow answer") << "slow"
                                 << QJsonObject{{"path", "/api/account.xml"}, {"bytes_per_second", 300}} << -1
                                 << false;
  }
  void inactivityTimeout() {
    QFETCH(QString, control);
    QFETCH(QJsonObject, setting);
    QFETCH(int, bodySize);
    QFETCH(bool, timesOut);
    QVERIFY(FServer.Control(control, setting));
    auto c = NewClient(Http(setting.value("path").toString()));
    // Timeout 1: one second without progress aborts the request.
    c->Timeout = 1;
    // bodySize -1 selects GET; qMax keeps the unused upload content at zero bytes.
    QByteArray body = ProgramUploadBody("t.bin", QByteArray(qMax(bodySize, 0), 'y'));
    QBuffer source(&body);
    source.open(QIODevice::ReadOnly);
    c->SendStream = &source;
    int doneError = -1;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { doneError = error; };
    const TOutcome o = Call([&] { bodySize >= 0 ? c->Post() : c->Get(); });
    if (timesOut) {
      QVERIFY(o.HttpError);
      QCOMPARE(o.Status, 404);
      QCOMPARE(o.Message, QString("Request aborted on timeout"));
      // A timeout reaches OnRequestDone as httperrCustomTimeOut, while the caller sees 404 with
      // the timeout text.
      QCOMPARE(doneError, int(httperrCustomTimeOut));
    } else {
      QVERIFY2(!o.HttpError, qPrintable(o.Message));
      QCOMPARE(c->StatusCode(), 200);
      QCOMPARE(doneError, 0);
    }
  }

  void abortFromATimerInsideTheCall_data() {
    QTest::addColumn<bool>("post");
    QTest::newRow("waiting for the answer") << false;
    QTest::newRow("sending the body") << true;
  }
  void abortFromATimerInsideTheCall() {
    QFETCH(bool, post);
    if (post)
      QVERIFY(FServer.Control("stall", {{"path", "/api/assets"}, {"after_bytes", 65536}, {"seconds", 5}}));
    else
      QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 5}}));
    // The stall set above covers whichever path this row calls.
    auto c = NewClient(Http(post ? "/api/assets" : "/api/account.xml"));
    QByteArray body = ProgramUploadBody("t.bin", QByteArray(64 * 1024 * 1024, 'z'));
    QBuffer source(&body);
    source.open(QIODevice::ReadOnly);
    c->SendStream = &source;
    QList<int> done;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { done << error; };
    // The abort runs from a timer inside the blocking call, 300 ms in, while the server holds
    // things back for 5 seconds.
    After(300, [&] { c->Abort(); });
    QElapsedTimer clock;
    clock.start();
    const TOutcome o = Call([&] { post ? c->Post() : c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QCOMPARE(o.Message, QString("Connection aborted on request"));
    QCOMPARE(done, QList<int>{int(httperrAborted)});
    // Ending in under 4 of the 5 stalled seconds shows that the abort ended the call, not the
    // server.
    QVERIFY2(clock.elapsed() < 4000, "the call waited for the server instead of ending");

    // Ready again at once; aborting an idle client reports OK.
    QVERIFY(FServer.Control("reset"));
    c->URL = Http("/api/account.xml");
    c->Get();
    QCOMPARE(c->StatusCode(), 200);
    // Aborting an idle client leaves the last status and reason untouched.
    c->Abort();
    QCOMPARE(c->StatusCode(), 200);
    QCOMPARE(c->ReasonPhrase(), QString("OK"));
    QCOMPARE(c->RequestDoneError(), 0);
  }

  void timerTicksArriveDuringTheCall() {
    // A one-second answer delay against a 20 ms timer allows about 50 ticks if the call keeps the
    // event loop running; at least 10 are required.
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 1}}));
    auto c = NewClient(Http("/api/account.xml"));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    c->Get();
    QCOMPARE(c->StatusCode(), 200);
    QVERIFY2(ticks >= 10, qPrintable(QString("only %1 ticks").arg(ticks)));
  }

  void secondRequestOnABusyClientIsRefused() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 1}}));
    auto c = NewClient(Http("/api/account.xml"));
    TOutcome inner;
    // 200 ms into the first Get, a second Get on the same client is tried; it is refused with an
    // other error, not an HTTP error.
    After(200, [&] { inner = Call([&] { c->Get(); }); });
    c->Get();
    QVERIFY(inner.OtherError);
    QCOMPARE(c->StatusCode(), 200);
    // Logged() waits about two seconds for a second record that never comes: only the outer
    // request reached the server.
    QCOMPARE(Logged("/api/account.xml", 2).size(), 1);
  }

  void deleteLaterWaitsForTheRequest() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 1}}));
    // The QPointer turns null once the client is deleted, which the checks below rely on.
    QPointer<TSslHttpCli> c = NewClient(Http("/api/account.xml")).release();
    bool aliveAfterEvents = false;
    After(200, [&] {
      c->deleteLater();
      // Delivers the deferred delete at once while Get is still running; the client must survive
      // it.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
      aliveAfterEvents = !c.isNull();
    });
    c->Get();
    QVERIFY(aliveAfterEvents);
    QVERIFY(!c.isNull());
    QCOMPARE(c->StatusCode(), 200);
    // Once Get has returned, the same delivery destroys the client.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(c.isNull());
  }

  void destroyedFromAHandlerDuringTheRequest() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 2}}));
    TSslHttpCli* c = NewClient(Http("/api/account.xml")).release();
    // Deleting the client from a handler during the two-second stall ends Get as an abort.
    After(200, [&] { delete c; });
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Message, QString("Connection aborted on request"));
  }

  void requestOfAnotherClientInsideARequest() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 1}}));
    auto outer = NewClient(Http("/api/account.xml"));
    auto inner = NewClient(Http("/api/user"));
    int innerStatus = 0;
    // The inner client's request to another path runs to completion, nested inside the outer
    // call's wait.
    After(100, [&] {
      inner->Get();
      innerStatus = inner->StatusCode();
    });
    outer->Get();
    QCOMPARE(innerStatus, 200);
    QCOMPARE(outer->StatusCode(), 200);
  }

  void applicationEndingDuringTheCall() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/account.xml"}, {"answer_delay", 5}}));
    auto c = NewClient(Http("/api/account.xml"));
    QList<int> done;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { done << error; };
    // Exiting the application 200 ms into a 5-second stall must end the call as an abort.
    After(200, [] { QCoreApplication::exit(0); });
    const TOutcome o = Call([&] { c->Get(); });
    // Let the application run again for the tests that follow.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // An application exit reports its own text, "Request aborted", unlike the "Connection aborted
    // on request" of an explicit Abort.
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QCOMPARE(o.Message, QString("Request aborted"));
    QCOMPARE(done, QList<int>{int(httperrAborted)});
  }

  void httpsWithTheTestCaTrusted_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("context CA file") << "context";
    QTest::newRow("SSL_CERT_FILE") << "file";
    QTest::newRow("SSL_CERT_DIR") << "dir";
  }
  void httpsWithTheTestCaTrusted() {
    QFETCH(QString, how);
    TSslContext tls;
    QTemporaryDir dir;
    // Trusts the server's CA in one of three ways: the context's file, SSL_CERT_FILE, or a hashed
    // SSL_CERT_DIR. cleanup() clears both variables afterwards.
    if (how == "context") {
      tls.SslCAFile = FServer.CaFile();
    } else if (how == "file") {
      qputenv("SSL_CERT_FILE", FServer.CaFile().toLocal8Bit());
    } else {
      // A hashed folder, as c_rehash makes it.
      FILE* f = fopen(FServer.CaFile().toLocal8Bit().constData(), "r");
      QVERIFY(f);
      X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
      fclose(f);
      QVERIFY(cert);
      // OpenSSL finds certificates in a folder by subject-name hash: eight hex digits followed by
      // ".0".
      const QString name = QString::asprintf("%08lx.0", X509_subject_name_hash(cert));
      X509_free(cert);
      QVERIFY(QFile::copy(FServer.CaFile(), dir.filePath(name)));
      qputenv("SSL_CERT_DIR", dir.path().toLocal8Bit());
    }
    auto c = NewClient(Https("/api/account.xml"));
    c->SslContext = &tls;
    c->Get();
    QCOMPARE(c->StatusCode(), 200);
    // value(0) is an empty object, so tls reads false, if nothing was logged.
    QVERIFY(Logged("/api/account.xml", 1).value(0).value("tls").toBool());
  }

  void caStoreReadOnceAndSessionsResumed_data() {
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QList<bool>>("expected");
    // The second host name has no session yet: a full handshake.
    QTest::newRow("CA file") << false << QList<bool>{false, false, true};
    QTest::newRow("CA file and SSL_CERT_DIR") << true << QList<bool>{false, false, true};
  }
  void caStoreReadOnceAndSessionsResumed() {
    QFETCH(bool, withFolder);
    QFETCH(QList<bool>, expected);
    // A CA file of this test only, emptied after the first request: later
    // connections verify against the store read then.
    QTemporaryDir dir;
    // SSL_CERT_DIR names a path in the temporary folder that nothing creates; the results must
    // match those without it.
    if (withFolder) qputenv("SSL_CERT_DIR", dir.filePath("certs").toLocal8Bit());
    const QString ca = dir.filePath("ca.pem");
    QVERIFY(QFile::copy(FServer.CaFile(), ca));
    TSslContext tls;
    tls.SslCAFile = ca;
    // Reaches the same server by host name and by address. Only the third request, by name again,
    // has a session to resume.
    const QString byName = Https("/api/account.xml");
    const QString byAddress =
        QString("https://127.0.0.1:%1%2").arg(FServer.HttpsPort()).arg(Tagged("/api/account.xml"));
    QList<bool> resumed;
    const int reads = CaFileReads();
    for (const QString& url : {byName, byAddress, byName}) {
      auto c = NewClient(url);
      c->SslContext = &tls;
      const TOutcome o = Call([&] { c->Get(); });
      QVERIFY2(!o.HttpError, qPrintable(o.Message));
      QCOMPARE(c->StatusCode(), 200);
      resumed << c->TlsSessionResumed();
      // Empties the CA file after every request, so the later successes show that the store read
      // for the first request is reused.
      QFile(ca).resize(0);
    }
    QCOMPARE(resumed, expected);
    // Exactly one read of the CA file across all three connections.
    QCOMPARE(CaFileReads() - reads, 1);
    // Still one HTTP/1.0 request per connection.
    const QList<QJsonObject> log = Logged("/api/account.xml", 3);
    QCOMPARE(log.size(), 3);
    for (const QJsonObject& r : log) QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
  }

  // The CA file is read when a certificate is first checked against it, not
  // when TLS is merely tried: trying TLS on a port that speaks plain HTTP
  // (as the sign-in does first) reads nothing, even the system's bundle.
  void caFileReadOnlyForACertificate() {
    QTemporaryDir dir;
    const QString ca = dir.filePath("ca.pem");
    TSslContext tls;
    tls.SslCAFile = ca;  // not there yet
    const int reads = CaFileReads();
    // https to the plain HTTP port fails as no TLS before any certificate arrives, so nothing is
    // read.
    auto plain = NewClient(QString("https://%1/").arg(FServer.HttpAddress()));
    plain->SslContext = &tls;
    const TOutcome refused = Call([&] { plain->Get(); });
    QVERIFY(refused.HttpError);
    QCOMPARE(plain->ConnectFailure(), cfNoTls);
    QCOMPARE(CaFileReads(), reads);

    // Written meanwhile, it is what the first certificate is checked against.
    QVERIFY(QFile::copy(FServer.CaFile(), ca));
    auto c = NewClient(Https("/api/account.xml"));
    c->SslContext = &tls;
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY2(!o.HttpError, qPrintable(o.Message));
    QCOMPARE(c->StatusCode(), 200);
    QCOMPARE(CaFileReads(), reads + 1);
  }

  // A resumed session skips the certificate check: a session made while the
  // devserver's CA was trusted must not let a request in that trusts other
  // CAs. The first trust resumes its own session afterwards.
  void sessionsStayWithTheirTrust() {
    QTemporaryDir dir;
    const QString other = dir.filePath("other.pem");
    // A self-signed certificate for another name, valid from yesterday for 30 days, becomes the
    // distrusting CA.
    QVERIFY(MakeCertificate(dir.path(), "other.example", -1, 30));
    QVERIFY(QFile::rename(dir.filePath("cert.pem"), other));
    TSslContext trusting, distrusting;
    trusting.SslCAFile = FServer.CaFile();
    distrusting.SslCAFile = other;
    QList<bool> resumed;
    // Runs trusting, distrusting, then trusting on the same URL. The middle request must verify
    // the certificate and fail, and the last must resume the session the trusting context made.
    for (TSslContext* tls : {&trusting, &distrusting, &trusting}) {
      auto c = NewClient(Https("/api/account.xml"));
      c->SslContext = tls;
      const TOutcome o = Call([&] { c->Get(); });
      if (tls == &distrusting) {
        QVERIFY2(o.HttpError, "a session of another trust was resumed");
        QCOMPARE(c->ConnectFailure(), cfCertUntrusted);
      } else {
        QVERIFY2(!o.HttpError, qPrintable(o.Message));
        resumed << c->TlsSessionResumed();
      }
    }
    // (The first may resume a session of an earlier test.)
    QCOMPARE(resumed.size(), 2);
    // Only the last request is required to resume.
    QVERIFY(resumed.last());
  }

  void tlsToAPortWithoutTls_data() {
    QTest::addColumn<bool>("silent");
    // A plain HTTP server answers the greeting with a line of text.
    QTest::newRow("plain HTTP answers") << false;
    // One that waits for a request line forever: the handshake's time limit.
    QTest::newRow("silent") << true;
  }
  void tlsToAPortWithoutTls() {
    QFETCH(bool, silent);
    // The server never handles its connections, so a TLS greeting sent there gets no reply.
    QTcpServer quiet;
    QVERIFY(quiet.listen(QHostAddress::LocalHost));
    auto c = NewClient(silent ? QString("https://127.0.0.1:%1/").arg(quiet.serverPort())
                              : QString("https://%1/").arg(FServer.HttpAddress()));
    // ConnectTimeout 1 bounds the handshake wait; both rows end with the same no-TLS failure well
    // under five seconds.
    c->ConnectTimeout = 1;
    QElapsedTimer took;
    took.start();
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QCOMPARE(o.Message, QString("SSL handshake failed: the server does not speak TLS on this port"));
    QCOMPARE(c->ConnectFailure(), cfNoTls);
    QVERIFY(took.elapsed() < 5000);
  }

  // The sign-in shows why TLS failed: the reason phrase says it.
  void tlsFailuresNameTheReason_data() {
    QTest::addColumn<QByteArray>("certName");
    QTest::addColumn<int>("fromDays");
    QTest::addColumn<int>("toDays");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");
    // The common start of every certificate failure's reason phrase.
    const QString cert = "the server's certificate could not be verified: ";
    QTest::newRow("expired") << QByteArray("localhost") << -30 << -1 << true << QStringList{}
                             << int(cfCertExpired) << cert + "it has expired or is not valid yet";
    QTest::newRow("not valid yet") << QByteArray("localhost") << 2 << 30 << true << QStringList{}
                                   << int(cfCertExpired) << cert + "it has expired or is not valid yet";
    // Not trusted: the certificate itself is valid, but no CA file is set.
    QTest::newRow("not trusted") << QByteArray("localhost") << -1 << 30 << false << QStringList{}
                                 << int(cfCertUntrusted) << cert + "it is not signed by a trusted authority";
    QTest::newRow("another name") << QByteArray("other.example") << -1 << 30 << true << QStringList{}
                                  << int(cfCertWrongName) << cert + "it was issued for another name";
    // Limits s_server to TLS 1.1, with security level 0 so OpenSSL still offers it; the client
    // must refuse versions below 1.2.
    QTest::newRow("TLS 1.1 only")
        << QByteArray("localhost") << -1 << 30 << true
        << QStringList{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"} << int(cfOldTls)
        << "SSL handshake failed: the server offers only TLS versions older than 1.2";
    // The reason text is not compared when failure is cfNone.
    QTest::newRow("all well") << QByteArray("localhost") << -1 << 30 << true << QStringList{} << int(cfNone)
                              << "ok";
  }
  void tlsFailuresNameTheReason() {
    QFETCH(QByteArray, certName);
    QFETCH(int, fromDays);
    QFETCH(int, toDays);
    QFETCH(bool, trusted);
    QFETCH(QStringList, serverOptions);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Makes a fresh certificate for each row, served by s_server; trusted rows use that same
    // self-signed file as the CA.
    QVERIFY(MakeCertificate(dir.path(), certName.constData(), fromDays, toDays));
    TTlsServer server;
    QVERIFY2(server.Start(dir.path(), serverOptions), "openssl s_server did not start");
    TSslContext tls;
    if (trusted) tls.SslCAFile = dir.filePath("cert.pem");
    // Connects by localhost, the name the certificate carries in every row except another-name.
    auto c = NewClient(QString("https://localhost:%1/").arg(server.Port()));
    c->SslContext = &tls;
    const TOutcome o = Call([&] { c->Get(); });
    // ConnectFailure is checked on every row, including cfNone on success.
    QVERIFY2(int(c->ConnectFailure()) == failure, qPrintable(o.Message));
    if (failure == cfNone) {
      QVERIFY2(!o.HttpError, qPrintable(o.Message));
      QCOMPARE(c->StatusCode(), 200);
    } else {
      QVERIFY(o.HttpError);
      QCOMPARE(o.Status, 404);
      QCOMPARE(o.Message, reason);
      // Every TLS failure reaches OnRequestDone as httperrSslHandShake.
      QCOMPARE(c->RequestDoneError(), int(httperrSslHandShake));
    }
  }

  void httpsWithAnUntrustedCertificateIsRefused() {
    // An empty context, with both environment variables cleared by the setup, so nothing trusts
    // the devserver's CA.
    TSslContext tls;
    auto c = NewClient(Https("/api/account.xml"));
    c->SslContext = &tls;
    int doneError = -1;
    c->OnRequestDone = [&](TSslHttpCli*, THttpRequest, int error) { doneError = error; };
    const TOutcome o = Call([&] { c->Get(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QVERIFY2(o.Message.startsWith("the server's certificate could not be verified"), qPrintable(o.Message));
    QCOMPARE(doneError, int(httperrSslHandShake));
    // Refused during the handshake, the request never reached the server's log.
    QVERIFY(Logged("/api/account.xml", 1).isEmpty());
  }
};

PLENDO_TEST(TestSslHttpCli)
#include "TestSslHttpCli.moc"
