#include "app/TrayIcon.h"

#include <QApplication>
#include <QDBusServiceWatcher>
#include <QMenu>

#include "app/DesktopNotifications.h"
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
  if (bus.isConnected()) {
    FWatcher = new QDBusServiceWatcher(QString::fromLatin1(WatcherService), bus,
                                       QDBusServiceWatcher::WatchForRegistration, this);
    connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TTrayIcon::Recreate);
  }
  CreateIcon();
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

void TTrayIcon::Recreate() {
  FSingleClick.stop();
  FMessageClickPending = false;
  FBalloonShown = false;
  delete FIcon;
  FIcon = nullptr;
  CreateIcon();
  emit Recreated();
}

void TTrayIcon::setIcon(const QIcon& icon) {
  FPicture = icon;
  FIcon->setIcon(icon);
}

void TTrayIcon::setToolTip(const QString& tip) {
  FToolTip = tip;
  FIcon->setToolTip(tip);
}

void TTrayIcon::show() {
  FVisible = true;
  FIcon->show();
}

void TTrayIcon::hide() {
  FVisible = false;
  FSingleClick.stop();
  FIcon->hide();
}

bool TTrayIcon::Available() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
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
