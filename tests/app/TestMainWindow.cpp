// The main window in the test process (offscreen: no system tray): start-up,
// drops from a file manager, closing and ending, the tray double click.
#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/Plendo.h"
#include "fixtures.h"
#include "service/LoginDlg.h"
#include "service/ServiceRequests.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "ui/EzRgnBtn.h"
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
    for (QAction* action : form.TBXPopupMenu->actions()) captions << action->text();
    QCOMPARE(captions,
             (QStringList{"New version available", "", "Open Plendo!", "Hide Plendo!", "Go to my Account", "",
                          "About Plendo!", "Terms && Conditions", "", "Exit"}));
    QVERIFY(!form.TBUpdate->isVisible());
    QVERIFY(form.TBUpdate->font().bold());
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
        seen = form.LoginDialogOpen;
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
    QTRY_VERIFY(!form.LoginDialogOpen);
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
    QVERIFY(!form.LoginDialogOpen);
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
    QCOMPARE(form.Queue.EntryCount(), 0);

    QVERIFY(Drop(&form, {QUrl::fromLocalFile(data + QStringLiteral("/one.txt")),
                         QUrl::fromLocalFile(data + QStringLiteral("/album"))}));
    QCOMPARE(form.Queue.EntryCount(), 3);
    QCOMPARE(form.Queue.GetEntry(0).FileName, data + QStringLiteral("/one.txt"));
    // The pending list was saved at once, before anything was sent.
    QCOMPARE(PendingFiles(ReadIni(rig.Profile.SettingsPath())).size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(form.Queue.GetEntry(2).State == usCompleted, 20000);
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

  void trayDoubleClickWithNewVersionOpensDownloadPage() {
    TRig rig;
    QVERIFY(rig.ServerUp);
    rig.Account();
    TProfileEnvironment environment(rig.Profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    form.hide();

    form.SetNewVersionAvailable();
    QVERIFY(form.TBUpdate->isVisible());
    form.FormDblClick();
    QCOMPARE(rig.Shell.Opened, QStringList{QString::fromLatin1(DownloadPageUrl)});
    QVERIFY(!form.isVisible());
    QVERIFY(!form.NewVersionAvailable);

    form.FormDblClick();
    QVERIFY(form.isVisible());
    QVERIFY(form.ShowOnNextStart);
    QCOMPARE(rig.Shell.Opened.size(), 1);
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
      QWidget* label = form.LabUserName;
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
      form.Preferences->setFocus();
      QTest::keyClick(form.Preferences, Qt::Key_Return);
    } else {
      form.TBAbout->trigger();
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
    const QList<QPair<QWidget*, QString>> buttons{{form.btnAddfile, QStringLiteral("Add")},
                                                  {form.btnStopAll, QStringLiteral("Stop")}};
    for (const auto& [button, caption] : buttons) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
      QCOMPARE(iface->role(), QAccessible::Button);
      QCOMPARE(iface->text(QAccessible::Name), caption);
      QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(form.Preferences);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Preferences"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.UploadList);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 0);

    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Preferences->setFocus();
    QTest::keyClick(form.Preferences, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.btnAddfile);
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
    if (newVersion) form.SetNewVersionAvailable();
    auto* icon = form.findChild<QSystemTrayIcon*>();
    QVERIFY(icon);

    Gesture(icon, steps);
    QCOMPARE(rig.Shell.Opened.size(), pagesOpened);
    QCOMPARE(form.isVisible(), shown);
    QCOMPARE(form.NewVersionAvailable, stillFlagged);
    if (!newVersion || stillFlagged) return;
    // The announcement was taken up; the next double click shows the window.
    Gesture(icon, QStringLiteral("T|D"));
    QVERIFY(form.isVisible());
    QCOMPARE(rig.Shell.Opened.size(), pagesOpened);
  }
};

PLENDO_TEST(TestMainWindow)
#include "TestMainWindow.moc"
