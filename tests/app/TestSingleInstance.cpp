// One copy per user: which lock files keep a new copy out, and the folder the
// lock lives in when the session gives no private runtime folder.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "app/SingleInstance.h"
#include "fixtures.h"
#include "support/TestRegistry.h"

namespace {

// Sets or removes environment variables for the life of the object.
class TEnvironment {
 public:
  // Remembers a variable's value only the first time its name is set, so later Set calls on the
  // same name still restore the value from before the first one; an unset variable is remembered
  // as a null array.
  void Set(const char* name, const QByteArray& value) {
    if (!FSaved.contains(name))
      FSaved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    // A null array unsets the variable, while an empty non-null one such as QByteArray("") sets it
    // to the empty string.
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  // Puts back every name touched through Set: a null saved value means the variable was unset
  // before, so it is unset again.
  ~TEnvironment() {
    for (auto it = FSaved.cbegin(); it != FSaved.cend(); ++it) {
      if (it.value().isNull())
        qunsetenv(it.key().constData());
      else
        qputenv(it.key().constData(), it.value());
    }
  }

 private:
  QMap<QByteArray, QByteArray> FSaved;
};

// Gives a pid for lock content that should name no live process: the pid QProcess reports for the
// finished `true` process, or 999999 when it reports 0.
qint64 DeadPid() {
  QProcess process;
  process.start(QStringLiteral("true"), {});
  process.waitForFinished();
  return process.processId() ? process.processId() : 999999;
}

// Uses lstat, so for a symlink this reads the link's own mode rather than its target's; only the
// permission bits are kept, e.g. a folder made with 0700 gives 0700u.
uint Mode(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

// Also lstat-based, so a planted link reports the link's owner.
uid_t Owner(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_uid;
}

}  // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  // A lock file found at start: only one a running copy holds keeps us out.
  void lockFoundAtStart_data() {
    // A null content means no file is written; a non-null one, even empty, is written to the lock
    // path first.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("heldByARunningCopy");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<bool>("acquired");
    // The rows build lock contents in QLockFile's layout of pid, application name and host name,
    // one per line.
    const QByteArray here = QSysInfo::machineHostName().toUtf8();
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray app = QCoreApplication::applicationFilePath().section(QLatin1Char('/'), -1).toUtf8();
    QTest::newRow("none") << QByteArray() << false << false << true;
    QTest::newRow("empty") << QByteArray("") << false << false << true;
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock\n") << false << false << true;
    QTest::newRow("process gone") << QByteArray::number(DeadPid()) + "\n" + app + "\n" + here + "\n"
                                  << false << false << true;
    // Our own live pid, but on another host, so the pid cannot be taken as proof of a running
    // copy.
    QTest::newRow("another machine") << me + "\n" + app + "\nelsewhere.example\n" << false << false << true;
    // The file's permissions are cleared after writing, so its content cannot be read at all.
    QTest::newRow("unreadable") << QByteArray("garbage\n") << false << true << true;
    QTest::newRow("running copy") << QByteArray() << true << false << false;
    // A copy that is just starting has made and locked the file but not
    // written it yet.
    QTest::newRow("running copy, not yet written") << QByteArray("") << true << false << false;
  }
  void lockFoundAtStart() {
    QFETCH(QByteArray, content);
    QFETCH(bool, heldByARunningCopy);
    QFETCH(bool, unreadable);
    QFETCH(bool, acquired);
    QTemporaryDir runtime;
    TEnvironment env;
    // Points the runtime folder at a fresh temporary folder so each row starts with its own lock
    // path.
    env.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    TSingleInstance instance(QStringLiteral("Plendo Client"));
    QCOMPARE(QFileInfo(instance.LockPath()).path(), runtime.path());
    const QString path = instance.LockPath();

    std::unique_ptr<QLockFile> running;
    int held = -1;
    // With no content given, a real QLockFile creates, writes and holds the lock, as a running
    // copy does.
    if (heldByARunningCopy && content.isNull()) {
      running = std::make_unique<QLockFile>(path);
      QVERIFY(running->tryLock(0));
    } else if (!content.isNull()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
      file.close();
      // Clearing all permissions makes the file unreadable to its owner too, for the "unreadable"
      // row.
      if (unreadable) QVERIFY(file.setPermissions({}));
      // Takes an exclusive flock on the written file through a raw descriptor, so a copy that
      // locked the file but wrote nothing yet can be imitated.
      if (heldByARunningCopy) {
        held = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
      }
    }

    QCOMPARE(instance.Acquire(), acquired);
    // The descriptor is closed only after Acquire, so the flock is held during the check.
    if (held >= 0) ::close(held);
    // When the lock was won, a second instance with the same name must now be kept out.
    if (acquired) {
      // The lock is really ours now: another copy stays out.
      TSingleInstance second(QStringLiteral("Plendo Client"));
      QVERIFY(!second.Acquire());
    }
  }

