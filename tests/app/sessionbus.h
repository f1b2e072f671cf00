#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

// A D-Bus session bus of the test's own (dbus-daemon), so nothing reaches the
// desktop the tests run on.
class TSessionBus {
 public:
  TSessionBus();
  ~TSessionBus();
  bool IsUp() const { return !FAddress.isEmpty(); }
  QString Address() const { return FAddress; }
  // A new connection to the bus under a name of its own.
  QDBusConnection Connect(const QString& name);

 private:
  QProcess FDaemon;
  QString FAddress;
  QStringList FNames;
};

// A stand-in notification server: records the calls, answers ids from 1.
class TNotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct TNotify {
    QString AppName;
    uint ReplacesId;
    QString Summary;
    QString Body;
    QStringList Actions;
    QVariantMap Hints;
  };
  explicit TNotificationServer(const QDBusConnection& bus);
  ~TNotificationServer() override;
  bool IsUp() const { return FUp; }
  // The user clicks notification id (its default action).
  void Click(uint id);

  QList<TNotify> Notified;
  QList<uint> Closed;

 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  void CloseNotification(uint id);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

 private:
  QDBusConnection FBus;
  bool FUp = false;
  uint FNextId = 1;
};

// A stand-in status-notifier watcher with a host: records item registrations.
class TStatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
 public:
  explicit TStatusNotifierWatcher(const QDBusConnection& bus);
  ~TStatusNotifierWatcher() override;
  bool IsUp() const { return FUp; }
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  QStringList RegisteredStatusNotifierItems() const { return Items; }

  QStringList Items;

 public slots:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

 signals:
  void StatusNotifierItemRegistered(const QString& service);

 private:
  QDBusConnection FBus;
  bool FUp = false;
};

// A virtual X server (Xvfb) on a free display, for running the program itself.
class TXServer {
 public:
  TXServer();
  ~TXServer();
  bool IsUp() const { return !FName.isEmpty(); }
  QString Name() const { return FName; }  // ":N"

 private:
  QProcess FServer;
  QString FName;
};
