// What a screen reader finds: the picture buttons, the text links and the
// upload list with its rows, asked through Qt's accessibility interfaces.
#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include "support/TestRegistry.h"
#include "ui/Accessibility.h"
#include "ui/EzRgnBtn.h"
#include "ui/LinkLabel.h"
#include "ui/Pictures.h"
#include "ui/ixCustomTree.h"

namespace {

// The accessibility events announced while an object of this class lives.
class TEventLog {
 public:
  TEventLog() {
    SetAccessibilityUpdate([this](QAccessibleEvent* event) {
      Events.append({event->type(), event->object(), event->child()});
    });
  }
  ~TEventLog() { SetAccessibilityUpdate(nullptr); }
  struct TEvent {
    QAccessible::Event Type;
    QObject* Object;
    int Child;
  };
  QList<int> FocusedChildren(QObject* object) const {
    QList<int> children;
    for (const TEvent& event : Events)
      if (event.Type == QAccessible::Focus && event.Object == object) children << event.Child;
    return children;
  }
  QList<TEvent> Events;
};

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

 private slots:
  // A picture button is a button named by its caption, with a press action
  // that clicks it, and no click while it is disabled.
  void pictureButtonIsAButton_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
  }
  void pictureButtonIsAButton() {
    QFETCH(bool, enabled);
    TEzRgnBtn button;
    button.SetImageList({Pictures::BottomButton(Pictures::bbAdd, Pictures::blIdle)});
    button.setAccessibleName(QStringLiteral("Add"));
    button.setToolTip(QStringLiteral("Add one or mulitple files"));
    button.SetEnabled(enabled);
    QSignalSpy clicked(&button, &TEzRgnBtn::OnClick);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Add"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Add one or mulitple files"));
    QCOMPARE(bool(iface->state().disabled), !enabled);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), enabled ? 1 : 0);
  }

  // A text link: role link, its text as name; Enter, Space, a click and the
  // press action follow it; Tab reaches it.
  void textLinkIsALink() {
    QWidget window;
    auto* link = new TLinkLabel(QStringLiteral("Sign up here"), &window);
    auto* before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(before, link);
    QSignalSpy clicked(link, &TLinkLabel::Clicked);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(link->hasFocus());
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Space);
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(clicked.size(), 3);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Sign up here"));
    QVERIFY(iface->state().focusable);
    QVERIFY(iface->state().focused);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 4);
  }

  // The upload list is a list with one item per entry: the file name, the
  // state line and the progress; it follows the queue as it changes.
  void uploadListExposesItsRows() {
    TUploadQueue queue;
    TiXCustomTree tree(&queue);
    tree.resize(600, 300);
    const int first = queue.AddEntry(QStringLiteral("/home/user/photos/beach.jpg"));
    queue.GetEntry(first).FileSize = 2048;
    const int second = queue.AddEntry(QStringLiteral("/home/user/photos/été 2026.png"));
    TIXTreeItem& sending = queue.GetEntry(second);
    sending.FileSize = 4000;
    sending.State = usUploading;
    sending.TotalBytes = 4000;
    sending.ShownPosition = 1000;
    const int third = queue.AddEntry(QStringLiteral("/tmp/gone.txt"));
    queue.GetEntry(third).State = usProblem;
    queue.GetEntry(third).ErrorText = QStringLiteral("file not found!");

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&tree);
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 3);
    QStringList names, states, progress;
    for (int i = 0; i < list->childCount(); ++i) {
      QAccessibleInterface* row = list->child(i);
      QVERIFY(row);
      QCOMPARE(row->role(), QAccessible::ListItem);
      QCOMPARE(row->parent(), list);
      QCOMPARE(list->indexOfChild(row), i);
      names << row->text(QAccessible::Name);
      states << row->text(QAccessible::Description);
      progress << row->text(QAccessible::Value);
    }
    QCOMPARE(names, (QStringList{"beach.jpg", "été 2026.png", "gone.txt"}));
    QCOMPARE(states[0], TiXCustomTree::StateLineText(queue.GetEntry(first)));
    QVERIFY(states[0].startsWith(QStringLiteral("Queued")));
    QCOMPARE(states[2], QStringLiteral("Problem - file not found!"));
    QCOMPARE(progress, (QStringList{"0%", "25%", "0%"}));

    // The rows read the queue afresh: an entry removed, one more sent.
    queue.DeleteEntry(first);
    sending.ShownPosition = 4000;
    sending.State = usCompleted;
    QCOMPARE(list->childCount(), 2);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("été 2026.png"));
    QCOMPARE(list->child(0)->text(QAccessible::Value), QStringLiteral("100%"));
    QCOMPARE(list->child(2), nullptr);
  }

  // Moving through the list (keys, clicks) announces the focused row, and
  // the row says it is focused and selected.
  void keyboardFocusIsAnnounced() {
    TUploadQueue queue;
    TiXCustomTree tree(&queue);
    for (int i = 0; i < 3; ++i) queue.AddEntry(QStringLiteral("/data/file%1.bin").arg(i));
    tree.resize(600, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowActive(&tree));
    tree.setFocus();
    TEventLog log;
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::keyClick(&tree, Qt::Key_Down);
    QTest::keyClick(&tree, Qt::Key_Up);
    QCOMPARE(log.FocusedChildren(&tree), (QList<int>{0, 1, 0}));
    // A click moves the focus as well.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(200, 2 * TiXCustomTree::RowHeight + 25));
    QCOMPARE(log.FocusedChildren(&tree), (QList<int>{0, 1, 0, 2}));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(200, 25));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&tree);
    QAccessibleInterface* focused = list->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("file0.bin"));
    QVERIFY(focused->state().focused);
    QVERIFY(focused->state().selected);
    QVERIFY(!list->child(1)->state().focused);
  }
};

PLENDO_TEST(TestAccessibility)
#include "TestAccessibility.moc"
