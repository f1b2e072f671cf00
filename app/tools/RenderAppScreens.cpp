// Renders the main window (empty, during an upload, with a branded account),
// the login dialog and every message of the program into PNG files for review
// by eye. scripts/screenshots-app runs it under Xvfb against the devserver.
//
// usage: plendo_app_screenshots <out folder> <corvana-devserver>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/Plendo.h"
#include "settings/SimpleSecurityLibrary.h"
#include "ui/LoginDlg.h"
#include "ui/MsgDlg.h"
#include "ui/TBXAthenTheme.h"
#include "ui/ixCustomTree.h"
#include "ui/tools/DarkPalette.h"
#include "ui/tools/ShapedGrab.h"
#include "upload/FileIntake.h"

namespace {

// Set once in main, before any image is saved.
QDir OutDir;
QString ServerAddress;
// Counts images that could not be written and scenes that never happened; a nonzero count makes
// main return 1.
int Failures = 0;

// The name gets ".png" appended and is written into OutDir.
void Save(const QImage& image, const QString& name) {
  const QString path = OutDir.filePath(name + QStringLiteral(".png"));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ++Failures;
  }
}

// Runs the event loop instead of sleeping, so windows paint and replies from the devserver arrive
// during the pause.
void Wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The condition is checked before each round, so it returns true at once if it already holds. It
// returns false only after timeoutMs has passed with the condition still false.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// POST /_control/<name> to the devserver.
bool Control(const QString& name, const QJsonObject& body) {
  QTcpSocket socket;
  // ServerAddress is "localhost:<port>" as main builds it.
  const QStringList hostPort = ServerAddress.split(QLatin1Char(':'));
  socket.connectToHost(hostPort[0], hostPort[1].toUShort());
  if (!socket.waitForConnected(5000)) return false;
  const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
  // An HTTP/1.0 request, so the server closes the connection after its answer; the loop below
  // reads until the connection closes or 5 seconds pass with no data.
  socket.write("POST /_control/" + name.toLatin1() + " HTTP/1.0\r\nHost: " + ServerAddress.toLatin1() +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
               "\r\n\r\n" + json);
  QByteArray answer;
  while (socket.waitForReadyRead(5000)) answer += socket.readAll();
  // Only a 200 status counts, and the callers here ignore the result.
  return answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.0 200");
}

// Fills the file with 'x' in 64 KiB blocks, with a short last block: 180,000 bytes is two full
// blocks (131,072) plus 48,928. If the file cannot be opened, it is silently left missing.
void WriteFile(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  QByteArray block(65536, 'x');
  for (qint64 left = size; left > 0; left -= block.size())
    file.write(block.constData(), qMin<qint64>(left, block.size()));
}

