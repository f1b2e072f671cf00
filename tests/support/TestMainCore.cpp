/*
 * Shared entry point for the test executables. Creating the QCoreApplication first also runs
 * functions registered with Q_COREAPP_STARTUP_FUNCTION, and only then do the registered test
 * classes run.
 */
#include <QCoreApplication>

#include "support/TestRegistry.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return RunRegisteredTests(argc, argv);
}
