#pragma once
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

// One menu entry with its children, each child a variant holding another entry.
struct TDBusMenuLayout {
  int Id = 0;
  QVariantMap Properties;
  QList<QDBusVariant> Children;
};
Q_DECLARE_METATYPE(TDBusMenuLayout)

struct TDBusMenuItem {
  int Id = 0;
  QVariantMap Properties;
};
Q_DECLARE_METATYPE(TDBusMenuItem)

// The names of properties an entry no longer has.
struct TDBusMenuItemKeys {
  int Id = 0;
  QStringList Names;
};
Q_DECLARE_METATYPE(TDBusMenuItemKeys)

struct TDBusMenuEvent {
  int Id = 0;
  QString EventId;
  QDBusVariant Data;
  uint Timestamp = 0;
};
Q_DECLARE_METATYPE(TDBusMenuEvent)

QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const TDBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, TDBusMenuEvent& event);

// A QMenu's entries over D-Bus, for panels that draw an item's menu themselves
// and only tell the program which entry was clicked. Entry 0 is the menu
// itself; every action keeps the id it first got. Any change to the menu's
// actions announces a new layout revision. QtDBus finds slot and signal
// parameter types by their names, so the lists are spelt out, not aliased.
class TDBusMenu : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  static constexpr const char* ObjectPath = "/MenuBar";

  explicit TDBusMenu(QMenu* menu, QObject* parent = nullptr);
  ~TDBusMenu() override;

  uint Version() const { return 3; }
  QString TextDirection() const;
  QString Status() const { return QStringLiteral("normal"); }
  QStringList IconThemePath() const { return {}; }
  uint Revision() const { return FRevision; }

  // The menu's form of a label: '_' marks the mnemonic.
  static QString Label(const QString& text);

 public slots:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, TDBusMenuLayout& layout);
  QList<TDBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const QList<TDBusMenuEvent>& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 signals:
  void LayoutUpdated(uint revision, int parent);
  void ItemsPropertiesUpdated(const QList<TDBusMenuItem>& updatedProps,
                              const QList<TDBusMenuItemKeys>& removedProps);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Watch(QMenu* menu);
  void Changed();
  int IdOf(QAction* action);
  // Null for the root and for ids nobody has; Known tells the two apart.
  QAction* ActionOf(int id) const;
  bool Known(int id) const;
  QMenu* MenuOf(int id) const;
  QVariantMap Properties(int id, const QStringList& names) const;
  TDBusMenuLayout Layout(int id, int depth, const QStringList& names);
  bool Activate(int id, const QString& eventId);

  QPointer<QMenu> FMenu;
  QHash<QAction*, int> FIds;
  QHash<int, QPointer<QAction>> FActions;
  QSet<QMenu*> FWatched;
  int FNextId = 1;
  uint FRevision = 1;
  bool FUpdatePending = false;
};
