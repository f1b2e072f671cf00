#pragma once
#include <QApplication>

// The application object: its notify() is the program's top-level error
// handler, which shows an error that no operation handled and carries on.
class TPlendoApplication : public QApplication {
 public:
  TPlendoApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// True when nobody can see a window: the offscreen or minimal platform.
bool IsHeadless();

// Shows an error that escaped an operation: a message box, or standard error
// when headless.
void ShowApplicationError(const QString& text);

// The process-wide names, icon and settings of the program, once the
// application object exists.
void SetUpApplication();

// Start-up and the program body; the process's exit status.
int RunPlendo(int argc, char** argv);