// Writes a settings file with the devserver as account URL, user "demo", the window at 40,40 and
// shown, and the given files numbered from 1 followed by their count.
void WriteSettings(const QString& configHome, const QStringList& files) {
  QDir().mkpath(configHome + QStringLiteral("/Plendo!"));
  QFile file(configHome + QStringLiteral("/Plendo!/Plendo!.ini"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  // Lines end in CRLF, and the password is stored scrambled rather than as plain text.
  QString text =
      QStringLiteral(
          "[Account]\r\nURL=%1\r\nUser=demo\r\nPassword=%2\r\n\r\n[Application]\r\nPosX=40\r\nPosY=40\r\n"
          "Visible=1\r\n\r\n[Files]\r\n")
          .arg(ServerAddress, ScrambleText(QStringLiteral("demo"), QString::fromLatin1(PasswordKey), 0, 5));
  // For example, two files give File1, File2 and FileCount=2.
  for (int k = 0; k < files.size(); ++k) text += QStringLiteral("File%1=%2\r\n").arg(k + 1).arg(files[k]);
  text += QStringLiteral("FileCount=%1\r\n").arg(files.size());
  file.write(text.toUtf8());
}

// Answers every message at once so the window runs unattended.
class TQuietDialogs : public TDialogProvider {
 public:
  // Error messages answer false and confirmations true, so a confirmation such as the sanity check
  // before an upload lets the action go ahead.
  bool ShowErrorDlg(const QString&, const QString&, const QString&) override { return false; }
  bool ShowConfirmDlg(const QString&, const QString&, const QString&, const QString&) override {
    return true;
  }
};

// Each scene depends on the ones before it, because the same form and devserver state carry
// through. The settings and XDG_CONFIG_HOME must be in place before the form is built.
void MainWindow(const QString& root) {
  TQuietDialogs quiet;
  SetDialogProvider(&quiet);
  const QString data = root + QStringLiteral("/Pictures");
  WriteFile(data + QStringLiteral("/invoice-2024.pdf"), 180'000);
  WriteFile(data + QStringLiteral("/holiday/beach panorama.jpg"), 40'000'000);
  WriteFile(data + QStringLiteral("/holiday/dinner.jpg"), 2'400'000);
  WriteFile(data + QStringLiteral("/holiday/sunset.png"), 5'100'000);
  WriteFile(data + QStringLiteral("/presentation.key"), 12'000'000);
  WriteSettings(root + QStringLiteral("/config"), {});
  // Set after the file is written and before the form exists, so the form reads the file written
  // above.
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());

  // The program's own look: the account names a title, but a colour that is
  // not one ends its branding before anything else is applied.
  Control(QStringLiteral("account"), {{"title", "Demo Studio"}, {"font_color", "none"}});
  TfrmPlendo form;
  form.Start();
  form.show();
  form.activateWindow();
  // Gives the window time to paint and to get its answers from the devserver before the grab.
  Wait(800);
  Save(Shaped(&form), QStringLiteral("main-empty"));

  // An upload in progress, one done, one failed, one stopped, two waiting.
  Control(QStringLiteral("slow"), {{"path", "/api/assets"}, {"bytes_per_second", 4'000'000}});
  // The devserver is slowed to 4,000,000 bytes per second on the asset path, so the 40 MB file
  // stays in progress long enough. The missing file fails; index 2 is the one uploading.
  QStringList files{
      data + QStringLiteral("/invoice-2024.pdf"),           data + QStringLiteral("/holiday/missing.jpg"),
      data + QStringLiteral("/holiday/beach panorama.jpg"), data + QStringLiteral("/holiday/dinner.jpg"),
      data + QStringLiteral("/holiday/sunset.png"),         data + QStringLiteral("/presentation.key")};
  bool shot = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // Fires every 50 ms and waits until all six entries are listed and the one at index 2 is
    // current.
    if (shot || form.Session.Queue.EntryCount() < 6 || form.Session.Queue.CurrentIndex() != 2) return;
    TIXTreeItem& entry = form.Session.Queue.GetEntry(2);
    // Shoots at 35 percent: 14,000,000 of 40,000,000 bytes, roughly 3.5 seconds into that file at
    // the throttled rate.
    if (entry.FileSize <= 0 || entry.Position * 100 / entry.FileSize < 35) return;
    shot = true;
    // Cancels the last entry only while it is still queued, which gives the stopped row.
    if (form.Session.Queue.GetEntry(5).State == usQueued)
      form.Session.Scheduler->HandleEntryAction(5, eaCancel);
    // Selects a row and repaints, so both the cancel and the selection are on screen before the
    // grab.
    form.Session.Queue.SetSelected(3, true);
    form.findChild<TiXCustomTree*>(QStringLiteral("UploadList"))->RepaintList();
    Wait(400);
    Save(Shaped(&form), QStringLiteral("main-uploading"));
    // Stops every upload once the picture is taken, so no uploads keep running into the later
    // scenes.
    form.Session.Scheduler->btnStopAllClick();
  });
  watcher.start(50);
  form.WMDropFiles(files);
  // A missed shot after 60 seconds is counted, and the run goes on.
  if (!WaitFor([&] { return shot; }, 60000)) {
    std::fprintf(stderr, "the upload never reached the shot\n");
    ++Failures;
  }
  watcher.stop();
  Control(QStringLiteral("reset"), {});

  // A branded account: title, colours and logo from the service.
  Control(QStringLiteral("account"), {{"title", "  Northwind Studio  "},
                                      {"font_color", "#FFF4D6"},
                                      {"top_color", "#7A2E12"},
                                      {"bottom_color", "#C7602A"},
                                      {"first_name", "Ada"},
                                      {"last_name", "Lovelace"},
                                      {"logo", "/images/logo.png"}});
  // Clears the branding and logo state the window already holds, so the refresh takes the new
  // account values.
  form.Session.Account->ResetBranding(true);
  form.Session.Account->LogoLoaded = false;
  form.Session.RefreshAccount(true);
  Wait(800);
  Save(Shaped(&form), QStringLiteral("main-branded"));

  // The login dialog, as the preferences open it, and after a wrong password.
  bool dialogShot = false;
  // Scheduled before PreferencesClick because that call does not return while the dialog is open;
  // this lambda runs inside the dialog's event loop 500 ms later.
  QTimer::singleShot(500, &form, [&] {
    // If no dialog is open by then, nothing is saved and dialogShot stays false, which counts as a
    // failure below.
    if (!form.LoginDlg) return;
    form.LoginDlg->activateWindow();
    Wait(300);
    Save(Shaped(form.LoginDlg), QStringLiteral("login-dialog"));
    form.LoginDlg->efPassword->setText(QStringLiteral("wrong"));
    form.LoginDlg->btnOkClick();
    Wait(300);
    Save(Shaped(form.LoginDlg), QStringLiteral("login-dialog-rejected"));
    dialogShot = true;
    // Cancelling closes the dialog and lets PreferencesClick return.
    form.LoginDlg->SetModalResult(mrCancel);
  });
  form.PreferencesClick();
  if (!dialogShot) ++Failures;

  // The password was changed on the service: the header says so.
  Control(QStringLiteral("account"), {{"password", "changed"}});
  // The account now answers with a different password, so the refresh shows the not-connected
  // header.
  form.Session.RefreshAccount(true);
  Wait(500);
  Save(Shaped(&form), QStringLiteral("main-not-connected"));

  // The provider is reset because quiet is a local object that ends with this function.
  form.Session.Scheduler->Timer().stop();
  form.ExitRequested = true;
  SetDialogProvider(nullptr);
}

