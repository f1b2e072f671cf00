/*
 * Plays the panel side of an exported D-Bus menu in the tests. Layout replies are unpacked into
 * TMenuEntry trees, which are then rendered as short text lines for comparison. Panel events are
 * marshalled with the test's own copy of the event structure. Calls are made so that the test
 * thread's event loop keeps running while they wait.
 */
#include "menuclient.h"

#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QTest>

TMenuEntry ReadMenuEntry(const QDBusArgument& argument) {
  TMenuEntry entry;
  argument.beginStructure();
  argument >> entry.Id >> entry.Properties;
  argument.beginArray();
  // Each child arrives wrapped in a variant, and the recursion unwraps nested submenus to any
  // depth.
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    entry.Children << ReadMenuEntry(child.variant().value<QDBusArgument>());
  }
  argument.endArray();
  argument.endStructure();
  return entry;
}

QString DescribeMenuEntry(const TMenuEntry& entry) {
  const QVariantMap& p = entry.Properties;
  QString line = p.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                     ? QStringLiteral("-")
                     : p.value(QStringLiteral("label")).toString();
  // Absent properties have the protocol's defaults.
  if (!p.value(QStringLiteral("enabled"), true).toBool()) line += QStringLiteral(" [disabled]");
  if (!p.value(QStringLiteral("visible"), true).toBool()) line += QStringLiteral(" [hidden]");
  if (p.contains(QStringLiteral("toggle-type")))
    line += QStringLiteral(" [%1:%2]")
                .arg(p.value(QStringLiteral("toggle-type")).toString())
                .arg(p.value(QStringLiteral("toggle-state")).toInt());
  if (p.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu"))
    line += QStringLiteral(" {%1}").arg(DescribeMenuEntries(entry.Children).join(QStringLiteral(", ")));
  return line;
}

QStringList DescribeMenuEntries(const QList<TMenuEntry>& entries) {
  QStringList lines;
  for (const TMenuEntry& entry : entries) lines << DescribeMenuEntry(entry);
  return lines;
}

TMenuEntry FindMenuEntry(const QList<TMenuEntry>& entries, const QString& label) {
  for (const TMenuEntry& entry : entries)
    if (entry.Properties.value(QStringLiteral("label")).toString() == label) return entry;
  // The first entry with the label wins; no match gives a default entry whose Id is -1.
  return TMenuEntry();
}

QDBusArgument& operator<<(QDBusArgument& argument, const TMenuEvent& event) {
  argument.beginStructure();
  argument << event.Id << event.EventId << event.Data << event.Timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TMenuEvent& event) {
  argument.beginStructure();
  argument >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
  argument.endStructure();
  return argument;
}

void RegisterMenuEventType() {
  // Both the structure and its list must be registered before a group of events can be sent as an
  // argument.
  qDBusRegisterMetaType<TMenuEvent>();
  qDBusRegisterMetaType<QList<TMenuEvent>>();
}

QDBusMessage CallAndWait(const QDBusConnection& bus, const QDBusMessage& call) {
  QDBusPendingCall pending = bus.asyncCall(call);
  // qWaitFor keeps the event loop running while waiting; after five seconds an empty QDBusMessage
  // is returned instead of a reply.
  if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000)) return QDBusMessage();
  return pending.reply();
}

void TLayoutListener::Updated(uint revision, int) {
  Revisions << revision;
}
