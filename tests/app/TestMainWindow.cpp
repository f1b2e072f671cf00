// The main window in the test process (offscreen: no system tray): start-up,
// drops from a file manager, closing and ending, the tray double click.
#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/Plendo.h"
#include "app/SessionEnd.h"
#include "fixtures.h"
#include "service/ServiceRequests.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"
#include "ui/LoginDlg.h"
#include "ui/ixCustomTree.h"

namespace {

// A server, a profile pointing at it, and scripted dialogs and shell.
struct TRig {
  TRig() {
    ServerUp = Server.Start();
    Profile.SetBuildListServer(Server.HttpAddress());
  }
  void Account(const QStringList& files = {}) {
    Profile.WriteSettings(Server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), files);
  }
  TDevServer Server;
  bool ServerUp = false;
  TPlendoProfile Profile;
  TRecordingDialogs Dialogs;
  TRecordingShell Shell;
};

// Removes the stored window size, so the window opens at its design size.
void ForgetWindowSize(const TPlendoProfile& profile) {
  QByteArray bytes = profile.SettingsBytes();
  QList<QByteArray> kept;
  for (const QByteArray& line : bytes.split('\n'))
    if (!line.startsWith("Width=") && !line.startsWith("Height=")) kept << line;
  QFile file(profile.SettingsPath());
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(kept.join('\n'));
}

bool Near(QRgb a, const QColor& b) {
  return qAbs(qRed(a) - b.red()) <= 3 && qAbs(qGreen(a) - b.green()) <= 3 && qAbs(qBlue(a) - b.blue()) <= 3;
}

QString Rgb(QRgb c) {
  return QColor(c).name();
}

// Arms the devserver so every sign-in attempt of the start-up fails with 500:
// the program starts not connected, with its files waiting as problems.
bool FailStartupSignIn(TDevServer& server) {
  return server.Control(QStringLiteral("fault"),
                        {{QStringLiteral("path"), QStringLiteral("/api/account.xml")},
                         {QStringLiteral("status"), 500},
                         {QStringLiteral("count"), 2}});
}

// Keeps quit requests from the application while it lives.
class TQuitStopper : public QObject {
 public:
  TQuitStopper() { qApp->installEventFilter(this); }
  bool Stopped = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    Stopped = true;
    return true;
  }
};

