#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

// The session bus the program talks to the desktop on (notifications, the
// status-notifier watcher). Tests point it at a bus of their own.
QDBusConnection DesktopBus();
void SetDesktopBus(const QDBusConnection& bus);
void ResetDesktopBus();

// Desktop notifications through org.freedesktop.Notifications: one shown at a
// time, replaced by the next, closed on request. Clicking it (its default
// action) emits Clicked. Where no notification service runs, Notify answers
// false and the caller falls back to the tray balloon.
class TDesktopNotifications : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* Service = "org.freedesktop.Notifications";
  static constexpr const char* Path = "/org/freedesktop/Notifications";
  static constexpr const char* Interface = "org.freedesktop.Notifications";
  static constexpr const char* DesktopEntry = "example.plendo.Plendo";

  enum TUrgency { nuLow = 0, nuNormal = 1, nuCritical = 2 };

  explicit TDesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

  QDBusConnection Bus() const { return FBus; }
  // True when a notification service runs on the bus or can be started by it.
  bool Available() const;
  // Sends the notification (asynchronously); false when no service is there.
  bool Notify(const QString& title, const QString& text, TUrgency urgency, int timeoutMs);
  // Closes the shown notification, also one whose id has not come back yet.
  void Close();

 signals:
  void Clicked();
  // The service refused or vanished while a notification was sent: the
  // caller shows it its own way.
  void Failed(const QString& title, const QString& text);

 private slots:
  void OnActionInvoked(uint id, const QString& actionKey);
  void OnNotificationClosed(uint id, uint reason);

 private:
  void CloseId(uint id);

  QDBusConnection FBus;
  uint FShownId = 0;    // the id the service gave the last notification
  quint64 FSerial = 0;  // counts sends, so a late answer knows it is stale
  bool FCloseOnReply = false;
};
