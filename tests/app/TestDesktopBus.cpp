// The program on a desktop's session bus (a bus of the test's own): messages
// as desktop notifications, the panel icon made anew when a status-notifier
// watcher appears after start, and that icon's menu as the panel reads it.
#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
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
#include "menuclient.h"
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

  // A panel whose watcher runs before the window: the program's own item
  // shows the icon, and the panel reads the tray menu from the item.
  struct TPanelMenu {
    TPanelMenu(const QDBusConnection& panel, const QDBusConnection& program)
        : Panel(panel), Watcher(panel), Window(program) {}

    // False when the item or its menu did not turn up.
    bool Start() {
      if (!Watcher.IsUp() || !Window.ServerUp) return false;
      Control<TTrayIcon>(*Window.Form, "TrayIcon")->show();  // as on a desktop
      if (!QTest::qWaitFor([&] { return !Watcher.Items.isEmpty(); }, 5000)) return false;
      Service = Watcher.Items.first();
      QDBusMessage get = QDBusMessage::createMethodCall(Service, QStringLiteral("/StatusNotifierItem"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
      get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
      const QDBusMessage reply = CallAndWait(Panel, get);
      MenuPath = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
      return !MenuPath.isEmpty() && MenuPath != QLatin1String("/");
    }

    QDBusMessage Call(const char* method, const QVariantList& arguments) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          Service, MenuPath, QStringLiteral("com.canonical.dbusmenu"), QString::fromLatin1(method));
      call.setArguments(arguments);
      return CallAndWait(Panel, call);
    }

    QVariant Property(const char* name) {
      QDBusMessage get = QDBusMessage::createMethodCall(
          Service, MenuPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
      get << QStringLiteral("com.canonical.dbusmenu") << QString::fromLatin1(name);
      return CallAndWait(Panel, get).arguments().value(0).value<QDBusVariant>().variant();
    }

    // The whole menu; revision gets the layout's revision.
    TMenuEntry Layout(uint* revision = nullptr) {
      const QDBusMessage reply = Call("GetLayout", {0, -1, QStringList()});
      if (revision) *revision = reply.arguments().value(0).toUInt();
      // Panels read the reply by this signature; children are variants of entries.
      if (reply.signature() != QLatin1String("u(ia{sv}av)")) return TMenuEntry();
      return ReadMenuEntry(reply.arguments().value(1).value<QDBusArgument>());
    }

    bool Listen(TLayoutListener* listener) {
      return Panel.connect(Service, MenuPath, QStringLiteral("com.canonical.dbusmenu"),
                           QStringLiteral("LayoutUpdated"), listener, SLOT(Updated(uint, int)));
    }

    QMenu* Menu() { return Control<QMenu>(*Window.Form, "TBXPopupMenu"); }
    QAction* Action(const QString& text) {
      for (QAction* action : Menu()->actions())
        if (action->text() == text) return action;
      return nullptr;
    }

    QDBusConnection Panel;
    TStatusNotifierWatcher Watcher;
    TWindow Window;
    QString Service;
    QString MenuPath;
  };

  // The tray menu as the program builds it, one line per entry (see DescribeMenuEntry).
  static QStringList TrayMenuLines() {
    return {QStringLiteral("New version available [disabled] [hidden]"),
            QStringLiteral("-"),
            QStringLiteral("Open Plendo!"),
            QStringLiteral("Hide Plendo!"),
            QStringLiteral("Go to my Account"),
            QStringLiteral("-"),
            QStringLiteral("About Plendo!"),
            QStringLiteral("Terms & Conditions"),
            QStringLiteral("-"),
            QStringLiteral("Exit")};
  }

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

  // A panel that draws the menu itself reads the tray menu from the item's
  // menu object: every entry in order, with its label in the protocol's form
  // ("&&" is a literal ampersand), its state and the separators.
  void panelReadsTheTrayMenu() {
    TPanelMenu panel(NewConnection(), NewConnection());
    QVERIFY(panel.Start());
    QCOMPARE(panel.Property("Version").toUInt(), 3u);
    QCOMPARE(panel.Property("Status").toString(), QStringLiteral("normal"));
    QCOMPARE(panel.Property("TextDirection").toString(), QStringLiteral("ltr"));

    const TMenuEntry root = panel.Layout();
    QCOMPARE(root.Id, 0);
    QCOMPARE(root.Properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    QCOMPARE(DescribeMenuEntries(root.Children), TrayMenuLines());
    QSet<int> ids{0};
    for (const TMenuEntry& entry : root.Children) ids.insert(entry.Id);
    QCOMPARE(ids.size(), root.Children.size() + 1);

    // Single entries as a panel asks for them when it redraws one.
    const int terms = FindMenuEntry(root.Children, QStringLiteral("Terms & Conditions")).Id;
    QDBusMessage reply = panel.Call("GetProperty", {terms, QStringLiteral("label")});
    QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("Terms & Conditions"));
    reply = panel.Call("GetGroupProperties",
                       {QVariant::fromValue(QList<int>{terms, 0}), QStringList{QStringLiteral("enabled")}});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QDBusArgument items = reply.arguments().value(0).value<QDBusArgument>();
    QList<int> answered;
    items.beginArray();
    while (!items.atEnd()) {
      int id = -1;
      QVariantMap properties;
      items.beginStructure();
      items >> id >> properties;
      items.endStructure();
      answered << id;
      if (id == terms) QCOMPARE(properties, (QVariantMap{{QStringLiteral("enabled"), true}}));
    }
    items.endArray();
    QCOMPARE(answered, (QList<int>{terms, 0}));
  }

  // Clicking an entry on the panel runs its action, alone or in a group of
  // events; a disabled entry does nothing.
  void clickingAnEntryRunsIt_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("open") << "Open Plendo!" << false << true << false << true;
    QTest::newRow("hide") << "Hide Plendo!" << true << true << false << false;
    QTest::newRow("open, in a group of events") << "Open Plendo!" << false << true << true << true;
    QTest::newRow("open while disabled") << "Open Plendo!" << false << false << false << false;
  }
  void clickingAnEntryRunsIt() {
    QFETCH(QString, entry);
    QFETCH(bool, shownBefore);
    QFETCH(bool, enabled);
    QFETCH(bool, group);
    QFETCH(bool, shownAfter);
    TPanelMenu panel(NewConnection(), NewConnection());
    QVERIFY(panel.Start());
    if (shownBefore)
      panel.Window.Form->btnShowClick();
    else
      panel.Window.Form->btnHideClick();
    QCOMPARE(panel.Window.Form->isVisible(), shownBefore);
    panel.Action(entry)->setEnabled(enabled);
    const int id = FindMenuEntry(panel.Layout().Children, entry).Id;
    QVERIFY(id > 0);

    QDBusMessage reply;
    if (group) {
      RegisterMenuEventType();
      const TMenuEvent click{id, QStringLiteral("clicked"), QDBusVariant(QString()), 0};
      reply = panel.Call("EventGroup", {QVariant::fromValue(QList<TMenuEvent>{click})});
      QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>());
    } else {
      reply = panel.Call("Event",
                         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    }
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    if (shownAfter == shownBefore) {
      QTest::qWait(200);
      QCOMPARE(panel.Window.Form->isVisible(), shownBefore);
    } else {
      QTRY_COMPARE(panel.Window.Form->isVisible(), shownAfter);
    }
  }

  // A change to the tray menu, by the program or to an action, is announced
  // with a new revision, and the layout read then shows it.
  void menuChangesAreAnnounced_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("expected");
    const QStringList lines = TrayMenuLines();
    auto with = [&](int index, const QString& line) {
      QStringList changed = lines;
      changed[index] = line;
      return changed;
    };
    QTest::newRow("new version available") << "new version"
                                           << ""
                                           << "" << with(0, "New version available");
    QTest::newRow("entry disabled") << "disable"
                                    << "Hide Plendo!"
                                    << "" << with(3, "Hide Plendo! [disabled]");
    QTest::newRow("entry hidden") << "hide"
                                  << "Go to my Account"
                                  << "" << with(4, "Go to my Account [disabled] [hidden]");
    QTest::newRow("text with a mnemonic") << "text"
                                          << "Open Plendo!"
                                          << "&Open Plendo!" << with(2, "_Open Plendo!");
    QTest::newRow("text with a literal ampersand and underscore")
        << "text"
        << "Open Plendo!"
        << "Open && read_me" << with(2, "Open & read__me");
    QTest::newRow("entry checked") << "check"
                                   << "Open Plendo!"
                                   << "" << with(2, "Open Plendo! [checkmark:1]");
    QStringList removed = lines;
    removed.removeAt(3);
    QTest::newRow("entry removed") << "remove"
                                   << "Hide Plendo!"
                                   << "" << removed;
    QTest::newRow("entry added") << "add"
                                 << ""
                                 << "Pause" << (QStringList(lines) << "Pause");
    QTest::newRow("submenu added") << "submenu"
                                   << ""
                                   << "&More"
                                   << (QStringList(lines) << "_More {Files, Old__links [disabled]}");
  }
  void menuChangesAreAnnounced() {
    QFETCH(QString, change);
    QFETCH(QString, entry);
    QFETCH(QString, argument);
    QFETCH(QStringList, expected);
    TPanelMenu panel(NewConnection(), NewConnection());
    QVERIFY(panel.Start());
    TLayoutListener listener;
    QVERIFY(panel.Listen(&listener));
    uint before = 0;
    QCOMPARE(DescribeMenuEntries(panel.Layout(&before).Children), TrayMenuLines());

    QAction* action = entry.isEmpty() ? nullptr : panel.Action(entry);
    if (change == QLatin1String("new version")) {
      panel.Window.Form->Session.SetNewVersionAvailable();
    } else if (change == QLatin1String("disable")) {
      action->setEnabled(false);
    } else if (change == QLatin1String("hide")) {
      action->setVisible(false);
    } else if (change == QLatin1String("text")) {
      action->setText(argument);
    } else if (change == QLatin1String("check")) {
      action->setCheckable(true);
      action->setChecked(true);
    } else if (change == QLatin1String("remove")) {
      panel.Menu()->removeAction(action);
    } else if (change == QLatin1String("add")) {
      panel.Menu()->addAction(argument);
    } else if (change == QLatin1String("submenu")) {
      QMenu* more = panel.Menu()->addMenu(argument);
      more->addAction(QStringLiteral("Files"));
      more->addAction(QStringLiteral("Old_links"))->setEnabled(false);
    }
    QTRY_VERIFY(!listener.Revisions.isEmpty());
    QVERIFY(listener.Revisions.last() > before);
    uint after = 0;
    QCOMPARE(DescribeMenuEntries(panel.Layout(&after).Children), expected);
    QVERIFY(after >= listener.Revisions.last());
  }

  // Ids the menu does not have, never given or of an entry taken out of the
  // menu, are refused: no property, not clicked, nothing to show.
  void unknownEntriesAreRefused_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("never given") << 9999;
    QTest::newRow("negative") << -1;
    QTest::newRow("entry removed from the menu") << 0;  // the id of "Open Plendo!", once removed
  }
  void unknownEntriesAreRefused() {
    QFETCH(int, id);
    TPanelMenu panel(NewConnection(), NewConnection());
    QVERIFY(panel.Start());
    panel.Window.Form->btnHideClick();
    const int hide = FindMenuEntry(panel.Layout().Children, QStringLiteral("Hide Plendo!")).Id;
    QVERIFY(hide > 0);
    if (id == 0) {
      TLayoutListener listener;
      QVERIFY(panel.Listen(&listener));
      QAction* open = panel.Action(QStringLiteral("Open Plendo!"));
      id = FindMenuEntry(panel.Layout().Children, open->text()).Id;
      QVERIFY(id > 0);
      panel.Menu()->removeAction(open);
      QTRY_VERIFY(!listener.Revisions.isEmpty());
    }

    QDBusMessage reply = panel.Call("GetProperty", {id, QStringLiteral("label")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    reply = panel.Call("AboutToShow", {id});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toBool(), false);
    reply = panel.Call("GetLayout", {id, -1, QStringList()});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    RegisterMenuEventType();
    const QList<TMenuEvent> events{{id, QStringLiteral("clicked"), QDBusVariant(QString()), 0},
                                   {hide, QStringLiteral("hovered"), QDBusVariant(QString()), 0}};
    reply = panel.Call("EventGroup", {QVariant::fromValue(events)});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{id});
    QTest::qWait(200);
    QVERIFY(!panel.Window.Form->isVisible());  // the removed "Open Plendo!" did not run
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
