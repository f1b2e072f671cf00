// The driver of bench/upload/run. Modes:
//   tpost URL FILE   one upload by TPost; prints seconds, the largest gap
//                    between ticks of an 80 ms timer, and peak RSS
//   idle             an idle Qt process; prints its peak RSS
//   raw PORT BYTES   the sink's ceiling: a POST of BYTES sent from memory
//                    with plain blocking writes; prints seconds
//   measure CMD...   runs CMD; prints its wall time and peak RSS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <vector>

#include "upload/Post.h"

namespace {

// Reads the process's peak resident size from the VmHWM line of /proc/self/status, in kB: "VmHWM:
// 51200 kB" gives 51200. Returns -1 if the file cannot be opened or has no such line.
long PeakRssKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

int RunTPost(const QString& url, const QString& file) {
  const QUrl u(url);
  TUploadTarget target;
  target.Url = QString("%1://%2:%3/api/assets").arg(u.scheme(), u.host()).arg(u.port());
  target.User = u.userName().isEmpty() ? QString("demo") : u.userName();
  target.Password = u.password().isEmpty() ? QString("demo") : u.password();
  target.Agent = QString("Plendo!(bench) pc");
  TPost post;
  post.PrepareClient(nullptr, target);
  post.SetFileName(file);

  QElapsedTimer sinceTick;
  qint64 maxGap = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  // Ticks arrive only while the event loop runs, so the widest gap between ticks during Execute is
  // the longest time the loop was held up. The first tick only starts sinceTick.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (sinceTick.isValid()) maxGap = qMax(maxGap, sinceTick.elapsed());
    sinceTick.restart();
  });
  timer.start(80);
  QElapsedTimer clock;
  clock.start();
  try {
    post.Execute();
  } catch (const std::exception& e) {
    fprintf(stderr, "upload-bench: %s\n", e.what());
    return 1;
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  // Counts the time since the last tick too, so a stall at the very end of the upload is not
  // missed.
  if (sinceTick.isValid()) maxGap = qMax(maxGap, sinceTick.elapsed());
  printf("bytes=%lld seconds=%.3f max_tick_gap_ms=%lld peak_rss_kb=%ld\n", (long long)post.BodySize(),
         seconds, (long long)maxGap, PeakRssKb());
  return 0;
}

// A baseline for comparison: an empty event loop that quits after one second, then reports its
// RSS.
int RunIdle() {
  QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  printf("peak_rss_kb=%ld\n", PeakRssKb());
  return 0;
}

int RunRaw(int port, long long bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  QElapsedTimer clock;
  clock.start();
  const QByteArray head =
      "POST /api/assets HTTP/1.0\r\nContent-Length: " + QByteArray::number(bytes) + "\r\n\r\n";
  // MSG_NOSIGNAL makes a closed peer show up as an error return instead of SIGPIPE. The body is
  // one 4 MiB block of 'x', sent again and again until BYTES are out.
  send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
  std::vector<char> block(4 * 1024 * 1024, 'x');
  long long sent = 0;
  while (sent < bytes) {
    const ssize_t n =
        send(fd, block.data(), size_t(qMin<long long>(bytes - sent, block.size())), MSG_NOSIGNAL);
    if (n <= 0) return 1;
    sent += n;
  }
  char answer[256];
  // Reads until the server closes, so the time includes the server taking the whole body and
  // answering.
  while (recv(fd, answer, sizeof answer, 0) > 0) {
  }
  close(fd);
  printf("bytes=%lld seconds=%.3f\n", bytes, clock.nsecsElapsed() / 1e9);
  return 0;
}

// Runs CMD in a child, found by PATH lookup. wait4 returns the child's own resource use, whose
// ru_maxrss Linux gives in kB. An exec failure shows as exit=127. An end by signal prints exit=-1
// and returns 1.
int RunMeasure(char** argv) {
  QElapsedTimer clock;
  clock.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  printf("seconds=%.3f peak_rss_kb=%ld exit=%d\n", clock.nsecsElapsed() / 1e9, usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? argv[1] : "";
  // measure and raw return before any QCoreApplication is created; only tpost and idle build one.
  if (mode == "measure" && argc > 2) return RunMeasure(argv + 2);
  if (mode == "raw" && argc == 4) return RunRaw(atoi(argv[2]), atoll(argv[3]));
  QCoreApplication app(argc, argv);
  if (mode == "tpost" && argc == 4)
    return RunTPost(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  if (mode == "idle") return RunIdle();
  fprintf(stderr, "usage: upload-bench tpost URL FILE | idle | raw PORT BYTES | measure CMD...\n");
  return 2;
}
