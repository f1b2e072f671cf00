/*
 * Exercises the upload list widget TiXCustomTree with Qt Test. Each slot builds a TListFixture,
 * which holds a TUploadQueue and a tree bound to it. The slot then drives the tree through its
 * methods or through mouse and key events sent to its viewport. It checks the recorded callbacks,
 * the queue's selection and states, or pixels grabbed from the viewport. The geometry the tests
 * rely on is 50-pixel rows and three 17-pixel button slots placed from the viewport's right edge.
 * The timing tests spin the event loop to check the hint timers and the once-per-frame repaint
 * limit.
 */
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "support/TestRegistry.h"
#include "ui/Pictures.h"
#include "ui/ixCustomTree.h"

namespace {

// One recorded OnAction call; operator== lets QCOMPARE compare whole QList<TRaised> values, order
// included.
struct TRaised {
  int Index;
  EntryAction Action;
  bool operator==(const TRaised& other) const { return Index == other.Index && Action == other.Action; }
};

// A list of a given size with the callbacks recorded. Removal requests are
// carried out as the main window would, so the list shrinks.
class TListFixture {
 public:
  // Entry i gets FileSize 1000 * (i + 1), so entry 1 is 2000 bytes. Tree(&Queue) needs Queue to be
  // built first, which holds because Queue is declared above Tree. The tree is shown so its
  // viewport has a real size for hit tests and grabs.
  explicit TListFixture(int entries, QSize size = QSize(689, 440)) : Tree(&Queue) {
    for (int i = 0; i < entries; ++i) {
      const int index = Queue.AddEntry(QStringLiteral("/home/user/photos/picture%1.jpg").arg(i));
      Queue.GetEntry(index).FileSize = 1000 * (i + 1);
    }
    // Every action is recorded before the optional delete, so Raised holds the index as the tree
    // saw it, even when the entry is gone afterwards.
    Tree.OnAction = [this](TiXCustomTree*, int index, EntryAction action) {
      Raised.append({index, action});
      if (action == eaRemove && RemoveOnRequest) Queue.DeleteEntry(index);
    };
    Tree.OnItemsRemoved = [this](TiXCustomTree*) { ++ItemsRemoved; };
    Tree.OnAddFiles = [this](TiXCustomTree*) { ++AddFiles; };
    Tree.PostStartNextUpload = [this] { ++StartNext; };
    Tree.resize(size);
    Tree.show();
  }

  // The offsets are each slot's left column counted from the viewport's right edge, and + 8 lands
  // inside the 17-pixel picture. Example at width 689, slot 1 of row 1 with TopIndex 0 gives (689
  // - 60 + 8, 50 + 25) = (637, 75).
  QPoint SlotCentre(int row, int slot) const {
    const int offsets[3] = {88, 60, 32};
    return QPoint(Tree.viewport()->width() - offsets[slot] + 8, (row - Tree.TopIndex()) * 50 + 25);
  }
  // x 200 lies on the row's text, well left of the three buttons.
  QPoint RowText(int row) const { return QPoint(200, (row - Tree.TopIndex()) * 50 + 25); }

  // Converting to RGB32 drops alpha, so pixelColor compares against opaque QColors.
  QImage Grab() { return Tree.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Declared before Tree so the queue exists when the tree's constructor receives its address.
  TUploadQueue Queue;
  TiXCustomTree Tree;
  QList<TRaised> Raised;
  // When false, removal requests are only recorded, so later indexes stay put for comparisons.
  bool RemoveOnRequest = true;
  int ItemsRemoved = 0;
  int AddFiles = 0;
  int StartNext = 0;
};

// Builds an ARGB32 image of one colour, so a grabbed pixel shows which picture was drawn.
QImage SolidImage(QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

}  // namespace

// Counts the paint events of the widget it filters.
struct TPaintCounter : QObject {
  int Paints = 0;
  // Returning false lets the paint event go on to the widget; the filter only counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

class TestIxCustomTree : public QObject {
  Q_OBJECT