  // Without a private runtime folder the lock goes to a folder of the user's
  // own, never loose into the shared temporary folder.
  void folderWithoutAPrivateRuntimeFolder_data() {
    QTest::addColumn<QString>("runtime");   // "" unset, "open" a folder others may enter
    QTest::addColumn<QString>("planted");   // what waits at <tmp>/plendo-<uid>
    QTest::addColumn<QString>("expected");  // "runtime", "tmp", "cache" or "none"
    auto row = [](const char* name, const char* runtime, const char* planted, const char* expected) {
      QTest::newRow(name) << QString::fromLatin1(runtime) << QString::fromLatin1(planted)
                          << QString::fromLatin1(expected);
    };
    row("private runtime folder", "private", "", "runtime");
    row("unset", "", "", "tmp");
    row("runtime folder open to others", "open", "", "tmp");
    row("own folder left open", "", "open folder", "tmp");
    row("a file in the way", "", "file", "cache");
    row("a link planted", "", "link", "cache");
    row("another user's folder", "", "foreign folder", "cache");
    row("no cache folder either", "", "file, no cache", "none");
  }
  void folderWithoutAPrivateRuntimeFolder() {
    QFETCH(QString, runtime);
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    // Only root can chown a folder to another user, so that row is skipped otherwise.
    if (planted == QLatin1String("foreign folder") && ::getuid() != 0)
      QSKIP("making another user's folder needs root");
    QTemporaryDir root;
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    const QString cache = root.filePath(QStringLiteral("cache"));
    const QString run = root.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(tmp) && QDir().mkpath(run));
    // 0x7755 gives rwxr-xr-x, a folder others may enter; 0x7700 gives rwx------.
    QVERIFY(QFile::setPermissions(run, runtime == QLatin1String("open") ? QFileDevice::Permissions(0x7755)
                                                                        : QFileDevice::Permissions(0x7700)));
    TEnvironment env;
    // An empty runtime column passes a null array, which unsets XDG_RUNTIME_DIR.
    env.Set("XDG_RUNTIME_DIR", runtime.isEmpty() ? QByteArray() : QFile::encodeName(run));
    env.Set("TMPDIR", QFile::encodeName(tmp));
    env.Set("XDG_CACHE_HOME", QFile::encodeName(cache));
    // A plain file where the cache folder would be makes cache/below impossible to create, leaving
    // no fallback folder.
    if (planted.endsWith(QLatin1String("no cache"))) {
      QFile blocker(cache);  // a file where the cache folder would be
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      env.Set("XDG_CACHE_HOME", QFile::encodeName(cache + QStringLiteral("/below")));
    }

    // The expected folder for the "tmp" rows is <tmp>/plendo-<uid>, e.g. plendo-1000 for uid 1000.
    const QString own = tmp + QStringLiteral("/plendo-%1").arg(::getuid());
    // A folder left open at 0777 must still be used, and the mode check below then requires it to
    // be 0700.
    if (planted == QLatin1String("open folder")) {
      QVERIFY(QDir().mkdir(own));
      QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
    } else if (planted.startsWith(QLatin1String("file"))) {
      QFile file(own);
      QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (planted == QLatin1String("link")) {
      QVERIFY(QDir().mkdir(root.filePath(QStringLiteral("elsewhere"))));
      QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), own));
    } else if (planted == QLatin1String("foreign folder")) {
      QVERIFY(QDir().mkdir(own));
      // Hands the planted folder to a different uid and group.
      QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
    }

    TSingleInstance instance(QStringLiteral("Plendo Client"));
    // With no usable folder both paths come back empty and nothing more is checked.
    if (expected == QLatin1String("none")) {
      QCOMPARE(instance.LockPath(), QString());
      QCOMPARE(instance.SocketPath(), QString());
      return;
    }
    const QString folder = QFileInfo(instance.LockPath()).path();
    const QString wanted = expected == QLatin1String("runtime") ? run
                           : expected == QLatin1String("tmp")   ? own
                                                                : cache + QStringLiteral("/plendo");
    QCOMPARE(folder, wanted);
    // Whatever folder was chosen must belong to the current user.
    QCOMPARE(Owner(folder), ::getuid());
    // The runtime folder is excluded from the mode check; every fallback folder must be exactly
    // 0700.
    if (expected != QLatin1String("runtime")) QCOMPARE(Mode(folder), 0700u);
    QCOMPARE(QFileInfo(instance.SocketPath()).path(), folder);
    // The lock must be obtainable in the chosen folder.
    QVERIFY(instance.Acquire());
  }

  // With no private folder anywhere the program still starts (a planted
  // folder must not keep the user out), and says so.
  void programStartsWithoutAPrivateFolder() {
    // Drops the runtime folder, plants a file at <tmp>/plendo-<uid> and makes the cache folder a
    // file, so the program has no private folder to use.
    TPlendoProfile profile;
    QProcessEnvironment env = profile.Environment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString tmp = profile.Root() + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    QFile planted(tmp + QStringLiteral("/plendo-%1").arg(::getuid()));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    QFile noCache(profile.Root() + QStringLiteral("/cache"));
    QVERIFY(noCache.open(QIODevice::WriteOnly));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), noCache.fileName() + QStringLiteral("/below"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(PlendoProgram(), {});
    QVERIFY(program.waitForStarted(10000));
    // Still running after two seconds means it did not give up at start.
    QVERIFY(!program.waitForFinished(2000));
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // The error output must say it is running without the lock and never claim that another copy
    // is running.
    QVERIFY2(errors.contains(QStringLiteral("running without it")), qPrintable(errors));
    QVERIFY(!errors.contains(QStringLiteral("already running")));
  }
};

PLENDO_TEST(TestSingleInstance)
#include "TestSingleInstance.moc"
