// The program on a desktop's session bus (a bus of the test's own): messages
// as desktop notifications, and the panel icon made anew when a
// status-notifier watcher appears after start.
#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/DesktopNotifications.h"
#include "app/Plendo.h"
#include "app/StatusNotifierItem.h"
#include "app/TrayIcon.h"
#include "fixtures.h"
#include "service/ServiceRequests.h"
#include "sessionbus.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"

class TestDesktopBus : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TSessionBus> FBus;
  int FConnections = 0;

  QDBusConnection NewConnection() { return FBus->Connect(QStringLiteral("conn%1").arg(++FConnections)); }

  // A signed-in main window talking to the test's bus.
  struct TWindow {
    explicit TWindow(const QDBusConnection& bus) {
      ServerUp = Server.Start();
      Profile.SetBuildListServer(Server.HttpAddress());
      Profile.WriteSettings(Server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
      SetDesktopBus(bus);
      Environment = std::make_unique<TProfileEnvironment>(Profile);
      Form = std::make_unique<TfrmPlendo>();
      Form->OnQuit = [] {};
      Form->Start();
    }
    ~TWindow() {
      Form.reset();
      ResetDesktopBus();
    }
    TDevServer Server;
    bool ServerUp = false;
    TPlendoProfile Profile;
    TRecordingDialogs Dialogs;
    TRecordingShell Shell;
    std::unique_ptr<TProfileEnvironment> Environment;
    std::unique_ptr<TfrmPlendo> Form;
  };

 private slots:
  void initTestCase() {
    FBus = std::make_unique<TSessionBus>();
    if (!FBus->IsUp()) QSKIP("dbus-daemon could not be started");
  }
  void cleanupTestCase() { FBus.reset(); }

  // A balloon is a notification with the program's desktop entry and a default
  // action; taking it back closes that notification.
  void balloonsAreNotifications_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("urgency");
    QTest::newRow("information") << int(bkInformation) << 1;
    QTest::newRow("warning") << int(bkWarning) << 1;
    QTest::newRow("error") << int(bkError) << 2;
  }
  void balloonsAreNotifications() {
    QFETCH(int, kind);
    QFETCH(int, urgency);
    TNotificationServer server(NewConnection());
    QVERIFY(server.IsUp());
    TWindow window(NewConnection());
    QVERIFY(window.ServerUp);

    window.Form->ShowBalloon(QStringLiteral("Plendo!"), QStringLiteral("Upload failed"), TBalloonKind(kind),
                             10000);
    QTRY_COMPARE(server.Notified.size(), 1);
    const TNotificationServer::TNotify& shown = server.Notified.first();
    QCOMPARE(shown.Summary, QStringLiteral("Plendo!"));
    QCOMPARE(shown.Body, QStringLiteral("Upload failed"));
    QCOMPARE(shown.Hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("example.plendo.Plendo"));
    QCOMPARE(shown.Hints.value(QStringLiteral("urgency")).toInt(), urgency);
    QVERIFY(shown.Actions.contains(QStringLiteral("default")));
    QTest::qWait(50);  // the id has come back

    window.Form->HideBalloon();
    QTRY_COMPARE(server.Closed, QList<uint>{1});
  }

  // After a successful sign-in the message about a failed one goes away,
  // also when the sign-in ends before the notification's id is known.
  void signInClosesTheNotification_data() {
    QTest::addColumn<bool>("waitForId");
    QTest::newRow("notification shown") << true;
    QTest::newRow("notification still being sent") << false;
  }
  void signInClosesTheNotification() {
    QFETCH(bool, waitForId);
    TNotificationServer server(NewConnection());
    QVERIFY(server.IsUp());
    TWindow window(NewConnection());
    QVERIFY(window.ServerUp);
    window.Form->ShowBalloon(QStringLiteral("Plendo!"), QStringLiteral("not connected"), bkError, 10000);
    if (waitForId) QTRY_COMPARE(server.Notified.size(), 1);

    window.Form->Session.RefreshAccount(true);
    QVERIFY(window.Form->Session.Connected());
    QTRY_COMPARE(server.Closed, QList<uint>{1});
  }

  // Clicking the notification does what a click on the balloon does.
  void clickingTheNotificationOpensTheDownloadPage() {
    TNotificationServer server(NewConnection());
    QVERIFY(server.IsUp());
    TWindow window(NewConnection());
    QVERIFY(window.ServerUp);
    window.Form->hide();
    window.Form->Session.SetNewVersionAvailable();
    window.Form->ShowBalloon(QStringLiteral("Plendo!"), QStringLiteral("New program version available."),
                             bkInformation, 10000);
    QTRY_COMPARE(server.Notified.size(), 1);
    QTest::qWait(50);

    server.Click(99);  // somebody else's
    QTest::qWait(100);
    QVERIFY(window.Shell.Opened.isEmpty());
    server.Click(1);
    QTRY_COMPARE(window.Shell.Opened, QStringList{QString::fromLatin1(DownloadPageUrl)});
    QVERIFY(!window.Form->isVisible());
  }

  // With no notification service the caller is told to use the balloon.
  void noServiceNoNotification() {
    TDesktopNotifications notifications(NewConnection());
    QVERIFY(!notifications.Available());
    QVERIFY(!notifications.Notify(QStringLiteral("Plendo!"), QStringLiteral("x"),
                                  TDesktopNotifications::nuNormal, 1000));
  }

  // A panel started after the program: its watcher gets an item of the
  // program's own, with the icon in several sizes and the hint; the panel's
  // activation shows the window, its menu request opens the tray menu, and
  // the window hides to the panel from then on. When the panel goes, so does
  // the item.
  void watcherAppearingLaterGetsTheIcon_data() {
    QTest::addColumn<bool>("panelFirst");
    QTest::newRow("panel started later") << false;
    // Qt's offscreen platform does not speak the protocol itself.
    QTest::newRow("panel running, Qt's platform without the protocol") << true;
  }
  void watcherAppearingLaterGetsTheIcon() {
    QFETCH(bool, panelFirst);
    QDBusConnection panel = NewConnection();
    std::unique_ptr<TStatusNotifierWatcher> watcher;
    if (panelFirst) watcher = std::make_unique<TStatusNotifierWatcher>(panel);
    TWindow window(NewConnection());
    QVERIFY(window.ServerUp);
    TTrayIcon* tray = Control<TTrayIcon>(*window.Form, "TrayIcon");
    QCOMPARE(window.Form->HasTray(), panelFirst);
    tray->show();  // as on a desktop
    if (!panelFirst) {
      QVERIFY(!tray->OwnItem());
      watcher = std::make_unique<TStatusNotifierWatcher>(panel);
    }
    QVERIFY(watcher->IsUp());
    QTRY_COMPARE(watcher->Items.size(), 1);
    const QString item = watcher->Items.first();
    QVERIFY(tray->OwnItem());
    QCOMPARE(item, tray->OwnItem()->ServiceName());
    QVERIFY(window.Form->HasTray());

    auto get = [&](const char* property) {
      QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
      call << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(property);
      // The program answers from this thread's event loop.
      QDBusPendingCall pending = panel.asyncCall(call);
      if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) return QVariant();
      return pending.reply().arguments().value(0).value<QDBusVariant>().variant();
    };
    QCOMPARE(get("Id").toString(), QStringLiteral("example.plendo.Plendo"));
    QCOMPARE(get("Status").toString(), QStringLiteral("Active"));
    QList<QSize> sizes;
    const QDBusArgument pixmaps = get("IconPixmap").value<QDBusArgument>();
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
      int width = 0, height = 0;
      QByteArray data;
      pixmaps.beginStructure();
      pixmaps >> width >> height >> data;
      pixmaps.endStructure();
      QCOMPARE(data.size(), width * height * 4);
      sizes << QSize(width, height);
    }
    pixmaps.endArray();
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));
    const QDBusArgument tip = get("ToolTip").value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
      QDBusVariant skipped;
      tip >> skipped;
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    QCOMPARE(title, window.Form->Session.TrayHint());

    auto call = [&](const char* method) {
      QDBusMessage message = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                            QStringLiteral("org.kde.StatusNotifierItem"),
                                                            QString::fromLatin1(method));
      message << 10 << 10;
      panel.asyncCall(message);
    };
    window.Form->btnHideClick();
    QVERIFY(!window.Form->isVisible());
    QVERIFY(!window.Form->isMinimized());
    call("SecondaryActivate");  // a middle click
    QTest::qWait(200);
    QVERIFY(!window.Form->isVisible());
    call("Activate");
    QTRY_VERIFY(window.Form->isVisible());
    call("ContextMenu");
    QTRY_COMPARE(QApplication::activePopupWidget(), Control<QMenu>(*window.Form, "TBXPopupMenu"));
    Control<QMenu>(*window.Form, "TBXPopupMenu")->hide();

    watcher.reset();
    QTRY_VERIFY(!tray->OwnItem());
    QVERIFY(!window.Form->HasTray());
  }

  // The program itself on an X display with the test's bus: Qt's icon
  // registers with a status-notifier watcher that runs at start, and with one
  // that a panel starts later.
  void panelIconRegistersWithTheWatcher_data() {
    QTest::addColumn<bool>("watcherFirst");
    QTest::addColumn<bool>("restart");
    QTest::newRow("panel running at start") << true << false;
    QTest::newRow("panel started later") << false << false;
    QTest::newRow("panel restarted") << true << true;
  }
  void panelIconRegistersWithTheWatcher() {
    QFETCH(bool, watcherFirst);
    QFETCH(bool, restart);
    TXServer display;
    if (!display.IsUp()) QSKIP("no Xvfb to run the program on");
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    std::unique_ptr<TStatusNotifierWatcher> watcher;
    if (watcherFirst) watcher = std::make_unique<TStatusNotifierWatcher>(NewConnection());

    QProcess plendo;
    QProcessEnvironment env = profile.Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address());
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    plendo.setProcessEnvironment(env);
    plendo.setProcessChannelMode(QProcess::ForwardedChannels);
    plendo.start(PlendoProgram(), {});
    QVERIFY(plendo.waitForStarted(5000));
    if (!watcherFirst) {
      QTest::qWait(1500);  // the program is up without a panel
      QCOMPARE(plendo.state(), QProcess::Running);
      watcher = std::make_unique<TStatusNotifierWatcher>(NewConnection());
    }
    QVERIFY(watcher->IsUp());
    QTRY_VERIFY_WITH_TIMEOUT(!watcher->Items.isEmpty(), 15000);
    if (restart) {
      watcher.reset();
      QTest::qWait(500);
      watcher = std::make_unique<TStatusNotifierWatcher>(NewConnection());
      QVERIFY(watcher->IsUp());
      QTRY_VERIFY_WITH_TIMEOUT(!watcher->Items.isEmpty(), 15000);
    }
    // The program may be waiting on the watcher, which answers from this loop.
    plendo.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(plendo.state(), QProcess::NotRunning, 15000);
    QCOMPARE(plendo.exitCode(), 0);
  }
};

PLENDO_TEST(TestDesktopBus)
#include "TestDesktopBus.moc"
