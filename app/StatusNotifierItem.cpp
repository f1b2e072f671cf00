/*
 * Exports the program's own status-notifier item on a D-Bus connection. The object is registered
 * at its fixed path with all its properties, slots and signals, under a service name built from
 * the process id and a serial, and that name is then announced to the watcher. SetIcon converts an
 * icon once into the protocol's pixmap list, and ToolTip returns only a title. A menu wrapped from
 * a QMenu is exported at a second path, but only while the item itself is registered; Menu()
 * reports "/" otherwise. The streaming operators give the pixmap and tooltip types their D-Bus
 * structure layout.
 */
#include "app/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QPoint>
#include <QtEndian>

#include "app/DBusMenu.h"
#include "app/DesktopNotifications.h"

// Writes a struct of width, height and pixel bytes in that order, and the reader below must keep
// the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const TSniPixmap& pixmap) {
  argument.beginStructure();
  argument << pixmap.Width << pixmap.Height << pixmap.Data;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TSniPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.Width >> pixmap.Height >> pixmap.Data;
  argument.endStructure();
  return argument;
}

// The struct order is icon name, pixmap list, title, text; the pixmap list is streamed through the
// pixmap operators above.
QDBusArgument& operator<<(QDBusArgument& argument, const TSniToolTip& tip) {
  argument.beginStructure();
  argument << tip.IconName << tip.Pixmaps << tip.Title << tip.Text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TSniToolTip& tip) {
  argument.beginStructure();
  argument >> tip.IconName >> tip.Pixmaps >> tip.Title >> tip.Text;
  argument.endStructure();
  return argument;
}

TStatusNotifierItem::TStatusNotifierItem(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus) {
  // These types must be registered before any panel reads IconPixmap or ToolTip over the bus, so
  // this happens once per item at construction.
  qDBusRegisterMetaType<TSniPixmap>();
  qDBusRegisterMetaType<TSniPixmaps>();
  qDBusRegisterMetaType<TSniToolTip>();
}

TStatusNotifierItem::~TStatusNotifierItem() {
  if (FMenuRegistered) FBus.unregisterObject(QString::fromLatin1(TDBusMenu::ObjectPath));
  if (!FRegistered) return;
  FBus.unregisterObject(QString::fromLatin1(ObjectPath));
  FBus.unregisterService(FServiceName);
}

QString TStatusNotifierItem::Id() const {
  return QString::fromLatin1(TDesktopNotifications::DesktopEntry);
}

bool TStatusNotifierItem::Register() {
  if (!FBus.isConnected()) return false;
  if (!FRegistered) {
    // The serial is shared by every item in the process, so a later item gets a fresh name: pid
    // 4242 gives "-4242-1" and then "-4242-2".
    static int serial = 0;
    FServiceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++serial);
    // The object is registered before the service name; if the name is refused, the object is
    // removed again so that a later call starts over with a new serial.
    if (!FBus.registerObject(QString::fromLatin1(ObjectPath), this,
                             QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                                 QDBusConnection::ExportAllSignals))
      return false;
    if (!FBus.registerService(FServiceName)) {
      FBus.unregisterObject(QString::fromLatin1(ObjectPath));
      return false;
    }
    FRegistered = true;
    // A menu set before registration waits until here to be exported.
    RegisterMenu();
  }
  // The watcher is told on every call, even when already registered, so calling again announces
  // the item to a restarted watcher. The call is asynchronous, so returning true does not mean the
  // watcher accepted it.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
      QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisterStatusNotifierItem"));
  call << FServiceName;
  FBus.asyncCall(call);
  return true;
}

// The old wrapper leaves the bus before it is deleted; a null menu leaves none, and Menu() then
// answers "/".
void TStatusNotifierItem::SetMenu(QMenu* menu) {
  if (FMenuRegistered) FBus.unregisterObject(QString::fromLatin1(TDBusMenu::ObjectPath));
  FMenuRegistered = false;
  delete FMenu;
  FMenu = menu ? new TDBusMenu(menu, this) : nullptr;
  if (FRegistered) RegisterMenu();
}

void TStatusNotifierItem::RegisterMenu() {
  if (!FMenu) return;
  FMenuRegistered =
      FBus.registerObject(QString::fromLatin1(TDBusMenu::ObjectPath), FMenu,
                          QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                              QDBusConnection::ExportAllSignals);
}

QDBusObjectPath TStatusNotifierItem::Menu() const {
  // "/" is no menu at all.
  return QDBusObjectPath(QLatin1String(FMenuRegistered ? TDBusMenu::ObjectPath : "/"));
}

void TStatusNotifierItem::SetIcon(const QIcon& icon) {
  FPixmaps.clear();
  for (const QSize& size : icon.availableSizes()) {
    // After the conversion each pixel is one quint32, and qToBigEndian turns it into network byte
    // order. Copying only width pixels per scan line drops any line padding; a 16 x 16 size gives
    // 1,024 bytes.
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    TSniPixmap pixmap{image.width(), image.height(), QByteArray()};
    pixmap.Data.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.Data.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    FPixmaps << pixmap;
  }
  // Panels read IconPixmap again on this signal.
  emit NewIcon();
}

void TStatusNotifierItem::SetToolTip(const QString& tip) {
  FToolTip = tip;
  emit NewToolTip();
}

TSniToolTip TStatusNotifierItem::ToolTip() const {
  // Only the title is filled; the icon name, pixmaps and text stay empty.
  return TSniToolTip{QString(), TSniPixmaps(), FToolTip, QString()};
}

// The click position is ignored.
void TStatusNotifierItem::Activate(int, int) {
  emit Activated();
}

void TStatusNotifierItem::SecondaryActivate(int, int) {
  // A middle click does nothing.
}

// The panel's coordinates are passed on so listeners can open the menu there.
void TStatusNotifierItem::ContextMenu(int x, int y) {
  emit MenuRequested(QPoint(x, y));
}

void TStatusNotifierItem::Scroll(int, const QString&) {}
