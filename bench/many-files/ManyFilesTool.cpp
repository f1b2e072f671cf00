// Helper of bench/many-files/run.
//
//   many-files-tool profile CONFIG_HOME URL FOLDER VISIBLE
//       writes the settings file of a profile: account URL, demo/demo, the
//       window shown at start or not (1/0), and FOLDER as the one pending
//       entry (expanded into its files at start)
//   many-files-tool plendo CONFIG_HOME TIMEOUT_S PROGRAM [ARGS...]
//       runs the program until the pending list on disk is empty, then ends
//       it with SIGTERM; prints the seconds until the list was empty and
//       the program's peak RSS
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "settings/SimpleSecurityLibrary.h"

namespace {

QString SettingsPath(const QString& configHome) {
  return configHome + QStringLiteral("/Plendo!/Plendo!.ini");
}

int WriteProfile(const QString& configHome, const QString& url, const QString& folder,
                 const QString& visible) {
  QStringList lines;
  lines << "[Account]"
        << "URL=" + url << "User=demo"
        << "Password=" + ScrambleText("demo", QString::fromLatin1(PasswordKey), 0, 5) << ""
        << "[Application]"
        << "PosX=50"
        << "PosY=55"
        << "Width=705"
        << "Height=620"
        << "Visible=" + visible << ""
        << "[Files]"
        << "File1=" + folder << "FileCount=1"
        << "";
  QFile file(SettingsPath(configHome));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  file.write(lines.join("\r\n").toUtf8());
  return 0;
}

// The pending list is empty once the program has rewritten it so.
bool NothingPending(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = file.readAll();
  return text.contains("FileCount=0") && !text.contains("File1=");
}

int RunPlendo(const QString& configHome, int timeoutS, char** argv) {
  const QString settings = SettingsPath(configHome);
  QElapsedTimer clock;
  clock.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  double seconds = -1;
  while (clock.elapsed() < qint64(timeoutS) * 1000) {
    if (NothingPending(settings)) {
      seconds = clock.nsecsElapsed() / 1e9;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended early\n");
      return 1;
    }
    QThread::msleep(20);
  }
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("seconds=%.3f peak_rss_kb=%ld\n", seconds, usage.ru_maxrss);
  return seconds < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == "profile" && argc == 6)
    return WriteProfile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
  if (mode == "plendo" && argc > 4)
    return RunPlendo(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), argv + 4);
  std::fprintf(stderr,
               "usage: many-files-tool profile CONFIG_HOME URL FOLDER VISIBLE | plendo CONFIG_HOME TIMEOUT_S "
               "PROGRAM...\n");
  return 2;
}
