#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QThread>

qint64 TClock::NowMs() const {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Offset so that "now" is never 0, which callers use as "never".
  return timer.elapsed() + 1'000'000;
}

void TClock::Sleep(int ms) {
  if (ms > 0) QThread::msleep(ms);
}

namespace {
TClock gSystemClock;
TClock* gClock = &gSystemClock;
}  // namespace

TClock& Clock() { return *gClock; }

void SetClock(TClock* clock) { gClock = clock ? clock : &gSystemClock; }
