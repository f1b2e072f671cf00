/*
 * Tests single-file uploads through TPost against a local development server. The server runs with
 * --discard and logs each request as a JSON record. Each test builds a post with NewPost, aimed at
 * the server's /api/assets, and runs Execute, which returns only when the exchange has ended. It
 * then checks the post's own results against the server's record of what arrived: body bytes,
 * headers, status handling, refusal of unreadable files, files that change mid-send, memory use,
 * abort, a TLS redirect and progress accounting. init clears the server's records between tests.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "net/SslHttpCli.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "support/DevServer.h"
#include "support/HttpOutcome.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "upload/Post.h"
#include "upload/TransferAccounting.h"
#include "upload/UploadQueue.h"

namespace {

// The server logs raw byte fields as Base64 text; this returns those bytes, or an empty array when
// the key is absent.
QByteArray Decoded(const QJsonObject& request, const char* key) {
  return QByteArray::fromBase64(request.value(key).toString().toLatin1());
}

// Deterministic content with few repeats. Byte i is the low byte of (i*131) XOR (i>>9). For
// example, i=1 gives 131, and i=512 gives 1, because 512*131 is a multiple of 256.
QByteArray Pattern(qint64 size) {
  QByteArray bytes(size, '\0');
  for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131) ^ (i >> 9));
  return bytes;
}

// Reads the process's peak resident size in kB from the VmHWM line. For "VmHWM:   1234 kB" it
// takes the text after the colon, trims it and keeps the first word, giving 1234. It returns -1
// when no such line is read.
qint64 PeakRssKb() {
  QFile status("/proc/self/status");
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

}  // namespace

class TestPost : public QObject {
  Q_OBJECT

  TDevServer FServer{{"--discard"}};
  QTemporaryDir FDir;
  QString FAddress;
  int FRun = 0;

  // Returns an empty string when the write fails; callers check for that before using the path.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = FDir.filePath(name);
    return WriteBytes(path, content) ? path : QString();
  }

  // The records of /api/assets once `count` are there (the server logs after answering).
  QList<QJsonObject> Logged(int count) { return FServer.WaitForRequests("/api/assets", count); }

  // Without tls the post speaks plain HTTP to the dev server; the user name, password and user
  // agent here are what requestHeaders expects to see logged.
  std::unique_ptr<TPost> NewPost(const QString& fileName, TSslContext* tls = nullptr,
                                 const QString& scheme = "http://") {
    auto post = std::make_unique<TPost>();
    post->PrepareClient(tls, {scheme + FAddress + "/api/assets", "demo", "demo", "Plendo!(1.2.0.63) pc"});
    post->SetFileName(fileName);
    return post;
  }

 private slots:
  void initTestCase() {
    // No proxy from the environment: these requests stay on loopback.
    qputenv("no_proxy", "*");
    QVERIFY(FDir.isValid());
    QVERIFY2(FServer.Start(), FServer.ErrorOutput().constData());
    FAddress = FServer.HttpAddress();
  }
  // The 50 ms pause lets the server finish logging the previous test's request, since it logs only
  // after answering; records arriving after reset would otherwise leak into this test.
  void init() {
    ++FRun;
    // Wait for the last test's records before clearing them.
    QThread::msleep(50);
    QVERIFY(FServer.Control("reset"));
  }

  // pathInHead is how the part header must spell the name. A quotation mark, CR and LF are
  // percent-encoded, while a percent sign and non-ASCII characters pass through unchanged as
  // UTF-8.
  void sendsTheExactBody_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("pathInHead");  // after the folder, as the part header carries it
    QTest::addColumn<int>("size");
    QTest::newRow("plain name") << "a b.jpg" << QByteArray("a b.jpg") << 10;
    QTest::newRow("non-ASCII name as UTF-8") << QString::fromUtf8("Grüße ☃.png")
                                             << QByteArray(
                                                    "Gr\xc3\xbc\xc3\x9f"
                                                    "e \xe2\x98\x83.png")
                                             << 70000;
    QTest::newRow("quotation mark") << "say \"cheese\".jpg" << QByteArray("say %22cheese%22.jpg") << 5;
    QTest::newRow("CR and LF") << "two\r\nlines.txt" << QByteArray("two%0D%0Alines.txt") << 3;
    QTest::newRow("percent sign kept") << "100%.txt" << QByteArray("100%.txt") << 4;
    QTest::newRow("empty file") << "empty.dat" << QByteArray("empty.dat") << 0;
    QTest::newRow("several blocks") << "big.bin" << QByteArray("big.bin") << 9 * 1024 * 1024 + 1;
  }
  // Compares the post's reported body size, the sum of OnSendData amounts and the server's logged
  // body, so a miscount in any one of them fails.
  void sendsTheExactBody() {
    QFETCH(QString, name);
    QFETCH(QByteArray, pathInHead);
    QFETCH(int, size);
    const QByteArray content = Pattern(size);
    const QString path = WriteFile(name, content);
    QVERIFY(!path.isEmpty());
    const QByteArray headPath = FDir.path().toUtf8() + "/" + pathInHead;

    auto post = NewPost(path);
    QStringList events;
    qint64 sent = 0;
    TSslHttpCli* client = post->Client();
    client->OnSendBegin = [&](TSslHttpCli*) { events << "begin"; };
    client->OnSendData = [&](TSslHttpCli*, qint64 n) { sent += n; };
    client->OnSendEnd = [&](TSslHttpCli*) { events << "end"; };
    post->Execute();

    // The expected body is the file, plus the path as the header carries it, plus 142 bytes. For a
    // 10-byte "a b.jpg" in a folder of length L, that is 10 + 142 + L + 8.
    const qint64 bodySize = size + 142 + headPath.size();
    QCOMPARE(post->BodySize(), bodySize);
    QCOMPARE(sent, bodySize);
    QCOMPARE(events, (QStringList{"begin", "end"}));
    QVERIFY(post->Done());
    QCOMPARE(post->DoneCode(), 0);
    // DoneText carries the status line, so a 2xx answer shows " 20" in it.
    QVERIFY(post->DoneText().contains(" 20"));

    const QJsonObject r = Logged(1).value(0);
    QCOMPARE(Decoded(r, "body_head_b64"),
             "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + headPath +
                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n");
    QCOMPARE(Decoded(r, "body_tail_b64"), QByteArray("\r\n--0xKhTmLbOuNdArY--\r\n"));
    QCOMPARE(r.value("file_size").toInteger(), qint64(size));
    QCOMPARE(r.value("file_sha256").toString(),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(r.value("body_size").toInteger(), bodySize);
    QCOMPARE(r.value("filename").toString().toUtf8(), headPath);
  }

  void requestHeaders() {
    auto post = NewPost(WriteFile("h.txt", "hello"));
    post->Execute();
    const QJsonObject r = Logged(1).value(0);
    QCOMPARE(r.value("method").toString(), QString("POST"));
    QCOMPARE(r.value("version").toString(), QString("HTTP/1.0"));
    QCOMPARE(r.value("path").toString(), QString("/api/assets"));
    QCOMPARE(LoggedHeader(r, "Authorization"), QString("Basic ZGVtbzpkZW1v"));
    QCOMPARE(LoggedHeader(r, "User-Agent"), QString("Plendo!(1.2.0.63) pc"));
    QCOMPARE(LoggedHeader(r, "Accept"), QString("application/xml"));
    QCOMPARE(LoggedHeader(r, "Content-Type"), QString("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    QCOMPARE(LoggedHeader(r, "Content-Length"), QString::number(post->BodySize()));
    QCOMPARE(LoggedHeader(r, "Host"), FServer.HttpAddress());
    QVERIFY(LoggedHeader(r, "Pragma").isNull());
    QVERIFY(LoggedHeader(r, "Expect").isNull());
  }

  void serverAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("raises");
    QTest::newRow("401 counts as taken") << 401 << false;
    QTest::newRow("413") << 413 << true;
    QTest::newRow("500") << 500 << true;
  }
  // A one-shot fault makes the server answer with the given status. A 401 is accepted without an
  // HTTP error, while 413 and 500 raise one carrying that status. In both cases Done is set and
  // DoneCode stays 0.
  void serverAnswers() {
    QFETCH(int, status);
    QFETCH(bool, raises);
    QVERIFY(FServer.Control("fault", {{"path", "/api/assets"}, {"status", status}, {"count", 1}}));
    auto post = NewPost(WriteFile("answer.bin", Pattern(300000)));
    const TOutcome o = Call([&] { post->Execute(); });
    QCOMPARE(o.HttpError, raises);
    QCOMPARE(post->Client()->StatusCode(), status);
    QCOMPARE(post->DoneCode(), 0);
    QVERIFY(post->Done());
    if (raises) QCOMPARE(o.Status, status);
  }

  // Only a regular file is sent. A FIFO put where the file was (after the
  // scheduler saw a file) must not hold the window in open() for a writer.
  void unreadableFileRaisesBeforeConnecting_data() {
    QTest::addColumn<QString>("path");  // @ stands for the temporary folder
    QTest::newRow("missing") << "/nonexistent/folder/file.jpg";
    QTest::newRow("a folder") << "/";
    QTest::newRow("a FIFO") << "@/fifo";
    QTest::newRow("a device") << "/dev/null";
  }
  // The path must be refused before any byte is sent: no OnSendBegin call and no request logged on
  // the server.
  void unreadableFileRaisesBeforeConnecting() {
    QFETCH(QString, path);
    path.replace('@', FDir.path());
    const QByteArray fifo = QFile::encodeName(path);
    if (path.endsWith("/fifo")) QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    auto post = NewPost(path);
    bool began = false;
    post->Client()->OnSendBegin = [&](TSslHttpCli*) { began = true; };
    // An open() waiting for a writer gets one after a while, so such a wait
    // fails the test instead of hanging it.
    std::atomic<bool> returned{false};
    // The helper thread waits up to 5 s in 100 ms steps, unless Execute returns first. It then
    // opens the FIFO for writing without blocking, which would release a reader stuck in open(). A
    // hang therefore becomes a failed check rather than a stuck test.
    std::thread writer([&] {
      for (int i = 0; i < 50 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int fd = returned ? -1 : ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    const TOutcome o = Call([&] { post->Execute(); });
    returned = true;
    writer.join();
    if (path.endsWith("/fifo")) QFile::remove(path);
    QVERIFY(o.OtherError);
    QVERIFY2(o.Message.contains(path), qPrintable(o.Message));
    QVERIFY(!began);
    // The 100 ms pause gives any request that did go out time to appear in the server log before
    // the log is checked for emptiness.
    QThread::msleep(100);
    QVERIFY(FServer.Requests("/api/assets").isEmpty());
  }

  // The part header names the file by its own bytes, UTF-8 or not.
  void nameThatIsNotUtf8IsSentAsItsBytes() {
    // The bytes E9 and FF make this name invalid UTF-8, so the file is created with ::open on the
    // raw bytes; DecodeFileName turns them into the QString that TPost receives.
    const QByteArray path = QFile::encodeName(FDir.path()) + "/caf\xE9 \xFF.jpg";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    // The temporary folder's clean-up goes by text and would miss this name.
    const auto remove = qScopeGuard([&] { ::unlink(path.constData()); });
    QCOMPARE(::write(fd, "12345", 5), ssize_t(5));
    ::close(fd);
    auto post = NewPost(DecodeFileName(path));
    post->Execute();
    QCOMPARE(post->DoneCode(), 0);
    // The size counts the raw path bytes, not a re-encoded form, because the header must repeat
    // them exactly.
    QCOMPARE(post->BodySize(), 5 + 142 + path.size());
    const QJsonObject r = Logged(1).value(0);
    QCOMPARE(r.value("file_size").toInteger(), 5);
    const QByteArray head = Decoded(r, "body_head_b64");
    QVERIFY2(head.contains("filename=\"" + path + "\"\r\n"), head.toHex().constData());
  }

  void fileChangingWhileSentIsAbandoned_data() {
    QTest::addColumn<bool>("grow");
    QTest::newRow("grows") << true;
    QTest::newRow("shrinks") << false;
  }
  // On the first OnSendData the 48 MiB sparse file is resized, growing it by 1000 bytes or halving
  // it. The post must then give up with an HTTP error carrying status 404 and a "changed while it
  // was sent" message.
  void fileChangingWhileSentIsAbandoned() {
    QFETCH(bool, grow);
    const qint64 size = 48 * 1024 * 1024;
    const QString path = FDir.filePath("changing.bin");
    QVERIFY(MakeSparseFile(path, size));
    auto post = NewPost(path);
    bool changed = false;
    post->Client()->OnSendData = [&](TSslHttpCli*, qint64) {
      if (changed) return;
      changed = true;
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.resize(grow ? size + 1000 : size / 2));
    };
    const TOutcome o = Call([&] { post->Execute(); });
    QVERIFY(changed);
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QVERIFY2(o.Message.contains("changed while it was sent"), qPrintable(o.Message));
    // Whatever reached the server is no complete upload.
    QThread::msleep(200);
    // Any partial request the server logged must show a status of 400 or more, never an accepted
    // upload.
    for (const QJsonObject& r : FServer.Requests("/api/assets")) QVERIFY(r.value("status").toInt() >= 400);
  }

  void largeFileStreamsInFlatMemory() {
    // Sparse, so the test costs no disk; the bytes still travel.
    const qint64 size = 512LL * 1024 * 1024;
    const QString path = FDir.filePath("large.bin");
    QVERIFY(MakeSparseFile(path, size));
    const qint64 before = PeakRssKb();
    auto post = NewPost(path);
    post->Execute();
    // The peak is measured across Execute only; the limit of 64 * 1024 kB is 64 MiB, far below the
    // 512 MiB file.
    const qint64 growthKb = PeakRssKb() - before;
    QFile::remove(path);
    const QJsonObject r = Logged(1).value(0);
    QCOMPARE(r.value("file_size").toInteger(), size);
    // Holding the file (even once) would add 512 MB; streaming needs a few blocks.
    QVERIFY2(growthKb < 64 * 1024, qPrintable(QString("peak memory grew by %1 kB").arg(growthKb)));
  }

  // The server stalls for 5 s once 64 KiB have arrived. The timer fires at 300 ms from inside
  // Execute's event loop, and the abort must end the call with an HTTP error of 404 and this exact
  // message.
  void abortFromATimerDuringExecute() {
    QVERIFY(FServer.Control("stall", {{"path", "/api/assets"}, {"after_bytes", 65536}, {"seconds", 5}}));
    const QString path = FDir.filePath("abort.bin");
    QVERIFY(MakeSparseFile(path, 64 * 1024 * 1024));
    auto post = NewPost(path);
    QTimer::singleShot(300, [&] { post->Abort(); });
    const TOutcome o = Call([&] { post->Execute(); });
    QVERIFY(o.HttpError);
    QCOMPARE(o.Status, 404);
    QCOMPARE(o.Message, QString("Connection aborted on request"));
    QVERIFY(post->Done());
  }

  // The first answer redirects to the server's HTTPS address. The second logged request must use
  // TLS and carry the whole file again, so its hash must match the content.
  void uploadRedirectedToTlsSendsTheBodyAgain() {
    QVERIFY(FServer.Control("redirect", {{"path", "/api/assets"}, {"to", "https"}, {"count", 1}}));
    TSslContext tls;
    tls.SslCAFile = FServer.CaFile();
    const QByteArray content = Pattern(3 * 1024 * 1024);
    auto post = NewPost(WriteFile("moved.bin", content), &tls);
    post->Execute();
    QVERIFY(post->Client()->StatusCode() < 300);
    const QList<QJsonObject> log = Logged(2);
    QCOMPARE(log.size(), 2);
    QVERIFY(log[1].value("tls").toBool());
    QCOMPARE(log[1].value("file_sha256").toString(),
             QString(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
  }

  // The manual clock advances 100 ms on each data and end callback. This makes LastProgress
  // checkable against NowMs, and keeps elapsed time non-zero for the remaining-time text.
  void sendHandlersAccountTheTransfer() {
    TManualClock clock;
    SetClock(&clock);
    TUploadQueue queue;
    queue.AddEntry("other");
    const int index = queue.AddEntry("current");
    // The entry being sent is the second, so the check that entry 0 keeps Position 0 shows that
    // progress goes only to the current entry.
    queue.SetCurrentIndex(index);
    queue.CurrentEntry().State = usUploading;

    TTransferAccounting t;
    t.ProgressActive = true;
    t.ActivePost = NewPost(WriteFile("accounted.bin", Pattern(5 * 1024 * 1024)));
    TSslHttpCli* client = t.ActivePost->Client();
    QList<qint64> positions;
    client->OnSendBegin = [&](TSslHttpCli* s) { HttpPosterSendBegin(t, queue, s); };
    client->OnSendData = [&](TSslHttpCli* s, qint64 n) {
      clock.Advance(100);
      HttpPosterSendData(t, queue, s, n);
      positions << queue.CurrentEntry().Position;
      QCOMPARE(t.LastProgress, clock.NowMs());
    };
    client->OnSendEnd = [&](TSslHttpCli* s) {
      clock.Advance(100);
      HttpPosterSendEnd(t, queue, s);
    };
    const qint64 start = clock.NowMs();
    t.TransferStart = start;  // as the scheduler starts the transfer
    t.ActivePost->Execute();
    const qint64 bodySize = t.ActivePost->BodySize();
    // The post is released before the global clock is cleared, so nothing the post owns can read a
    // clock that is gone.
    t.ActivePost.reset();
    SetClock(nullptr);

    TIXTreeItem& entry = queue.GetEntry(index);
    QCOMPARE(entry.TotalBytes, bodySize);
    QCOMPARE(entry.Position, bodySize);
    // After OnSendEnd the entry waits for the server's answer, so it is in usProcessing rather
    // than completed, and ProgressActive is cleared.
    QCOMPARE(entry.State, usProcessing);
    QCOMPARE(t.TransferredBytes, bodySize);
    QCOMPARE(t.TransferBodySize, bodySize);
    QCOMPARE(t.LastProgress, clock.NowMs());
    QVERIFY(!t.ProgressActive);
    QVERIFY(!positions.isEmpty());
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QVERIFY(entry.ProgressText.endsWith(" remaining"));
    QCOMPARE(queue.GetEntry(0).Position, 0);
  }
};

// Registers the test class with the project's test runner.
PLENDO_TEST(TestPost)
#include "TestPost.moc"