bool Drop(QWidget* target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// What the panel delivers: activation reasons, and 'M' for Qt's balloon click.
// A '|' lets the event loop run as between two presses; without it signals
// come in the same dispatch, as Qt sends a balloon click and the press that
// caused it.
void Gesture(QSystemTrayIcon* icon, const QString& steps) {
  for (const QChar step : steps) {
    switch (step.toLatin1()) {
      case 'M':
        emit icon->messageClicked();
        break;
      case 'T':
        emit icon->activated(QSystemTrayIcon::Trigger);
        break;
      case 'D':
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        break;
      case 'C':
        emit icon->activated(QSystemTrayIcon::Context);
        break;
      case 'X':
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        break;
      case '|':
        QTest::qWait(QApplication::doubleClickInterval() / 4);
        break;
    }
  }
  // Long enough for a lone single click to count.
  QTest::qWait(QApplication::doubleClickInterval() + 200);
}

// Counts the paint events of the widgets it filters.
struct TPaintCounter : QObject {
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void trayMenuInDesignOrder() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    QStringList captions;
    for (QAction* action : Control<QMenu>(form, "TBXPopupMenu")->actions()) captions << action->text();
    QCOMPARE(captions,
             (QStringList{"New version available", "", "Open Plendo!", "Hide Plendo!", "Go to my Account", "",
                          "About Plendo!", "Terms && Conditions", "", "Exit"}));
    QVERIFY(!Control<QAction>(form, "TBUpdate")->isVisible());
    QVERIFY(Control<QAction>(form, "TBUpdate")->font().bold());
  }

  // An incomplete account opens the login dialog by itself, with the caret
  // in the first field still to fill.
  void incompleteAccountOpensTheLoginDialog_data() {
    QTest::addColumn<bool>("addressAndLogin");
    QTest::newRow("first start, no settings") << false;
    QTest::newRow("address and login stored, no password") << true;
  }
  void incompleteAccountOpensTheLoginDialog() {
    QFETCH(bool, addressAndLogin);
    TRig rig;
    QVERIFY(rig.ServerUp);
    if (addressAndLogin)
      rig.Profile.WriteSettings(rig.Server.HttpAddress(), QStringLiteral("demo"), QString(), {});
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    bool seen = false;
    QString domain;
    QWidget* focused = nullptr;
    QWidget* expected = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!form.LoginDlg || !form.LoginDlg->isVisible() || seen) return;
      QTimer::singleShot(100, form.LoginDlg, [&] {
        seen = form.Session.LoginDialogOpen();
        domain = form.LoginDlg->efDomain->text();
        focused = form.LoginDlg->focusWidget();
        expected = addressAndLogin ? static_cast<QWidget*>(form.LoginDlg->efPassword)
                                   : static_cast<QWidget*>(form.LoginDlg->efDomain);
        form.LoginDlg->SetModalResult(mrCancel);
      });
    });
    poll.start(20);
    form.Start();
    QTRY_VERIFY(seen);
    QTRY_VERIFY(!form.Session.LoginDialogOpen());
    QCOMPARE(domain, addressAndLogin ? rig.Server.HttpAddress() : QString());
    QCOMPARE(focused, expected);
    if (!addressAndLogin) QCOMPARE(form.pos(), QPoint(50, 55));
    QVERIFY(form.isVisible());
    // Without a password nothing was asked of the service.
    QVERIFY(rig.Server.Requests(QStringLiteral("/api/account.xml")).isEmpty());
  }

  // The version check of a sign-in tried in the login dialog finds the
  // program expired: the program ends, the dialog does not keep it waiting.
  void expiredVersionFoundFromTheLoginDialogEndsTheProgram() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QString(), {});
    TRecordingDialogs dialogs;
    TRecordingShell shell;
    TProfileEnvironment environment(profile);
    TfrmPlendo form;
    bool quit = false;
    form.OnQuit = [&] { quit = true; };
    bool tried = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (tried || !form.LoginDlg || !form.LoginDlg->isVisible()) return;
      tried = true;
      // A new major version is published while the dialog is open.
      QVERIFY(
          server.Control(QStringLiteral("builds"), {{QStringLiteral("versions"), QJsonArray{"2.0.0.0"}}}));
      form.LoginDlg->efPassword->setText(QStringLiteral("wrong"));
      form.LoginDlg->btnOkClick();
    });
    poll.start(20);
    form.Start();
    QTRY_VERIFY_WITH_TIMEOUT(quit, 10000);
    QVERIFY(dialogs.Titles().contains(QStringLiteral("Your Plendo! version is expired!")));
    QVERIFY(!form.Session.LoginDialogOpen());
    QVERIFY(form.ExitRequested);
  }

  void droppedFilesAndFoldersJoinTheList() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    const QString data = rig.Profile.Root() + QStringLiteral("/data");
    WriteTestFile(data + QStringLiteral("/one.txt"), 100, 1);
    WriteTestFile(data + QStringLiteral("/album/a.jpg"), 200, 2);
    WriteTestFile(data + QStringLiteral("/album/b.jpg"), 300, 3);
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();

    // Addresses that are not local files are no drop for us.
    QVERIFY(!Drop(&form, {QUrl(QStringLiteral("https://example.org/x.png"))}));
    QCOMPARE(form.Session.Queue.EntryCount(), 0);

    QVERIFY(Drop(&form, {QUrl::fromLocalFile(data + QStringLiteral("/one.txt")),
                         QUrl::fromLocalFile(data + QStringLiteral("/album"))}));
    QCOMPARE(form.Session.Queue.EntryCount(), 3);
    QCOMPARE(form.Session.Queue.GetEntry(0).FileName, data + QStringLiteral("/one.txt"));
    // The pending list was saved at once, before anything was sent.
    QCOMPARE(PendingFiles(ReadIni(rig.Profile.SettingsPath())).size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(form.Session.Queue.GetEntry(2).State == usCompleted, 20000);
    QTRY_COMPARE(PendingFiles(ReadIni(rig.Profile.SettingsPath())), QStringList());
  }

  // Without a tray, closing minimises; Exit records whether the window was shown.
  void closingHidesAndExitSavesVisibility_data() {
    QTest::addColumn<bool>("hideFirst");
    QTest::addColumn<QString>("visible");
    QTest::newRow("exit while shown") << false << "1";
    QTest::newRow("exit while hidden") << true << "0";
  }
  void closingHidesAndExitSavesVisibility() {
    QFETCH(bool, hideFirst);
    QFETCH(QString, visible);
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    bool quit = false;
    {
      TfrmPlendo form;
      form.OnQuit = [&] { quit = true; };
      form.Start();
      QVERIFY(form.isVisible());

      QVERIFY(!form.close());
      QVERIFY(form.isMinimized());
      QVERIFY(!form.ExitRequested);
      form.btnShowClick();
      QTRY_VERIFY(!form.isMinimized());
      if (hideFirst) form.btnHideClick();

      form.btnExitClick();
      QVERIFY(form.ExitRequested);
      QTRY_VERIFY(quit);
    }
    QCOMPARE(ReadIni(rig.Profile.SettingsPath())
                 .value(QStringLiteral("application"))
                 .value(QStringLiteral("visible")),
             visible);
  }

  // Without a stored size the window opens with the design's client area
  // (689 x 564, the list 440 px high); the header's colours run from the
  // top of the band to its bottom, in the panel and in the frame's edges
  // beside it.
  void designSizeAndHeaderGradient() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    ForgetWindowSize(rig.Profile);
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QCOMPARE(form.ClientArea()->size(), QSize(689, 564));
    QCOMPARE(Control<TiXCustomTree>(form, "UploadList")->height(), 440);

    // The devserver's branding: #1F4E79 at the top, #2E75B6 at the bottom.
    const QColor top(0x1F, 0x4E, 0x79), bottom(0x2E, 0x75, 0xB6);
    QTRY_VERIFY(Control<TGradientPanel>(form, "PanelTop")->isVisible());
    QTRY_COMPARE(Control<TGradientPanel>(form, "PanelTop")->EndColor(), bottom);
    const QImage client = form.ClientArea()->grab().toImage();
    const int last = Control<TGradientPanel>(form, "PanelTop")->height() - 1;
    QVERIFY2(Near(client.pixel(4, 0), top), qPrintable(Rgb(client.pixel(4, 0))));
    QVERIFY2(Near(client.pixel(4, last), bottom), qPrintable(Rgb(client.pixel(4, last))));
    QCOMPARE(client.pixel(4, 30), client.pixel(Control<TGradientPanel>(form, "PanelTop")->width() - 5, 30));
    const QImage window = form.grab().toImage();
    const int y = form.CaptionHeight();
    QVERIFY2(Near(window.pixel(0, y + last), bottom), qPrintable(Rgb(window.pixel(0, y + last))));
    QCOMPARE(window.pixel(0, y + last), window.pixel(window.width() - 1, y + last));
  }

  // Restart all is disabled while its sign-in runs (a second click does
  // nothing), and usable again afterwards.
  void restartAllDisabledWhileItSignsIn() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    const QString file = rig.Profile.Root() + QStringLiteral("/data/one.bin");
    WriteTestFile(file, 1000, 1);
    rig.Account({file});
    QVERIFY(FailStartupSignIn(rig.Server));
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QCOMPARE(form.Session.Queue.GetEntry(0).State, usProblem);
    QVERIFY(Control<TEzRgnBtn>(form, "btnRestartall")->isVisible());
    QVERIFY(Control<TEzRgnBtn>(form, "btnRestartall")->Enabled());

    QVERIFY(rig.Server.Control(QStringLiteral("stall"),
                               {{QStringLiteral("path"), QStringLiteral("/api/account.xml")},
                                {QStringLiteral("answer_delay"), 1},
                                {QStringLiteral("count"), 1}}));
    QList<bool> enabledDuringSignIn;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (form.Session.Queue.GetEntry(0).State != usProblem) return;
      enabledDuringSignIn << Control<TEzRgnBtn>(form, "btnRestartall")->Enabled();
      if (enabledDuringSignIn.size() == 5)
        QTest::mouseClick(Control<TEzRgnBtn>(form, "btnRestartall"), Qt::LeftButton);
    });
    poll.start(50);
    const int signIns = rig.Server.Requests(QStringLiteral("/api/account.xml")).size();
    QTest::mouseClick(Control<TEzRgnBtn>(form, "btnRestartall"), Qt::LeftButton, {},
                      Control<TEzRgnBtn>(form, "btnRestartall")->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(form.Session.Queue.GetEntry(0).State, usCompleted, 20000);
    poll.stop();
    QVERIFY(enabledDuringSignIn.size() >= 5);
    QVERIFY(!enabledDuringSignIn.contains(true));
    QCOMPARE(rig.Server.WaitForRequests(QStringLiteral("/api/account.xml"), signIns + 2).size(), signIns + 2);
    QVERIFY(Control<TEzRgnBtn>(form, "btnRestartall")->Enabled());
  }

  // A batch of small files paints the header and the bottom band when what
  // they show changes, not once per file: the account refresh after each
  // upload sets the same free space and the same buttons again.
  void aBatchPaintsOnlyWhatChanged() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    const QString folder = rig.Profile.Root() + QStringLiteral("/data/batch");
    const int files = 20;
    for (int i = 0; i < files; ++i) WriteTestFile(folder + QStringLiteral("/f%1.bin").arg(i), 100, i);
    rig.Dialogs.ConfirmAnswer = true;  // the sanity check for more than 10 files
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    TPaintCounter space, stop;
    Control<QLabel>(form, "labSpace")->installEventFilter(&space);
    Control<TEzRgnBtn>(form, "btnStopAll")->installEventFilter(&stop);

    QVERIFY(Drop(&form, {QUrl::fromLocalFile(folder)}));
    QCOMPARE(form.Session.Queue.EntryCount(), files);
    QTRY_VERIFY_WITH_TIMEOUT(form.Session.Queue.GetEntry(files - 1).State == usCompleted, 20000);
    QTest::qWait(100);
    QVERIFY2(space.Paints <= 4, qPrintable(QString::number(space.Paints)));
    QVERIFY2(stop.Paints <= 4, qPrintable(QString::number(stop.Paints)));
  }

  // Deleting many rows writes the pending list once; files added by a drop
  // are on disk at once, before anything can be sent.
  void deletingManyRowsWritesTheListOnce() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    QVERIFY(FailStartupSignIn(rig.Server));
    const QString folder = rig.Profile.Root() + QStringLiteral("/data/many");
    for (int i = 0; i < 400; ++i) WriteTestFile(folder + QStringLiteral("/f%1.bin").arg(i), 10, i);
    rig.Dialogs.ConfirmAnswer = true;  // the sanity check for more than 10 files
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QVERIFY(Drop(&form, {QUrl::fromLocalFile(folder)}));
    QCOMPARE(form.Session.Queue.EntryCount(), 400);
    QCOMPARE(PendingFiles(ReadIni(rig.Profile.SettingsPath())).size(), 400);

    const int writes = form.Session.FileListWrites();
    Control<TiXCustomTree>(form, "UploadList")->setFocus();
    QTest::keyClick(Control<TiXCustomTree>(form, "UploadList"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Control<TiXCustomTree>(form, "UploadList"), Qt::Key_Delete);
    QCOMPARE(form.Session.Queue.EntryCount(), 0);
    QTRY_COMPARE(PendingFiles(ReadIni(rig.Profile.SettingsPath())), QStringList());
    QTest::qWait(400);
    QCOMPARE(form.Session.FileListWrites() - writes, 1);
  }

  // The session manager's request to save is no end: the program saves and
  // goes on (the user may cancel the logout). Its quit request, the actual
  // end of the session, ends the program.
  void sessionEndsOnlyWithItsActualEnd() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    bool quit = false;
    form.OnQuit = [&] { quit = true; };
    // The quit request stops after the program has seen it: the test's own
    // application must not end (filters installed earlier run later).
    TQuitStopper stopper;
    TSessionEnd sessionEnd;
    QObject::connect(&sessionEnd, &TSessionEnd::EndRequested, &form, &TfrmPlendo::SessionEnding);
    form.Start();
    QFile::remove(rig.Profile.SettingsPath());

    // Qt offers no way to make a session manager; the handlers never touch it.
    alignas(QSessionManager) char storage[sizeof(QObject) * 4] = {};
    emit qApp->commitDataRequest(*reinterpret_cast<QSessionManager*>(storage));
    QTest::qWait(300);
    QVERIFY(!quit);
    QVERIFY(!form.Quitting());
    QVERIFY(QFile::exists(rig.Profile.SettingsPath()));

    QEvent quitRequest(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quitRequest);
    QTRY_VERIFY(quit);
    QVERIFY(stopper.Stopped);
  }

  // No tray (this test process has none): the window shows at every start,
  // and the stored Visible is kept for a desktop with a tray.
  void noTrayStartShowsTheWindow_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("kept in the tray last time") << "0";
    QTest::newRow("shown last time") << "1";
  }
  void noTrayStartShowsTheWindow() {
    QFETCH(QString, stored);
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    QFile file(rig.Profile.SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray ini = file.readAll();
    file.close();
    ini.replace("Visible=1", "Visible=" + stored.toLatin1());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini);
    file.close();
    TProfileEnvironment environment(rig.Profile);
    bool quit = false;
    {
      TfrmPlendo form;
      form.OnQuit = [&] { quit = true; };
      form.Start();
      QVERIFY(form.isVisible());
      form.SessionEnding();
      QTRY_VERIFY(quit);
    }
    QCOMPARE(ReadIni(rig.Profile.SettingsPath())
                 .value(QStringLiteral("application"))
                 .value(QStringLiteral("visible")),
             stored);
  }

  // Exit without a tray: Ctrl+Q, and the header's context menu, which offers
  // the tray menu's commands.
  void exitFromTheWindowItself_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("Ctrl+Q") << false;
    QTest::newRow("header menu") << true;
  }
  void exitFromTheWindowItself() {
    QFETCH(bool, byMenu);
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    bool quit = false;
    form.OnQuit = [&] { quit = true; };
    form.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (byMenu) {
      // The menu runs its own loop: it is worked from inside that loop.
      QStringList captions;
      bool exitChosen = false;
      QTimer::singleShot(100, &form, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
          if (action->isVisible() && !action->isSeparator()) captions << action->text();
        QTest::keyClick(menu, Qt::Key_Up);  // from nowhere to the last item
        exitChosen = menu->activeAction() == menu->actions().constLast();
        QTest::keyClick(menu, Qt::Key_Return);
      });
      QWidget* label = Control<QLabel>(form, "LabUserName");
      const QPoint at(5, 5);
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, label->mapToGlobal(at));
      QCoreApplication::sendEvent(label, &event);
      QCOMPARE(captions, (QStringList{"Open Plendo!", "Hide Plendo!", "Go to my Account", "About Plendo!",
                                      "Terms && Conditions", "Exit"}));
      QVERIFY(exitChosen);
    } else {
      QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    }
    QVERIFY(form.ExitRequested);
    QTRY_VERIFY(quit);
  }

  // The dialogs stand on the main window (Wayland places them by it); the
  // header's Preferences link opens the login dialog from the keyboard.
  void dialogsStandOnTheMainWindow_data() {
    QTest::addColumn<bool>("preferences");
    QTest::newRow("About") << false;
    QTest::newRow("Preferences, Enter on the link") << true;
  }
  void dialogsStandOnTheMainWindow() {
    QFETCH(bool, preferences);
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWindow* standsOn = nullptr;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TNCForm*>(widget);
        if (!dialog || dialog == &form || !dialog->isVisible() || seen) continue;
        seen = true;
        standsOn = dialog->windowHandle()->transientParent();
        dialog->SetModalResult(mrCancel);
      }
    });
    poll.start(20);
    if (preferences) {
      Control<QLabel>(form, "Preferences")->setFocus();
      QTest::keyClick(Control<QLabel>(form, "Preferences"), Qt::Key_Return);
    } else {
      Control<QAction>(form, "TBAbout")->trigger();
    }
    QVERIFY(seen);
    QCOMPARE(standsOn, form.windowHandle());
  }

  // What a screen reader finds in the main window: the bottom buttons named
  // by their captions, Preferences as a link, the upload list with its rows;
  // Tab goes from the link to the buttons.
  void screenReaderFindsTheControls() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    const QList<QPair<QWidget*, QString>> buttons{
        {Control<TEzRgnBtn>(form, "btnAddfile"), QStringLiteral("Add")},
        {Control<TEzRgnBtn>(form, "btnStopAll"), QStringLiteral("Stop")}};
    for (const auto& [button, caption] : buttons) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
      QCOMPARE(iface->role(), QAccessible::Button);
      QCOMPARE(iface->text(QAccessible::Name), caption);
      QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(Control<QLabel>(form, "Preferences"));
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Preferences"));
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(Control<TiXCustomTree>(form, "UploadList"));
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 0);

    QVERIFY(QTest::qWaitForWindowActive(&form));
    Control<QLabel>(form, "Preferences")->setFocus();
    QTest::keyClick(Control<QLabel>(form, "Preferences"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control<TEzRgnBtn>(form, "btnAddfile"));
  }

  // The tray gestures in the order the panel reports them: a classic X tray
  // sends a single click before the double click, a status-notifier panel one
  // activation only; a press on the icon while Qt's balloon shows comes as a
  // balloon click followed by the press.
  void trayGesturesInDeliveryOrder_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<int>("pagesOpened");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("stillFlagged");
    QTest::newRow("double click, new version") << "T|D" << true << 1 << false << false;
    QTest::newRow("double click") << "T|D" << false << 0 << true << false;
    QTest::newRow("single activation, new version") << "T" << true << 1 << false << false;
    QTest::newRow("single activation") << "T" << false << 0 << true << false;
    QTest::newRow("middle click") << "X" << true << 0 << false << true;
    QTest::newRow("right click while the balloon shows") << "MC" << true << 0 << false << true;
    QTest::newRow("left click while the balloon shows") << "MT" << true << 1 << false << false;
    QTest::newRow("balloon click, new version") << "M" << true << 1 << false << false;
    QTest::newRow("balloon click") << "M" << false << 0 << false << false;
  }
  void trayGesturesInDeliveryOrder() {
    QFETCH(QString, steps);
    QFETCH(bool, newVersion);
    QFETCH(int, pagesOpened);
    QFETCH(bool, shown);
    QFETCH(bool, stillFlagged);
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    form.hide();
    if (newVersion) {
      form.Session.SetNewVersionAvailable();
      QVERIFY(Control<QAction>(form, "TBUpdate")->isVisible());
    }
    auto* icon = form.findChild<QSystemTrayIcon*>();
    QVERIFY(icon);

    Gesture(icon, steps);
    QCOMPARE(rig.Shell.Opened.size(), pagesOpened);
    QCOMPARE(form.isVisible(), shown);
    QCOMPARE(form.Session.NewVersionAvailable, stillFlagged);
    if (!pagesOpened) return;
    // What opens is the download page.
    QCOMPARE(rig.Shell.Opened.first(), QString::fromLatin1(DownloadPageUrl));
    if (!newVersion || stillFlagged) return;
    // The announcement was taken up; the next double click shows the window.
    Gesture(icon, QStringLiteral("T|D"));
    QVERIFY(form.isVisible());
    QVERIFY(form.ShowOnNextStart);
    QCOMPARE(rig.Shell.Opened.size(), pagesOpened);
  }
};

PLENDO_TEST(TestMainWindow)
#include "TestMainWindow.moc"
