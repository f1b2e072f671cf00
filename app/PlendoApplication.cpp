#include "app/PlendoApplication.h"

#include <unistd.h>

#include <QFile>
#include <QMessageBox>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/CommandLine.h"
#include "app/HandOff.h"
#include "app/Plendo.h"
#include "app/QtDialogs.h"
#include "app/SessionEnd.h"
#include "app/SingleInstance.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "platform/ProgramVersion.h"
#include "ui/AppIcon.h"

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

namespace {

// How long a second start waits for the running copy to take its paths.
constexpr int HandOffTimeoutMs = 5000;

QList<QByteArray> RawArguments(int argc, char** argv) {
  QList<QByteArray> arguments;
  for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
  return arguments;
}

QByteArray CurrentFolder() {
  QByteArray folder(4096, '\0');
  while (!::getcwd(folder.data(), size_t(folder.size()))) {
    if (errno != ERANGE) return QByteArray("/");
    folder.resize(folder.size() * 2);
  }
  return QByteArray(folder.constData());
}

TCommandLine ReadCommandLine(int argc, char** argv) {
  const QString program =
      argc > 0 ? QFile::decodeName(argv[0]).section(QLatin1Char('/'), -1) : QStringLiteral("plendo");
  return ParseCommandLine(RawArguments(argc, argv), CurrentFolder(), program);
}

QStringList PathNames(const QList<QByteArray>& paths) {
  QStringList names;
  // Names keep their bytes, whatever the locale (see FileNames).
  for (const QByteArray& path : paths) names << DecodeFileName(path);
  return names;
}

}  // namespace

void SetUpApplication() {
  QApplication::setApplicationName(QStringLiteral("Plendo!"));
  QApplication::setApplicationVersion(QStringLiteral(PLENDO_VERSION_TEXT));
  // The desktop matches windows to the installed desktop entry by this name
  // (and by the application name, which becomes the X11 window class).
  QGuiApplication::setDesktopFileName(QStringLiteral("example.plendo.Plendo"));
  QApplication::setWindowIcon(AppIcon());
  // The window hides to the tray; only Exit or the end of the session ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  // Number texts use "." whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
}

int RunPlendo(int argc, char** argv) {
  // --help and --version answer without a display.
  const TCommandLine early = ReadCommandLine(argc, argv);
  if (early.Action == TCommandLine::clHelp || early.Action == TCommandLine::clVersion) {
    std::fputs(qPrintable(early.Output), stdout);
    return 0;
  }

  gQtMessages = qInstallMessageHandler(FilterQtMessages);
  TPlendoApplication app(argc, argv);
  SetUpApplication();

  // Read again now that Qt has taken its own options (-platform and the like) out.
  const TCommandLine line = ReadCommandLine(argc, argv);
  if (line.Action == TCommandLine::clError) {
    std::fputs(qPrintable(line.Output), stderr);
    return 2;
  }

  TfrmPlendo::SelectTheme();
  TfrmPlendo::InstallDialogs();

  TSingleInstance guard(QStringLiteral("Plendo Client"));
  if (guard.LockPath().isEmpty()) {
    // Refusing to start would let a planted folder keep the user out for good.
    std::fputs("Plendo!: no folder of this user's own for the single-copy lock; running without it\n",
               stderr);
  } else if (!guard.Acquire()) {
    // The running copy takes the paths (or, with none, just shows its window).
    const THandOffResult handed = guard.SocketPath().isEmpty()
                                      ? THandOffResult::hoNoListener
                                      : HandOver(guard.SocketPath(), line.Paths, HandOffTimeoutMs);
    if (handed == THandOffResult::hoDelivered) return 0;
    if (handed == THandOffResult::hoTooLarge)
      std::fputs("Plendo!: too many files and folders to hand over at once\n", stderr);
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

    // Listening from the start, so a second start during sign-in is not told
    // "already running"; what it hands over waits until set-up is done.
    THandOffServer handOff;
    if (!guard.SocketPath().isEmpty()) handOff.Listen(guard.SocketPath());
    bool started = false;
    QList<QList<QByteArray>> waiting;
    if (!line.Paths.isEmpty()) waiting << line.Paths;
    QObject::connect(
        &handOff, &THandOffServer::PathsHandedOver, &form,
        [&](const QList<QByteArray>& paths) {
          if (!started) {
            waiting << paths;
            return;
          }
          form.QueuePathsAndShow(PathNames(paths));
        },
        // After the socket's handler has returned, as the intake may ask a question.
        Qt::QueuedConnection);
    form.Start();
    started = true;
    for (const QList<QByteArray>& paths : std::as_const(waiting))
      QMetaObject::invokeMethod(
          &form, [&form, names = PathNames(paths)] { form.QueuePathsAndShow(names); }, Qt::QueuedConnection);
    status = QApplication::exec();
  }
  TfrmPlendo::RemoveDialogs();
  return status;
}
