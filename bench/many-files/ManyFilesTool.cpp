// Helper of bench/many-files/run.
//
//   many-files-tool profile CONFIG_HOME URL FOLDER VISIBLE
//       writes the settings file of a profile: account URL, demo/demo, the
//       window shown at start or not (1/0), and FOLDER as the one pending
//       entry (expanded into its files at start)
//   many-files-tool plendo CONFIG_HOME TIMEOUT_S TOTAL PROGRAM [ARGS...]
//       runs the program until the pending list on disk is empty (or the
//       time is up), then ends it with SIGTERM; prints the seconds, how many
//       of the TOTAL files were done by then, and the program's peak RSS.
//       With MANY_FILES_LOG naming the devserver's request log, it also prints
//       delivered_seconds: when the server had answered the TOTAL-th upload
//       (the list on disk follows up to 250 ms later, by design)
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

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many files the pending list on disk still names; -1 while the
// program has not rewritten the profile's own (the folder, not expanded).
int Pending(const QString& path, const QByteArray& written) {
  const QByteArray text = ReadAll(path);
  const qsizetype at = text.indexOf("FileCount=");
  if (text == written || at < 0) return -1;
  return text.mid(at + 10).split('\r').first().split('\n').first().toInt();
}

// Uploads answered 2xx in the devserver's request log from offset on.
class TDeliveredCount {
 public:
  explicit TDeliveredCount(const QString& path) : FFile(path) {
    if (!path.isEmpty() && FFile.open(QIODevice::ReadOnly)) FFile.seek(FFile.size());
  }
  int Count() {
    if (!FFile.isOpen()) return -1;
    FPartial += FFile.readAll();
    qsizetype end;
    while ((end = FPartial.indexOf('\n')) >= 0) {
      const QByteArray line = FPartial.left(end);
      FPartial.remove(0, end + 1);
      if (line.contains("\"path\":\"/api/assets\"") && line.contains("\"status\":20")) ++FCount;
    }
    return FCount;
  }

 private:
  QFile FFile;
  QByteArray FPartial;
  int FCount = 0;
};

int RunPlendo(const QString& configHome, int timeoutS, int total, char** argv) {
  const QString settings = SettingsPath(configHome);
  const QByteArray written = ReadAll(settings);
  TDeliveredCount delivered(qEnvironmentVariable("MANY_FILES_LOG"));
  double deliveredSeconds = -1;
  QElapsedTimer clock;
  clock.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int pending = -1;
  for (;;) {
    pending = Pending(settings, written);
    if (deliveredSeconds < 0 && delivered.Count() >= total) deliveredSeconds = clock.nsecsElapsed() / 1e9;
    if (pending == 0 || clock.elapsed() >= qint64(timeoutS) * 1000) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "the program ended early\n");
      return 1;
    }
    QThread::msleep(5);
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const int done = pending < 0 ? 0 : total - pending;
  if (deliveredSeconds < 0 && delivered.Count() >= total) deliveredSeconds = seconds;
  std::printf("seconds=%.3f done=%d peak_rss_kb=%ld delivered_seconds=%.3f\n", seconds, done, usage.ru_maxrss,
              deliveredSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == "profile" && argc == 6)
    return WriteProfile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
  if (mode == "plendo" && argc > 5)
    return RunPlendo(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]), argv + 5);
  std::fprintf(stderr,
               "usage: many-files-tool profile CONFIG_HOME URL FOLDER VISIBLE | plendo CONFIG_HOME TIMEOUT_S "
               "PROGRAM...\n");
  return 2;
}
