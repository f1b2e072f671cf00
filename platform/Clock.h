#pragma once
#include <QtGlobal>

// Time as the program reads it. Everything that measures durations or waits
// goes through Clock(), so tests can run time as fast as they like.
class TClock {
 public:
  virtual ~TClock() = default;
  // Milliseconds on a monotonic scale (the program's "now").
  virtual qint64 NowMs() const;
  // Blocks the thread (the Sleep of the original design); no events run.
  virtual void Sleep(int ms);
};

TClock& Clock();
// Installs a clock; nullptr restores the system clock. Not owned.
void SetClock(TClock* clock);

// A clock that only moves when told to; Sleep advances it at once.
class TManualClock : public TClock {
 public:
  explicit TManualClock(qint64 start = 1'000'000) : FNow(start) {}
  qint64 NowMs() const override { return FNow; }
  void Sleep(int ms) override { FNow += ms; }
  void Advance(qint64 ms) { FNow += ms; }
  void Set(qint64 ms) { FNow = ms; }

 private:
  qint64 FNow;
};