 private slots:
  // Slot 0 offers a restart only for stopped and problem entries, slot 1 cancels while uploading
  // and removes otherwise, and slot 2 always reveals.
  void actionForSlot_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("slot0");
    QTest::addColumn<int>("slot1");
    QTest::addColumn<int>("slot2");
    QTest::newRow("queued") << int(usQueued) << int(eaNone) << int(eaRemove) << int(eaReveal);
    QTest::newRow("uploading") << int(usUploading) << int(eaNone) << int(eaCancel) << int(eaReveal);
    QTest::newRow("processing") << int(usProcessing) << int(eaNone) << int(eaRemove) << int(eaReveal);
    QTest::newRow("completed") << int(usCompleted) << int(eaNone) << int(eaRemove) << int(eaReveal);
    QTest::newRow("stopped") << int(usStopped) << int(eaRestart) << int(eaRemove) << int(eaReveal);
    QTest::newRow("problem") << int(usProblem) << int(eaRestart) << int(eaRemove) << int(eaReveal);
    QTest::newRow("restarting") << int(usRestarting) << int(eaNone) << int(eaRemove) << int(eaReveal);
  }
  // Slot -1, the hit result for "no button", must map to eaNone whatever the state.
  void actionForSlot() {
    QFETCH(int, state);
    TListFixture f(1);
    f.Queue.GetEntry(0).State = UploadState(state);
    QCOMPARE(int(f.Tree.ActionForSlot(0, -1)), int(eaNone));
    QTEST(int(f.Tree.ActionForSlot(0, 0)), "slot0");
    QTEST(int(f.Tree.ActionForSlot(0, 1)), "slot1");
    QTEST(int(f.Tree.ActionForSlot(0, 2)), "slot2");
  }

  // Three rows, so y runs 0..149 and anything below has no row.
  void hitTestEdges_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("slot");
    // Width 689: the 17 x 17 pictures start at columns 601, 629, 657 and at
    // row 17 of the row; a button is hit exactly where it is drawn.
    QTest::newRow("slot 0 top left") << QPoint(601, 17) << 0 << 0;
    // 601 + 16 and 17 + 16 are the picture's last column and row, so the hit area is inclusive on
    // both ends.
    QTest::newRow("slot 0 bottom right") << QPoint(617, 33) << 0 << 0;
    // 618 is the first column past slot 0's picture.
    QTest::newRow("right of slot 0") << QPoint(618, 25) << 0 << -1;
    QTest::newRow("between slots") << QPoint(619, 30) << 0 << -1;
    QTest::newRow("slot 1") << QPoint(629, 30) << 0 << 1;
    QTest::newRow("slot 2 second row") << QPoint(673, 50 + 17) << 1 << 2;
    QTest::newRow("above the picture") << QPoint(660, 16) << 0 << -1;
    QTest::newRow("below the picture") << QPoint(660, 34) << 0 << -1;
    // Row -1 as well as slot -1 shows that a point below the rows hits nothing.
    QTest::newRow("below the last row") << QPoint(660, 3 * 50 + 30) << -1 << -1;
  }
  void hitTestEdges() {
    QFETCH(QPoint, point);
    TListFixture f(3);
    const TiXCustomTree::THit hit = f.Tree.HitTestAction(point.x(), point.y());
    QTEST(hit.Row, "row");
    QTEST(hit.Slot, "slot");
  }

  // A click on a button of an unselected row only selects it; the fixture then deletes the entry
  // on the second click's eaRemove.
  void firstClickOnButtonOnlySelects() {
    TListFixture f(3);
    QTest::mouseClick(f.Tree.viewport(), Qt::LeftButton, {}, f.SlotCentre(1, 1));
    QVERIFY(f.Raised.isEmpty());
    QVERIFY(f.Queue.IsSelected(1));
    // With a selection the same click arms the button and removes the entry.
    QTest::mouseClick(f.Tree.viewport(), Qt::LeftButton, {}, f.SlotCentre(1, 1));
    QCOMPARE(f.Raised, (QList<TRaised>{{1, eaRemove}}));
  }

  // A click acts where the button is drawn: from the picture's top row to
  // its bottom one, and not on the row's background just below it.
  void clickActsWhereTheButtonIsDrawn_data() {
    QTest::addColumn<int>("dy");  // from the picture's top
    QTest::addColumn<bool>("acts");
    QTest::newRow("top row of the picture") << 0 << true;
    QTest::newRow("bottom row of the picture") << 16 << true;
    QTest::newRow("just below the picture") << 17 << false;
    QTest::newRow("well below the picture") << 21 << false;
  }
  // The click targets row 1's slot 1 at picture top 50 + 17 plus dy, with row 1 selected
  // beforehand so a hit would raise eaRemove.
  void clickActsWhereTheButtonIsDrawn() {
    QFETCH(int, dy);
    QFETCH(bool, acts);
    TListFixture f(3);
    f.Queue.SetSelected(1, true);
    const QPoint at(f.SlotCentre(1, 1).x(), 50 + 17 + dy);
    QTest::mouseClick(f.Tree.viewport(), Qt::LeftButton, {}, at);
    // An empty list is expected when the click falls on the row background below the picture.
    const QList<TRaised> expected = acts ? QList<TRaised>{{1, eaRemove}} : QList<TRaised>{};
    QCOMPARE(f.Raised, expected);
  }

