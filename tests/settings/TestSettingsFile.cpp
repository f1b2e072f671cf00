/*
 * Tests the settings file: where its folder lies, how LoadSettings parses the INI text into
 * TSettingsData, how SaveSettings and SaveFileList write it, and how both behave when the disk
 * refuses. init gives each test a fresh temporary folder and points XDG_CONFIG_HOME and HOME into
 * it, so the file lives at config/Plendo!/Plendo!.ini there; cleanup restores both variables.
 * Error dialogs go to a recorder, so reported errors can be counted. The last test starts this
 * same program as a child writer and kills it at random moments, to show that a save is never seen
 * half done.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SimpleSecurityLibrary.h"
#include "settings/ToolFuncs.h"
#include "settingswriter.h"
#include "support/RaisedMessage.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"

namespace {

// Collects each error dialog as "title: text" and declines every confirm question.
class TRecordingDialogs : public TDialogProvider {
 public:
  bool ShowErrorDlg(const QString& title, const QString& text, const QString&) override {
    Errors.append(title + QLatin1String(": ") + text);
    return false;
  }
  bool ShowConfirmDlg(const QString&, const QString&, const QString&, const QString&) override {
    return false;
  }
  QStringList Errors;
};

// Returns the permission bits of path, including the set-id and sticky bits, or -1 when stat
// fails. stat follows symbolic links, so for a link this is the target's mode.
int ModeOf(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

// What a symbolic link says, "" when path is not one.
QString LinkText(const QString& path) {
  char buffer[4096];
  // readlink adds no terminating NUL, so only the n bytes it returns are used; on failure it
  // returns -1, which gives the empty string.
  const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
  return n > 0 ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

}  // namespace

class TestSettingsFile : public QObject {
  Q_OBJECT

 private:
  // Rebuilt in init and dropped in cleanup, so each test starts with an empty folder.
  std::unique_ptr<QTemporaryDir> FTemp;
  TRecordingDialogs FDialogs;
  QByteArray FOldXdg, FOldHome;

  QString Config() const { return FTemp->path() + "/config"; }
  QString Folder() const { return Config() + "/Plendo!"; }
  QString IniPath() const { return Folder() + "/Plendo!.ini"; }

  // Writes the bytes straight to the settings file, bypassing the code under test.
  void WriteRaw(const QByteArray& bytes) {
    QDir().mkpath(Folder());
    QVERIFY(WriteBytes(IniPath(), bytes));
  }
  QByteArray ReadRaw() const {
    QFile file(IniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Loads with the placement a window of 640 x 480 at its design position has.
  TSettingsData Loaded() {
    TSettingsData data;
    // LoadSettings leaves Width and Height as they are when the file has none, so these preset
    // values show whether anything was read.
    data.Width = 640;
    data.Height = 480;
    LoadSettings(data);
    return data;
  }

 private slots:
  void init() {
    FTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTemp->isValid());
    FOldXdg = qgetenv("XDG_CONFIG_HOME");
    FOldHome = qgetenv("HOME");
    QDir().mkpath(Config());
    // Both variables point into the temporary folder, so no test touches the user's real settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config()));
    qputenv("HOME", QFile::encodeName(FTemp->path() + "/home"));
    FDialogs.Errors.clear();
    SetDialogProvider(&FDialogs);
  }

  void cleanup() {
    SetDialogProvider(nullptr);
    qputenv("XDG_CONFIG_HOME", FOldXdg);
    qputenv("HOME", FOldHome);
    FTemp.reset();
  }

  // --- Folder helpers -------------------------------------------------------

  void settingsFolderIsUnderTheConfigFolder() {
    // GetSettingsFolder also creates the folder.
    QCOMPARE(GetSettingsFolder(), Folder());
    QVERIFY(QFileInfo(Folder()).isDir());
    QCOMPARE(SettingsFileName(), IniPath());
  }

  void missingOrRelativeConfigFolderFallsBackToHome() {
    // A fresh account has no ~/.config yet; it is made, private to the user.
    const QString home = FTemp->path() + "/home";
    QDir().mkpath(home);
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead, created with mode
    // 0700.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(GetSettingsFolder(), home + "/.config/Plendo!");
    QCOMPARE(ModeOf(home + "/.config"), 0700);
    // With the variable unset, the application data folder is HOME/.config; any other folder id
    // gives an empty string.
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(GetSpecialFolderPath(CSIDL_APPDATA), home + "/.config");
    QCOMPARE(GetSpecialFolderPath(5), QString());
  }

  void forceFolder_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");  // relative to the temporary folder
    QTest::addColumn<QString>("error");   // "" when it succeeds; @ stands for the temporary folder
    QTest::newRow("below root") << "@/r"
                                << "@/r/Plendo!"
                                << "@/r/Plendo!"
                                << "";
    QTest::newRow("missing parents") << "@/r"
                                     << "@/r/a/b/c"
                                     << "@/r/a/b/c"
                                     << "";
    QTest::newRow("path without root") << "@/r"
                                       << "sub/x"
                                       << "@/r/sub/x"
                                       << "";
    QTest::newRow("path equals root") << "@/r"
                                      << "@/r"
                                      << "@/r"
                                      << "";
    QTest::newRow("no root") << ""
                             << "@/free/x"
                             << "@/free/x"
                             << "";
    QTest::newRow("root missing") << "@/none"
                                  << "@/none/Plendo!"
                                  << ""
                                  << "Pfad: @/none existiert nicht!";
    QTest::newRow("file in the way") << "@/r"
                                     << "@/r/file/x"
                                     << ""
                                     << "Verzeichnis: @/r/file/xkonnte nicht angelegt werden!";
  }

  void forceFolder() {
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, result);
    QFETCH(QString, error);
    const QString t = FTemp->path();
    // Before each row the folder r and a plain file r/file exist; @ in every column is replaced by
    // the temporary folder.
    QDir().mkpath(t + "/r");
    QVERIFY(WriteBytes(t + "/r/file", {}));
    root.replace('@', t);
    path.replace('@', t);
    result.replace('@', t);
    error.replace('@', t);

    QString got;
    // RaisedMessage runs the call and returns the message of the error it raised, or an empty
    // string if there was none. On failure got stays empty; on success the folder must exist.
    QCOMPARE(RaisedMessage([&] { got = ForceFolder(root, path); }), error);
    QCOMPARE(got, result);
    if (error.isEmpty()) QVERIFY(QFileInfo(result).isDir());
  }

  void stripRootPrefix_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    QTest::newRow("prefix") << "/home/a/.config"
                            << "/home/a/.config/Plendo!"
                            << "/Plendo!";
    QTest::newRow("no prefix") << "/home/a/.config"
                               << "/srv/Plendo!"
                               << "/srv/Plendo!";
    // Prefix matching is case-sensitive, and removing a prefix equal to the whole path leaves an
    // empty string.
    QTest::newRow("other case is another folder") << "/home/a"
                                                  << "/home/A/x"
                                                  << "/home/A/x";
    QTest::newRow("whole path") << "/home/a"
                                << "/home/a"
                                << "";
    QTest::newRow("empty root") << ""
                                << "/x"
                                << "/x";
    // A 700-character rest is returned in full.
    QString longTail(700, 'x');
    QTest::newRow("long rest is kept whole") << "/r"
                                             << "/r/" + longTail << "/" + longTail;
  }

  void stripRootPrefix() {
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, result);
    QCOMPARE(StripRootPrefix(root, path), result);
  }

  // --- Reading --------------------------------------------------------------

  void absentFileGivesDefaults() {
    const TSettingsData data = Loaded();
    // Without a file, PosX and PosY default to 50 and 55 and Visible to true; everything else
    // stays empty and no error is reported.
    QCOMPARE(data.PosX, 50);
    QCOMPARE(data.PosY, 55);
    QCOMPARE(data.Width, 640);
    QCOMPARE(data.Height, 480);
    QVERIFY(data.Visible);
    QVERIFY(data.Url.isEmpty() && data.User.isEmpty() && data.Password.isEmpty());
    QVERIFY(!data.SavePassword);
    QVERIFY(data.Files.isEmpty());
    QCOMPARE(data.FileCount, 0);
    QVERIFY(FDialogs.Errors.isEmpty());
  }

  void integerValues_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("posX");
    QTest::newRow("decimal") << "120" << 120;
    QTest::newRow("negative") << "-1200" << -1200;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("hex") << "0x20" << 32;
    QTest::newRow("hex upper prefix") << "0X1f" << 31;
    // Hex values are read as 32 bits and taken as signed, so 0xFFFFFFFF gives -1. A value that is
    // wider, malformed or outside the int range leaves the default 50.
    QTest::newRow("hex all bits") << "0xFFFFFFFF" << -1;
    QTest::newRow("hex too wide") << "0x100000000" << 50;
    QTest::newRow("prefix only") << "0x" << 50;
    QTest::newRow("bad hex digit") << "0x1g" << 50;
    QTest::newRow("not a number") << "abc" << 50;
    QTest::newRow("trailing junk") << "12abc" << 50;
    // Blanks around a value are trimmed, but a blank inside it makes the value unreadable.
    QTest::newRow("blanks around") << "  42\t" << 42;
    QTest::newRow("inner blank") << "4 2" << 50;
    QTest::newRow("too large") << "2147483648" << 50;
    // The smallest int is written as an expression because the literal -2147483648 negates a value
    // that does not fit in an int.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("empty") << "" << 50;
    QTest::newRow("sign only") << "-" << 50;
  }

  void integerValues() {
    QFETCH(QString, value);
    QFETCH(int, posX);
    WriteRaw(("[Application]\r\nPosX=" + value + "\r\nPosY=0x10\r\n").toUtf8());
    const TSettingsData data = Loaded();
    QCOMPARE(data.PosX, posX);
    QCOMPARE(data.PosY, 16);  // a bad PosX does not spoil the others
    QCOMPARE(data.Width, 640);
  }

  void visibleValues_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("visible");
    QTest::newRow("0") << "Visible=0" << false;
    QTest::newRow("1") << "Visible=1" << true;
    // Any readable non-zero value means visible. Only a value that reads as zero hides the window;
    // an unreadable or absent one keeps the default true.
    QTest::newRow("any non-zero") << "Visible=-3" << true;
    QTest::newRow("hex zero") << "Visible=0x0" << false;
    QTest::newRow("not a number") << "Visible=no" << true;
    QTest::newRow("absent") << "" << true;
  }

  void visibleValues() {
    QFETCH(QString, line);
    QFETCH(bool, visible);
    WriteRaw(("[Application]\r\n" + line + "\r\n").toUtf8());
    QCOMPARE(Loaded().Visible, visible);
  }

  void iniSyntax() {
    // Keys before the first section are ignored, and lines starting with ; or lacking = are
    // skipped. Section and key names match regardless of case and surrounding blanks, and values
    // are trimmed. A lone CR or a lone LF ends a line just as CR LF does.
    WriteRaw(
        "URL=before.any.section\r\n"
        "; a comment\r\n"
        "\r\n"
        "  [ account ]  \r\n"
        "  url =  shop.example.com  \r\n"
        "USER=a=b\r\n"
        ";User=commented\r\n"
        "a line without equals\r\n"
        "[APPLICATION]\n"
        "posx = 7\r"
        "\tPosY\t=\t8\t\r\n"
        "[Account]\r\n"
        "User=second\r\n");
    const TSettingsData data = Loaded();
    QCOMPARE(data.Url, QString("shop.example.com"));
    QCOMPARE(data.User, QString("a=b"));  // split at the first "="; first key wins
    QCOMPARE(data.PosX, 7);
    QCOMPARE(data.PosY, 8);
  }

  void fileList_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("fileCount");
    // FileCount decides which FileK keys are read. A missing key leaves no gap in the list, but
    // the count is kept as it was written.
    QTest::newRow("gap is skipped") << "FileCount=3\r\nFile1=/a\r\nFile3=/c\r\n"
                                    << QStringList{"/a", "/c"} << 3;
    QTest::newRow("count limits") << "File1=/a\r\nFile2=/b\r\nFileCount=1\r\n" << QStringList{"/a"} << 1;
    QTest::newRow("no count") << "File1=/a\r\n" << QStringList{} << 0;
    // Without a count, or with a negative one, no file is read.
    QTest::newRow("negative count") << "FileCount=-2\r\nFile1=/a\r\n" << QStringList{} << -2;
    QTest::newRow("empty value skipped") << "FileCount=2\r\nFile1=\r\nFile2=/b\r\n" << QStringList{"/b"} << 2;
    // A damaged count must not walk through two billion absent keys.
    QTest::newRow("huge count") << "FileCount=2000000000\r\nFile1=/a\r\nFile2=/b\r\n"
                                << QStringList{"/a", "/b"} << 2000000000;
    // The list follows the key numbers, not the order of the lines.
    QTest::newRow("order by number") << "FileCount=2\r\nFile2=/second\r\nFile1=/first\r\n"
                                     << QStringList{"/first", "/second"} << 2;
    // Percent signs in a FileK value are plain text.
    QTest::newRow("percent signs are text") << "FileCount=1\r\nFile1=/p/100%25 %zz\r\n"
                                            << QStringList{"/p/100%25 %zz"} << 1;
    // FileBytesK values are percent-decoded into bytes and turned into a name with DecodeFileName,
    // and their key matches regardless of case.
    QTest::newRow("bytes key") << "FileCount=3\r\nFile1=/a\r\nFileBytes2=/caf%E9%20\r\nfilebytes3=/b%0A\r\n"
                               << QStringList{"/a", DecodeFileName("/caf\xE9 "), "/b\n"} << 3;
    // When both keys exist for a number, FileK wins; FileBytesK keys beyond the count are ignored
    // like any other.
    QTest::newRow("text key first") << "FileCount=1\r\nFileBytes1=/b\r\nFile1=/a\r\n"
                                    << QStringList{"/a"} << 1;
    QTest::newRow("bytes key beyond count") << "FileCount=1\r\nFileBytes2=/b\r\n" << QStringList{} << 1;
  }

  void fileList() {
    QFETCH(QString, section);
    QFETCH(QStringList, files);
    QFETCH(int, fileCount);
    WriteRaw(("[Files]\r\n" + section).toUtf8());
    const TSettingsData data = Loaded();
    QCOMPARE(data.Files, files);
    QCOMPARE(data.FileCount, fileCount);
  }

  void storedPassword_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("savePassword");
    QTest::addColumn<QString>("password");
    // Any non-empty stored value marks the password as saved, even one that unscrambles to nothing
    // or to a stray character; only an empty value means not saved.
    QTest::newRow("empty: not saved") << "" << false << "";
    QTest::newRow("scrambled") << ScrambleText("s3cr\u00e9t", PasswordKey, 0, 5) << true << "s3cr\u00e9t";
    QTest::newRow("noise only: empty password") << ScrambleText("", PasswordKey, 0, 5) << true << "";
    QTest::newRow("malformed") << "H" << true << QString(QChar(1));
  }

  void storedPassword() {
    QFETCH(QString, stored);
    QFETCH(bool, savePassword);
    QFETCH(QString, password);
    WriteRaw(("[Account]\r\nPassword=" + stored + "\r\n").toUtf8());
    const TSettingsData data = Loaded();
    QCOMPARE(data.SavePassword, savePassword);
    QCOMPARE(data.Password, password);
  }

  // --- Writing --------------------------------------------------------------

  void saveSettingsWritesEveryKeyInOrder() {
    // A full save writes only the known sections, so [Other] is dropped.
    WriteRaw("[Other]\r\nKey=dropped at exit\r\n[Files]\r\nFile1=/old\r\nFileCount=1\r\n");
    TSettingsData data;
    data.PosX = -20;
    data.PosY = 30;
    data.Width = 700;
    data.Height = 500;
    data.Visible = false;
    data.Url = "shop.example.com";
    data.User = "anna";
    data.Password = "not stored";
    // With SavePassword false, the Password key is written empty.
    data.SavePassword = false;
    data.Files = QStringList{"/p/one.jpg", "/p/two.jpg"};
    QVERIFY(SaveSettings(data));
    // Sections come in a fixed order, with each key on a CR LF line and each section followed by
    // an empty line.
    QCOMPARE(ReadRaw(), QByteArray("[Account]\r\n"
                                   "URL=shop.example.com\r\n"
                                   "User=anna\r\n"
                                   "Password=\r\n"
                                   "\r\n"
                                   "[Application]\r\n"
                                   "PosX=-20\r\n"
                                   "PosY=30\r\n"
                                   "Width=700\r\n"
                                   "Height=500\r\n"
                                   "Visible=0\r\n"
                                   "\r\n"
                                   "[Files]\r\n"
                                   "File1=/p/one.jpg\r\n"
                                   "File2=/p/two.jpg\r\n"
                                   "FileCount=2\r\n"
                                   "\r\n"));
    // The file must be private to the user, and the temporary file the save goes through must be
    // gone afterwards.
    QCOMPARE(ModeOf(IniPath()), 0600);
    QVERIFY(!QFile::exists(IniPath() + ".tmp"));
  }

  void settingsRoundTrip() {
    TSettingsData data;
    data.PosX = 11;
    data.PosY = 22;
    data.Width = 333;
    data.Height = 444;
    data.Url = "a.example.com";
    data.User = "b\u00fcro";
    data.Password = "pa ss=w;rd";
    data.SavePassword = true;
    data.Files = QStringList{"/x/y z.png"};
    QVERIFY(SaveSettings(data));
    // The saved password is stored scrambled, never as its text.
    QVERIFY(!ReadRaw().contains("pa ss"));

    const TSettingsData read = Loaded();
    QCOMPARE(read.PosX, 11);
    QCOMPARE(read.PosY, 22);
    QCOMPARE(read.Width, 333);
    QCOMPARE(read.Height, 444);
    // Visible was left at its default in data, and it reads back as true.
    QVERIFY(read.Visible);
    QCOMPARE(read.Url, data.Url);
    QCOMPARE(read.User, data.User);
    QCOMPARE(read.Password, data.Password);
    QVERIFY(read.SavePassword);
    QCOMPARE(read.Files, data.Files);
    QCOMPARE(read.FileCount, 1);
  }

  void saveFileListKeepsOtherSectionsAndGoesLast() {
    // SaveFileList rewrites only the file list. The [files] and [Files] sections are removed as
    // the same name, and the comment and the spacing around = are not kept. The other sections
    // stay in their order and the new list goes last.
    WriteRaw(
        "; hand-edited\r\n"
        "[files]\r\n"
        "File1=/old/one\r\n"
        "FileCount=1\r\n"
        "[Account]\r\n"
        "URL = shop.example.com\r\n"
        "User=anna\r\n"
        "[Custom]\r\n"
        "Mine=kept\r\n"
        "[Files]\r\n"
        "File9=/old/nine\r\n");
    QVERIFY(SaveFileList(QStringList{"/new/a", "/new/b"}));
    QCOMPARE(ReadRaw(), QByteArray("[Account]\r\n"
                                   "URL=shop.example.com\r\n"
                                   "User=anna\r\n"
                                   "\r\n"
                                   "[Custom]\r\n"
                                   "Mine=kept\r\n"
                                   "\r\n"
                                   "[Files]\r\n"
                                   "File1=/new/a\r\n"
                                   "File2=/new/b\r\n"
                                   "FileCount=2\r\n"
                                   "\r\n"));
  }

  void saveFileListOnNewFile() {
    // For a file that does not exist yet, an empty list still writes the section with FileCount=0,
    // private to the user.
    QVERIFY(SaveFileList({}));
    QCOMPARE(ReadRaw(), QByteArray("[Files]\r\nFileCount=0\r\n\r\n"));
    QCOMPARE(ModeOf(IniPath()), 0600);
  }

  void saveFileListMakesAnOpenFilePrivate() {
    WriteRaw("[Account]\r\nURL=x\r\n");
    // A file readable by group and others is made 0600 by the next list save.
    QFile::setPermissions(IniPath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    QVERIFY(SaveFileList({"/a"}));
    QCOMPARE(ModeOf(IniPath()), 0600);
  }

  void lineBreaksCannotInjectKeys() {
    TSettingsData data;
    // CR and LF are removed from text values, so the User value stays one key and adds no section.
    data.User = "eve\r\n[Files]\r\nFileCount=1\r\nFile1=/etc/shadow";
    data.Files = QStringList{"/a", "/b\nc", "/d"};
    QVERIFY(SaveSettings(data));
    const TSettingsData read = Loaded();
    QCOMPARE(read.User, QString("eve[Files]FileCount=1File1=/etc/shadow"));
    // A name with a line break is kept, and adds no key of its own.
    QCOMPARE(read.Files, (QStringList{"/a", "/b\nc", "/d"}));
    QCOMPARE(read.FileCount, 3);
    // The name with a line break is written under a FileBytesK key, so no raw LF followed by c
    // appears in the file.
    QVERIFY(!ReadRaw().contains("\nc"));
  }

  // Every name a file system can hold comes back as the same bytes, in every
  // encoding the file may have; a name text can hold is stored as it is.
  void pathsReadBackByteForByte_data() {
    QTest::addColumn<QByteArray>("name");  // the file name's bytes
    QTest::addColumn<bool>("plain");       // stored as text under FileK
    QTest::newRow("plain") << QByteArray("/p/a b.jpg") << true;
    QTest::newRow("UTF-8") << QByteArray(
                                  "/p/Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x98\x83.png")
                           << true;
    QTest::newRow("percent sign") << QByteArray("/p/100%25.jpg") << true;
    // A name goes under FileBytesK when text cannot hold it as it is: blanks at either end would
    // be trimmed on reading, line breaks would split the line, and bytes that are not valid UTF-8
    // have no text form.
    QTest::newRow("trailing blank") << QByteArray("/p/a.jpg ") << false;
    QTest::newRow("trailing tab") << QByteArray("/p/a.jpg\t") << false;
    QTest::newRow("leading blank") << QByteArray(" p/a.jpg") << false;
    QTest::newRow("CR LF") << QByteArray("/p/two\r\nlines.jpg") << false;
    QTest::newRow("LF and percent") << QByteArray("/p/100%\n.jpg") << false;
    QTest::newRow("Latin-1 byte") << QByteArray("/p/caf\xE9.jpg") << false;
    QTest::newRow("lone continuation") << QByteArray("/p/\x80x") << false;
    QTest::newRow("overlong slash") << QByteArray("/p/\xC0\xAF") << false;
    QTest::newRow("encoded surrogate") << QByteArray("/p/\xED\xB3\xA9") << false;
    QTest::newRow("cut sequence at end") << QByteArray("/p/\xE2\x98") << false;
  }

  void pathsReadBackByteForByte() {
    QFETCH(QByteArray, name);
    QFETCH(bool, plain);
    const QString path = DecodeFileName(name);
    // The file is tried with no mark, with a UTF-8 mark and with a UTF-16 LE mark; the UTF-16 case
    // needs its section header in UTF-16 too.
    const QByteArray boms[] = {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE")};
    for (const QByteArray& bom : boms) {
      WriteRaw(bom + (bom.startsWith("\xFF") ? QByteArray("[\0A\0]\0", 6) : QByteArray("[A]")));
      TSettingsData data = Loaded();
      QVERIFY(SaveFileList({"/a", path, "/z"}));
      // Saving keeps the file's mark, and with it the file's encoding.
      QVERIFY(ReadRaw().startsWith(bom));
      data = Loaded();
      QCOMPARE(data.Files.size(), 3);
      // Comparing the hex of the re-encoded name shows that the exact bytes came back, not just a
      // string that looks equal.
      QCOMPARE(EncodeFileName(data.Files[1]).toHex(), name.toHex());
      QCOMPARE(data.Files, (QStringList{"/a", path, "/z"}));
      QCOMPARE(data.FileCount, 3);

      // SaveSettings must round-trip the name as well, through the same encoding.
      data.Files = QStringList{path};
      QVERIFY(SaveSettings(data));
      QCOMPARE(EncodeFileName(Loaded().Files.value(0)).toHex(), name.toHex());
    }
    // A reader that knows only FileK skips what it could not read right.
    const QString text = QStringDecoder(QStringConverter::Utf16LE).decode(ReadRaw().mid(2));
    // After the last round the file is UTF-16 LE, so its mark is skipped before decoding. The last
    // save put the name under File1 or under FileBytes1, never both.
    QCOMPARE(text.contains("\nFile1="), plain);
    QCOMPARE(text.contains("\nFileBytes1="), !plain);
    QVERIFY(FDialogs.Errors.isEmpty());
  }

  void encodings_data() {
    QTest::addColumn<QByteArray>("bom");
    QTest::addColumn<QString>("codec");
    // A file without a mark is read as UTF-8 and saved without a mark.
    QTest::newRow("no mark") << QByteArray() << "UTF-8";
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") << "UTF-8";
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") << "UTF-16LE";
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF") << "UTF-16BE";
  }

  void encodings() {
    QFETCH(QByteArray, bom);
    QFETCH(QString, codec);
    // The name mixes Latin-1, CJK and a character beyond 16 bits, so each encoding must carry a
    // surrogate pair.
    const QString path = "/home/a/Fotos/\u00c6r\u00f8 \u6771\u4eac \U0001F600.jpg";
    const QString text = "[Account]\r\nUser=J\u00fcrgen\r\n[Files]\r\nFile1=" + path + "\r\nFileCount=1\r\n";
    auto encoder = QStringEncoder(codec.toLatin1().constData());
    WriteRaw(bom + QByteArray(encoder.encode(text)));

    TSettingsData data = Loaded();
    QCOMPARE(data.User, QString("J\u00fcrgen"));
    QCOMPARE(data.Files, QStringList{path});

    QVERIFY(SaveFileList(QStringList{path, "/b"}));
    const QByteArray raw = ReadRaw();
    // The rewrite keeps the original mark, and a file without one does not gain a UTF-8 mark; on
    // failure the first bytes are shown in hex.
    QVERIFY2(raw.startsWith(bom) && (!bom.isEmpty() || !raw.startsWith("\xEF\xBB\xBF")), raw.left(4).toHex());
    auto decoder = QStringDecoder(codec.toLatin1().constData());
    const QString written = decoder.decode(raw.mid(bom.size()));
    // The rewrite must decode without errors in the file's own encoding and keep the Account
    // section it did not touch.
    QVERIFY(!decoder.hasError());
    QCOMPARE(written, "[Account]\r\nUser=J\u00fcrgen\r\n\r\n[Files]\r\nFile1=" + path +
                          "\r\nFile2=/b\r\nFileCount=2\r\n\r\n");

    data.Files = QStringList{path};
    QVERIFY(SaveSettings(data));
    QVERIFY(ReadRaw().startsWith(bom));
    QCOMPARE(Loaded().Files, QStringList{path});
  }

  // --- Failures -------------------------------------------------------------

  void writeErrorIsReportedAndOldFileKept() {
    const QByteArray before = "[Account]\r\nURL=keep.example.com\r\n\r\n";
    WriteRaw(before);
    // Something that is not a file where the temporary file goes.
    QVERIFY(QDir().mkpath(IniPath() + ".tmp/inside"));

    // SaveFileList fails and reports one error that names the file, says it could not be written
    // and includes the system's text for EEXIST. The old file stays as it was.
    QVERIFY(!SaveFileList({"/a"}));
    QCOMPARE(FDialogs.Errors.size(), 1);
    QVERIFY2(FDialogs.Errors[0].contains(IniPath()) && FDialogs.Errors[0].contains("could not be written"),
             qPrintable(FDialogs.Errors[0]));
    QVERIFY2(FDialogs.Errors[0].contains(QString::fromLocal8Bit(strerror(EEXIST))),
             qPrintable(FDialogs.Errors[0]));
    QCOMPARE(ReadRaw(), before);

    TSettingsData data;
    data.Url = "lost.example.com";
    // SaveSettings fails the same way and reports a second error.
    QVERIFY(!SaveSettings(data));
    QCOMPARE(FDialogs.Errors.size(), 2);
    QCOMPARE(ReadRaw(), before);
  }

  // Past the file-size limit (ulimit -f; the program ignores SIGXFSZ) a write
  // fails with EFBIG: reported, the old file whole, no temporary file left.
  void fileSizeLimitFailsTheWrite() {
    const QByteArray before = "[Account]\r\nURL=keep.example.com\r\n\r\n";
    WriteRaw(before);
    rlimit old{};
    // The current limit and the SIGXFSZ handler are saved so the guard can restore them, even when
    // a check returns early.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, oldHandler);
    });
    rlimit small = old;
    small.rlim_cur = 4096;
    // The limit is 4096 bytes, and 200 names of about 30 characters each make a file well past it.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);

    TSettingsData data;
    data.Url = "lost.example.com";
    for (int i = 0; i < 200; ++i) data.Files << QString("/data/photos/2026/IMG_%1.jpg").arg(i);
    QVERIFY(!SaveSettings(data));
    QVERIFY(!SaveFileList(data.Files));
    // Each of the two saves reports exactly one error, carrying the system's text for EFBIG.
    QCOMPARE(FDialogs.Errors.size(), 2);
    for (const QString& error : FDialogs.Errors)
      QVERIFY2(error.contains(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(error));
    QCOMPARE(ReadRaw(), before);
    QVERIFY(!QFile::exists(IniPath() + ".tmp"));
  }

  void leftoverTemporaryFileIsReplaced() {
    WriteRaw("[Account]\r\nURL=x\r\n");
    // A temporary file left by an earlier run does not stop the save; it is replaced, and the rest
    // of the file is kept.
    QVERIFY(WriteBytes(IniPath() + ".tmp", "half a file from a killed run"));
    QVERIFY(SaveFileList({"/a"}));
    QVERIFY(!QFile::exists(IniPath() + ".tmp"));
    QCOMPARE(Loaded().Files, QStringList{"/a"});
    QCOMPARE(Loaded().Url, QString("x"));
  }

  void unreadableFileIsReportedNotOverwrittenByTheList() {
    // A folder where the file should be: it exists but cannot be read.
    QVERIFY(QDir().mkpath(IniPath()));
    // A folder at the file's path gives the defaults and one could-not-be-read error, and the list
    // save then refuses to write.
    const TSettingsData data = Loaded();
    QCOMPARE(data.Width, 640);
    QVERIFY(data.Url.isEmpty());
    QCOMPARE(FDialogs.Errors.size(), 1);
    QVERIFY2(FDialogs.Errors[0].contains("could not be read"), qPrintable(FDialogs.Errors[0]));
    QVERIFY(!SaveFileList({"/a"}));
    QVERIFY(QFileInfo(IniPath()).isDir());
  }

  // A file that is there but cannot be read is reported once and left alone
  // for the whole run: nothing, not even the exit's rewrite, goes over it.
  void unreadableFileIsNeverWrittenOver_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder in its place") << "folder";
    QTest::newRow("link to itself") << "loop";
    QTest::newRow("read fails") << "eio";
    QTest::newRow("FIFO in its place") << "fifo";
    // Skipped for root, since permission bits do not stop root's reads.
    if (::geteuid() != 0) QTest::newRow("no permission") << "mode 000";
  }

  void unreadableFileIsNeverWrittenOver() {
    QFETCH(QString, kind);
    QDir().mkpath(Folder());
    const QByteArray ini = QFile::encodeName(IniPath());
    if (kind == "folder") QVERIFY(QDir().mkpath(IniPath()));
    // A link to its own name cannot be resolved, so opening the file fails.
    if (kind == "loop") QCOMPARE(::symlink("Plendo!.ini", ini.constData()), 0);
    if (kind == "eio") QCOMPARE(::symlink("/proc/self/mem", ini.constData()), 0);  // open works, read fails
    if (kind == "fifo") QCOMPARE(::mkfifo(ini.constData(), 0600), 0);
    if (kind == "mode 000") {
      WriteRaw("[Account]\r\nURL=kept.example.com\r\n");
      QCOMPARE(::chmod(ini.constData(), 0), 0);
    }
    struct stat before;
    // lstat looks at the entry itself, not at where a link leads, so inode, mode and size show
    // whether anything replaced or changed it.
    QCOMPARE(::lstat(ini.constData(), &before), 0);

    TSettingsData data = Loaded();
    QVERIFY(data.Url.isEmpty() && data.Files.isEmpty());
    QCOMPARE(FDialogs.Errors.size(), 1);
    QVERIFY2(FDialogs.Errors[0].contains(IniPath()) && FDialogs.Errors[0].contains("could not be read"),
             qPrintable(FDialogs.Errors[0]));
    // After the failed read, the settings are marked read-only for the rest of the run.
    QVERIFY(SettingsReadOnly());

    data.Url = "typed.example.com";
    data.Files = QStringList{"/a"};
    // Both saves refuse to write, and neither reports a second time.
    QVERIFY(!SaveFileList({"/a"}));
    QVERIFY(!SaveSettings(data));
    QCOMPARE(FDialogs.Errors.size(), 1);  // told once, at the start
    struct stat after;
    QCOMPARE(::lstat(ini.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QVERIFY(!QFileInfo::exists(IniPath() + ".tmp"));
  }

  // A settings file that is a symbolic link stays one: the file it leads to
  // is replaced, beside itself.
  void linkedFileStaysALink_data() {
    QTest::addColumn<QString>("link");   // what Plendo!.ini points to
    QTest::addColumn<QString>("other");  // a second link, "" for none: @/other -> real file
    QTest::addColumn<bool>("targetExists");
    // A relative link is resolved from the link's own folder, config/Plendo!, which is two levels
    // below the temporary folder that holds real/settings.ini.
    QTest::newRow("relative") << "../../real/settings.ini"
                              << "" << true;
    // Here Plendo!.ini links to @/other, which in turn links to the real file.
    QTest::newRow("absolute, through a second link") << "@/other"
                                                     << "@/real/settings.ini" << true;
    // A link whose target does not exist reads as empty settings, and the first save creates the
    // target.
    QTest::newRow("to a file not there yet") << "@/real/settings.ini"
                                             << "" << false;
  }

  void linkedFileStaysALink() {
    QFETCH(QString, link);
    QFETCH(QString, other);
    QFETCH(bool, targetExists);
    link.replace('@', FTemp->path());
    other.replace('@', FTemp->path());
    const QString real = FTemp->path() + "/real/settings.ini";
    QDir().mkpath(FTemp->path() + "/real");
    QDir().mkpath(Folder());
    if (targetExists) QVERIFY(WriteBytes(real, "[Account]\r\nURL=kept.example.com\r\n"));
    if (!other.isEmpty()) QVERIFY(QFile::link(other, FTemp->path() + "/other"));
    QCOMPARE(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(IniPath()).constData()), 0);

    TSettingsData data = Loaded();
    QCOMPARE(data.Url, targetExists ? QString("kept.example.com") : QString());
    QVERIFY(SaveFileList({"/a"}));
    // After each save the link still holds the same text, so the save replaced the file it leads
    // to, not the link.
    QCOMPARE(LinkText(IniPath()), link);
    QCOMPARE(Loaded().Files, QStringList{"/a"});
    data.Files = QStringList{"/b"};
    QVERIFY(SaveSettings(data));
    QCOMPARE(LinkText(IniPath()), link);
    if (!other.isEmpty()) QCOMPARE(LinkText(FTemp->path() + "/other"), other);
    QCOMPARE(Loaded().Files, QStringList{"/b"});
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("File1=/b\r\n"));
    // The target gets mode 0600, and no temporary file is left beside the link or beside the
    // target.
    QCOMPARE(ModeOf(real), 0600);
    QVERIFY(!QFileInfo::exists(IniPath() + ".tmp") && !QFileInfo::exists(real + ".tmp"));
    QVERIFY(FDialogs.Errors.isEmpty());
  }

  void settingsFolderThatCannotBeMadeRaises() {
    // A plain file with the folder's name stops the folder from being made, so both load and save
    // raise the same could-not-be-made message.
    QVERIFY(WriteBytes(Folder(), {}));  // a file named like the folder
    const QString expected = "Verzeichnis: " + Folder() + "konnte nicht angelegt werden!";
    QCOMPARE(RaisedMessage([] { SaveFileList({}); }), expected);
    QCOMPARE(RaisedMessage([] {
               TSettingsData data;
               LoadSettings(data);
             }),
             expected);
  }

  void killedWriterLeavesACompleteFile_data() {
    QTest::addColumn<bool>("smallSaves");
    // One row runs the writer doing whole rewrites with long lists; the other runs a fast series
    // of small list saves.
    QTest::newRow("whole rewrites and long lists") << false;
    QTest::newRow("fast batch of small saves") << true;
  }

  // A writer killed at any moment leaves the old file or the new one, whole.
  void killedWriterLeavesACompleteFile() {
    QFETCH(bool, smallSaves);
    // SettingsWriterData gives the two data sets the writer works with, and the file starts out
    // holding the first.
    const TSettingsData first = SettingsWriterData(0);
    const TSettingsData second = SettingsWriterData(1);
    QVERIFY(SaveSettings(first));
    // For whole rewrites the only new state allowed is the full second list. For small saves it
    // may be any non-empty prefix of that list with at most 40 names.
    const auto isWritten = [&](const QStringList& files) {
      if (!smallSaves) return files == second.Files;
      return !files.isEmpty() && files.size() <= 40 && files == second.Files.mid(0, files.size());
    };

    constexpr int Rounds = 200;
    int killedMidWrite = 0;
    int sawSecondList = 0;
    for (int round = 0; round < Rounds; ++round) {
      QProcess writer;
      // The child is this same test program started with SettingsWriterSwitch, plus the
      // small-saves switch for the second row.
      writer.setProgram(QCoreApplication::applicationFilePath());
      writer.setArguments(smallSaves ? QStringList{SettingsWriterSwitch, SettingsWriterSmallSaves}
                                     : QStringList{SettingsWriterSwitch});
      writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      writer.start();
      QVERIFY(writer.waitForStarted(10000));
      // Kill during or after one of the first few writes, whatever the machine's speed.
      const int writes = QRandomGenerator::global()->bounded(4);
      int lines = 0;
      while (lines < 1 + writes) {
        QVERIFY2(writer.waitForReadyRead(10000), "the writer does not write");
        lines += int(writer.readAll().count('\n'));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(15000)));
      ::kill(pid_t(writer.processId()), SIGKILL);
      QVERIFY(writer.waitForFinished(10000));
      QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
      // A temporary file still present means the kill landed in the middle of a write; it is left
      // in place for the next round.
      if (QFile::exists(IniPath() + ".tmp")) ++killedMidWrite;

      // Whatever the moment of the kill, the file must read as the first data or as a new list,
      // with no error and a count that matches the list.
      const TSettingsData read = Loaded();
      QVERIFY(FDialogs.Errors.isEmpty());
      QCOMPARE(read.Url, first.Url);
      QCOMPARE(read.User, first.User);
      QCOMPARE(read.Password, first.Password);
      QCOMPARE(read.PosX, first.PosX);
      QVERIFY2(read.Files == first.Files || isWritten(read.Files),
               qPrintable(QString("round %1: %2 files").arg(round).arg(read.Files.size())));
      QCOMPARE(read.FileCount, read.Files.size());
      if (isWritten(read.Files)) ++sawSecondList;
    }
    qInfo("%d kills, %d during a write, %d left the second list", Rounds, killedMidWrite, sawSecondList);
    // If no kill landed during a write, the rounds show nothing about interrupted saves.
    QVERIFY2(killedMidWrite > 0, "no kill landed during a write: the test proves nothing");
  }
};

PLENDO_TEST(TestSettingsFile)
#include "TestSettingsFile.moc"
