#include "app/TrayIcon.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QMenu>

#include "app/DesktopNotifications.h"
#include "app/StatusNotifierItem.h"
#include "ui/Pictures.h"

TTrayIcon::TTrayIcon(QMenu* menu, QObject* parent) : QObject(parent), FMenu(menu) {
  FSingleClick.setSingleShot(true);
  FSingleClick.setInterval(QApplication::doubleClickInterval());
  connect(&FSingleClick, &QTimer::timeout, this, &TTrayIcon::Activated);

  const QDBusConnection bus = DesktopBus();
  FNotifications = new TDesktopNotifications(bus, this);
  connect(FNotifications, &TDesktopNotifications::Clicked, this, &TTrayIcon::MessageClicked);
  connect(FNotifications, &TDesktopNotifications::Failed, this,
          [this](const QString& title, const QString& text) {
            if (FIcon && FVisible) {
              FIcon->showMessage(title, text);
              FBalloonShown = true;
            }
          });
  bool watcherAtStart = false;
  if (bus.isConnected()) {
    FWatcher = new QDBusServiceWatcher(
        QString::fromLatin1(WatcherService), bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TTrayIcon::OnWatcherRegistered);
    connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TTrayIcon::OnWatcherUnregistered);
    watcherAtStart =
        bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(WatcherService));
  }
  CreateIcon();
  // Qt's own answer, given once for the whole run; a platform of Qt's without
  // the protocol leaves a running panel to our own item.
  FQtOnStatusNotifier = watcherAtStart && QSystemTrayIcon::isSystemTrayAvailable();
  FUseOwnItem = watcherAtStart && !FQtOnStatusNotifier;
}

void TTrayIcon::OnWatcherRegistered() {
  // Qt's icon registers again by itself with a restarted watcher.
  if (FQtOnStatusNotifier) return;
  FUseOwnItem = true;
  if (FVisible) ShowOwnItem();
}

void TTrayIcon::OnWatcherUnregistered() {
  if (!FUseOwnItem) return;
  // The panel is gone: back to Qt's icon, which a classic tray may show.
  FUseOwnItem = false;
  delete FItem;
  FItem = nullptr;
  if (FVisible) FIcon->show();
}

void TTrayIcon::ShowOwnItem() {
  FIcon->hide();
  if (!FItem) {
    FItem = new TStatusNotifierItem(FNotifications->Bus(), this);
    // One activation is the whole gesture on such a panel.
    connect(FItem, &TStatusNotifierItem::Activated, this, &TTrayIcon::Activated);
    connect(FItem, &TStatusNotifierItem::MenuRequested, this, [this](const QPoint& at) {
      if (FMenu) FMenu->popup(at);
    });
    FItem->SetIcon(FPicture);
    FItem->SetToolTip(FToolTip);
    // Panels that draw the menu themselves ask for it over the bus.
    FItem->SetMenu(FMenu);
  }
  FItem->Register();
}

TTrayIcon::~TTrayIcon() {
  delete FIcon;
}

void TTrayIcon::CreateIcon() {
  FIcon = new QSystemTrayIcon(this);
  if (FMenu) FIcon->setContextMenu(FMenu);
  FIcon->setIcon(FPicture);
  FIcon->setToolTip(FToolTip);
  connect(FIcon, &QSystemTrayIcon::activated, this, &TTrayIcon::OnActivated);
  connect(FIcon, &QSystemTrayIcon::messageClicked, this, &TTrayIcon::OnQtMessageClicked);
  if (FVisible) FIcon->show();
}

void TTrayIcon::setIcon(const QIcon& icon) {
  FPicture = icon;
  FIcon->setIcon(icon);
  if (FItem) FItem->SetIcon(icon);
}

void TTrayIcon::setToolTip(const QString& tip) {
  FToolTip = tip;
  FIcon->setToolTip(tip);
  if (FItem) FItem->SetToolTip(tip);
}

void TTrayIcon::show() {
  FVisible = true;
  if (FUseOwnItem)
    ShowOwnItem();
  else
    FIcon->show();
}

void TTrayIcon::hide() {
  FVisible = false;
  FSingleClick.stop();
  FIcon->hide();
  delete FItem;
  FItem = nullptr;
}

bool TTrayIcon::Available() const {
  return FUseOwnItem || QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::ShowMessage(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) {
  TDesktopNotifications::TUrgency urgency = TDesktopNotifications::nuNormal;
  QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information;
  if (kind == bkWarning) icon = QSystemTrayIcon::Warning;
  if (kind == bkError) {
    icon = QSystemTrayIcon::Critical;
    urgency = TDesktopNotifications::nuCritical;
  }
  if (FNotifications->Notify(title, text, urgency, timeoutMs)) return;
  if (!Available() || !FVisible) return;
  FIcon->showMessage(title, text, icon, timeoutMs);
  FBalloonShown = true;
}

void TTrayIcon::HideMessage() {
  FNotifications->Close();
  if (FBalloonShown) {
    // An empty message takes Qt's balloon down at once.
    FIcon->showMessage(QString(), QString());
    FBalloonShown = false;
  }
}

void TTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // A press on the icon, not a click on the balloon.
  FMessageClickPending = false;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      if (!FSingleClick.isActive()) FSingleClick.start();
      break;
    case QSystemTrayIcon::DoubleClick:
      FSingleClick.stop();
      emit Activated();
      break;
    default:  // the menu opens by itself; a middle click does nothing
      break;
  }
}

void TTrayIcon::OnQtMessageClicked() {
  FBalloonShown = false;
  FMessageClickPending = true;
  // Qt reports the press that follows, if any, in the same dispatch.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!FMessageClickPending) return;
        FMessageClickPending = false;
        emit MessageClicked();
      },
      Qt::QueuedConnection);
}

QIcon TTrayIcon::PictureIcon(int picture, bool modern) {
  QIcon icon;
  for (const qreal scale : {1.0, 1.5, 2.0, 3.0}) {
    QImage image = Pictures::TrayPicture(Pictures::TTrayPicture(picture), modern, scale);
    // Panels pick by pixel size.
    image.setDevicePixelRatio(1);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