void Messages() {
  struct TMessage {
    const char* Name;
    bool Confirm;
    QString Title, Text, Second;
  };
  // Each entry holds the image name, whether it is a confirmation, the title, the text, and a
  // second button label that only the last entry sets.
  const QList<TMessage> messages{
      {"message-already-running", false, "Plendo! is already running",
       "You can only run one instance of Plendo! at a time.", ""},
      {"message-too-many-files", false, "Maximum number of files exceeded",
       "You can have a maximum of 400 files at once in the list. No files were added.", ""},
      {"message-sanity-check", true, "Sanity check", "Do you really want to upload 12 files with 212.4 MB?",
       ""},
      {"message-missing-information", false, "Missing required information",
       "Please make sure that you've filled out the form completely.", ""},
      {"message-login-unsuccessful", false, "Login unsuccessful",
       "Make sure you don't have the caps lock key enabled.", ""},
      {"message-connection-error", false, "Connection error",
       "Service not found! Please verify your Account URL", ""},
      {"message-version-expired", false, "Your Plendo! version is expired!",
       "The version of Plendo! you're using is no longer supported. Please download the new version of "
       "Plendo!",
       "Go to download page"},
  };
  for (const TMessage& message : messages) {
    TfrmMsgDlg dialog;
    // Confirmations get Yes and No buttons; errors get the optional second label.
    if (message.Confirm)
      dialog.PrepareConfirm(message.Title, message.Text, QStringLiteral("Yes"), QStringLiteral("No"));
    else
      dialog.PrepareError(message.Title, message.Text, message.Second);
    dialog.show();
    // Drawn as the active window, so every image shows the same frame state.
    dialog.SetActive(true);
    Wait(150);
    Save(Shaped(&dialog), QString::fromLatin1(message.Name));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing the login dialog or a message must not make the application quit while later scenes
  // still run.
  QApplication::setQuitOnLastWindowClosed(false);
  // Checked after QApplication has taken its own options out of argc and argv.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <out folder> <corvana-devserver>\n", argv[0]);
    return 2;
  }
  OutDir = QDir(QString::fromLocal8Bit(argv[1]));
  OutDir.mkpath(QStringLiteral("."));
  SelectAthenTheme();
  ApplyDarkPaletteIfAsked(QCoreApplication::arguments());

  // Holds the generated files and settings and is removed when main returns.
  QTemporaryDir root;
  QProcess server;
  // Port 0 lets the server choose its port, which is read back from its first output line.
  server.start(QString::fromLocal8Bit(argv[2]),
               {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-port"),
                QStringLiteral("-1"), QStringLiteral("--discard"), QStringLiteral("--first-name"),
                QStringLiteral("Demo"), QStringLiteral("--last-name"), QStringLiteral("User"),
                QStringLiteral("--free-space"), QStringLiteral("53687091200")});
  // Waits for the first output line, because the port is not known before it appears.
  if (!server.waitForStarted(5000) || !server.waitForReadyRead(10000)) {
    std::fprintf(stderr, "corvana-devserver did not start\n");
    return 1;
  }
  // The port is the text after "http=" up to the next space: "http=43117 ..." gives
  // "localhost:43117".
  const QString first = QString::fromLatin1(server.readLine());
  ServerAddress = QStringLiteral("localhost:") +
                  first.section(QStringLiteral("http="), 1).section(QLatin1Char(' '), 0, 0);
  // Points the build list URL at a path on the devserver.
  qputenv("PLENDO_BUILD_LIST_URL",
          (QStringLiteral("http://") + ServerAddress + QStringLiteral("/tools/plendo/windows/build.xml"))
              .toUtf8());

  // The window scenes run first and the messages after them, each with its own windows.
  MainWindow(root.path());
  Messages();

  server.terminate();
  server.waitForFinished(5000);
  std::printf("app screenshots: %d failures, images in %s\n", Failures, qPrintable(OutDir.path()));
  // The exit code is 0 only when every image was written and every scene happened.
  return Failures == 0 ? 0 : 1;
}
