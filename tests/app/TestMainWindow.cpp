// The main window in the test process (offscreen: no system tray): start-up,
// drops from a file manager, closing and ending, the tray double click.
#include <QAction>
#include <QDropEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/Plendo.h"
#include "fixtures.h"
#include "service/LoginDlg.h"
#include "service/ServiceRequests.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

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
};

PLENDO_TEST(TestMainWindow)
#include "TestMainWindow.moc"
