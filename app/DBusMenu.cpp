/*
 * Publishes a QMenu to desktop panels over D-Bus and converts the protocol's structures to and
 * from D-Bus arguments. Panels ask for layouts and properties by id. Ids are handed out lazily by
 * IdOf as the menu tree is walked, and 0 always means the root menu. The event filter and each
 * action's changed signal feed Changed. Changed raises FRevision and queues a single
 * LayoutUpdated, which also forgets the ids of actions that have left the tree. Clicks come back
 * through Event or EventGroup and trigger the action later from the event loop.
 */
#include "app/DBusMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <functional>

// The wire form is (id, properties, array of variants). The element type is given explicitly so
// that an empty Children list still goes out as an array of variants.
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayout& layout) {
  argument.beginStructure();
  argument << layout.Id << layout.Properties;
  argument.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const QDBusVariant& child : layout.Children) argument << child;
  argument.endArray();
  argument.endStructure();
  return argument;
}

// Fields are read in the same order they are written. Children is cleared first, so reading into a
// reused layout does not append to its old children.
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayout& layout) {
  argument.beginStructure();
  argument >> layout.Id >> layout.Properties;
  layout.Children.clear();
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    layout.Children << child;
  }
  argument.endArray();
  argument.endStructure();
  return argument;
}

// The field order here is the wire order and must stay the same as in the matching operator>>.
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item) {
  argument.beginStructure();
  argument << item.Id << item.Properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item) {
  argument.beginStructure();
  argument >> item.Id >> item.Properties;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument << keys.Id << keys.Names;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys) {
  argument.beginStructure();
  argument >> keys.Id >> keys.Names;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event) {
  argument.beginStructure();
  argument << event.Id << event.EventId << event.Data << event.Timestamp;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event) {
  argument.beginStructure();
  argument >> event.Id >> event.EventId >> event.Data >> event.Timestamp;
  argument.endStructure();
  return argument;
}

namespace {

// Every action under a menu, submenus included, in menu order.
void Walk(QMenu* menu, const std::function<void(QAction*)>& visit, int depth = 0) {
  // A menu that contains itself somewhere would never end.
  if (!menu || depth > 16) return;
  // Each action is visited before its submenu, so the tree is covered depth first in menu order.
  for (QAction* action : menu->actions()) {
    visit(action);
    Walk(action->menu(), visit, depth + 1);
  }
}

}  // namespace

// The types are registered before any D-Bus call can marshal slot parameters. Watch then
// subscribes to the whole existing tree.
TDBusMenu::TDBusMenu(QMenu* menu, QObject* parent) : QObject(parent), FMenu(menu) {
  qDBusRegisterMetaType<TDBusMenuLayout>();
  qDBusRegisterMetaType<TDBusMenuItem>();
  qDBusRegisterMetaType<QList<TDBusMenuItem>>();
  qDBusRegisterMetaType<TDBusMenuItemKeys>();
  qDBusRegisterMetaType<QList<TDBusMenuItemKeys>>();
  qDBusRegisterMetaType<TDBusMenuEvent>();
  qDBusRegisterMetaType<QList<TDBusMenuEvent>>();
  Watch(menu);
}

TDBusMenu::~TDBusMenu() {
  // FWatched loses each menu as it is destroyed (see Watch), so this loop only reaches menus that
  // still exist.
  for (QMenu* menu : std::as_const(FWatched)) menu->removeEventFilter(this);
}

QString TDBusMenu::TextDirection() const {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                               : QStringLiteral("ltr");
}

// '&' marks a Qt mnemonic and '_' marks the menu's. For example, "Save && &Quit_x" becomes "Save &
// _Quit__x": "&&" turns into "&", "&Q" into "_Q", and the literal '_' is doubled.
QString TDBusMenu::Label(const QString& text) {
  QString label;
  label.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('&')) {
      // A trailing '&' has nothing to mark and is dropped.
      if (i + 1 >= text.size()) break;
      if (text.at(i + 1) == QLatin1Char('&')) {
        label += QLatin1Char('&');
        ++i;
      } else {
        label += QLatin1Char('_');
      }
    } else if (c == QLatin1Char('_')) {
      label += QLatin1String("__");
    } else {
      label += c;
    }
  }
  return label;
}