  // A negative releaseSlot selects RowText instead of SlotCentre; -2 is then replaced by a point
  // outside the widget.
  void pressOnButtonReleasedElsewhereRaisesNothing_data() {
    QTest::addColumn<int>("releaseRow");
    QTest::addColumn<int>("releaseSlot");  // -1: on the row's text, -2: off the list
    QTest::newRow("other button") << 1 << 2;
    QTest::newRow("other row") << 2 << 1;
    QTest::newRow("row text") << 1 << -1;
    QTest::newRow("off the list") << 1 << -2;
  }
  void pressOnButtonReleasedElsewhereRaisesNothing() {
    QFETCH(int, releaseRow);
    QFETCH(int, releaseSlot);
    TListFixture f(4);
    f.Queue.SetSelected(1, true);
    // The row is selected, so this press arms slot 1's remove; only a release on the same button
    // may act.
    QTest::mousePress(f.Tree.viewport(), Qt::LeftButton, {}, f.SlotCentre(1, 1));
    QPoint release = releaseSlot >= 0 ? f.SlotCentre(releaseRow, releaseSlot) : f.RowText(releaseRow);
    if (releaseSlot == -2) release = QPoint(-20, -20);
    QTest::mouseRelease(f.Tree.viewport(), Qt::LeftButton, {}, release);
    QVERIFY(f.Raised.isEmpty());
  }

