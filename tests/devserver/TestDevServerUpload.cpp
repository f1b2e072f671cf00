/*
 * Checks the upload endpoint of a server started with 1000000 bytes free. The checks cover the
 * file stored under its base name, free space taken from the account, and a request log that holds
 * the body's head and tail in base64, its sizes, the file's SHA-256, the filename sent and the
 * name stored as. init resets the server and recreates an empty upload directory before each test
 * and row, so StoredFile and emptiness checks see only that test's files. Most tests send the
 * program's own multipart body through RawExchange(ProgramUploadRequest(...)).
 * SmallReads_SameResult starts its own server with a small read size, and CurlForm_Stored lets
 * curl build the form.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include "fixtures.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"

// Uploads: what is stored, what the account loses, and what the request log
// shows of the bytes that came in.
class TestDevServerUpload : public QObject {
  Q_OBJECT

 private:
  // With 1000000 bytes free, a 300000-byte upload should leave 700000.
  TDevServer FServer{{"--free-space", "1000000"}};

  QByteArray StoredFile(const QString& name) {
    QFile f(QDir(FServer.UploadDir()).filePath(name));
    // "<missing>" tells an absent file apart from a stored empty one, which matters for the
    // empty-file row.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

 private slots:
  void initTestCase() { QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData()); }
  void init() {
    QVERIFY(FServer.Control("reset"));
    // The directory is removed and made again, so files stored by earlier tests cannot match names
    // in later ones.
    QDir(FServer.UploadDir()).removeRecursively();
    QVERIFY(QDir().mkpath(FServer.UploadDir()));
  }

  // The program's own body: every byte around the file is logged as it came.
  void ProgramBody_LoggedByteForByte_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("content");
    // storedAs is the last component after any '/' or '\', or "upload" when nothing is left after
    // the last separator.
    QTest::addColumn<QString>("storedAs");
    QTest::newRow("windows path") << QByteArray("C:\\a b.jpg") << QByteArray("0123456789") << "a b.jpg";
    QTest::newRow("empty file") << QByteArray("C:\\x\\empty.txt") << QByteArray() << "empty.txt";
    QTest::newRow("utf-8 name") << QByteArray(
                                       "D:\\Fotos\\Gr\xc3\xbc\xc3\x9f"
                                       "e.png")
                                << QByteArray(5000, 'z') << QString::fromUtf8("Grüße.png");
    // The content holds CRLFs and a prefix of the boundary, which must stay file data.
    QTest::newRow("content with CRLF and dashes")
        << QByteArray("/home/u/t.bin") << QByteArray("\r\n--0xKhTmLbOuNdAr\r\n--\r\n") << "t.bin";
    // Directory parts, including "..", are dropped, leaving only "passwd".
    QTest::newRow("escape attempt") << QByteArray("../../etc/passwd") << QByteArray("x") << "passwd";
    QTest::newRow("only separators") << QByteArray("C:\\dir\\") << QByteArray("x") << "upload";
  }
  void ProgramBody_LoggedByteForByte() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, storedAs);
    QByteArray answer = FServer.RawExchange(ProgramUploadRequest(FServer, path, content));
    QCOMPARE(RawStatus(answer), 201);
    // The answer must announce that the server closes the connection.
    QVERIFY(answer.contains("\r\nConnection: close\r\n"));
    QCOMPARE(StoredFile(storedAs), content);

    QList<QJsonObject> log = FServer.Requests("/api/assets");
    QCOMPARE(log.size(), 1);
    const QJsonObject& r = log[0];
    QByteArray body = ProgramUploadBody(path, content);
    // The head is the body up to and including the first blank line, that is, the part's headers.
    QByteArray head = body.left(body.indexOf("\r\n\r\n") + 4);
    QCOMPARE(QByteArray::fromBase64(r["body_head_b64"].toString().toLatin1()), head);
    // The tail is the closing boundary line.
    QCOMPARE(QByteArray::fromBase64(r["body_tail_b64"].toString().toLatin1()),
             QByteArray("\r\n--0xKhTmLbOuNdArY--\r\n"));
    // body_size counts the whole multipart body, while file_size counts only the content.
    QCOMPARE(r["body_size"].toInteger(), body.size());
    QCOMPARE(r["file_size"].toInteger(), content.size());
    QCOMPARE(r["file_sha256"].toString().toLatin1(), Sha256Hex(content));
    // The filename is logged as sent, e.g. "C:\a b.jpg", while the stored name is "a b.jpg".
    QCOMPARE(r["filename"].toString().toUtf8(), path);
    QCOMPARE(r["stored_as"].toString(), storedAs);
    QCOMPARE(r["status"].toInt(), 201);
    QCOMPARE(r["version"].toString(), QString("HTTP/1.0"));
    QCOMPARE(r["method"].toString(), QString("POST"));
    QCOMPARE(r["tls"].toBool(), false);
  }

  // The body arriving in pieces of every size, split anywhere, near-delimiters
  // in the content included.
  void SmallReads_SameResult_data() {
    QTest::addColumn<int>("readSize");
    // 18, 19 and 20 sit around the 19-byte delimiter "\r\n--0xKhTmLbOuNdArY", so a read can end
    // just before it, at its end or just after it.
    for (int size : {1, 2, 7, 18, 19, 20, 64}) QTest::addRow("%d", size) << size;
  }
  void SmallReads_SameResult() {
    QFETCH(int, readSize);
    TDevServer server{{"--read-size", QString::number(readSize)}};
    QVERIFY(server.Start());
    // Each near-delimiter must stay content: the boundary without its last letter, one followed by
    // "\r\r\n", one followed by "-\n", and the full boundary after a lone "\n" instead of CRLF.
    QByteArray content = "\r\n--0xKhTmLbOuNdAr\r\r\n--0xKhTmLbOuNdAr-\n--0xKhTmLbOuNdArY" +
                         QByteArray(300, 'x') + "\r\n-\r\n--";
    QByteArray answer = server.RawExchange(ProgramUploadRequest(server, "C:\\t\\split.bin", content));
    QCOMPARE(RawStatus(answer), 201);
    QFile stored(QDir(server.UploadDir()).filePath("split.bin"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), content);
    QJsonObject r = server.Requests("/api/assets").value(0);
    QByteArray body = ProgramUploadBody("C:\\t\\split.bin", content);
    QCOMPARE(QByteArray::fromBase64(r["body_head_b64"].toString().toLatin1()),
             body.left(body.indexOf("\r\n\r\n") + 4));
    QCOMPARE(QByteArray::fromBase64(r["body_tail_b64"].toString().toLatin1()),
             QByteArray("\r\n--0xKhTmLbOuNdArY--\r\n"));
    QCOMPARE(r["file_sha256"].toString().toLatin1(), Sha256Hex(content));
  }

  // httplib sorts headers; the log must not.
  void Log_KeepsHeaderOrderAndSpelling() {
    // The log must list headers in the order and spelling they were sent.
    QByteArray answer = FServer.RawExchange(ProgramUploadRequest(FServer, "a.txt", "abc"));
    QCOMPARE(RawStatus(answer), 201);
    QJsonArray headers = FServer.Requests("/api/assets").value(0)["headers"].toArray();
    QStringList names;
    for (const QJsonValue& h : headers) names << h.toArray()[0].toString();
    // This is the exact order in which ProgramUploadRequest writes them.
    QCOMPARE(names, QStringList(
                        {"Accept", "Content-Type", "User-Agent", "Host", "Content-Length", "Authorization"}));
    // The third header, User-Agent, is logged verbatim.
    QCOMPARE(headers[2].toArray()[1].toString(), QString("Plendo!(1.2.0.63) pc"));
  }

  void SameName_GetsNumberedSuffix() {
    // Three uploads with the same base name give photo.jpg, then photo-1.jpg and photo-2.jpg; the
    // number goes before the extension.
    for (int i = 0; i < 3; ++i)
      QCOMPARE(RawStatus(FServer.RawExchange(
                   ProgramUploadRequest(FServer, "C:\\p\\photo.jpg", QByteArray::number(i)))),
               201);
    QCOMPARE(StoredFile("photo.jpg"), QByteArray("0"));
    QCOMPARE(StoredFile("photo-1.jpg"), QByteArray("1"));
    QCOMPARE(StoredFile("photo-2.jpg"), QByteArray("2"));
    QList<QJsonObject> log = FServer.Requests("/api/assets");
    QCOMPARE(log.value(2)["stored_as"].toString(), QString("photo-2.jpg"));
  }

  void Upload_TakesFreeSpace() {
    QCOMPARE(RawStatus(FServer.RawExchange(ProgramUploadRequest(FServer, "big", QByteArray(300000, 'b')))),
             201);
    TCurlAnswer a = CurlExchange(AccountRequest(FServer, false, "/api/account.xml"));
    // 1000000 - 300000 = 700000.
    QVERIFY(a.Body.contains("available_space=\"700000\""));
  }

  void WrongLogin_NothingStored() {
    // A wrong password gets 401 with a Basic challenge and no file, but the body is still read and
    // hashed.
    QByteArray answer = FServer.RawExchange(ProgramUploadRequest(FServer, "a.txt", "abc", "demo", "nope"));
    QCOMPARE(RawStatus(answer), 401);
    QVERIFY(answer.contains("WWW-Authenticate: Basic"));
    QVERIFY(QDir(FServer.UploadDir()).isEmpty());
    QJsonObject r = FServer.Requests("/api/assets").value(0);
    QCOMPARE(r["status"].toInt(), 401);
    QCOMPARE(r["file_sha256"].toString().toLatin1(), Sha256Hex("abc"));
    QVERIFY(!r.contains("stored_as"));
  }

  void NotMultipart_Refused_data() {
    // Each row is a body that must be refused with 400 and leave nothing stored.
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain body") << QByteArray("text/plain") << QByteArray("hello");
    QTest::newRow("no file part")
        << QByteArray("multipart/form-data; boundary=B")
        << QByteArray("--B\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--B--\r\n");
    // Content-Length matches the body, but the multipart has no closing boundary.
    QTest::newRow("cut short")
        << QByteArray("multipart/form-data; boundary=B")
        << QByteArray("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\nxyz");
  }
  void NotMultipart_Refused() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    // The request is built by hand on HTTP/1.0 with an exact Content-Length.
    QByteArray request =
        "POST /api/assets HTTP/1.0\r\nContent-Type: " + contentType +
        "\r\nAuthorization: Basic ZGVtbzpkZW1v\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\n\r\n" + body;
    QCOMPARE(RawStatus(FServer.RawExchange(request)), 400);
    QVERIFY(QDir(FServer.UploadDir()).isEmpty());
  }

  // curl's own form: another boundary, HTTP/1.1, over both ports.
  void CurlForm_Stored_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
  }
  void CurlForm_Stored() {
    QFETCH(bool, tls);
    QTemporaryDir dir;
    QByteArray content(200000, '\0');
    // Byte i is the low 8 bits of i*7 + i/251, so zero and every other byte value occur. For
    // example, i=251 gives 1758, low byte 222.
    for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    // The space in the name must survive into the stored name and the XML answer.
    const QString file = dir.filePath("curl file.bin");
    QVERIFY(WriteBytes(file, content));
    TCurlRequest r = AccountRequest(FServer, tls, "/api/assets");
    r.FormFile = file;
    TCurlAnswer a = CurlExchange(r);
    QCOMPARE(a.Status, 201);
    QVERIFY(a.Body.contains("<name>curl file.bin</name>"));
    QCOMPARE(StoredFile("curl file.bin"), content);
    QJsonObject log = FServer.Requests("/api/assets").value(0);
    QCOMPARE(log["tls"].toBool(), tls);
    QCOMPARE(log["file_sha256"].toString().toLatin1(), Sha256Hex(content));
    // curl's part head ends with the filename and an application/octet-stream content type.
    QVERIFY(QByteArray::fromBase64(log["body_head_b64"].toString().toLatin1())
                .endsWith("filename=\"curl file.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n"));
  }
};

PLENDO_TEST(TestDevServerUpload)
#include "TestDevServerUpload.moc"
