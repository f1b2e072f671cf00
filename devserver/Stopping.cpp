/*
 * Keeps one process-wide stop flag behind a mutex and condition variable. RequestStop sets it and
 * wakes every thread waiting in SleepUnlessStopped.
 */
#include "Stopping.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
std::atomic<bool> GStopping{false};
std::mutex GStopMutex;
std::condition_variable GStopCondition;
}  // namespace

void RequestStop() {
  {
    // The flag is set under the mutex so a sleeper cannot test it and then miss the notification.
    std::lock_guard<std::mutex> lock(GStopMutex);
    GStopping = true;
  }
  GStopCondition.notify_all();
}

bool StopRequested() {
  return GStopping;
}

bool SleepUnlessStopped(double seconds) {
  if (seconds <= 0) return !GStopping;
  std::unique_lock<std::mutex> lock(GStopMutex);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return !GStopCondition.wait_until(lock, until, [] { return GStopping.load(); });
}