void TDBusMenu::Watch(QMenu* menu) {
  // The set keeps a menu that is reachable twice from being filtered and connected twice.
  if (!menu || FWatched.contains(menu)) return;
  FWatched.insert(menu);
  menu->installEventFilter(this);
  connect(menu, &QObject::destroyed, this, [this, menu] { FWatched.remove(menu); });
  for (QAction* action : menu->actions()) {
    // UniqueConnection keeps an action reached again from calling Changed twice per change.
    connect(action, &QAction::changed, this, &TDBusMenu::Changed, Qt::UniqueConnection);
    Watch(action->menu());
  }
}

bool TDBusMenu::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged: {
      // An entry may have got a submenu.
      QAction* action = static_cast<QActionEvent*>(event)->action();
      // ActionChanged arrives repeatedly for the same action, so the connection is made unique.
      connect(action, &QAction::changed, this, &TDBusMenu::Changed, Qt::UniqueConnection);
      Watch(action->menu());
      Changed();
      break;
    }
    case QEvent::ActionRemoved:
      Changed();
      break;
    default:
      break;
  }
  // Events are never swallowed, so the menu still handles them itself.
  return QObject::eventFilter(watched, event);
}

void TDBusMenu::Changed() {
  // The revision rises on every change, even while an announcement is queued, so the queued signal
  // carries the latest value.
  ++FRevision;
  // One announcement for all the changes of one go.
  if (FUpdatePending) return;
  FUpdatePending = true;
  // Queued, so the work runs after the current burst of changes has returned to the event loop.
  QMetaObject::invokeMethod(
      this,
      [this] {
        FUpdatePending = false;
        // Forget actions that left the menu, so their ids stay unknown.
        QSet<QAction*> present;
        Walk(FMenu, [&](QAction* action) { present.insert(action); });
        // An action that was removed but still exists loses its id here. If it is added back, IdOf
        // gives it a fresh one.
        for (auto it = FIds.begin(); it != FIds.end();) {
          if (present.contains(it.key())) {
            ++it;
            continue;
          }
          FActions.remove(it.value());
          it = FIds.erase(it);
        }
        // Parent 0 tells the panel to reload from the root.
        emit LayoutUpdated(FRevision, 0);
      },
      Qt::QueuedConnection);
}

int TDBusMenu::IdOf(QAction* action) {
  const auto found = FIds.constFind(action);
  if (found != FIds.constEnd()) return found.value();
  // FNextId starts at 1 because 0 is the root.
  const int id = FNextId++;
  FIds.insert(action, id);
  FActions.insert(id, action);
  // A new action may come at the same address.
  connect(action, &QObject::destroyed, this, [this, action, id] {
    // The id is checked so that a mapping already replaced for a new action at the same address is
    // not removed.
    if (FIds.value(action) == id) FIds.remove(action);
    FActions.remove(id);
  });
  return id;
}

QAction* TDBusMenu::ActionOf(int id) const {
  // FActions holds QPointers, so a destroyed action reads as null here.
  QAction* action = FActions.value(id);
  if (!action) return nullptr;
  bool present = false;
  // An id counts only while its action is still in the tree. This covers the gap before the queued
  // prune in Changed runs.
  Walk(FMenu, [&](QAction* other) { present = present || other == action; });
  return present ? action : nullptr;
}

bool TDBusMenu::Known(int id) const {
  // The root is known only while FMenu, a QPointer, still points to a menu.
  return (id == 0 && FMenu) || ActionOf(id);
}

QMenu* TDBusMenu::MenuOf(int id) const {
  if (id == 0) return FMenu;
  QAction* action = ActionOf(id);
  return action ? action->menu() : nullptr;
}

