/*
 * Runs the program as a child process under a test profile. It starts, signals and reaps that
 * process while the test's event loop keeps running, and it keeps standard error output across
 * reads.
 */
#include "plendorun.h"

#include <QElapsedTimer>
#include <QTest>
#include <csignal>

#include "fixtures.h"

bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // The condition is tested before the clock, so one that becomes true in time always wins.
    if (timer.elapsed() > timeoutMs) return false;
    QTest::qWait(pollMs);
  }
  return true;
}

TPlendoRun::TPlendoRun(const TPlendoProfile& profile) {
  FProcess.setProcessEnvironment(profile.Environment());
  FProcess.setProgram(PlendoProgram());
}

TPlendoRun::~TPlendoRun() {
  // A run still alive when the object goes away is killed, so no child outlives the test.
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

bool TPlendoRun::Start() {
  FProcess.start();
  return FProcess.waitForStarted(10000);
}

int TPlendoRun::Terminate(int signal, int timeoutMs) {
  ::kill(pid_t(FProcess.processId()), signal);
  // Waited for with the event loop running: a server of the test process
  // may have to answer the program on its way out.
  if (!WaitFor([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs)) return -1;
  // A process killed by a signal gives -1, the same as a timeout.
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TPlendoRun::Kill() {
  FProcess.kill();
  FProcess.waitForFinished(5000);
}

QString TPlendoRun::Errors() {
  // Reading drains the pipe, so the text is added to FErrors to keep earlier output.
  FErrors += QString::fromUtf8(FProcess.readAllStandardError());
  return FErrors;
}
