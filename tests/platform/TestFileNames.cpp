#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "platform/FileAttributes.h"
#include "platform/FileNames.h"
#include "support/TestRegistry.h"

class TestFileNames : public QObject {
  Q_OBJECT

 private slots:
  // Bytes -> text -> the same bytes, for names that are UTF-8 and names that
  // are not; valid UTF-8 reads as the text it spells.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("rawBytes");  // bytes that are not part of valid UTF-8
    QTest::newRow("ASCII") << QByteArray("/p/a b.jpg") << true << 0;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xC3\xA9\xE2\x98\x83\xF0\x9F\x98\x80") << true << 0;
    QTest::newRow("byte-order mark") << QByteArray("a\xEF\xBB\xBF\xEF\xBB\xBF") << true << 0;
    QTest::newRow("replacement character itself") << QByteArray("\xEF\xBF\xBD") << true << 0;
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.jpg") << false << 1;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false << 1;
    QTest::newRow("cut at the end") << QByteArray("a\xE2\x98") << false << 2;
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false << 2;
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xB3\xA9") << false << 3;
    QTest::newRow("beyond Unicode") << QByteArray("\xF4\x90\x80\x80") << false << 4;
    QTest::newRow("invalid lead") << QByteArray("\xFF\xFEx") << false << 2;
    QTest::newRow("valid after invalid") << QByteArray("\xE9\xC3\xA9") << false << 1;
    QTest::newRow("empty") << QByteArray() << true << 0;
  }

  void roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(int, rawBytes);
    const QString name = DecodeFileName(bytes);
    QCOMPARE(EncodeFileName(name).toHex(), bytes.toHex());
    QCOMPARE(HasRawBytes(name), !valid);
    if (valid) QCOMPARE(name, QString::fromUtf8(bytes));
    int escaped = 0;
    for (const QChar c : name) escaped += c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
    QCOMPARE(escaped, rawBytes);
  }

  // Text from elsewhere with a lone surrogate has no bytes of its own.
  void loneSurrogateFromElsewhere() {
    QCOMPARE(EncodeFileName(QString(QChar(0xD800)) + "x"), QByteArray("\xEF\xBF\xBD"
                                                                      "x"));
    QVERIFY(!HasRawBytes(QString(QChar(0xD800))));
  }

  // A dropped file arrives as a URL; its path is the URL's bytes.
  void localFileNameOfUrls_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("bytes");  // "" when the URL names no local file
    QTest::newRow("plain") << QByteArray("file:///home/a/b%20c.jpg") << QByteArray("/home/a/b c.jpg");
    QTest::newRow("UTF-8") << QByteArray("file:///h/caf%C3%A9") << QByteArray("/h/caf\xC3\xA9");
    QTest::newRow("not UTF-8") << QByteArray("file:///h/caf%E9.jpg") << QByteArray("/h/caf\xE9.jpg");
    QTest::newRow("percent and question mark") << QByteArray("file:///h/a%25b%3F") << QByteArray("/h/a%b?");
    QTest::newRow("line break") << QByteArray("file:///h/a%0Ab") << QByteArray("/h/a\nb");
    QTest::newRow("localhost") << QByteArray("file://localhost/h/x") << QByteArray("/h/x");
    QTest::newRow("web page") << QByteArray("https://example.com/x") << QByteArray();
  }

  void localFileNameOfUrls() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeFileName(LocalFileNameOf(QUrl::fromEncoded(url))).toHex(), bytes.toHex());
    // And back: the URL made of a path names the same bytes.
    if (!bytes.isEmpty()) {
      const QUrl made = LocalFileUrlOf(DecodeFileName(bytes));
      QVERIFY(made.isLocalFile());
      QCOMPARE(EncodeFileName(LocalFileNameOf(made)).toHex(), bytes.toHex());
    }
  }

  // A name that is not UTF-8 reaches the file it names.
  void pathsWithRawBytesReachTheFile() {
    QTemporaryDir temp;
    const QByteArray folder = QFile::encodeName(temp.path()) + "/caf\xE9";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // The temporary folder's clean-up goes by text and would miss these names.
    const auto remove = qScopeGuard([&] {
      ::unlink((folder + "/\xFF.jpg").constData());
      ::rmdir(folder.constData());
    });
    const int fd = ::open((folder + "/\xFF.jpg").constData(), O_WRONLY | O_CREAT, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "12345", 5), ssize_t(5));
    ::close(fd);

    const QString text = DecodeFileName(folder);
    bool readable = false;
    QStringList names;
    for (const TFolderEntry& entry : ListFolder(text, &readable)) names << entry.Name;
    QVERIFY(readable);
    QVERIFY(names.contains(DecodeFileName("\xFF.jpg")));
    const QString file = text + "/" + DecodeFileName("\xFF.jpg");
    QCOMPARE(PathKindOf(text), pkFolder);
    QCOMPARE(PathKindOf(file), pkFile);
    QCOMPARE(PathSizeOf(file), qint64(5));
    QCOMPARE(FileAttributesOf(file), faArchive);
    QCOMPARE(CanonicalPathOf(text + "/./../" + DecodeFileName("caf\xE9")),
             DecodeFileName(QFile::encodeName(QDir(temp.path()).canonicalPath()) + "/caf\xE9"));
    QCOMPARE(PathKindOf(text + "/absent"), pkNothing);
    ListFolder(text + "/absent", &readable);
    QVERIFY(!readable);
  }
};

PLENDO_TEST(TestFileNames)
#include "TestFileNames.moc"