QVariantMap TDBusMenu::Properties(int id, const QStringList& names) const {
  QVariantMap properties;
  QAction* action = ActionOf(id);
  if (!action) {
    // This branch is the root, since callers check Known first.
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  } else if (action->isSeparator()) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    properties.insert(QStringLiteral("visible"), action->isVisible());
  } else {
    properties.insert(QStringLiteral("label"), Label(action->text()));
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
    if (action->isCheckable()) {
      // A checkable action in an exclusive group is shown as a radio item, and any other checkable
      // action as a checkmark.
      const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
      properties.insert(QStringLiteral("toggle-type"),
                        radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
      properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (action->menu()) properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
  }
  // An empty list means all properties. Names the entry lacks are simply left out.
  if (names.isEmpty()) return properties;
  QVariantMap wanted;
  for (const QString& name : names)
    if (properties.contains(name)) wanted.insert(name, properties.value(name));
  return wanted;
}

// A negative depth means unlimited, 0 means this entry only, and n means n levels. For example,
// depth 1 on the root gives its entries with empty Children.
TDBusMenuLayout TDBusMenu::Layout(int id, int depth, const QStringList& names) {
  TDBusMenuLayout layout{id, Properties(id, names), {}};
  QMenu* menu = MenuOf(id);
  if (!menu || depth == 0) return layout;
  for (QAction* action : menu->actions()) {
    const TDBusMenuLayout child = Layout(IdOf(action), depth < 0 ? depth : depth - 1, names);
    layout.Children << QDBusVariant(QVariant::fromValue(child));
  }
  return layout;
}

uint TDBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                          TDBusMenuLayout& layout) {
  // Called directly, an unknown id leaves layout untouched and still returns the revision.
  if (!Known(parentId)) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry %1").arg(parentId));
    return FRevision;
  }
  layout = Layout(parentId, recursionDepth, propertyNames);
  return FRevision;
}

QList<TDBusMenuItem> TDBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
  // When no ids are named, the root and every action are used, and actions get ids as a side
  // effect.
  QList<int> wanted = ids;
  // None named: all of them.
  if (wanted.isEmpty()) {
    wanted << 0;
    Walk(FMenu, [&](QAction* action) { wanted << IdOf(action); });
  }
  QList<TDBusMenuItem> items;
  for (const int id : std::as_const(wanted))
    if (Known(id)) items << TDBusMenuItem{id, Properties(id, propertyNames)};
  return items;
}

QDBusVariant TDBusMenu::GetProperty(int id, const QString& name) {
  const QVariantMap properties = Known(id) ? Properties(id, {name}) : QVariantMap();
  if (!properties.contains(name)) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs,
                     QStringLiteral("No property %1 of menu entry %2").arg(name).arg(id));
    // Over D-Bus, the error reply is sent instead of this value.
    return QDBusVariant(QVariant(0));
  }
  return QDBusVariant(properties.value(name));
}

bool TDBusMenu::Activate(int id, const QString& eventId) {
  if (!Known(id)) return false;
  // Events other than "clicked" are accepted and ignored.
  if (eventId != QLatin1String("clicked")) return true;
  QAction* action = ActionOf(id);
  // Separators, submenu entries and disabled entries accept the click but do nothing.
  if (!action || action->isSeparator() || action->menu() || !action->isEnabled()) return true;
  // The panel's call is answered before the action runs (it may open a modal dialog).
  QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
  return true;
}

void TDBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
  if (!Activate(id, eventId) && calledFromDBus())
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry %1").arg(id));
}

QList<int> TDBusMenu::EventGroup(const QList<TDBusMenuEvent>& events) {
  QList<int> notFound;
  for (const TDBusMenuEvent& event : events)
    if (!Activate(event.Id, event.EventId)) notFound << event.Id;
  return notFound;
}

bool TDBusMenu::AboutToShow(int id) {
  QMenu* menu = Known(id) ? MenuOf(id) : nullptr;
  if (!menu) return false;
  // A menu that fills itself on opening does it now; the panel asks again if it did.
  const uint before = FRevision;
  // Handlers that add actions go through the event filter and Changed, which raises FRevision at
  // once, so the comparison sees the change.
  emit menu->aboutToShow();
  return FRevision != before;
}

QList<int> TDBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  QList<int> updatesNeeded;
  for (const int id : ids) {
    // Unknown ids go to idErrors, and known menus that changed on opening go to the result.
    if (!Known(id))
      idErrors << id;
    else if (AboutToShow(id))
      updatesNeeded << id;
  }
  return updatesNeeded;
}