  // Dragging from row 1's text selects the span between the press row and the row under the
  // pointer.
  void dragSelectsRangeAndBesideKeepsIt() {
    TListFixture f(6);
    // The move event is built by hand so it carries the held left button while reporting no button
    // change.
    auto dragTo = [&f](QPoint pos) {
      QMouseEvent move(QEvent::MouseMove, pos, f.Tree.viewport()->mapToGlobal(pos), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(f.Tree.viewport(), &move);
    };
    QTest::mousePress(f.Tree.viewport(), Qt::LeftButton, {}, f.RowText(1));
    dragTo(f.RowText(3));
    // Rows 1 to 3 inclusive give three selected entries.
    QCOMPARE(f.Queue.SelectedCount(), 3);
    QVERIFY(f.Queue.IsSelected(1) && f.Queue.IsSelected(3));
    dragTo(QPoint(-15, f.RowText(4).y()));  // beside the list: no target row
    QCOMPARE(f.Queue.SelectedCount(), 3);
    // y 320 lies past six rows ending at 300, so the last row (5) is the target and rows 1..5 give
    // five.
    dragTo(QPoint(200, 6 * 50 + 20));  // below the last row: the last row is the target
    QCOMPARE(f.Queue.SelectedCount(), 5);
    QTest::mouseRelease(f.Tree.viewport(), Qt::LeftButton, {}, QPoint(200, 6 * 50 + 20));
    // The drag started on text, not on a button, so the release raises no action.
    QVERIFY(f.Raised.isEmpty());
  }

  // A queued row's slot 0 has no action, yet it still answers a hint: the entry's full path.
  void queuedSlotZeroHintsFullPath() {
    TListFixture f(2);
    const QPoint slot0 = f.SlotCentre(1, 0);
    const TiXCustomTree::THit hit = f.Tree.HitTestAction(slot0.x(), slot0.y());
    QCOMPARE(hit.Slot, 0);
    QCOMPARE(int(f.Tree.ActionForSlot(hit.Row, hit.Slot)), int(eaNone));
    QCOMPARE(f.Tree.HintAt(slot0), QStringLiteral("/home/user/photos/picture1.jpg"));
    QCOMPARE(f.Tree.HintAt(f.SlotCentre(1, 1)), QStringLiteral("Remove from list"));
    QCOMPARE(f.Tree.HintAt(f.SlotCentre(1, 2)), QStringLiteral("Reveal in Explorer"));
    // Clicking the empty slot does nothing, even on a selected row.
    f.Queue.SetSelected(1, true);
    QTest::mouseClick(f.Tree.viewport(), Qt::LeftButton, {}, slot0);
    QVERIFY(f.Raised.isEmpty());
  }

  // Rows 2, 5 and 7 are selected and the list is left unchanged, so the raised indexes can be
  // checked as given.
  void deleteRemovesFromTheBottomUp() {
    TListFixture f(9);
    f.RemoveOnRequest = false;
    for (int i : {2, 5, 7}) f.Queue.SetSelected(i, true);
    f.Tree.setFocus();
    QTest::keyClick(&f.Tree, Qt::Key_Delete);
    // Requests go from the highest index down, so removing one entry while the batch runs leaves
    // the lower indexes valid; OnItemsRemoved fires once for the batch.
    QCOMPARE(f.Raised, (QList<TRaised>{{7, eaRemove}, {5, eaRemove}, {2, eaRemove}}));
    QCOMPARE(f.ItemsRemoved, 1);
  }

  // Space asks for each selected row what its buttons would: a cancel of a
  // waiting or running one, a queue-again of a stopped or failed one.
  void spaceCancelsRunningAndRequeuesStopped() {
    // Row i gets states[i]; Retries and ErrorText are filled in as a real queue would have them.
    TListFixture f(4);
    const UploadState states[4] = {usUploading, usQueued, usStopped, usProblem};
    for (int i = 0; i < 4; ++i) {
      f.Queue.GetEntry(i).State = states[i];
      f.Queue.GetEntry(i).Retries = 2;
      f.Queue.SetSelected(i, true);
    }
    f.Queue.GetEntry(3).ErrorText = QStringLiteral("file not found!");
    QTest::keyClick(&f.Tree, Qt::Key_Space);
    // Rows are raised from the bottom up, like Delete.
    QCOMPARE(f.Raised, (QList<TRaised>{{3, eaQueueAgain}, {2, eaQueueAgain}, {1, eaCancel}, {0, eaCancel}}));
    // The list itself changes no entry.
    for (int i = 0; i < 4; ++i) QCOMPARE(int(f.Queue.GetEntry(i).State), int(states[i]));
    // PostStartNextUpload is asked once for the whole key press, not once per row.
    QCOMPARE(f.StartNext, 1);
  }

  // Ctrl+A selects all five entries, and Delete empties the list because RemoveOnRequest stays
  // true.
  void selectAllThenDeleteShowsDropLines() {
    TListFixture f(5);
    QTest::keyClick(&f.Tree, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.Queue.SelectedCount(), 5);
    QTest::keyClick(&f.Tree, Qt::Key_Delete);
    QCOMPARE(f.Queue.EntryCount(), 0);
    const QImage image = f.Grab();
    // The corner shows the empty list's background colour.
    QCOMPARE(image.pixelColor(2, 2), QColor(0xF5, 0xF5, 0xF5));
    // Any pixel differing from the background proves the drop lines were painted.
    bool hasText = false;
    for (int y = 0; y < image.height() && !hasText; ++y)
      for (int x = 0; x < image.width() && !hasText; ++x)
        hasText = image.pixelColor(x, y) != QColor(0xF5, 0xF5, 0xF5);
    QVERIFY(hasText);
  }

  // The first Down, with no focused row, focuses row 0.
  void arrowsWorkAfterHandledKeys() {
    TListFixture f(6);
    f.RemoveOnRequest = false;
    f.Tree.setFocus();
    QTest::keyClick(&f.Tree, Qt::Key_Down);
    QCOMPARE(f.Tree.FocusIndex(), 0);
    // Each handled key must leave the arrow keys working: the next Down moves focus one row and
    // selects it. Delete keeps rows because RemoveOnRequest is false, and Insert asks OnAddFiles
    // once.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Delete, Qt::Key_Insert}) {
      const int before = f.Tree.FocusIndex();
      QTest::keyClick(&f.Tree, key);
      QTest::keyClick(&f.Tree, Qt::Key_Down);
      QCOMPARE(f.Tree.FocusIndex(), before + 1);
      QVERIFY(f.Queue.IsSelected(before + 1));
    }
    QCOMPARE(f.AddFiles, 1);
    // Focus is on row 3 after the loop, so Shift+Up selects rows 2 and 3.
    QTest::keyClick(&f.Tree, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.Queue.SelectedCount(), 2);
  }

