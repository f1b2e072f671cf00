/*
 * Gives screen readers a view of three custom widget kinds, through a factory that is installed
 * with QAccessible only once. Picture buttons and text links get a press action that calls the
 * widget directly. The upload list exposes one child per queue entry; each child is a lightweight
 * interface with no QObject of its own that looks up its entry by position whenever it is asked,
 * so rows need no updating as entries change. AnnounceListFocus sends list focus changes to a hook
 * set through SetAccessibilityUpdate when one is set, and to QAccessible otherwise.
 */
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QPointer>
#include <QWindow>

#include "ui/EzRgnBtn.h"
#include "ui/LinkLabel.h"
#include "ui/ixCustomTree.h"

namespace {

// A picture button: its caption as the name (set by its owner), its hint as
// the description, and a press action.
class TAccessibleRgnButton : public QAccessibleWidget {
 public:
  explicit TAccessibleRgnButton(TEzRgnBtn* button) : QAccessibleWidget(button, QAccessible::Button) {}
  TEzRgnBtn* Button() const { return static_cast<TEzRgnBtn*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Disabled if either Qt or the button's own Enabled flag says so.
    s.disabled = s.disabled || !Button()->Enabled();
    s.pressed = Button()->ButtonDown();
    return s;
  }
  QStringList actionNames() const override {
    // The press action comes first, ahead of any action the base class offers.
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction())
      Button()->Press();
    else
      QAccessibleWidget::doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction()) return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(name);
  }
};

// A text link: its text as the name, a press action.
class TAccessibleLink : public QAccessibleWidget {
 public:
  explicit TAccessibleLink(TLinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
  TLinkLabel* Link() const { return static_cast<TLinkLabel*>(widget()); }

  QString text(QAccessible::Text t) const override {
    // An explicit accessible name wins; without one, the link's text is used.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Link()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction())
      Link()->Activate();
    else
      QAccessibleWidget::doAction(name);
  }
};

// One row of the upload list; reads the entry afresh on every question.
class TAccessibleUploadRow : public QAccessibleInterface {
 public:
  TAccessibleUploadRow(TiXCustomTree* list, int index) : FList(list), FIndex(index) {}

  // A row becomes invalid when its list is destroyed (the QPointer clears) or when the entries
  // shrink below its position.
  bool isValid() const override { return FList && FIndex < FList->Queue()->EntryCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return FList ? FList->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(FList.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    // The entry is looked up by position on every call, so a row reports whatever entry now sits
    // at that position.
    const TIXTreeItem& entry = FList->Queue()->GetEntry(FIndex);
    switch (t) {
      case QAccessible::Name:
        return QFileInfo(entry.FileName).fileName();
      case QAccessible::Description:
        return TiXCustomTree::StateLineText(entry);
      case QAccessible::Value:
        return ProgressText(entry);
      default:
        return QString();
    }
  }
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = FList->RowRect(FIndex);
    // RowRect is in viewport coordinates; the interface has to report global ones.
    return QRect(FList->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = FList->Queue()->IsSelected(FIndex);
    s.focused = FList->hasFocus() && FList->FocusIndex() == FIndex;
    const QRect r = FList->RowRect(FIndex);
    // A row scrolled wholly out of the viewport is marked both invisible and offscreen.
    s.invisible = !FList->viewport()->rect().intersects(r);
    s.offscreen = s.invisible;
    return s;
  }
  int Index() const { return FIndex; }
  const TiXCustomTree* List() const { return FList; }

 private:
  static QString ProgressText(const TIXTreeItem& entry) {
    if (entry.State == usCompleted) return QStringLiteral("100%");
    // A non-positive total would divide by zero, so it reads as 0%.
    if (entry.TotalBytes <= 0) return QStringLiteral("0%");
    // For example, 250 of 1000 bytes gives 25%; a shown position past the total, such as 1200 of
    // 1000, is clamped to 100%.
    const qint64 percent = qBound(qint64(0), entry.ShownPosition * 100 / entry.TotalBytes, qint64(100));
    return QString::number(percent) + QLatin1Char('%');
  }

  QPointer<TiXCustomTree> FList;
  int FIndex;
};

// The upload list: one child per entry.
class TAccessibleUploadList : public QAccessibleWidget {
 public:
  explicit TAccessibleUploadList(TiXCustomTree* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~TAccessibleUploadList() override {
    // Rows were registered with QAccessible, so the list removes them by id when it goes.
    for (QAccessible::Id id : FRows) QAccessible::deleteAccessibleInterface(id);
  }
  TiXCustomTree* List() const { return static_cast<TiXCustomTree*>(widget()); }

  int childCount() const override { return List()->Queue()->EntryCount(); }
  QAccessibleInterface* child(int index) const override {
    // Any index outside the current entry count gives no child, so childAt and focusChild return
    // nullptr for positions that have no row.
    if (index < 0 || index >= childCount()) return nullptr;
    // Rows are made once per position and stay registered; they read the
    // entry at their position when asked.
    while (FRows.size() <= index)
      FRows << QAccessible::registerAccessibleInterface(new TAccessibleUploadRow(List(), int(FRows.size())));
    return QAccessible::accessibleInterface(FRows.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Any ListItem child is taken to be an upload row; it counts only if it belongs to this list
    // and its position is still in range.
    if (!child || child->role() != QAccessible::ListItem) return -1;
    const auto* row = static_cast<const TAccessibleUploadRow*>(child);
    return row->List() == List() && row->Index() < childCount() ? row->Index() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point arrives in global coordinates; a point outside the viewport hits no row.
    const QPoint local = List()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!List()->viewport()->rect().contains(local)) return nullptr;
    return child(List()->RowAt(local.y()));
  }
  QAccessibleInterface* focusChild() const override {
    if (!List()->hasFocus()) return nullptr;
    return child(List()->FocusIndex());
  }

 private:
  // Mutable because child() is const yet has to grow the list of registered row ids.
  mutable QList<QAccessible::Id> FRows;
};

TAccessibilityUpdate& Update() {
  // Empty until SetAccessibilityUpdate sets it.
  static TAccessibilityUpdate update;
  return update;
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
  // Matched by qobject_cast, so subclasses of these widgets get the same interfaces; other objects
  // get nullptr, which leaves them to Qt's other factories.
  if (auto* button = qobject_cast<TEzRgnBtn*>(object)) return new TAccessibleRgnButton(button);
  if (auto* link = qobject_cast<TLinkLabel*>(object)) return new TAccessibleLink(link);
  if (auto* list = qobject_cast<TiXCustomTree*>(object)) return new TAccessibleUploadList(list);
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  // Keeps the factory from being installed twice when this is called more than once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

void SetAccessibilityUpdate(TAccessibilityUpdate update) {
  Update() = std::move(update);
}

void AnnounceListFocus(TiXCustomTree* list, int index) {
  // A null list or a negative index announces nothing.
  if (!list || index < 0) return;
  QAccessibleEvent event(list, QAccessible::Focus);
  // The child index is the row position, the same numbering TAccessibleUploadList::child uses.
  event.setChild(index);
  // When a hook is set, it takes the event instead of QAccessible.
  if (Update())
    Update()(&event);
  else
    QAccessible::updateAccessibility(&event);
}
