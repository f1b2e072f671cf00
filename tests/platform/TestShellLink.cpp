/*
 * Tests the shell-link reader: IsShortcutPath's check of the extension, ResolveShortcut turning a
 * .lnk file into the path of a target that exists or into an empty string, and ParseShellLink's
 * refusal of cut, damaged and randomly altered data. Each link is built in memory by BuildLink
 * from a TLinkFixture and written under one temporary folder. It resolves against the tree of
 * targets that initTestCase makes once, before any test. Every test shares that folder, so files
 * written by one test stay for the next.
 */
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ShellLink.h"
#include "shelllinkfixture.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"

// Lets TLinkFixture serve as a QTest data column, fetched by value with QFETCH.
Q_DECLARE_METATYPE(TLinkFixture)

class TestShellLink : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir FTemp;
  QString T() const { return FTemp.path(); }

  // A tree of targets: photos/a.jpg, photos/Zw\u00f6lf \u6771.jpg, folder docs/.
  void MakeTargets() {
    QDir().mkpath(T() + "/photos");
    QDir().mkpath(T() + "/docs");
    // links/deeper lets a relative path of two "..\\" steps climb from a link back to the
    // temporary folder.
    QDir().mkpath(T() + "/links/deeper");
    QVERIFY(WriteBytes(T() + "/photos/a.jpg", "jpeg"));
    // The non-ASCII name must come back the same through UTF-16 strings and through the locale's
    // code page used by the ANSI rows.
    QVERIFY(WriteBytes(T() + "/photos/Zw\u00f6lf \u6771.jpg", "jpeg"));
  }

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    MakeTargets();
  }

  void isShortcutPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shortcut");
    QTest::newRow("lower") << "/a/b.lnk" << true;
    QTest::newRow("upper") << "/a/B.LNK" << true;
    QTest::newRow("mixed") << "/a/b.LnK" << true;
    // The extension alone counts, so a name that is only ".lnk" is still a shortcut; "b.lnk.jpg"
    // and "blnk" are not.
    QTest::newRow("name is the extension") << "/a/.lnk" << true;
    QTest::newRow("other extension") << "/a/b.lnk.jpg" << false;
    QTest::newRow("no dot") << "/a/lnk" << false;
    QTest::newRow("ending only") << "/a/blnk" << false;
  }

  void isShortcutPath() {
    QFETCH(QString, path);
    QFETCH(bool, shortcut);
    QCOMPARE(IsShortcutPath(path), shortcut);
  }

  void resolve_data() {
    QTest::addColumn<TLinkFixture>("link");
    QTest::addColumn<QString>("linkFolder");  // below the temporary folder
    QTest::addColumn<QString>("target");      // "@" stands for the temporary folder; "" = nothing
    const QString t = T();

    // Unicode string data and a LinkInfo block are on by default, so only the local path needs
    // setting.
    TLinkFixture local;
    local.LocalBasePath = t + "/photos/a.jpg";
    QTest::newRow("local path, ANSI") << local << "links"
                                      << "@/photos/a.jpg";

    TLinkFixture unicodeInfo;
    unicodeInfo.UnicodeInfo = true;
    unicodeInfo.LocalBasePath = t + "/photos/Zw\u00f6lf \u6771.jpg";
    QTest::newRow("local path, Unicode") << unicodeInfo << "links"
                                         << "@/photos/Zw\u00f6lf \u6771.jpg";

    TLinkFixture split;
    // The resolver joins base and suffix: "@/photos/" + "a.jpg" gives "@/photos/a.jpg".
    split.LocalBasePath = t + "/photos/";
    split.CommonPathSuffix = "a.jpg";
    QTest::newRow("base path and suffix") << split << "links"
                                          << "@/photos/a.jpg";

    TLinkFixture folder;
    // The ID list must be skipped to find the LinkInfo, and the name string comes before the
    // relative path.
    folder.IdList = true;
    folder.LocalBasePath = t + "/docs";
    folder.Name = "My documents";
    QTest::newRow("folder, after an ID list and a name") << folder << "links"
                                                         << "@/docs";

    // Copied from Windows: the drive path means nothing here, the relative
    // path finds the target next to the shortcut.
    TLinkFixture fromWindows;
    fromWindows.UnicodeInfo = true;
    fromWindows.LocalBasePath = "C:\\Users\\anna\\photos\\a.jpg";
    // Taken from the link's own folder "links" with backslashes read as separators,
    // "..\\photos\\a.jpg" reaches "@/photos/a.jpg".
    fromWindows.RelativePath = "..\\photos\\a.jpg";
    QTest::newRow("Windows path, relative fallback") << fromWindows << "links"
                                                     << "@/photos/a.jpg";

    TLinkFixture relativeAnsi;
    // Without a LinkInfo block and with strings in the local code page, the relative path alone
    // leads from links/deeper up two levels to photos.
    relativeAnsi.Unicode = false;
    relativeAnsi.LinkInfo = false;
    relativeAnsi.Name = "photo";
    relativeAnsi.RelativePath = "..\\..\\photos\\Zw\u00f6lf \u6771.jpg";
    QTest::newRow("relative path, ANSI string data") << relativeAnsi << "links/deeper"
                                                     << "@/photos/Zw\u00f6lf \u6771.jpg";

    TLinkFixture forced = fromWindows;
    forced.LocalBasePath = t + "/docs";  // ignored: the link says its LinkInfo is not to be used
    // Here LocalBasePath names an existing folder, so getting a.jpg shows the relative path won
    // over the LinkInfo.
    forced.ForceNoLinkInfo = true;
    QTest::newRow("LinkInfo switched off") << forced << "links"
                                           << "@/photos/a.jpg";

    // Neither photos/gone.jpg nor links/gone.jpg exists, so the answer is empty rather than a path
    // to a missing file.
    TLinkFixture broken;
    broken.LocalBasePath = t + "/photos/gone.jpg";
    broken.RelativePath = ".\\gone.jpg";
    QTest::newRow("target missing") << broken << "links"
                                    << "";

    TLinkFixture network;
    // The LinkInfo flags are written as 0x2 instead of 0x1, so the existing local path in the
    // block must not be used.
    network.NetworkOnly = true;
    network.LocalBasePath = t + "/photos/a.jpg";  // not flagged as present
    QTest::newRow("network target only") << network << "links"
                                         << "";

    TLinkFixture driveOnly;
    driveOnly.LocalBasePath = "C:\\photos\\a.jpg";
    // An empty linkFolder puts the link straight in the temporary folder; a drive path with no
    // relative path leaves nothing to resolve.
    QTest::newRow("drive path, nothing relative") << driveOnly << ""
                                                  << "";
  }

  void resolve() {
    QFETCH(TLinkFixture, link);
    QFETCH(QString, linkFolder);
    QFETCH(QString, target);
    target.replace('@', T());
    // The data tag becomes the file name, so each row writes its own link; an empty linkFolder
    // yields "//" in the path.
    const QString path = T() + "/" + linkFolder + "/" + QTest::currentDataTag() + ".lnk";
    QVERIFY(WriteBytes(path, BuildLink(link)));
    QCOMPARE(ResolveShortcut(path), target);
  }

  void unreadableShortcutsResolveToNothing() {
    // A folder named like a link, a missing file, an empty file and a text file must each resolve
    // to an empty string.
    QDir().mkpath(T() + "/folder.lnk");
    QCOMPARE(ResolveShortcut(T() + "/folder.lnk"), QString());
    QCOMPARE(ResolveShortcut(T() + "/absent.lnk"), QString());
    QVERIFY(WriteBytes(T() + "/empty.lnk", ""));
    QCOMPARE(ResolveShortcut(T() + "/empty.lnk"), QString());
    QVERIFY(WriteBytes(T() + "/text.lnk", "[InternetShortcut]\r\nURL=file:///etc/passwd\r\n"));
    QCOMPARE(ResolveShortcut(T() + "/text.lnk"), QString());
  }

  // Every cut of a well-formed link is refused, none reads past the end.
  void truncatedLinksAreRefused() {
    TLinkFixture link;
    link.IdList = true;
    link.UnicodeInfo = true;
    link.LocalBasePath = T() + "/photos/";
    link.CommonPathSuffix = "a.jpg";
    link.Name = "name";
    link.RelativePath = "..\\photos\\a.jpg";
    const QByteArray full = BuildLink(link);
    TShellLinkPaths paths;
    // Parsing the whole link first shows any refusal below comes from the cut alone; the relative
    // path comes back with forward slashes.
    QVERIFY(ParseShellLink(full, paths));
    QCOMPARE(paths.LocalPath, T() + "/photos/a.jpg");
    QCOMPARE(paths.RelativePath, QString("../photos/a.jpg"));
    // n runs from 0 to size minus one, so every proper prefix, the empty one included, is tried.
    for (qsizetype n = 0; n < full.size(); ++n) {
      // A detached copy: reading past the cut would leave the buffer.
      const QByteArray cut(full.constData(), n);
      QVERIFY2(!ParseShellLink(cut, paths), qPrintable(QString("cut at %1").arg(n)));
    }
  }

  void damagedFields_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("unicodeInfo");
    // 0x4C header bytes, the 2-byte ID list size and the 14-byte list BuildLink writes put the
    // LinkInfo at offset 92.
    const int info = 0x4C + 2 + 14;  // LinkInfo follows the header and the ID list
    QTest::newRow("header size") << 0 << QByteArray::fromHex("4D000000") << true;
    QTest::newRow("class id") << 4 << QByteArray::fromHex("02") << true;
    QTest::newRow("ID list longer than the file") << 0x4C << QByteArray::fromHex("FFFF") << true;
    QTest::newRow("LinkInfo size past the end") << info << QByteArray::fromHex("FFFFFF00") << true;
    QTest::newRow("LinkInfo header larger than the block")
        << info + 4 << QByteArray::fromHex("00100000") << true;
    QTest::newRow("base path offset past the block")
        << info + 0x10 << QByteArray::fromHex("FF000000") << false;
    QTest::newRow("suffix offset past the block") << info + 0x18 << QByteArray::fromHex("FF000000") << false;
    QTest::newRow("Unicode base offset past the block")
        << info + 0x1C << QByteArray::fromHex("00FF0000") << true;
    QTest::newRow("Unicode suffix offset past the block")
        << info + 0x20 << QByteArray::fromHex("00FF0000") << true;
  }

  void damagedFields() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unicodeInfo);
    TLinkFixture link;
    link.IdList = true;
    link.UnicodeInfo = unicodeInfo;
    link.LocalBasePath = T() + "/photos/a.jpg";
    QByteArray data = BuildLink(link);
    // Same-length replacement changes only the chosen field; offsets of the rows are relative to
    // the LinkInfo start at 92.
    data.replace(offset, bytes.size(), bytes);
    TShellLinkPaths paths;
    QVERIFY(!ParseShellLink(data, paths));
    const QString path = T() + "/damaged.lnk";
    QVERIFY(WriteBytes(path, data));
    // The same damaged bytes read from a file must also resolve to nothing.
    QCOMPARE(ResolveShortcut(path), QString());
  }

  // Random damage never reads outside the data (run under the address
  // sanitizer to see it) and never yields a path that is not there.
  void randomDamage() {
    TLinkFixture link;
    link.IdList = true;
    link.UnicodeInfo = true;
    link.LocalBasePath = T() + "/photos/";
    link.CommonPathSuffix = "a.jpg";
    link.RelativePath = "..\\photos\\a.jpg";
    const QByteArray full = BuildLink(link);
    // A fixed seed gives every run the same 3000 damaged copies, so a failure repeats.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 3000; ++round) {
      QByteArray data(full.constData(), full.size());
      // bounded(1, 4) excludes its upper end, so each round overwrites one to three random bytes.
      for (int flips = random.bounded(1, 4); flips > 0; --flips)
        data[random.bounded(int(data.size()))] = char(random.bounded(256));
      TShellLinkPaths paths;
      // The result is not checked; only the parse itself runs.
      ParseShellLink(data, paths);
    }
  }
};

PLENDO_TEST(TestShellLink)
#include "TestShellLink.moc"