  // The reference size is the room the drop lines need at 30 points: the first line's width plus
  // 20, and two line heights plus 50.
  void dropLinesShrinkByTheSmallerRatio() {
    QFont font(Pictures::UiFontFamily());
    font.setPointSize(30);
    const QFontMetrics metrics(font);
    const int needW = metrics.horizontalAdvance(QStringLiteral("Drop files or")) + 20;
    const int needH = 2 * metrics.height() + 50;
    // At exactly the needed room the size stays 30. Below that it scales by the smaller ratio,
    // truncated: if needW were 300, a width of 150 gives int(150 / 300 * 30) = 15.
    QCOMPARE(TiXCustomTree::DropLinePointSize(QSize(needW, needH)), 30);
    QCOMPARE(TiXCustomTree::DropLinePointSize(QSize(needW / 2, needH)), int(double(needW / 2) / needW * 30));
    QCOMPARE(TiXCustomTree::DropLinePointSize(QSize(needW, needH / 3)), int(double(needH / 3) / needH * 30));
    const QSize both(needW * 2 / 3, needH / 2);
    QCOMPARE(TiXCustomTree::DropLinePointSize(both),
             qMin(int(double(both.width()) / needW * 30), int(double(both.height()) / needH * 30)));
  }

  // FileSize 2048 shows as 2 KB. A problem row shows ErrorText instead of the size, and an
  // uploading row shows ShownPosition of FileSize followed by ProgressText.
  void stateLines_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("expected");
    QTest::newRow("queued") << int(usQueued) << 0LL << 0LL << "Queued (2 KB)";
    QTest::newRow("completed") << int(usCompleted) << 0LL << 0LL << "Completed (2 KB)";
    QTest::newRow("stopped") << int(usStopped) << 0LL << 0LL << "Stopped (2 KB)";
    QTest::newRow("problem") << int(usProblem) << 0LL << 0LL << "Problem - file not found!";
    QTest::newRow("processing") << int(usProcessing) << 0LL << 0LL << "Processing...";
    QTest::newRow("restarting") << int(usRestarting) << 0LL << 0LL << "Restarting...";
    QTest::newRow("uploading, no body yet") << int(usUploading) << 0LL << 0LL << "0 byte of 2 KB";
    QTest::newRow("uploading half") << int(usUploading) << 1024LL << 2048LL << "1 KB of 2 KB (5 KB/s) - x";
  }
  // StateLineText is static, so a bare TIXTreeItem is enough; no list or widget is involved.
  void stateLines() {
    QFETCH(int, state);
    QFETCH(qint64, shown);
    QFETCH(qint64, total);
    TIXTreeItem entry;
    entry.State = UploadState(state);
    entry.FileSize = 2048;
    entry.ShownPosition = shown;
    entry.TotalBytes = total;
    entry.ErrorText = QStringLiteral("file not found!");
    entry.ProgressText = QStringLiteral("(5 KB/s) - x");
    QTEST(TiXCustomTree::StateLineText(entry), "expected");
  }

  // Rows alternate two background colours from row 0, a selected row takes its own colour, and
  // each row's last pixel line (y 49, 149) and the space below the rows stay white.
  void rowBackgrounds() {
    TListFixture f(3);
    f.Queue.SetSelected(2, true);
    const QImage image = f.Grab();
    QCOMPARE(image.pixelColor(3, 2), QColor(0xF0, 0xF3, 0xF5));        // even
    QCOMPARE(image.pixelColor(3, 50 + 2), QColor(0xFF, 0xFF, 0xFF));   // odd
    QCOMPARE(image.pixelColor(3, 100 + 2), QColor(0xCC, 0xDD, 0xF4));  // selected
    QCOMPARE(image.pixelColor(3, 49), QColor(Qt::white));              // the line under a row
    QCOMPARE(image.pixelColor(3, 149), QColor(Qt::white));
    QCOMPARE(image.pixelColor(3, 3 * 50 + 10), QColor(Qt::white));  // below the last row
  }

