#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class TDBusMenu;

// One picture of a panel icon as the status-notifier protocol sends it:
// width, height and ARGB32 pixels in network byte order.
struct TSniPixmap {
  int Width = 0;
  int Height = 0;
  QByteArray Data;
};
using TSniPixmaps = QList<TSniPixmap>;
Q_DECLARE_METATYPE(TSniPixmap)

struct TSniToolTip {
  QString IconName;
  TSniPixmaps Pixmaps;
  QString Title;
  QString Text;
};
Q_DECLARE_METATYPE(TSniToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const TSniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, TSniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const TSniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, TSniToolTip& tip);

// The program's own status-notifier item, for a panel whose watcher appeared
// after start (Qt decides once per process whether to use that protocol, so
// its own icon cannot move there any more). Registers with the watcher on the
// given bus; the panel's activation, middle click and menu request come back
// as signals. Panels that draw the menu themselves read it from the exported
// menu object.
class TStatusNotifierItem : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QString IconName READ IconName)
  Q_PROPERTY(TSniPixmaps IconPixmap READ IconPixmap)
  Q_PROPERTY(TSniToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  static constexpr const char* ObjectPath = "/StatusNotifierItem";

  explicit TStatusNotifierItem(const QDBusConnection& bus, QObject* parent = nullptr);
  ~TStatusNotifierItem() override;

  // Takes a service name and tells the watcher; false when the bus refused.
  bool Register();
  QString ServiceName() const { return FServiceName; }

  void SetIcon(const QIcon& icon);
  void SetToolTip(const QString& tip);
  // The menu exported with the item; the item does not own it.
  void SetMenu(QMenu* menu);

  QString Category() const { return QStringLiteral("ApplicationStatus"); }
  QString Id() const;
  QString Title() const { return QStringLiteral("Plendo!"); }
  QString Status() const { return QStringLiteral("Active"); }
  QString IconName() const { return QString(); }
  TSniPixmaps IconPixmap() const { return FPixmaps; }
  TSniToolTip ToolTip() const;
  bool ItemIsMenu() const { return false; }
  QDBusObjectPath Menu() const;

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);

 signals:
  void Activated();
  void MenuRequested(const QPoint& at);
  // Sent on the bus when the picture or the hint changes.
  void NewIcon();
  void NewToolTip();

 private:
  void RegisterMenu();

  QDBusConnection FBus;
  QString FServiceName;
  TSniPixmaps FPixmaps;
  QString FToolTip;
  bool FRegistered = false;
  TDBusMenu* FMenu = nullptr;
  bool FMenuRegistered = false;
};
