#include "app/SessionEnd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>

namespace {
int gPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &byte, 1);
}
}  // namespace

TSessionEnd::TSessionEnd(QObject* parent) : QObject(parent) {
  if (gPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) return;
  for (int fd : gPipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TSessionEnd::SignalArrived);

  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  // Past the file-size limit (ulimit -f) a write fails with EFBIG and takes
  // the ordinary write-error path, instead of the signal ending the program.
  ::signal(SIGXFSZ, SIG_IGN);

  // The session manager's "die" reaches the application as a quit request;
  // the window must agree to close before the application lets it through.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool TSessionEnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) emit EndRequested();
  return QObject::eventFilter(watched, event);
}

TSessionEnd::~TSessionEnd() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

void TSessionEnd::SignalArrived() {
  char buffer[16];
  while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
  }
  emit EndRequested();
}
