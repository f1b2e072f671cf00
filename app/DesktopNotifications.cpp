/*
 * Chooses the bus for desktop messages and shows one notification at a time on it. DesktopBus
 * prefers a test override, then a headless placeholder, then the session bus. Notify sends
 * asynchronously and passes FShownId as the id to replace. FSerial marks each send so that late
 * replies are ignored. FCloseOnReply lets Close reach a notification whose id has not arrived yet.
 * Signals from the service are matched against FShownId.
 */
#include "app/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <optional>

#include "app/PlendoApplication.h"

namespace {

std::optional<QDBusConnection>& BusOverride() {
  static std::optional<QDBusConnection> bus;
  return bus;
}

}  // namespace

QDBusConnection DesktopBus() {
  // The override wins even in a headless run.
  if (BusOverride()) return *BusOverride();
  // Nobody sees a headless run's notifications or panel icon.
  if (IsHeadless()) return QDBusConnection(QStringLiteral("plendo-no-bus"));
  return QDBusConnection::sessionBus();
}

void SetDesktopBus(const QDBusConnection& bus) {
  BusOverride() = bus;
}

void ResetDesktopBus() {
  BusOverride().reset();
}

TDesktopNotifications::TDesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus) {
  // Without a connection nothing is subscribed, and Available will answer false.
  if (!FBus.isConnected()) return;
  const QString service = QString::fromLatin1(Service);
  const QString path = QString::fromLatin1(Path);
  const QString iface = QString::fromLatin1(Interface);
  // These signals come for every notification on the bus. The slots filter by FShownId.
  FBus.connect(service, path, iface, QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  FBus.connect(service, path, iface, QStringLiteral("NotificationClosed"), this,
               SLOT(OnNotificationClosed(uint, uint)));
}

bool TDesktopNotifications::Available() const {
  if (!FBus.isConnected() || !FBus.interface()) return false;
  const QString service = QString::fromLatin1(Service);
  // value() blocks until the bus answers.
  if (FBus.interface()->isServiceRegistered(service).value()) return true;
  // A service the bus starts on the first call counts as well.
  const QDBusReply<QStringList> activatable = FBus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(service);
}

bool TDesktopNotifications::Notify(const QString& title, const QString& text, TUrgency urgency,
                                   int timeoutMs) {
  if (!Available()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                     QString::fromLatin1(Interface), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry));
  // The notification standard expects urgency as a byte.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
  // The default action is what a click on the notification does.
  const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
  // FShownId goes out as the replaces_id: 0 asks for a new notification, and any other value
  // replaces the one shown.
  call << QStringLiteral("Plendo!") << FShownId << QString::fromLatin1(DesktopEntry) << title << text
       << actions << hints << qint32(timeoutMs);
  const quint64 serial = ++FSerial;
  // A new send cancels any close request left over from before.
  FCloseOnReply = false;
  auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial, title, text] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
      // Only the newest send reports failure, so the caller never shows a stale message.
      if (serial == FSerial) emit Failed(title, text);
      return;
    }
    if (serial != FSerial) return;  // a newer one is on its way
    FShownId = reply.value();
    // Close was called while this send was in flight.
    if (FCloseOnReply) {
      FCloseOnReply = false;
      CloseId(FShownId);
      FShownId = 0;
    }
  });
  return true;
}

void TDesktopNotifications::Close() {
  if (FShownId != 0) {
    CloseId(FShownId);
    FShownId = 0;
  }
  // A notification still being sent is closed as soon as its id is known.
  FCloseOnReply = true;
}

void TDesktopNotifications::CloseId(uint id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                     QString::fromLatin1(Interface), QStringLiteral("CloseNotification"));
  call << id;
  FBus.asyncCall(call);
}

void TDesktopNotifications::OnActionInvoked(uint id, const QString& actionKey) {
  // 0 is never an id the service gives.
  if (id == 0 || id != FShownId) return;  // someone else's notification
  if (actionKey == QLatin1String("default")) emit Clicked();
}

void TDesktopNotifications::OnNotificationClosed(uint id, uint) {
  // Once closed, the next Notify creates a new notification instead of replacing this one.
  if (id != 0 && id == FShownId) FShownId = 0;
}
