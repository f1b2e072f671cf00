/*
 * Unit tests for the XML item tree: name lookups that ignore case and create missing children,
 * searches from a start index, moving children between parents with cycle checks, and removal by
 * deletion or clearing. DumpTree turns a tree into one comparable line, and WithDeclaration adds
 * the declaration the parser needs.
 */
#include <QTest>
#include <stdexcept>

#include "support/TestRegistry.h"
#include "treedump.h"
#include "xml/frxXML.h"

class TestXMLItem : public QObject {
  Q_OBJECT

 private slots:
  // Callers read answers as Root.ChildByName(...).ChildByName(...): a missing
  // element must read as an empty one.
  void missingChildReadsEmpty() {
    TfrxXMLDocument document;
    document.ParseStream(WithDeclaration("<a><b>1</b><c x=\"2\"/></a>"));
    TfrxXMLItem& root = document.Root();
    TfrxXMLItem& missing = root.ChildByName("missing");
    // Two parsed children plus the one ChildByName just created for "missing": a lookup that finds
    // nothing appends a new empty child rather than returning a shared placeholder.
    QCOMPARE(root.ChildCount(), 3);
    QCOMPARE(missing.Name, QString("missing"));
    QCOMPARE(missing.TextValue(), QString());
    QCOMPARE(missing.Attribute("x"), QString());
    QCOMPARE(missing.Parent(), &root);
    // The second lookup, in other case, finds that same created child, so the count stays at
    // three.
    QCOMPARE(&root.ChildByName("MISSING"), &missing);
    QCOMPARE(root.ChildCount(), 3);
    QCOMPARE(root.ChildByName("none").ChildByName("deeper").TextValue(), QString());
    QCOMPARE(root.ChildByName("C").Attribute("x"), QString("2"));
    QCOMPARE(root.ChildByName("b").TextValue(), QString("1"));
  }

  void indexOfChildFrom_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0 << "a" << 0;
    QTest::newRow("case ignored") << 0 << "b" << 1;
    QTest::newRow("from the match on") << 1 << "B" << 1;
    QTest::newRow("next one") << 1 << "A" << 2;
    QTest::newRow("none after") << 3 << "a" << -1;
    QTest::newRow("last") << 3 << "c" << 3;
    QTest::newRow("start past the end") << 4 << "c" << -1;
    QTest::newRow("start far past the end") << 99 << "c" << -1;
    QTest::newRow("negative start from the first") << -5 << "a" << 0;
    QTest::newRow("absent") << 0 << "x" << -1;
    QTest::newRow("prefix is not a match") << 0 << "aa" << -1;
    // Upper-case form of the fifth child's non-ASCII name, so the case folding has to go beyond
    // ASCII.
    QTest::newRow("non-ASCII case") << 0 << QString::fromUtf8("\u00c9t\u00c9") << 4;
  }
  void indexOfChildFrom() {
    QFETCH(int, start);
    QFETCH(QString, name);
    QFETCH(int, index);
    TfrxXMLItem item;
    // Children are a, B, a, c and then the non-ASCII name, at indexes 0 to 4.
    for (const char* n : {"a", "B", "a", "c"}) item.NewChild().Name = n;
    item.NewChild().Name = QString::fromUtf8("\u00e9t\u00e9");
    QCOMPARE(item.IndexOfChildFrom(start, name), index);
    // IndexOfChild has to agree with a search that starts at index 0.
    if (start == 0) QCOMPARE(item.IndexOfChild(name), index);
  }

  void appendChildMovesBetweenParents() {
    TfrxXMLItem first;
    TfrxXMLItem second;
    TfrxXMLItem& moving = first.NewChild();
    moving.Name = "m";
    first.NewChild().Name = "stays";
    moving.NewChild().Name = "inner";
    second.AppendChild(&moving);
    // The root has no name, so its dump starts with the space before the child list; the moved
    // child takes its own subtree along and leaves its old parent.
    QCOMPARE(DumpTree(first), QString(" (stays)"));
    QCOMPARE(DumpTree(second), QString(" (m (inner))"));
    QCOMPARE(moving.Parent(), &second);
  }

  void appendChildRefusesCycles() {
    TfrxXMLItem root;
    TfrxXMLItem& child = root.NewChild();
    TfrxXMLItem& grandchild = child.NewChild();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, grandchild.AppendChild(&child));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, child.AppendChild(&child));
    // A refused append leaves the tree as it was.
    QCOMPARE(grandchild.Parent(), &child);
    QCOMPARE(root.ChildCount(), 1);
  }

  void destroyingAChildLeavesItsParent() {
    TfrxXMLItem root;
    for (const char* n : {"a", "b", "c"}) root.NewChild().Name = n;
    root.Child(1).NewChild().Name = "under b";
    // Deleting a child item directly unhooks it, with its own children, from the parent's list.
    delete &root.Child(1);
    QCOMPARE(DumpTree(root), QString(" (a, c)"));
    root.ClearChildren();
    QCOMPARE(root.ChildCount(), 0);
  }

  void childOutsideTheListThrows() {
    TfrxXMLItem item;
    item.NewChild();
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, item.Child(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, item.Child(-1));
  }
};

PLENDO_TEST(TestXMLItem)
#include "TestXMLItem.moc"
