#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// What a panel sees of an exported menu: entries read from a layout reply.
struct TMenuEntry {
  int Id = -1;
  QVariantMap Properties;
  QList<TMenuEntry> Children;
};

// Reads one (ia{sv}av) entry with its children.
TMenuEntry ReadMenuEntry(const QDBusArgument& argument);
// One line per entry as a panel would draw it: "-" for a separator, else the
// label with [disabled], [hidden], [checkmark:1] and {children} as they apply.
QString DescribeMenuEntry(const TMenuEntry& entry);
QStringList DescribeMenuEntries(const QList<TMenuEntry>& entries);
// The entry with that label among entries, or none (Id -1).
TMenuEntry FindMenuEntry(const QList<TMenuEntry>& entries, const QString& label);

// One event of a group a panel sends: (isvu). The panel's own copy, not the
// program's type, so a fault in the program's marshalling is not mirrored.
struct TMenuEvent {
  int Id = 0;
  QString EventId;
  QDBusVariant Data;
  uint Timestamp = 0;
};
Q_DECLARE_METATYPE(TMenuEvent)
QDBusArgument& operator<<(QDBusArgument& argument, const TMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuEvent& event);
void RegisterMenuEventType();

// Calls a method and waits for its answer, which the program may give from
// this thread's event loop.
QDBusMessage CallAndWait(const QDBusConnection& bus, const QDBusMessage& call);

// Records the layout revisions a menu announces.
class TLayoutListener : public QObject {
  Q_OBJECT
 public:
  QList<uint> Revisions;
 public slots:
  void Updated(uint revision, int parent);
};
