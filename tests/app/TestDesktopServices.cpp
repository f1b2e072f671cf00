// What the program hands to the desktop: web addresses to the browser,
// folders and files to the file manager, nothing else.
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/QtDialogs.h"
#include "platform/FileNames.h"
#include "support/TestRegistry.h"

class TUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Opened;
 public slots:
  // The slot's name must match the "Open" string given to setUrlHandler, because QDesktopServices
  // invokes the handler method by name.
  void Open(const QUrl& url) { Opened << url; }
};

class TestDesktopServices : public QObject {
  Q_OBJECT

 private:
  TUrlRecorder FRecorder;

 private slots:
  // Runs before each test function and each data row: it empties the record and routes every
  // listed scheme to the recorder, so even javascript, mailto and file URLs would show up in
  // Opened if OpenWithDesktop passed them on, which lets the tests prove they are not.
  void init() {
    FRecorder.Opened.clear();
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &FRecorder, "Open");
  }
  // Removing the handlers after each test keeps the recorder from catching URLs meant for the real
  // desktop once the test object is gone.
  void cleanup() {
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }

  // Each row pairs what a user typed with the one URL expected to reach the desktop; an empty
  // expected means nothing may be opened, as for text without a scheme, only blanks, a scheme
  // other than http or https, or a file address of a missing path.
  void opensAddressesAndPlaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: nothing opened
    QTest::newRow("web page") << "http://www.plendo.example/terms"
                              << "http://www.plendo.example/terms";
    QTest::newRow("secure page") << "https://shop.corvana.example"
                                 << "https://shop.corvana.example";
    QTest::newRow("no scheme, no such place") << "shop.corvana.example"
                                              << "";
    QTest::newRow("host and port only") << "localhost:8080"
                                        << "";
    // Surrounding blanks are trimmed before parsing, so the recorded URL equals the bare address.
    QTest::newRow("blanks around") << "  https://x.example  "
                                   << "https://x.example";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("script") << "javascript:alert(1)"
                            << "";
    QTest::newRow("mail") << "mailto:someone@example.org"
                          << "";
    QTest::newRow("file address of nothing") << "file:///no/such/place"
                                             << "";
  }
  // With an empty expected the recorder must stay empty; otherwise exactly one URL must arrive,
  // equal to the expected text parsed as a QUrl.
  void opensAddressesAndPlaces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    OpenWithDesktop(text);
    if (expected.isEmpty()) {
      QVERIFY(FRecorder.Opened.isEmpty());
    } else {
      QCOMPARE(FRecorder.Opened.size(), 1);
      QCOMPARE(FRecorder.Opened.first(), QUrl(expected));
    }
  }

  // "Reveal in Explorer" hands over the folder with its trailing separator.
  void foldersOpenInTheFileManager() {
    // QTemporaryDir removes itself and everything made under it when it goes out of scope.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/with space/");
    QVERIFY(QDir().mkpath(folder));
    OpenWithDesktop(folder);
    QCOMPARE(FRecorder.Opened.size(), 1);
    QVERIFY(FRecorder.Opened.first().isLocalFile());
    // Both sides are canonicalised, so a dropped trailing separator or a symlink in the temporary
    // path does not make the comparison fail.
    QCOMPARE(QDir(FRecorder.Opened.first().toLocalFile()).canonicalPath(), QDir(folder).canonicalPath());
  }

  // A folder whose name is not UTF-8 is handed over by its own bytes.
  void folderNamedInBytesOpensThatFolder() {
    QTemporaryDir dir;
    // Built as raw bytes, so the name is not valid UTF-8 and holds a percent sequence; ::mkdir
    // creates it with exactly those bytes, and any decoding on the way would change them.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xE9 %41/";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    // Declared after dir, so this guard runs first and removes the inner folder before
    // QTemporaryDir removes its parent.
    const auto remove = qScopeGuard([&] { ::rmdir(folder.constData()); });
    OpenWithDesktop(DecodeFileName(folder));
    QCOMPARE(FRecorder.Opened.size(), 1);
    QVERIFY(FRecorder.Opened.first().isLocalFile());
    // Turning the URL back into a path and then into bytes must give the very bytes made on disk;
    // hex makes any changed byte readable in a failure message.
    QCOMPARE(EncodeFileName(LocalFileNameOf(FRecorder.Opened.first())).toHex(), folder.toHex());
  }
};

PLENDO_TEST(TestDesktopServices)
#include "TestDesktopServices.moc"
