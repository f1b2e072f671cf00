#pragma once
#include <sys/resource.h>

#include <QProcess>
#include <QString>
#include <functional>

class TPlendoProfile;

// Waits, with the event loop running, until condition holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 100);

// One headless run of build/plendo with a profile.
class TPlendoRun {
 public:
  explicit TPlendoRun(const TPlendoProfile& profile);
  ~TPlendoRun();
  // The program runs under a file-size limit (ulimit -f) of this many bytes.
  void LimitFileSize(rlim_t bytes) {
    FProcess.setChildProcessModifier([bytes] {
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
  }
  bool Start();
  bool Running() const { return FProcess.state() == QProcess::Running; }
  // A signal (SIGTERM by default), then the exit status; -1 when it did not
  // end cleanly within timeoutMs.
  int Terminate(int signal = 15, int timeoutMs = 30000);
  void Kill();
  bool WaitForFinished(int ms) { return FProcess.waitForFinished(ms); }
  int ExitCode() const { return FProcess.exitCode(); }
  QProcess::ExitStatus ExitStatus() const { return FProcess.exitStatus(); }
  // Everything the program wrote to standard error so far.
  QString Errors();

 private:
  QProcess FProcess;
  QString FErrors;
};