  // The stripe picture is 25 wide with only column 0 red, so red columns reveal where each tile
  // starts.
  void progressBarWidthAndStripes() {
    TListFixture f(1);
    QImage stripe = SolidImage(QSize(25, 12), Qt::blue);
    for (int y = 0; y < 12; ++y) stripe.setPixelColor(0, y, Qt::red);
    f.Tree.SetProgressPicture(stripe);
    TIXTreeItem& e = f.Queue.GetEntry(0);
    e.State = usUploading;
    e.TotalBytes = 1000;
    e.Position = 250;
    e.ShownPosition = 250;
    f.Queue.SetCurrentIndex(0);
    // Position equals ShownPosition, so this tick moves nothing and only supplies the animation
    // step.
    f.Tree.ProgressTick(3);
    // The track runs from x 62 to 99 pixels short of the right edge; 250 of 1000 bytes fills a
    // quarter, 528 / 4 = 132.
    const int track = 689 - 99 - 62;  // 528
    const int width = track / 4;      // 132
    const QImage image = f.Grab();
    const int y = 20;
    // Track beyond the bar; the bar itself is stripes.
    QCOMPARE(image.pixelColor(62 + width + 2, y), QColor(0xE4, 0xE2, 0xE1));
    QVERIFY(image.pixelColor(62 + width - 1, y) != QColor(0xE4, 0xE2, 0xE1));
    // The first tile starts 3 pixels left of the track: red columns at 84, 109, ...
    QCOMPARE(image.pixelColor(62 + 22, y), QColor(Qt::red));
    QCOMPARE(image.pixelColor(62 + 21, y), QColor(Qt::blue));
    // 84 + 25 = 109, the next tile's red column.
    QCOMPARE(image.pixelColor(62 + 47, y), QColor(Qt::red));
    // The bar is one row taller than the track.
    QCOMPARE(image.pixelColor(62 + 5, 29), QColor(Qt::blue));
    QVERIFY(image.pixelColor(62 + width + 2, 29) != QColor(0xE4, 0xE2, 0xE1));
  }

  // Each tick moves ShownPosition a fifth of the way toward Position: 5000 / 5 = 1000, then 1000 +
  // 4000 / 5 = 1800.
  void progressTickGlidesAndFillsAtTheEnd() {
    TListFixture f(1);
    TIXTreeItem& e = f.Queue.GetEntry(0);
    e.State = usUploading;
    e.TotalBytes = 10000;
    f.Queue.SetCurrentIndex(0);
    SetPosition(e, 5000);
    f.Tree.ProgressTick(3);
    QCOMPARE(e.ShownPosition, 1000);  // a fifth of the gap
    // The tick's argument is kept as AnimationOffset.
    QCOMPARE(f.Tree.AnimationOffset(), 3);
    f.Tree.ProgressTick(6);
    QCOMPARE(e.ShownPosition, 1800);
    SetPosition(e, 10000);  // the whole body handed over
    // Once Position reaches TotalBytes, one tick fills the bar completely.
    f.Tree.ProgressTick(9);
    QCOMPARE(e.ShownPosition, 10000);
    // SetPosition to 0 resets ShownPosition by itself, without a tick.
    SetPosition(e, 0);  // a restart empties the bar at once
    QCOMPARE(e.ShownPosition, 0);
    // Small gaps still move by two bytes, never past the position.
    SetPosition(e, 3);
    f.Tree.ProgressTick(12);
    QCOMPARE(e.ShownPosition, 2);
    f.Tree.ProgressTick(15);
    QCOMPARE(e.ShownPosition, 3);
  }

