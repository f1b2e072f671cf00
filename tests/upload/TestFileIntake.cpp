/*
 * Exercises TFileIntake, which turns dropped, chosen or restored paths into entries of a
 * TUploadQueue. Each case builds real files under a fresh temporary folder and runs an intake
 * against a new queue. It then checks the entries added, the calls made on a recording host, and
 * the messages sent to scripted dialogs that answer in the user's place. init installs those
 * dialogs as the global dialog and file-dialog providers before every case, and cleanup removes
 * them before the queue and folder are released. The cases cover file types, folder expansion,
 * shortcuts and their cycles, the 400-entry limit, the sanity question and the pending list.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/Dialogs.h"
#include "platform/FileAttributes.h"
#include "platform/FileNames.h"
#include "platform/shelllinkfixture.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "upload/FileIntake.h"
#include "upload/PendingFiles.h"
#include "upload/TransferText.h"

namespace {

// Records what intake asks of the main window, in order.
class TRecordingHost : public TIntakeHost {
 public:
  // Value returned by Connected; a case clears it before building the intake to see every added
  // entry marked as a problem.
  bool IsConnected = true;
  // One string per host call in call order, with ShowEntry carrying its index, so a case can
  // compare the exact sequence.
  QStringList Calls;
  bool Connected() const override { return IsConnected; }
  void SaveFileList() override { Calls << "SaveFileList"; }
  void PostStartNextUpload() override { Calls << "PostStartNextUpload"; }
  void StartNextUpload() override { Calls << "StartNextUpload"; }
  void ShowEntry(int index) override { Calls << QString("ShowEntry %1").arg(index); }
  void UpdateStatusText() override { Calls << "UpdateStatusText"; }
  void UpdateBottomButtons() override { Calls << "UpdateBottomButtons"; }
};

// Answers both dialog interfaces without showing anything: every message and its buttons are
// recorded, confirmations return ConfirmAnswer, and the file dialog returns Chosen.
class TScriptedDialogs : public TDialogProvider, public TFileDialogProvider {
 public:
  bool ConfirmAnswer = false;
  QStringList Shown;  // title + ": " + text
  QStringList Buttons;
  QStringList Chosen;
  QStringList FileDialogTitles;
  bool ShowErrorDlg(const QString& title, const QString& text, const QString& second) override {
    Shown << title + ": " + text;
    // Records the one button label passed in; the limit message is expected with an empty label.
    Buttons << second;
    return false;
  }
  bool ShowConfirmDlg(const QString& title, const QString& text, const QString& ok,
                      const QString& cancel) override {
    Shown << title + ": " + text;
    // Recorded as ok/cancel, so the sanity question shows up as "Yes/No".
    Buttons << ok + "/" + cancel;
    return ConfirmAnswer;
  }
  // Chosen plays the user's pick; an empty list is how the cancelled row of addFileDialog is
  // modelled.
  QStringList GetOpenFileNames(const QString& title) override {
    FileDialogTitles << title;
    return Chosen;
  }
};

// Permission checks as an ordinary user sees them, also when the tests run as
// root: root's file-system user is switched for the scope (which drops its
// power to read anything).
class TNotPrivileged {
 public:
  TNotPrivileged() {
    // Only root switches; setfsuid returns the previous file-system id, which is kept so the
    // destructor can restore it.
    if (::geteuid() == 0) FOld = ::setfsuid(65534);
  }
  ~TNotPrivileged() {
    if (FOld >= 0) ::setfsuid(uid_t(FOld));
  }
  TNotPrivileged(const TNotPrivileged&) = delete;
  TNotPrivileged& operator=(const TNotPrivileged&) = delete;

 private:
  // Stays -1 when no switch happened, so the destructor then does nothing.
  int FOld = -1;
};

// Exact string expected in TScriptedDialogs::Shown, which joins title and text with ": ".
const QString LimitMessage =
    "Maximum number of files exceeded: You can have a maximum of 400 files at once in the list. No files "
    "were "
    "added.";

}  // namespace

// Each private slot is one case; a slot ending in _data feeds rows to the case of the same name,
// and init and cleanup wrap every row.
class TestFileIntake : public QObject {
  Q_OBJECT

 private:
  // Recreated in init, so each case and each data row starts from an empty folder.
  std::unique_ptr<QTemporaryDir> FTemp;
  std::unique_ptr<TUploadQueue> FQueue;
  // Reassigned to fresh defaults in init, which clears the calls and flags left by the previous
  // case.
  TRecordingHost FHost;
  TScriptedDialogs FDialogs;

  // Root of the current case's temporary folder, valid only between init and cleanup.
  QString T() const { return FTemp->path(); }

  // Creates missing parent folders first, then a file of the given size through MakeSparseFile; a
  // failed QVERIFY here returns from this helper only.
  void File(const QString& path, qint64 size = 3) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(MakeSparseFile(path, size));
  }
  // Makes count files named f0.jpg, f1.jpg and so on in folder, and returns their paths in
  // creation order; for example, count 3 gives f0, f1 and f2.
  QStringList Files(const QString& folder, int count, qint64 size = 3) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      paths << QString("%1/f%2.jpg").arg(folder).arg(i);
      File(paths.last(), size);
    }
    return paths;
  }
  // Writes a shortcut file whose local base path is target, built by BuildLink; the target need
  // not exist, which the broken-shortcut cases rely on.
  void Link(const QString& linkPath, const QString& target) {
    TLinkFixture link;
    link.UnicodeInfo = true;
    link.LocalBasePath = target;
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    QVERIFY(WriteBytes(linkPath, BuildLink(link)));
  }
  // Puts count entries named /old/0, /old/1 and so on straight into the queue, with no intake,
  // dialog or host call; they take up places toward the 400 limit.
  void Prefill(int count, UploadState state = usQueued) {
    for (int i = 0; i < count; ++i)
      FQueue->GetEntry(FQueue->AddEntry(QString("/old/%1").arg(i))).State = state;
  }
  // Names(existing) returns just what intake appended after Prefill.
  QStringList Names(int from = 0) const {
    QStringList names;
    for (int i = from; i < FQueue->EntryCount(); ++i) names << FQueue->GetEntry(i).FileName;
    return names;
  }
  // Takes a copy and sorts it, for cases that check which names are present rather than their
  // order.
  static QStringList Sorted(QStringList list) {
    list.sort();
    return list;
  }
  // A tree with every kind of entry a folder can hold.
  QString MakeTree() {
    const QString root = T() + "/tree";
    File(root + "/a.jpg", 100);
    File(root + "/sub/b.jpg", 200);
    File(root + "/sub/deeper/c.jpg", 300);
    File(root + "/.hidden.jpg", 10);
    File(root + "/.hiddendir/d.jpg", 20);
    File(root + "/readonly.jpg", 5);
    // Read-only for everyone, yet still listed as a plain archive file and still taken.
    QFile::setPermissions(root + "/readonly.jpg", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(root + "/empty");
    // Symbolic links to a folder, to a file and to nothing.
    QFile::link(root + "/sub", root + "/link-to-folder");
    QFile::link(root + "/a.jpg", root + "/link-to-file");
    QFile::link(root + "/nowhere", root + "/dangling");
    if (::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600) != 0) qFatal("mkfifo failed");
    // Binding a Unix socket leaves a socket file on disk after its descriptor is closed, which
    // gives the tree its socket entry; the zeroed address keeps sun_path terminated.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(root + "/socket");
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      qFatal("socket failed");
    ::close(fd);
    return root;
  }
  // The six regular files that expanding MakeTree's root must give, sorted: hidden ones are
  // included, while links, the FIFO, the socket and the empty folder are not.
  QStringList TreeFiles(const QString& root) const {
    return Sorted({root + "/a.jpg", root + "/sub/b.jpg", root + "/sub/deeper/c.jpg", root + "/.hidden.jpg",
                   root + "/.hiddendir/d.jpg", root + "/readonly.jpg"});
  }

 private slots:
  // Runs before every case and data row; the scripted dialogs become the global providers that
  // intake calls.
  void init() {
    FTemp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTemp->isValid());
    FQueue = std::make_unique<TUploadQueue>();
    FHost = TRecordingHost();
    FDialogs = TScriptedDialogs();
    SetDialogProvider(&FDialogs);
    SetFileDialogProvider(&FDialogs);
  }

  // Removes the providers first, then resets the queue before deleting the temporary folder.
  void cleanup() {
    SetDialogProvider(nullptr);
    SetFileDialogProvider(nullptr);
    FQueue.reset();
    FTemp.reset();
  }

  // --- Attributes of the Linux stand-in ---------------------------------------

  void attributesFromFileTypes() {
    const QString root = MakeTree();
    QHash<QString, quint32> found;
    // The listing includes "." and ".."; the 13 names are the two dots, a.jpg, readonly.jpg,
    // .hidden.jpg, .hiddendir, sub, empty, link-to-folder, link-to-file, dangling, fifo and
    // socket.
    for (const TFolderEntry& entry : ListFolder(root)) found.insert(entry.Name, entry.Attributes);
    QCOMPARE(found.value("."), faDirectory);
    QCOMPARE(found.value(".."), faDirectory);
    QCOMPARE(found.value("a.jpg"), faArchive);
    QCOMPARE(found.value("readonly.jpg"), faArchive);
    // A leading dot adds faHidden to whatever the type gives, for files and folders alike.
    QCOMPARE(found.value(".hidden.jpg"), faArchive | faHidden);
    QCOMPARE(found.value(".hiddendir"), faDirectory | faHidden);
    QCOMPARE(found.value("sub"), faDirectory);
    // A symbolic link reports faReparsePoint alone, whether or not its target exists.
    QCOMPARE(found.value("link-to-folder"), faReparsePoint);
    QCOMPARE(found.value("dangling"), faReparsePoint);
    QCOMPARE(found.value("fifo"), faSpecialFile);
    QCOMPARE(found.value("socket"), faSpecialFile);
    QCOMPARE(found.size(), 13);
    QCOMPARE(FileAttributesOf(root + "/sub"), faDirectory);
    // A missing path gives attributes 0 and an empty listing rather than an error.
    QCOMPARE(FileAttributesOf(root + "/absent"), 0u);
    QVERIFY(ListFolder(root + "/absent").empty());
  }

  // --- Expanding folders ------------------------------------------------------

  void folderTreeIsExpanded() {
    const QString root = MakeTree();
    TFileIntake intake(*FQueue, FHost);
    int count = 0;
    // The six regular files sum to 635 bytes, and the count matches the number of entries AddPath
    // adds next.
    QCOMPARE(intake.CountPath(root, count), qint64(100 + 200 + 300 + 10 + 20 + 5));
    QCOMPARE(count, 6);

    intake.AddPath(root);
    // Hidden files are taken; links, the FIFO and the socket are not.
    QCOMPARE(Sorted(Names()), TreeFiles(root));
    // Folder by folder: a subfolder's files come together.
    const QStringList names = Names();
    const qsizetype b = names.indexOf(root + "/sub/b.jpg"), c = names.indexOf(root + "/sub/deeper/c.jpg");
    // The indexes may differ by 1 in either direction, so the check does not fix which of the two
    // folders comes first.
    QCOMPARE(qAbs(b - c), qsizetype(1));
    for (int i = 0; i < FQueue->EntryCount(); ++i) {
      const TIXTreeItem& entry = FQueue->GetEntry(i);
      // Each entry's size must match the file on disk.
      QCOMPARE(entry.FileSize, QFileInfo(entry.FileName).size());
      QCOMPARE(entry.State, usQueued);
      QVERIFY(entry.ErrorText.isEmpty());
    }
    // Intake must close any batch update it opened on the queue.
    QVERIFY(!FQueue->IsUpdating());
  }

  void droppedItemsThemselvesAreTakenAsTheyAre() {
    const QString root = MakeTree();
    TFileIntake intake(*FQueue, FHost);
    // The folder rule applies inside folders only: a dropped link is followed.
    intake.AddPath(root + "/link-to-folder");
    // Entries keep the link's spelling in their paths, not the resolved sub folder.
    QCOMPARE(Sorted(Names()),
             Sorted({root + "/link-to-folder/b.jpg", root + "/link-to-folder/deeper/c.jpg"}));
    // A path that is not there is one entry of size 0; it fails when its turn comes.
    intake.AddPath(root + "/gone.jpg");
    QCOMPARE(FQueue->GetEntry(FQueue->EntryCount() - 1).FileName, root + "/gone.jpg");
    QCOMPARE(FQueue->GetEntry(FQueue->EntryCount() - 1).FileSize, qint64(0));
    // An empty folder adds nothing; the same file twice gives two entries.
    const int before = FQueue->EntryCount();
    intake.AddPath(root + "/empty");
    QCOMPARE(FQueue->EntryCount(), before);
    intake.AddPath(root + "/a.jpg");
    intake.AddPath(root + "/a.jpg");
    // Duplicates are not merged: adding a.jpg twice appends two identical names.
    QCOMPARE(Names(before), QStringList({root + "/a.jpg", root + "/a.jpg"}));
  }

  void notConnectedEntriesAreProblems() {
    // With the host reporting no connection, dropped files are still added, but each one is marked
    // as a problem.
    FHost.IsConnected = false;
    TFileIntake intake(*FQueue, FHost);
    intake.DropFiles(Files(T() + "/x", 2));
    QCOMPARE(FQueue->EntryCount(), 2);
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(FQueue->GetEntry(i).State, usProblem);
      QCOMPARE(FQueue->GetEntry(i).ErrorText, QString("not connected"));
    }
  }

  void longPathsAreNotCut() {
    QString folder = T();
    // Six 60-character components push the path well past 254 characters.
    for (int i = 0; i < 6; ++i) folder += "/" + QString(60, QChar('a' + i));
    const QString path = folder + "/photo.jpg";
    File(path, 7);
    QVERIFY(path.size() > 254);
    TFileIntake intake(*FQueue, FHost);
    intake.DropFiles({path});
    QCOMPARE(Names(), QStringList{path});
    QCOMPARE(FQueue->GetEntry(0).FileSize, qint64(7));
  }

  // A name that is not UTF-8 is kept as its bytes, from the folder listing to
  // the size probe and the pending list.
  void namesThatAreNotUtf8AreKept() {
    // The encoded temporary path is followed by raw bytes, so the name on disk is exactly these
    // bytes.
    const QByteArray folder = QFile::encodeName(T()) + "/caf\xE9";
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const QByteArray names[] = {"/\xFF\xFE.jpg", "/tab\xE9 ", "/ok.jpg"};
    // The temporary folder's clean-up goes by text and would miss these names.
    const auto remove = qScopeGuard([&] {
      for (const QByteArray& name : names) ::unlink((folder + name).constData());
      ::rmdir(folder.constData());
    });
    // Each file gets 7 bytes, so CountPath must report 21 bytes over 3 files.
    for (const QByteArray& name : names) {
      const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT, 0600);
      QVERIFY(fd >= 0);
      QCOMPARE(::write(fd, "1234567", 7), ssize_t(7));
      ::close(fd);
    }
    TFileIntake intake(*FQueue, FHost);
    int count = 0;
    QCOMPARE(intake.CountPath(DecodeFileName(folder), count), qint64(21));
    QCOMPARE(count, 3);
    intake.DropFiles({DecodeFileName(folder)});
    QStringList got;
    // Names are turned back into bytes with EncodeFileName and compared as hex, so the check holds
    // only if decoding and encoding give back every byte exactly.
    for (const QString& name : Names()) got << QString::fromLatin1(EncodeFileName(name).toHex());
    QStringList expected;
    for (const QByteArray& name : names) expected << QString::fromLatin1((folder + name).toHex());
    QCOMPARE(Sorted(got), Sorted(expected));
    for (int i = 0; i < FQueue->EntryCount(); ++i) QCOMPARE(FQueue->GetEntry(i).FileSize, qint64(7));
  }

  // A folder that cannot be read stays in the list, and so in the pending
  // list, as one entry that says why.
  void unreadableFolderStaysPending() {
    QDir().mkpath(T() + "/top/locked");
    File(T() + "/top/locked/inside.jpg");
    File(T() + "/top/open.jpg");
    // The parents are opened to 0755 and locked is closed to 0, so locked is the only unreadable
    // folder.
    QVERIFY(::chmod(QFile::encodeName(T()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(T() + "/top").constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(T() + "/top/locked").constData(), 0) == 0);
    // Restores access so the temporary folder can be removed in cleanup.
    const auto unlock =
        qScopeGuard([&] { ::chmod(QFile::encodeName(T() + "/top/locked").constData(), 0700); });
    // Declared after the guard, so it is destroyed first and the file-system id is restored before
    // the chmod runs.
    const TNotPrivileged asSomeoneElse;
    // If the folder can still be opened even with the switched id, nothing here can be tested, and
    // the case skips.
    if (DIR* dir = ::opendir(QFile::encodeName(T() + "/top/locked").constData())) {
      ::closedir(dir);
      QSKIP("a folder cannot be made unreadable here");
    }

    TFileIntake intake(*FQueue, FHost);
    int count = 0;
    intake.CountPath(T() + "/top", count);
    QCOMPARE(count, 2);  // as many as the entries it adds
    // locked is listed alone and then again inside top, so it appears twice: once in front, and
    // once among top's expansion next to open.jpg.
    intake.RestorePaths({T() + "/top/locked", T() + "/top"});
    QCOMPARE(Names().mid(0, 1), QStringList{T() + "/top/locked"});
    QCOMPARE(Sorted(Names().mid(1)), QStringList({T() + "/top/locked", T() + "/top/open.jpg"}));
    for (int i = 0; i < FQueue->EntryCount(); ++i) {
      const TIXTreeItem& entry = FQueue->GetEntry(i);
      if (!entry.FileName.endsWith("/locked")) continue;
      QCOMPARE(entry.State, usProblem);
      QCOMPARE(entry.ErrorText, QString("folder could not be read"));
    }
    // Every entry, problems included, is still pending, so the saved list reproduces the whole
    // queue.
    QCOMPARE(PendingFiles(*FQueue), Names());
  }

  // Restoring the pending list keeps the limit of a drop: what would take the
  // list past 400 entries stays one entry, kept for the next start.
  void restoreKeepsTheListLimit_data() {
    QTest::addColumn<int>("before");  // stored single files ahead of the folder
    QTest::addColumn<int>("folderFiles");
    QTest::addColumn<bool>("expanded");
    // 395 + 5 reaches exactly 400 and expands; 396 + 5 would be 401; a 450-file folder is over the
    // limit by itself; and a full list refuses even one more file.
    QTest::newRow("fits exactly") << 395 << 5 << true;
    QTest::newRow("one too many") << 396 << 5 << false;
    QTest::newRow("large folder alone") << 0 << 450 << false;
    QTest::newRow("list already full") << 400 << 1 << false;
  }

  void restoreKeepsTheListLimit() {
    QFETCH(int, before);
    QFETCH(int, folderFiles);
    QFETCH(bool, expanded);
    QStringList stored;
    for (int i = 0; i < before; ++i) stored << QString("/stored/%1.jpg").arg(i);
    // Files of size 0, since only their count matters here.
    const QStringList inFolder = Files(T() + "/folder", folderFiles, 0);
    // A single file follows the folder and must end up last in every row.
    stored << T() + "/folder" << T() + "/after.jpg";

    TFileIntake intake(*FQueue, FHost);
    // Counts Changed signals to show that the whole restore emits it exactly once.
    QSignalSpy changed(FQueue.get(), &TUploadQueue::Changed);
    intake.RestorePaths(stored);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Names(0).mid(0, before), stored.mid(0, before));
    if (expanded) {
      QCOMPARE(Sorted(Names(before).mid(0, folderFiles)), Sorted(inFolder));
    } else {
      const TIXTreeItem& kept = FQueue->GetEntry(before);
      QCOMPARE(kept.FileName, T() + "/folder");
      QCOMPARE(kept.State, usProblem);
      QCOMPARE(kept.ErrorText, QString("more than 400 files"));
    }
    // Whatever does not fit any more is kept, not dropped.
    QCOMPARE(FQueue->GetEntry(FQueue->EntryCount() - 1).FileName, T() + "/after.jpg");
    QCOMPARE(PendingFiles(*FQueue), Names());
    // Restoring never asks the user anything, even when a folder is kept unexpanded.
    QVERIFY(FDialogs.Shown.isEmpty());
  }

  // --- Shortcuts --------------------------------------------------------------

  void shortcutsAreFollowed_data() {
    QTest::addColumn<QString>("target");     // below the temporary folder; "" for none
    QTest::addColumn<QStringList>("files");  // what the shortcut adds, below the temporary folder
    QTest::newRow("to a file") << "/photos/a.jpg" << QStringList{"/photos/a.jpg"};
    QTest::newRow("to a folder") << "/photos" << QStringList{"/photos/a.jpg", "/photos/b.jpg"};
    // The target is missing, so the shortcut adds nothing and CountPath counts 0.
    QTest::newRow("broken") << "/photos/gone.jpg" << QStringList{};
  }

  void shortcutsAreFollowed() {
    QFETCH(QString, target);
    QFETCH(QStringList, files);
    File(T() + "/photos/a.jpg");
    File(T() + "/photos/b.jpg");
    Link(T() + "/drop/shortcut.lnk", T() + target);
    for (QString& f : files) f.prepend(T());

    TFileIntake intake(*FQueue, FHost);
    int count = 0;
    intake.CountPath(T() + "/drop/shortcut.lnk", count);
    QCOMPARE(count, int(files.size()));
    intake.DropFiles({T() + "/drop/shortcut.lnk"});
    QCOMPARE(Sorted(Names()), files);
    QVERIFY(FDialogs.Shown.isEmpty());
    // The list is saved even when the drop adds nothing.
    QVERIFY(FHost.Calls.contains("SaveFileList"));
  }

  void shortcutsInsideFoldersAreFollowed() {
    File(T() + "/photos/a.jpg");
    File(T() + "/elsewhere/e.jpg");
    Link(T() + "/photos/to-elsewhere.lnk", T() + "/elsewhere");
    // The extension is upper case; no broken.LNK entry may appear, so it is handled as a shortcut,
    // and being broken it adds nothing.
    Link(T() + "/photos/broken.LNK", T() + "/nothing");
    QDir().mkpath(T() + "/photos/folder.lnk");  // taken for a shortcut, cannot be read
    File(T() + "/photos/folder.lnk/inside.jpg");
    TFileIntake intake(*FQueue, FHost);
    intake.AddPath(T() + "/photos");
    QCOMPARE(Sorted(Names()), Sorted({T() + "/photos/a.jpg", T() + "/elsewhere/e.jpg"}));
  }

  // Shortcuts back into a folder being expanded end instead of recursing for ever.
  void shortcutCyclesEnd() {
    File(T() + "/a/one.jpg");
    File(T() + "/a/b/two.jpg");
    File(T() + "/c/three.jpg");
    Link(T() + "/a/b/up.lnk", T() + "/a");       // to a folder above
    Link(T() + "/a/self.lnk", T() + "/a");       // to itself
    Link(T() + "/a/to-c.lnk", T() + "/c");       // across ...
    Link(T() + "/c/back.lnk", T() + "/a/b/..");  // ... and back, by another spelling
    const QStringList expected = Sorted({T() + "/a/one.jpg", T() + "/a/b/two.jpg", T() + "/c/three.jpg"});

    TFileIntake intake(*FQueue, FHost);
    int count = 0;
    // Three 3-byte files give 9 bytes; each is counted once despite the four links leading back.
    QCOMPARE(intake.CountPath(T() + "/a", count), qint64(9));
    QCOMPARE(count, 3);
    intake.DropFiles({T() + "/a"});
    QCOMPARE(Sorted(Names()), expected);

    // Started from the shortcut, the folder it leads to is the one being expanded.
    FQueue = std::make_unique<TUploadQueue>();
    TFileIntake again(*FQueue, FHost);
    again.AddPath(T() + "/c/back.lnk");
    QCOMPARE(Sorted(Names()), expected);
  }

  // --- Drop limits and the sanity question -------------------------------------

  void dropLimits_data() {
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("existingState");
    QTest::addColumn<QList<qint64>>("sizes");  // the dropped files
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("shown");  // "" for no dialog; "limit" or "sanity"
    QTest::addColumn<bool>("added");
    const QList<qint64> five(5, 1), six(6, 1);
    // tenFull totals 104857600 bytes and passes without a question; tenPlusOne adds one byte to
    // its last file, which is enough to ask.
    QList<qint64> tenFull(10, 10485760), tenPlusOne = tenFull;
    tenPlusOne[9] += 1;
    QTest::newRow("395 + 5") << 395 << int(usQueued) << five << false << "" << true;
    QTest::newRow("395 + 6") << 395 << int(usQueued) << six << true << "limit" << false;
    // Completed entries still take places: 395 of them plus 6 is refused just like queued ones.
    QTest::newRow("completed entries count") << 395 << int(usCompleted) << six << true << "limit" << false;
    QTest::newRow("10 files, 104857600 bytes") << 0 << int(usQueued) << tenFull << false << "" << true;
    QTest::newRow("11 files, yes") << 0 << int(usQueued) << QList<qint64>(11, 1) << true << "sanity" << true;
    QTest::newRow("11 files, no") << 0 << int(usQueued) << QList<qint64>(11, 1) << false << "sanity" << false;
    QTest::newRow("one byte more, yes") << 0 << int(usQueued) << tenPlusOne << true << "sanity" << true;
    QTest::newRow("one byte more, no") << 0 << int(usQueued) << tenPlusOne << false << "sanity" << false;
    // A single file of 3 × 2^30 bytes triggers the question on its own.
    QTest::newRow("one large file") << 0 << int(usQueued) << QList<qint64>{3LL << 30} << false << "sanity"
                                    << false;
    // 390 + 11 would fail both checks, yet only the limit message appears, so the limit is checked
    // first and ends the drop.
    QTest::newRow("limit before sanity")
        << 390 << int(usQueued) << QList<qint64>(11, 1) << true << "limit" << false;
  }

  void dropLimits() {
    QFETCH(int, existing);
    QFETCH(int, existingState);
    QFETCH(QList<qint64>, sizes);
    QFETCH(bool, answer);
    QFETCH(QString, shown);
    QFETCH(bool, added);
    Prefill(existing, UploadState(existingState));
    QStringList dropped;
    qint64 total = 0;
    for (int i = 0; i < sizes.size(); ++i) {
      dropped << QString("%1/drop/f%2.jpg").arg(T()).arg(i);
      File(dropped.last(), sizes[i]);
      total += sizes[i];
    }
    // Answer to the sanity question if one is asked; the limit dialog ignores it.
    FDialogs.ConfirmAnswer = answer;
    TFileIntake intake(*FQueue, FHost);
    intake.DropFiles(dropped);

    if (shown.isEmpty()) QCOMPARE(FDialogs.Shown, QStringList());
    if (shown == "limit") {
      QCOMPARE(FDialogs.Shown, QStringList{LimitMessage});
      QCOMPARE(FDialogs.Buttons, QStringList{""});
    }
    if (shown == "sanity") {
      // Built from the file count and SizeText of the total, so the expected text follows each
      // row's sizes.
      QCOMPARE(FDialogs.Shown,
               QStringList{QString("Sanity check: Do you really want to upload %1 files with %2?")
                               .arg(sizes.size())
                               .arg(SizeText(total))});
      QCOMPARE(FDialogs.Buttons, QStringList{"Yes/No"});
    }
    QCOMPARE(Names(existing), added ? dropped : QStringList());
    QCOMPARE(FQueue->EntryCount(), existing + (added ? int(dropped.size()) : 0));
    // SaveFileList and PostStartNextUpload happen exactly when the files were added.
    QCOMPARE(FHost.Calls.contains("SaveFileList"), added);
    QCOMPARE(FHost.Calls.contains("PostStartNextUpload"), added);
  }

  // The limit counts what folders expand to, not the dropped items.
  void limitCountsExpandedFolders() {
    // 395 + 6 expanded files = 401, over the limit, though only one item was dropped.
    Prefill(395);
    Files(T() + "/six", 6);
    TFileIntake intake(*FQueue, FHost);
    intake.DropFiles({T() + "/six"});
    QCOMPARE(FDialogs.Shown, QStringList{LimitMessage});
    QCOMPARE(FQueue->EntryCount(), 395);
    // A refused drop makes no host call at all.
    QCOMPARE(FHost.Calls, QStringList());
  }

  void dropTellsTheWindowInOrder() {
    Prefill(2);
    const QStringList dropped = Files(T() + "/d", 3);
    TFileIntake intake(*FQueue, FHost);
    QSignalSpy changed(FQueue.get(), &TUploadQueue::Changed);
    intake.DropFiles(dropped);
    QCOMPARE(changed.count(), 1);  // one repaint for the whole drop
    QVERIFY(!FQueue->IsUpdating());
    // With 2 prefilled and 3 dropped, the last entry is index 4; the exact list fixes both
    // ShowEntry indexes and the order of the four updates that follow.
    QCOMPARE(FHost.Calls, QStringList({"ShowEntry 0", "ShowEntry 4", "UpdateStatusText", "SaveFileList",
                                       "PostStartNextUpload", "UpdateBottomButtons"}));
  }

  // An empty folder still runs the whole tail of a drop, just without any ShowEntry.
  void emptyDropStillSavesAndPosts() {
    QDir().mkpath(T() + "/empty");
    TFileIntake intake(*FQueue, FHost);
    intake.DropFiles({T() + "/empty"});
    QCOMPARE(FQueue->EntryCount(), 0);
    QCOMPARE(FHost.Calls,
             QStringList({"UpdateStatusText", "SaveFileList", "PostStartNextUpload", "UpdateBottomButtons"}));
  }

  // --- The add-file dialog -------------------------------------------------------

  void addFileDialog_data() {
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("refused");
    // The same 400 limit as for drops: 395 + 6 is refused, 11 files raise no sanity question here,
    // and 0 chosen acts as a cancel.
    QTest::newRow("395 + 5") << 395 << 5 << false;
    QTest::newRow("395 + 6") << 395 << 6 << true;
    QTest::newRow("11 files, no question") << 0 << 11 << false;
    QTest::newRow("cancelled") << 0 << 0 << false;
  }

  void addFileDialog() {
    QFETCH(int, existing);
    QFETCH(int, chosen);
    QFETCH(bool, refused);
    Prefill(existing);
    FDialogs.Chosen = Files(T() + "/pick", chosen);
    TFileIntake intake(*FQueue, FHost);
    intake.AddFilesByDialog();

    QCOMPARE(FDialogs.FileDialogTitles, QStringList{"File for upload"});
    if (refused) {
      QCOMPARE(FDialogs.Shown, QStringList{LimitMessage});
      QCOMPARE(FQueue->EntryCount(), existing);
      QCOMPARE(FHost.Calls, QStringList());  // no save, no refresh
      return;
    }
    QCOMPARE(FDialogs.Shown, QStringList());
    QCOMPARE(Names(existing), FDialogs.Chosen);
    // Unlike a drop, the dialog path calls StartNextUpload directly and updates buttons before
    // status.
    QStringList calls{"SaveFileList", "UpdateBottomButtons", "UpdateStatusText", "StartNextUpload"};
    // ShowEntry points at the last chosen file, for example 395 + 5 - 1 = 399; with nothing chosen
    // there is no ShowEntry.
    if (chosen > 0) calls.prepend(QString("ShowEntry %1").arg(existing + chosen - 1));
    QCOMPARE(FHost.Calls, calls);
  }

  void addFileDialogCountsChosenFilesOnly() {
    // Only the chosen files count: no sanity question for a large one either.
    File(T() + "/big.jpg", 200LL << 20);
    FDialogs.Chosen = {T() + "/big.jpg"};
    TFileIntake intake(*FQueue, FHost);
    intake.AddFilesByDialog();
    QCOMPARE(FDialogs.Shown, QStringList());
    QCOMPARE(FQueue->GetEntry(0).FileSize, qint64(200) << 20);
  }

  // --- The pending list ---------------------------------------------------------

  void pendingFiles() {
    // One entry per state, with usQueued at both ends, named /p/0 to /p/7 by position.
    const UploadState states[] = {usQueued,  usUploading, usProcessing, usCompleted,
                                  usStopped, usProblem,   usRestarting, usQueued};
    for (UploadState state : states)
      FQueue->GetEntry(FQueue->AddEntry(QString("/p/%1").arg(FQueue->EntryCount()))).State = state;
    // Only the completed entry is confirmed by the server.
    const QStringList unconfirmed{"/p/0", "/p/1", "/p/2", "/p/4", "/p/5", "/p/6", "/p/7"};
    // Every state but usCompleted is pending, usProblem and usStopped included, in queue order.
    QCOMPARE(PendingFiles(*FQueue), unconfirmed);
  }
};

PLENDO_TEST(TestFileIntake)
#include "TestFileIntake.moc"
