/*
 * Starts private copies of desktop services for the tests: a dbus-daemon whose printed address
 * later connections use, recording notification and status-notifier-watcher objects exported on a
 * connection, and an Xvfb display. Each process wrapper takes its address or display from the
 * first line of its child's standard output, and IsUp is true only when that line came. The
 * exported objects register their path before their well-known name, and their destructors remove
 * both.
 */
#include "sessionbus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>

TSessionBus::TSessionBus() {
  FDaemon.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  if (!FDaemon.waitForStarted(5000)) return;
  QByteArray line;
  while (!line.contains('\n') && FDaemon.waitForReadyRead(5000)) line += FDaemon.readAllStandardOutput();
  FAddress = QString::fromUtf8(line).trimmed();
}

TSessionBus::~TSessionBus() {
  // Named connections are dropped before the daemon stops so that none is left pointing at a dead
  // bus.
  for (const QString& name : FNames) QDBusConnection::disconnectFromBus(name);
  FDaemon.terminate();
  FDaemon.waitForFinished(5000);
}

QDBusConnection TSessionBus::Connect(const QString& name) {
  FNames << name;
  // The name is recorded even if connecting fails, so the destructor disconnects it anyway.
  return QDBusConnection::connectToBus(FAddress, name);
}

TNotificationServer::TNotificationServer(const QDBusConnection& bus) : FBus(bus) {
  // The && stops early, so the service name is not claimed when the object cannot be registered.
  FUp = FBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        FBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

TNotificationServer::~TNotificationServer() {
  FBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  FBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

uint TNotificationServer::Notify(const QString& appName, uint replacesId, const QString&,
                                 const QString& summary, const QString& body, const QStringList& actions,
                                 const QVariantMap& hints, int) {
  Notified.append({appName, replacesId, summary, body, actions, hints});
  // A nonzero replacesId is returned as is; otherwise ids run 1, 2, 3 across calls.
  return replacesId != 0 ? replacesId : FNextId++;
}

void TNotificationServer::CloseNotification(uint id) {
  Closed << id;
}

QStringList TNotificationServer::GetCapabilities() {
  return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString TNotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
  vendor = QStringLiteral("test");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  // The reference parameters become D-Bus output arguments after the returned string.
  return QStringLiteral("stand-in");
}

void TNotificationServer::Click(uint id) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("ActionInvoked"));
  // Sent with the notification id and the "default" action key, as a click on the body would be.
  signal << id << QStringLiteral("default");
  FBus.send(signal);
}

TStatusNotifierWatcher::TStatusNotifierWatcher(const QDBusConnection& bus) : FBus(bus) {
  FUp = FBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) &&
        FBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

TStatusNotifierWatcher::~TStatusNotifierWatcher() {
  FBus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  FBus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void TStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
  Items << service;
  // The item is recorded before the signal goes out, so a listener already sees it in Items.
  emit StatusNotifierItemRegistered(service);
}

// Host registration is accepted and ignored; the watcher always reports a host anyway.
void TStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

TXServer::TXServer() {
  // Without Xvfb on the path, the name stays empty and IsUp reports false.
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
  // Xvfb picks a free display and writes its number on the given descriptor.
  FServer.start(
      QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
       QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!FServer.waitForStarted(5000)) return;
  QByteArray line;
  while (!line.contains('\n') && FServer.waitForReadyRead(10000)) line += FServer.readAllStandardOutput();
  const QString number = QString::fromLatin1(line).trimmed();
  // A printed "7" becomes the display name ":7".
  if (!number.isEmpty()) FName = QLatin1Char(':') + number;
}

TXServer::~TXServer() {
  FServer.terminate();
  FServer.waitForFinished(5000);
}