  // The six solid pictures are told apart by colour: yellow (sixth) shows for the hot button on
  // odd row 1, green (second) for the normal one on even row 0.
  void hotButtonUsesHotImage() {
    TListFixture f(2);
    QVector<QImage> images;
    for (QColor c : {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow})
      images.append(SolidImage(QSize(17, 17), c));
    f.Tree.SetActionPictures(eaReveal, images);
    const QPoint pos = f.SlotCentre(1, 2);
    QMouseEvent move(QEvent::MouseMove, pos, f.Tree.viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(f.Tree.viewport(), &move);
    QCOMPARE(f.Tree.HotRow(), 1);
    QCOMPARE(f.Tree.HotSlot(), 2);
    QImage image = f.Grab();
    // x 659 lies in slot 2's picture (657..673), and y 69 in row 1's picture (67..83).
    QCOMPARE(image.pixelColor(689 - 32 + 2, 50 + 19), QColor(Qt::yellow));  // odd row, hot
    QCOMPARE(image.pixelColor(689 - 32 + 2, 19), QColor(Qt::green));        // even row, normal
  }

  // The rows with the program's own pictures, handed as the main window
  // hands them, look as they always did on a one-to-one screen. Row 0 is
  // uploading, row 1 stopped and selected, row 2 failed with the pointer over
  // its retry button, row 3 completed.
  void rowPicturesOneToOne_data() {
    QTest::addColumn<QRect>("area");  // a negative x counts from the right edge
    QTest::addColumn<QByteArray>("checksum");
    QTest::newRow("file icons") << QRect(15, 0, 35, 200) << QByteArray("8c606248e1c988f7");
    QTest::newRow("action buttons") << QRect(-88, 0, 74, 200) << QByteArray("567e8516e763418b");
    QTest::newRow("progress bar") << QRect(62, 18, 200, 12) << QByteArray("7baf3bae48defd23");
  }
  // The area is hashed with SHA-256 over its raw rows and the first 16 hex digits are compared, so
  // any pixel change in the area fails the row.
  void rowPicturesOneToOne() {
    QFETCH(QRect, area);
    TListFixture f(4);
    const qreal dpr = f.Tree.devicePixelRatioF();
    // The pictures and checksums are for device pixel ratio 1; another screen density would fail
    // here first.
    QCOMPARE(dpr, 1.0);
    f.Tree.SetActionPictures(eaRestart, Pictures::ActionButtonImages(Pictures::abRetry, dpr).toVector());
    f.Tree.SetActionPictures(eaCancel, Pictures::ActionButtonImages(Pictures::abStop, dpr).toVector());
    f.Tree.SetActionPictures(eaRemove, Pictures::ActionButtonImages(Pictures::abClear, dpr).toVector());
    f.Tree.SetActionPictures(eaReveal, Pictures::ActionButtonImages(Pictures::abOpen, dpr).toVector());
    f.Tree.SetProgressPicture(Pictures::ProgressStripe(dpr));
    f.Tree.SetFilePictures(Pictures::FileIconImages(dpr).toVector());
    TIXTreeItem& uploading = f.Queue.GetEntry(0);
    uploading.State = usUploading;
    uploading.TotalBytes = 1000;
    uploading.ShownPosition = 600;
    f.Queue.GetEntry(1).State = usStopped;
    f.Queue.SetSelected(1, true);
    f.Queue.GetEntry(2).State = usProblem;
    f.Queue.GetEntry(3).State = usCompleted;
    // The pointer rests on row 2's slot 0, the retry button of the failed entry.
    const QPoint hot = f.SlotCentre(2, 0);
    QMouseEvent move(QEvent::MouseMove, hot, f.Tree.viewport()->mapToGlobal(hot), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(f.Tree.viewport(), &move);
    QCOMPARE(f.Tree.HotSlot(), 0);
    // -88 becomes 689 - 88 = 601, slot 0's left column.
    if (area.x() < 0) area.moveLeft(f.Tree.viewport()->width() + area.x());
    const QImage shot = f.Grab().copy(area);
    QCOMPARE(shot.size(), area.size());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < shot.height(); ++y)
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(shot.constScanLine(y)), shot.width() * 4));
    QTEST(hash.result().toHex().left(16), "checksum");
  }

  // BeginUpdate and EndUpdate wrap the two additions. Afterward three 50-pixel rows fit in 440
  // pixels, so there is no scroll range.
  void scrollRangeFollowsEntriesAndSize() {
    TListFixture f(1);
    f.Tree.BeginUpdate();
    f.Queue.AddEntry(QStringLiteral("/tmp/b"));
    f.Queue.AddEntry(QStringLiteral("/tmp/c"));
    f.Tree.EndUpdate();
    QCOMPARE(f.Tree.verticalScrollBar()->maximum(), 0);
    f.Tree.resize(689, 100);
    // With room for two rows out of three, the maximum becomes 1; QTRY waits for the resize to be
    // processed.
    QTRY_COMPARE(f.Tree.verticalScrollBar()->maximum(), 1);
  }

  // While the pointer rests over a row the hint hides after a second and is
  // asked for again 1.3 s after it appeared, so it follows the pointer from
  // button to button; leaving the list ends it.
  void hintComesBackWhileThePointerRests() {
    // The tooltip is requested with a hand-made QHelpEvent, so it appears at once instead of after
    // the platform delay.
    TListFixture f(3);
    QVERIFY(QTest::qWaitForWindowExposed(&f.Tree));
    const QPoint remove = f.SlotCentre(1, 1);
    QTest::mouseMove(f.Tree.viewport(), remove);
    QHelpEvent request(QEvent::ToolTip, remove, f.Tree.viewport()->mapToGlobal(remove));
    QCoreApplication::sendEvent(f.Tree.viewport(), &request);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Remove from list"));
    // The 2 s timeouts cover the one-second hide and the return 1.3 s after appearing.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
    QCOMPARE(QToolTip::text(), QStringLiteral("Remove from list"));

    // The pointer moves on to the reveal button and rests there.
    QTest::mouseMove(f.Tree.viewport(), f.SlotCentre(1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
    QCOMPARE(QToolTip::text(), QStringLiteral("Reveal in Explorer"));

    // After Leave the hint hides, and 1.5 s outlasts the 1.3 s return delay, so it must stay
    // hidden.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.Tree.viewport(), &leave);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000);
    QTest::qWait(1500);
    QVERIFY(!QToolTip::isVisible());
  }

  // A row keeps its laid-out text until the text or its room changes.
  void rowTextFollowsChanges() {
    // Identical grabs before and after restoring FileSize show that the laid-out row text follows
    // the data rather than a stale copy.
    TListFixture f(2, QSize(400, 200));
    const QImage before = f.Grab();
    f.Queue.GetEntry(0).FileSize = 5'000'000;
    f.Tree.RepaintList();
    QVERIFY(f.Grab() != before);
    f.Queue.GetEntry(0).FileSize = 1000;
    f.Tree.RepaintList();
    QCOMPARE(f.Grab(), before);
    // Narrower: the long name is cut with an ellipsis, wider again it is whole.
    f.Queue.GetEntry(0).FileName =
        QStringLiteral("/tmp/") + QString(60, QLatin1Char('n')) + QStringLiteral(".jpg");
    f.Tree.RepaintList();
    const QImage wide = f.Grab();
    f.Tree.resize(300, 200);
    const QImage narrow = f.Grab();
    f.Tree.resize(400, 200);
    QCOMPARE(f.Grab(), wide);
    // Only row 0's left part, where the name is, must differ between the narrow and wide layouts.
    QVERIFY(narrow.copy(0, 0, 200, 50) != wide.copy(0, 0, 200, 50));
  }

  // A change the queue announces repaints the list without being asked.
  void announcedChangesRepaint() {
    // The 50 ms wait lets the first paints finish before counting. The queue calls alone must then
    // bring a repaint.
    TListFixture f(3);
    QVERIFY(QTest::qWaitForWindowExposed(&f.Tree));
    QTest::qWait(50);
    TPaintCounter counter;
    f.Tree.viewport()->installEventFilter(&counter);
    f.Queue.Fail(f.Queue.GetEntry(1), QStringLiteral("file not found!"));
    QTRY_VERIFY_WITH_TIMEOUT(counter.Paints > 0, 2000);
    const int after = counter.Paints;
    f.Queue.SetProgress(f.Queue.GetEntry(2), 500);
    QTRY_VERIFY_WITH_TIMEOUT(counter.Paints > after, 2000);
    f.Tree.viewport()->removeEventFilter(&counter);
  }

  // Repaint requests arriving faster than frames (the scheduler asks several
  // times per file during a fast batch) are painted at most once per frame.
  void repaintsAtMostOncePerFrame() {
    // A 1 ms precise timer asks for repaints far faster than frames, while processEvents waits at
    // most 5 ms per pass so paints can happen.
    TListFixture f(5);
    QVERIFY(QTest::qWaitForWindowExposed(&f.Tree));
    QTest::qWait(50);
    TPaintCounter counter;
    f.Tree.viewport()->installEventFilter(&counter);
    QTimer requests;
    requests.setTimerType(Qt::PreciseTimer);
    QObject::connect(&requests, &QTimer::timeout, [&] {
      f.Tree.RepaintList();
      f.Tree.RepaintEntry(2);
    });
    QElapsedTimer clock;
    clock.start();
    requests.start(1);
    // Every pass of the event loop may paint what was asked for.
    while (clock.elapsed() < 320) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    requests.stop();
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(50);
    // At least two paints shows the requests are honoured; the upper bound allows one per FrameMs
    // plus 3 spare. If FrameMs were 20, 320 ms would allow 19.
    QVERIFY(counter.Paints >= 2);
    QVERIFY2(counter.Paints <= elapsed / TiXCustomTree::FrameMs + 3,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.Paints).arg(elapsed)));
  }
};

PLENDO_TEST(TestIxCustomTree)
#include "TestIxCustomTree.moc"
