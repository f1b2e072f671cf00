/*
 * Tests TNCForm, a window that draws its own frame and caption. Before any test, initTestCase
 * writes the three caption button strips as BMP files into a temporary folder, and init points
 * TNCForm at it before each test. MakeForm builds a 300 x 200 TProbeForm at (100, 100) with a
 * 22-pixel caption. The tests check NCHitTest regions, caption button rectangles and states
 * through press, move and release, hover, and title colours when active and inactive. They also
 * check the window shape's cut corners, border colours next to header and footer panels, and
 * moving and resizing by dragging.
 */
#include <QCloseEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>
#include <memory>

#include "mouseevents.h"
#include "support/TestRegistry.h"
#include "ui/GradientPanel.h"
#include "ui/NCForm.h"
#include "ui/Pictures.h"

// Lets THitTest serve as a QTest column type.
Q_DECLARE_METATYPE(THitTest)

namespace {

// Counts what the frame asks of the window.
class TProbeForm : public TNCForm {
 public:
  using TNCForm::TNCForm;
  // Counters read by the tests to see what the frame asked of the window.
  int Closes = 0;
  int Activations = 0;
  int Deactivations = 0;

 protected:
  // The close is counted, then passed to the base class so the window still closes.
  void closeEvent(QCloseEvent* event) override {
    ++Closes;
    TNCForm::closeEvent(event);
  }
  void Activated() override { ++Activations; }
  void Deactivated() override { ++Deactivations; }
};

// Mouse events whose screen position is fixed while the window moves under it.
void SendGlobal(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons held) {
  // Moves report no changed button; the held buttons go in the separate held argument.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // The local position is recomputed from the global one at send time, so it follows the window as
  // it moves.
  QMouseEvent event(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Grabs the whole form, frame included, as opaque RGB32.
QImage Grab(QWidget* w) {
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Returns the lowest qGray value over the inclusive area, or 255 if the area holds no pixel.
int DarkestGrey(const QImage& img, const QRect& area) {
  int darkest = 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) darkest = qMin(darkest, qGray(img.pixel(x, y)));
  return darkest;
}

}  // namespace

class TestNCForm : public QObject {
  Q_OBJECT

  QTemporaryDir Imgs;
  // Left empty, so a form pointed here finds no button pictures.
  QTemporaryDir NoImgs;

  // A main-window-like frame, 300 x 200, with all three caption buttons.
  std::unique_ptr<TProbeForm> MakeForm(TFormBorderStyle style = bsSizeable,
                                       int icons = biSystemMenu | biMinimize | biMaximize) {
    // At (100, 100), a form point maps to the screen by adding 100 to each coordinate, which the
    // rectangle checks rely on.
    auto form = std::make_unique<TProbeForm>(style, icons);
    form->SetCaptionLeft(Pictures::CaptionLeft());
    form->SetCaptionMiddle(Pictures::CaptionMiddle());
    form->SetCaptionRight(Pictures::CaptionRight());
    form->SetCaptionHeight(22);
    form->setGeometry(100, 100, 300, 200);
    return form;
  }

 private slots:
  // Writes the strips once; the folder lives as a member, so the files stay for every test.
  void initTestCase() {
    for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize})
      QVERIFY(Pictures::CaptionButtonStrip(glyph).save(Imgs.filePath(Pictures::CaptionButtonFileName(glyph)),
                                                       "BMP"));
  }

  // Reset before each test because one test switches TNCForm to the empty folder.
  void init() { TNCForm::SetImagesFolder(Imgs.path()); }

