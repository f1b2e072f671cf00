#include "app/PlendoApplication.h"

#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/Plendo.h"
#include "app/QtDialogs.h"
#include "app/SessionEnd.h"
#include "app/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/ProgramVersion.h"

TPlendoApplication::TPlendoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TPlendoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EPlendoError& error) {
    ShowApplicationError(error.Message());
  } catch (const std::exception& error) {
    ShowApplicationError(QString::fromUtf8(error.what()));
  }
  return false;
}

bool IsHeadless() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void ShowApplicationError(const QString& text) {
  if (IsHeadless() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "Plendo!: %s\n", qUtf8Printable(text));
    return;
  }
  QMessageBox::critical(nullptr, QStringLiteral("Plendo!"), text);
}

namespace {
QtMessageHandler gQtMessages = nullptr;

// Without a display the window shapes have nowhere to go; the platform's note
// about it on every resize is noise, not news.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support setting window masks"))) return;
  if (gQtMessages) gQtMessages(type, context, text);
}
}  // namespace

int RunPlendo(int argc, char** argv) {
  gQtMessages = qInstallMessageHandler(FilterQtMessages);
  TPlendoApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Plendo!"));
  QApplication::setApplicationVersion(QStringLiteral(PLENDO_VERSION_TEXT));
  // The window hides to the tray; only Exit or the end of the session ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Number texts use "." whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");

  TfrmPlendo::SelectTheme();
  TfrmPlendo::InstallDialogs();

  TSingleInstance guard(QStringLiteral("Plendo Client"));
  if (!guard.Acquire()) {
    ShowErrorDlg(QStringLiteral("Plendo! is already running"),
                 QStringLiteral("You can only run one instance of Plendo! at a time."));
    return 1;
  }
  InstallDesktopServices();

  int status = 0;
  {
    TfrmPlendo form;
    TSessionEnd sessionEnd;
    QObject::connect(&sessionEnd, &TSessionEnd::EndRequested, &form, &TfrmPlendo::SessionEnding);
    form.Start();
    status = QApplication::exec();
  }
  TfrmPlendo::RemoveDialogs();
  return status;
}
