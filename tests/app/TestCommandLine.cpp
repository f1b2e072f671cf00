// The command line: options, and files or folders turned into absolute paths
// that keep every byte of their names.
#include <fcntl.h>
#include <unistd.h>

#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "app/CommandLine.h"
#include "fixtures.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

using TByteList = QList<QByteArray>;

// Each x_data slot fills a table whose columns the slot x reads back by name and type with QFETCH,
// once per row.
class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void arguments_data() {
    // Byte lists instead of strings, so names that are not UTF-8 reach the parser and the
    // comparison exactly as given.
    QTest::addColumn<TByteList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<TByteList>("paths");
    // Stored as int so that it matches the column type; QFETCH needs the exact type, which is why
    // the other rows cast their enum values.
    const int run = TCommandLine::clRun;
    QTest::newRow("nothing") << TByteList{} << run << TByteList{};
    QTest::newRow("absolute and relative")
        << TByteList{"/data/a.bin", "b dir", "./c", "../d"} << run
        << TByteList{"/data/a.bin", "/home/u/b dir", "/home/u/c", "/home/d"};
    QTest::newRow("name that is not UTF-8")
        << TByteList{"caf\xe9.txt", "/x/\xff\xfe"} << run << TByteList{"/home/u/caf\xe9.txt", "/x/\xff\xfe"};
    // After "--" every argument is a name, even one that starts with a dash.
    QTest::newRow("dash names after --") << TByteList{"--", "-v", "--help", "-\xff"} << run
                                         << TByteList{"/home/u/-v", "/home/u/--help", "/home/u/-\xff"};
    // Separators are collapsed and a trailing one is dropped: "//a//b/" becomes "/a/b".
    QTest::newRow("doubled separators") << TByteList{"//a//b/"} << run << TByteList{"/a/b"};
    QTest::newRow("version") << TByteList{"--version"} << int(TCommandLine::clVersion) << TByteList{};
    // An option decides the action wherever it stands, and the names that go with it are not
    // returned.
    QTest::newRow("short version") << TByteList{"a", "-v"} << int(TCommandLine::clVersion) << TByteList{};
    QTest::newRow("help") << TByteList{"-h", "a"} << int(TCommandLine::clHelp) << TByteList{};
    QTest::newRow("unknown option") << TByteList{"--upload-now", "a"} << int(TCommandLine::clError)
                                    << TByteList{};
    QTest::newRow("unknown option with odd bytes")
        << TByteList{"-\xff"} << int(TCommandLine::clError) << TByteList{};
  }
  void arguments() {
    QFETCH(TByteList, arguments);
    QFETCH(int, action);
    QFETCH(TByteList, paths);
    // The base folder is passed in, so the expected absolute paths do not depend on the test's own
    // working directory.
    const TCommandLine line = ParseCommandLine(arguments, "/home/u");
    QCOMPARE(int(line.Action), action);
    QCOMPARE(line.Paths, paths);
    if (action == TCommandLine::clError) QVERIFY(line.Output.contains(QStringLiteral("plendo --help")));
  }

  // The installed program answers --version and --help without any display.
  void programAnswersWithoutDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("onStdout");
    QTest::newRow("version") << QStringLiteral("--version") << 0 << QStringLiteral("Plendo! 1.2.0.63\n")
                             << true;
    QTest::newRow("help") << QStringLiteral("--help") << 0 << QStringLiteral("-v, --version") << true;
    QTest::newRow("unknown") << QStringLiteral("--nope") << 2 << QStringLiteral("Unknown option 'nope'")
                             << false;
  }
  void programAnswersWithoutDisplay() {
    QFETCH(QString, option);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QFETCH(bool, onStdout);
    QProcess program;
    // Without the display variables the program would fail if it tried to open a window, so these
    // answers must come before any GUI starts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(QLatin1String(name));
    // A temporary profile, so the settings file checked at the end can only be one that this run
    // wrote.
    TPlendoProfile profile;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.ConfigHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.RuntimeDir());
    // An unknown option needs the platform to get as far as reading it.
    if (!onStdout) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(PlendoProgram(), {option});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString out =
        QString::fromUtf8(onStdout ? program.readAllStandardOutput() : program.readAllStandardError());
    if (option == QLatin1String("--version"))
      QCOMPARE(out, expected);
    else
      QVERIFY2(out.contains(expected), qPrintable(out));
    // Nothing else started: no settings were written.
    QVERIFY(!QFile::exists(profile.SettingsPath()));
  }

  // Files and folders on the first start's command line are sent like a drop;
  // a relative one is taken from the folder the program was started in.
  void programQueuesItsArguments() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    const QString data = profile.Root() + QStringLiteral("/data");
    const QStringList files{data + QStringLiteral("/folder/inside.bin"), data + QStringLiteral("/loose.bin")};
    for (const QString& file : files) WriteTestFile(file, 4000, 3);

    QProcess program;
    program.setProcessEnvironment(profile.Environment());
    // Run from the data folder so that "loose.bin" resolves to data/loose.bin; the folder given as
    // an absolute path must be sent as the file it holds.
    program.setWorkingDirectory(data);
    program.start(PlendoProgram(), {QStringLiteral("loose.bin"), data + QStringLiteral("/folder")});
    QVERIFY(program.waitForStarted(10000));
    // The names of all files uploaded so far, sorted so that upload order does not matter; files
    // is already in that order because "folder" sorts before "loose.bin".
    auto sent = [&] {
      QStringList names;
      for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets")))
        names << request.value(QStringLiteral("filename")).toString();
      names.sort();
      return names;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sent(), files, 30000);
    ::kill(pid_t(program.processId()), SIGTERM);
    // SIGTERM must lead to a normal exit with code 0.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // Once every upload is done, the pending list saved in the settings is empty.
    QCOMPARE(PendingFiles(ReadIni(profile.SettingsPath())), QStringList());
  }

  // A name that is not UTF-8 goes from argv to the multipart head as its bytes.
  void programSendsArgumentBytes() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    // The name is built from bytes, with the single byte \xE9 that is not UTF-8 on its own, and is
    // never passed through QString.
    const QByteArray name = QFile::encodeName(profile.Root()) + "/caf\xE9.bin";
    {
      // POSIX open creates the file under exactly these bytes.
      const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      QVERIFY(fd >= 0);
      QCOMPARE(::write(fd, "abcd", 4), ssize_t(4));
      ::close(fd);
    }

    QProcess program;
    program.setProcessEnvironment(profile.Environment());
    // QProcess passes text; the shell makes the byte the terminal would.
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\"$(printf '\\351').bin"),
                   PlendoProgram(), profile.Root() + QStringLiteral("/caf")});
    QVERIFY(program.waitForStarted(10000));
    // Decodes each upload's recorded head and looks for the filename header holding the raw bytes
    // followed by CRLF.
    auto sentHead = [&] {
      for (const QJsonObject& request : server.Requests(QStringLiteral("/api/assets"))) {
        const QByteArray head =
            QByteArray::fromBase64(request.value(QStringLiteral("body_head_b64")).toString().toLatin1());
        if (head.contains("filename=\"" + name + "\"\r\n")) return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentHead(), 30000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
  }
};

PLENDO_TEST(TestCommandLine)
#include "TestCommandLine.moc"
