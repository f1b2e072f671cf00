#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "upload/UploadStatus.h"

class QDBusServiceWatcher;
class QMenu;
class TDesktopNotifications;
class TStatusNotifierItem;

// The program's icon in the panel, with its menu, its clicks and its messages.
//
// Clicks: a classic X tray sends a single click (Trigger) before every double
// click, a status-notifier panel sends one activation (also Trigger) and never
// a double click. So a Trigger acts only once the double-click interval has
// passed without a DoubleClick, and a DoubleClick acts at once: either way one
// Activated per gesture. A middle click does nothing; a right click opens the
// menu only.
//
// Messages go to the desktop's notification service where one runs, else to
// Qt's tray balloon. Qt reports any press on the icon while its balloon shows
// as a balloon click followed by the press itself; only a balloon click that no
// press follows counts as one.
//
// A status-notifier watcher that appears on the session bus after start (a
// panel started later): Qt decides once per process whether to use that
// protocol, so where it did not, the program registers an item of its own
// there (and keeps Qt's icon hidden while it does); where Qt did, its icon
// registers again with a restarted watcher by itself.
class TTrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* WatcherService = "org.kde.StatusNotifierWatcher";

  explicit TTrayIcon(QMenu* menu, QObject* parent = nullptr);
  ~TTrayIcon() override;

  // The surface of QSystemTrayIcon the window uses.
  void setIcon(const QIcon& icon);
  void setToolTip(const QString& tip);
  void show();
  void hide();
  bool isVisible() const { return FVisible; }

  // True when some tray or panel shows the icon.
  bool Available() const;
  QSystemTrayIcon* Icon() const { return FIcon; }
  // The program's own status-notifier item while one is registered.
  TStatusNotifierItem* OwnItem() const { return FItem; }
  TDesktopNotifications* Notifications() const { return FNotifications; }

  void ShowMessage(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs);
  void HideMessage();

  // The wait for a double click after a single one; tests shorten it.
  void SetDoubleClickInterval(int ms) { FSingleClick.setInterval(ms); }
  int DoubleClickInterval() const { return FSingleClick.interval(); }

  // The icon picture in the sizes panels ask for (16 to 48 pixels).
  static QIcon PictureIcon(int picture, bool modern);

 signals:
  // Show the window (or what stands for it): a double click or a lone single click.
  void Activated();
  // The message was clicked.
  void MessageClicked();

 private:
  void CreateIcon();
  void OnActivated(QSystemTrayIcon::ActivationReason reason);
  void OnQtMessageClicked();
  void OnWatcherRegistered();
  void OnWatcherUnregistered();
  void ShowOwnItem();

  QPointer<QMenu> FMenu;
  QSystemTrayIcon* FIcon = nullptr;
  QIcon FPicture;
  QString FToolTip;
  bool FVisible = false;
  bool FBalloonShown = false;  // Qt's own balloon, not a notification
  bool FMessageClickPending = false;
  QTimer FSingleClick;
  TDesktopNotifications* FNotifications = nullptr;
  QDBusServiceWatcher* FWatcher = nullptr;
  bool FQtOnStatusNotifier = false;  // Qt's icon went to a watcher at start
  bool FUseOwnItem = false;          // a watcher came later: our own item shows the icon
  TStatusNotifierItem* FItem = nullptr;
};