  // On a HiDPI screen the caption buttons are drawn at the screen's density:
  // the strip has that many pixels, covers the same cells as the file's
  // (plates and glyphs), and straight glyphs have no blurred edge.
  void captionGlyphsAtHigherDensity_data() {
    QTest::addColumn<int>("glyph");
    QTest::addColumn<qreal>("dpr");
    for (const qreal dpr : {1.5, 2.0})
      for (const auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize})
        QTest::addRow("%s at %.1fx", qPrintable(Pictures::CaptionButtonFileName(glyph)), dpr)
            << int(glyph) << dpr;
  }
  // Compares the strip drawn at dpr with the 36 x 10 file strip cell by cell. Each file pixel maps
  // to a block of device pixels at least 1 wide: at 1.5, x 0 covers column 0 only and x 1 covers
  // columns 1 and 2. A block counts as inked when its average alpha exceeds 127.
  void captionGlyphsAtHigherDensity() {
    QFETCH(int, glyph);
    QFETCH(qreal, dpr);
    const QImage file = Pictures::CaptionButtonStrip(Pictures::TCaptionGlyph(glyph));
    const QImage sharp = Pictures::CaptionButtonStrip(Pictures::TCaptionGlyph(glyph), dpr)
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(sharp.devicePixelRatio(), dpr);
    // At 1.5 this is qCeil(54) x qCeil(15) = 54 x 15.
    QCOMPARE(sharp.size(), QSize(qCeil(36 * dpr), qCeil(10 * dpr)));
    QCOMPARE(sharp.deviceIndependentSize().toSize(), QSize(36, 10));
    int covered = 0, differing = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 36; ++x) {
        // Any file pixel other than 0xFF00FF counts as ink.
        const bool fileInk = (file.pixel(x, y) & 0xFFFFFF) != 0xFF00FF;
        // The share of the cell that the sharp strip covers.
        const QRect cell(qFloor(x * dpr), qFloor(y * dpr), qMax(1, qFloor((x + 1) * dpr) - qFloor(x * dpr)),
                         qMax(1, qFloor((y + 1) * dpr) - qFloor(y * dpr)));
        int alpha = 0;
        for (int cy = cell.top(); cy <= cell.bottom(); ++cy)
          for (int cx = cell.left(); cx <= cell.right(); ++cx) alpha += qAlpha(sharp.pixel(cx, cy));
        const bool sharpInk = alpha > 127 * cell.width() * cell.height();
        covered += fileInk;
        differing += fileInk != sharpInk;
      }
    // At most one inked cell in ten may disagree.
    QVERIFY2(differing * 10 <= covered, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(covered)));
    // At 2x the first 24 device columns, 12 logical ones, hold the normal look, and its pixels
    // must be fully opaque or fully clear.
    if (glyph != Pictures::cgClose && dpr == 2) {
      // The normal look's glyph: every pixel fully inked or fully clear.
      for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < 24; ++x)
          QVERIFY(qAlpha(sharp.pixel(x, y)) == 0 || qAlpha(sharp.pixel(x, y)) == 255);
    }
  }

  // The caption band is y 0..21 and client rows 22..24 still move the window, so y 25 is the first
  // plain client row. Edge points at 0 and 299 size the window, and a button takes precedence over
  // the top edge.
  void hitTest_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<THitTest>("expected");
    // Right picture 7 wide: close 284..292, maximize 274..282, minimize 264..272.
    QTest::newRow("caption band") << int(bsSizeable) << QPoint(150, 10) << htCaption;
    QTest::newRow("first client rows move too") << int(bsSizeable) << QPoint(150, 24) << htCaption;
    QTest::newRow("below them the client") << int(bsSizeable) << QPoint(150, 25) << htClient;
    QTest::newRow("close") << int(bsSizeable) << QPoint(284, 10) << htClose;
    QTest::newRow("close, last column") << int(bsSizeable) << QPoint(292, 21) << htClose;
    QTest::newRow("right of close") << int(bsSizeable) << QPoint(293, 10) << htCaption;
    QTest::newRow("gap between buttons") << int(bsSizeable) << QPoint(283, 10) << htCaption;
    QTest::newRow("maximize") << int(bsSizeable) << QPoint(276, 10) << htMaxButton;
    QTest::newRow("minimize") << int(bsSizeable) << QPoint(266, 10) << htMinButton;
    QTest::newRow("button beats the top edge") << int(bsSizeable) << QPoint(286, 1) << htClose;
    QTest::newRow("top edge keeps sizing") << int(bsSizeable) << QPoint(150, 1) << htTop;
    QTest::newRow("left edge") << int(bsSizeable) << QPoint(0, 100) << htLeft;
    QTest::newRow("right edge") << int(bsSizeable) << QPoint(299, 100) << htRight;
    QTest::newRow("bottom edge") << int(bsSizeable) << QPoint(150, 199) << htBottom;
    QTest::newRow("top left corner") << int(bsSizeable) << QPoint(0, 0) << htTopLeft;
    QTest::newRow("bottom right corner") << int(bsSizeable) << QPoint(299, 199) << htBottomRight;
    QTest::newRow("outside") << int(bsSizeable) << QPoint(-5, 10) << htNowhere;
    // A dialog border does not size, so its top edge moves the window and its side is plain client
    // area.
    QTest::newRow("dialog: top edge moves") << int(bsDialog) << QPoint(150, 1) << htCaption;
    QTest::newRow("dialog: no sizing at the side") << int(bsDialog) << QPoint(0, 100) << htClient;
  }

  void hitTest() {
    QFETCH(int, style);
    QFETCH(QPoint, point);
    QFETCH(THitTest, expected);
    auto form = MakeForm(TFormBorderStyle(style));
    // NCHitTest takes screen coordinates, hence mapToGlobal.
    QCOMPARE(form->NCHitTest(form->mapToGlobal(point)), expected);
  }

  // While minimized the close button's spot answers htClient, and a press there leaves the
  // button's state at cbsNormal.
  void minimizedWindowAnswersAsThePlatform() {
    auto form = MakeForm();
    form->show();
    form->setWindowState(Qt::WindowMinimized);
    QCOMPARE(form->NCHitTest(form->mapToGlobal(QPoint(286, 10))), htClient);
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(286, 10), Qt::LeftButton);
    QCOMPARE(form->ButtonState(cbClose), cbsNormal);
  }

  // The rectangles are in screen coordinates, the full 22-pixel caption height and 9 wide.
  void buttonRectsAreOnScreenAndOnlyForExistingButtons() {
    auto form = MakeForm(bsSizeable, biSystemMenu | biMinimize);
    // Without maximize the minimize button takes slot 2.
    QCOMPARE(form->CaptionButtonRect(cbMinimize), QRect(100 + 274, 100, 9, 22));
    QCOMPARE(form->CaptionButtonRect(cbClose), QRect(100 + 284, 100, 9, 22));
    QVERIFY(form->CaptionButtonRect(cbMaximize).isEmpty());
    // Hiding the close button empties its rectangle and turns its spot back into caption.
    form->SetShowCloseButton(false);
    QVERIFY(form->CaptionButtonRect(cbClose).isEmpty());
    QCOMPARE(form->NCHitTest(form->mapToGlobal(QPoint(286, 10))), htCaption);
  }

  // Leaving the button while the mouse is held shows it normal, and coming back shows it pressed
  // again. A release outside does nothing and leaves it normal.
  void pressReleasedOutsideSendsNothing() {
    auto form = MakeForm();
    form->show();
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(286, 10), Qt::LeftButton);
    QCOMPARE(form->ButtonState(cbClose), cbsPressed);
    SendMouse(form.get(), QEvent::MouseMove, QPoint(200, 60), Qt::LeftButton);
    QCOMPARE(form->ButtonState(cbClose), cbsNormal);
    SendMouse(form.get(), QEvent::MouseMove, QPoint(287, 12), Qt::LeftButton);
    QCOMPARE(form->ButtonState(cbClose), cbsPressed);
    SendMouse(form.get(), QEvent::MouseMove, QPoint(200, 60), Qt::LeftButton);
    SendMouse(form.get(), QEvent::MouseButtonRelease, QPoint(200, 60), Qt::NoButton);
    QCOMPARE(form->Closes, 0);
    QVERIFY(form->isVisible());
    QCOMPARE(form->ButtonState(cbClose), cbsNormal);
  }

  // Hover updates return false and do not clear a pressed button, and neither does a repaint.
  void hoverDoesNotUndoAPress() {
    auto form = MakeForm();
    form->show();
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(286, 10), Qt::LeftButton);
    QVERIFY(!form->UpdateCaptionHover(form->mapToGlobal(QPoint(286, 10))));
    form->grab();
    QCOMPARE(form->ButtonState(cbClose), cbsPressed);
    // The release is outside the button, so nothing acts before the form is destroyed.
    SendMouse(form.get(), QEvent::MouseButtonRelease, QPoint(-40, 10), Qt::NoButton);
  }

  // The panel covers the client area, whose row 2 is window row 24, still inside the move band.
  void dragOnTheFirstClientRowsMovesTheWindow() {
    auto form = MakeForm();
    auto* panel = new TPicturePanel(form->ClientArea());
    panel->setGeometry(form->ClientArea()->rect());
    form->show();
    const QPoint start = panel->mapToGlobal(QPoint(50, 2));  // window row 24
    SendGlobal(panel, QEvent::MouseButtonPress, start, Qt::LeftButton);
    SendGlobal(panel, QEvent::MouseMove, start + QPoint(-10, 5), Qt::LeftButton);
    SendGlobal(panel, QEvent::MouseButtonRelease, start + QPoint(-10, 5), Qt::NoButton);
    // The drag of (-10, 5) moves the form from (100, 100) to (90, 105).
    QCOMPARE(form->pos(), QPoint(90, 105));
    // One row lower is plain client area: nothing moves.
    const QPoint lower = panel->mapToGlobal(QPoint(50, 3));
    SendGlobal(panel, QEvent::MouseButtonPress, lower, Qt::LeftButton);
    SendGlobal(panel, QEvent::MouseMove, lower + QPoint(20, 20), Qt::LeftButton);
    SendGlobal(panel, QEvent::MouseButtonRelease, lower + QPoint(20, 20), Qt::NoButton);
    QCOMPARE(form->pos(), QPoint(90, 105));
  }

  // A release that stays on the same button acts even if it moved a pixel. The geometry is
  // restored after each action because maximize and minimize change it.
  void releaseInsideActs() {
    auto form = MakeForm();
    form->show();
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(276, 10), Qt::LeftButton);
    SendMouse(form.get(), QEvent::MouseButtonRelease, QPoint(277, 11), Qt::NoButton);
    QVERIFY(form->isMaximized());
    QCOMPARE(form->ButtonState(cbMaximize), cbsNormal);
    form->showNormal();
    form->setGeometry(100, 100, 300, 200);
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(266, 10), Qt::LeftButton);
    SendMouse(form.get(), QEvent::MouseButtonRelease, QPoint(266, 10), Qt::NoButton);
    QVERIFY(form->isMinimized());
    form->showNormal();
    form->setGeometry(100, 100, 300, 200);
    SendMouse(form.get(), QEvent::MouseButtonPress, QPoint(286, 10), Qt::LeftButton);
    SendMouse(form.get(), QEvent::MouseButtonRelease, QPoint(286, 10), Qt::NoButton);
    QCOMPARE(form->Closes, 1);
  }

  // UpdateCaptionHover returns true only when the hot button changes, including to none.
  void hoverLightsOneButtonAndClears() {
    auto form = MakeForm();
    QVERIFY(form->UpdateCaptionHover(form->mapToGlobal(QPoint(286, 10))));
    QCOMPARE(form->ButtonState(cbClose), cbsHot);
    QVERIFY(!form->UpdateCaptionHover(form->mapToGlobal(QPoint(287, 10))));  // same button: no change
    QVERIFY(form->UpdateCaptionHover(form->mapToGlobal(QPoint(266, 10))));
    QCOMPARE(form->ButtonState(cbClose), cbsNormal);
    QCOMPARE(form->ButtonState(cbMinimize), cbsHot);
    QVERIFY(form->UpdateCaptionHover(form->mapToGlobal(QPoint(-50, -50))));
    QCOMPARE(form->ButtonState(cbMinimize), cbsNormal);
    QVERIFY(!form->UpdateCaptionHover(form->mapToGlobal(QPoint(-50, -50))));
  }

  // Active titles are drawn black and inactive ones grey 0x7F.
  void titleIsBlackWhenActiveAndGreyWhenNot() {
    auto form = MakeForm();
    form->setWindowTitle(QStringLiteral("Plendo!"));
    const QRect title(100, 0, 100, 22);
    form->SetActive(true);
    QCOMPARE(DarkestGrey(Grab(form.get()), title), 0);
    form->SetActive(false);
    const QImage inactive = Grab(form.get());
    QCOMPARE(DarkestGrey(inactive, title), 0x7F);
    // Bold title centred on the whole width.
    int left = 300, right = 0;
    for (int y = 0; y < 22; ++y)
      for (int x = 20; x < 250; ++x)
        if (qGray(inactive.pixel(x, y)) < 0xA0) left = qMin(left, x), right = qMax(right, x);
    QVERIFY(qAbs((left + right) / 2 - 150) <= 2);
  }

  // Activation goes through the application, so Activated and Deactivated each run once and the
  // inactive title is repainted.
  void activationRepaintsTheTitle() {
    auto form = MakeForm();
    form->setWindowTitle(QStringLiteral("Plendo!"));
    form->show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(form->Active());
    QCOMPARE(form->Activations, 1);
    QApplication::setActiveWindow(&other);
    QVERIFY(!form->Active());
    QCOMPARE(form->Deactivations, 1);
    QCOMPARE(DarkestGrey(Grab(form.get()), QRect(100, 0, 100, 22)), 0x7F);
  }

  // A title wider than the 60-pixel window starts at the left edge, so its ink shows within the
  // first 8 columns.
  void titleWiderThanTheWindowStartsAtTheLeft() {
    auto form = MakeForm();
    form->setGeometry(100, 100, 60, 200);
    form->setWindowTitle(QStringLiteral("A title far wider than this window"));
    form->SetActive(true);
    QCOMPARE(DarkestGrey(Grab(form.get()), QRect(0, 4, 8, 14)), 0);
  }

  // Only the top corners are rounded; the caption row's middle, the left side at y 21 and the
  // bottom right corner stay in the shape.
  void shapeCutsTheRoundedCorners() {
    auto form = MakeForm();
    form->show();
    const QRegion shape = form->WindowShape();
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(299, 0)));
    QVERIFY(shape.contains(QPoint(150, 0)));
    QVERIFY(shape.contains(QPoint(0, 21)));
    QVERIFY(shape.contains(QPoint(299, 199)));
  }

  // The minimum size is lowered so the 5-pixel width is kept.
  void narrowWindowGetsNeitherRightEndNorMiddle() {
    auto form = MakeForm();
    form->setMinimumSize(1, 1);
    form->setGeometry(100, 100, 5, 100);
    form->show();
    const QRegion shape = form->WindowShape();
    // The right picture would have been placed at x = -2, putting its opaque top
    // line on the left picture's cut corner.
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(shape.contains(QPoint(0, 30)));
  }

  // With no caption band there are no buttons, and the client area is inset 2 pixels at the sides
  // and bottom: 200 - 4 by 120 - 2.
  void noCaptionBand() {
    auto form = std::make_unique<TProbeForm>(bsSizeable, biSystemMenu);
    form->SetCaptionHeight(0);
    form->SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
    form->SetInnerBorderColor(QColor(0xD4, 0xD0, 0xC8));
    form->setGeometry(100, 100, 200, 120);
    form->show();
    QVERIFY(form->CaptionButtonRect(cbClose).isEmpty());
    QCOMPARE(form->ClientArea()->geometry(), QRect(2, 0, 196, 118));
    const QImage img = Grab(form.get());
    // Each border has the outer colour on its outermost line and the inner colour next to it,
    // including at y 0.
    QCOMPARE(QColor(img.pixel(0, 0)), QColor(0xBB, 0xBB, 0xBB));
    QCOMPARE(QColor(img.pixel(1, 0)), QColor(0xD4, 0xD0, 0xC8));
    QCOMPARE(QColor(img.pixel(199, 0)), QColor(0xBB, 0xBB, 0xBB));
    QCOMPARE(QColor(img.pixel(100, 119)), QColor(0xBB, 0xBB, 0xBB));
    QCOMPARE(QColor(img.pixel(100, 118)), QColor(0xD4, 0xD0, 0xC8));
  }

  void missingButtonPicturesLeaveButtonsUndrawnButWorking() {
    // Looks for this exact colour over the close button's area, x 284..295 and y 6..15.
    const QRgb ink = qRgb(0x70, 0x70, 0x70);  // the close glyph's normal colour
    auto inkIn = [&](const QImage& img) {
      for (int y = 6; y < 16; ++y)
        for (int x = 284; x < 296; ++x)
          if (img.pixel(x, y) == ink) return true;
      return false;
    };
    auto drawn = MakeForm();
    QVERIFY(inkIn(Grab(drawn.get())));

    // With no pictures the button is not drawn, but its hit area still closes the window.
    TNCForm::SetImagesFolder(NoImgs.path());
    auto bare = MakeForm();
    bare->show();
    QVERIFY(!inkIn(Grab(bare.get())));
    QCOMPARE(bare->NCHitTest(bare->mapToGlobal(QPoint(286, 10))), htClose);
    SendMouse(bare.get(), QEvent::MouseButtonPress, QPoint(286, 10), Qt::LeftButton);
    SendMouse(bare.get(), QEvent::MouseButtonRelease, QPoint(286, 10), Qt::NoButton);
    QCOMPARE(bare->Closes, 1);
  }

  // Beside the header, the border's pixels take the header's colour for each row; row 0 must be
  // exactly StartColor. Below the header, the two border lines return. The 51-pixel footer's first
  // tile row replaces the inner line at window y 147, and its last tile row replaces the bottom
  // inner line at y 198.
  void borderBlendsIntoHeaderAndFooter() {
    auto form = MakeForm();
    form->SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
    form->SetInnerBorderColor(QColor(0xF5, 0xF5, 0xF5));
    auto* header = new TGradientPanel(form->ClientArea());
    header->SetHorizontal(true);
    header->SetStartColor(QColor(0x44, 0x44, 0x44));
    header->SetEndColor(QColor(0x55, 0x55, 0x55));
    header->setGeometry(0, 0, 296, 73);
    auto* footer = new TPicturePanel(form->ClientArea());
    footer->SetPicture(Pictures::FooterTile());
    footer->setGeometry(0, form->ClientArea()->height() - 51, 296, 51);
    form->SetHeaderPanel(header);
    form->SetFooterPanel(footer);
    const QImage img = Grab(form.get());
    const QImage tile = Pictures::FooterTile();
    // Header row y is at window row 22 + y, below the caption.
    for (int y : {0, 40, 72}) {
      const QColor row = header->GradientColor(header->StartColor(), header->EndColor(), 73, y, QColor());
      const QColor expected = y == 0 ? header->StartColor() : row;
      QCOMPARE(QColor(img.pixel(0, 22 + y)), expected);
      QCOMPARE(QColor(img.pixel(299, 22 + y)), expected);
    }
    QCOMPARE(QColor(img.pixel(0, 22 + 73)), QColor(0xBB, 0xBB, 0xBB));  // below the header: the lines
    QCOMPARE(QColor(img.pixel(1, 22 + 73)), QColor(0xF5, 0xF5, 0xF5));
    QCOMPARE(img.pixel(1, 200 - 51 - 2), tile.pixel(0, 0));  // footer's first row on the inner line
    QCOMPARE(img.pixel(298, 200 - 51 - 2), tile.pixel(0, 0));
    QCOMPARE(img.pixel(150, 198), tile.pixel(0, 50));                 // footer's last row along the bottom
    QCOMPARE(QColor(img.pixel(150, 199)), QColor(0xBB, 0xBB, 0xBB));  // the outer line stays
  }

  // The caption drag of (30, 20) moves the form to (130, 120) without resizing it.
  void dragOnTheCaptionMovesTheWindow() {
    auto form = MakeForm();
    form->show();
    const QPoint start = form->mapToGlobal(QPoint(150, 10));
    SendGlobal(form.get(), QEvent::MouseButtonPress, start, Qt::LeftButton);
    SendGlobal(form.get(), QEvent::MouseMove, start + QPoint(30, 20), Qt::LeftButton);
    SendGlobal(form.get(), QEvent::MouseButtonRelease, start + QPoint(30, 20), Qt::NoButton);
    QCOMPARE(form->pos(), QPoint(130, 120));
    QCOMPARE(form->size(), QSize(300, 200));
  }

  // Dragging the bottom right corner by (40, 25) grows the form to 340 x 225 with its position
  // kept, and the shape is rebuilt to the new size.
  void dragAtTheEdgeResizesTheWindow() {
    auto form = MakeForm();
    form->show();
    const QPoint start = form->mapToGlobal(QPoint(299, 199));
    SendGlobal(form.get(), QEvent::MouseButtonPress, start, Qt::LeftButton);
    SendGlobal(form.get(), QEvent::MouseMove, start + QPoint(40, 25), Qt::LeftButton);
    SendGlobal(form.get(), QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::NoButton);
    QCOMPARE(form->geometry(), QRect(100, 100, 340, 225));
    QVERIFY(form->WindowShape().contains(QPoint(339, 224)));  // shape follows the size
  }
};

PLENDO_TEST(TestNCForm)
#include "TestNCForm.moc"
