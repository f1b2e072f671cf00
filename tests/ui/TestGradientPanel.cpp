/*
 * Checks two panels. TGradientPanel is checked through grabbed pixels and through GradientColor
 * called with a table of rows. TPicturePanel is checked through PaintPicture on a canvas and
 * through grabs. For the gradient: the per-line colour, a solid first band set by StartX, both
 * directions, mid colours, banding and byte wrap, and that the gradient is rebuilt only after a
 * change, counted by GradientBuilds. For the tiles: where tile starts fall for each offset and
 * phase, the border strips, a plain colour fill and bevel edges.
 */
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "support/TestRegistry.h"
#include "ui/GradientPanel.h"

namespace {

QImage Solid(int w, int h, QRgb color) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(color);
  return img;
}

// A tile whose first column is red and the rest blue, so every tile start shows.
QImage MarkedTile(int w, int h) {
  QImage img = Solid(w, h, qRgb(0, 0, 255));
  for (int y = 0; y < h; ++y) img.setPixel(0, y, qRgb(255, 0, 0));
  return img;
}

// The canvas is white and may be wider than the rectangle, so tiles drawn past the rectangle stay
// visible. Both vertical arguments are 0.
QImage Paint(const TPicturePanel& panel, int canvasWidth, const QRect& rect, int dx, int px) {
  QImage canvas = Solid(canvasWidth, rect.height(), qRgb(255, 255, 255));
  QPainter p(&canvas);
  panel.PaintPicture(p, rect, dx, 0, px, 0);
  return canvas;
}

// Only row 0 is scanned, because every row of a marked tile is the same.
QList<int> RedColumns(const QImage& img) {
  QList<int> columns;
  for (int x = 0; x < img.width(); ++x)
    if (img.pixel(x, 0) == qRgb(255, 0, 0)) columns << x;
  return columns;
}

}  // namespace

class TestGradientPanel : public QObject {
  Q_OBJECT
 private slots:
  // Each row should be 0x44 plus 17 × y / 73, rounded. For example, y = 36 gives 8.38, which
  // rounds to 8, so the expected value is 0x4C.
  void panelTopRowsFollowTheFormula() {
    TGradientPanel panel;
    panel.SetHorizontal(true);
    panel.SetStartColor(QColor(0x44, 0x44, 0x44));
    panel.SetEndColor(QColor(0x55, 0x55, 0x55));
    panel.resize(120, 73);
    const QImage img = panel.grab().toImage();
    for (int y = 0; y < 73; ++y) {
      const int v = 0x44 + qRound(17.0 * y / 73);
      QCOMPARE(QColor(img.pixel(60, y)), QColor(v, v, v));
      QCOMPARE(img.pixel(0, y), img.pixel(119, y));  // one colour per row
    }
  }

  void startXKeepsTheFirstLinesSolid() {
    TGradientPanel panel;
    panel.SetHorizontal(true);
    panel.SetStartColor(QColor(0, 0, 0));
    panel.SetEndColor(QColor(200, 100, 50));
    panel.SetStartX(10);
    panel.resize(20, 60);
    const QImage img = panel.grab().toImage();
    // Rows 0 through 10 keep the start colour, and row 11 is the first to change.
    for (int y = 0; y <= 10; ++y) QCOMPARE(QColor(img.pixel(5, y)), QColor(0, 0, 0));
    QVERIFY(QColor(img.pixel(5, 11)) != QColor(0, 0, 0));
  }

  void verticalLinesChangeFromLeftToRight() {
    TGradientPanel panel;
    panel.SetStartColor(QColor(0, 0, 0));
    panel.SetEndColor(QColor(100, 100, 100));
    panel.resize(100, 10);
    const QImage img = panel.grab().toImage();
    // Without the horizontal setting, colour changes along x: at x = 50 of a width of 100, halfway
    // from 0 to 100 is 50.
    QCOMPARE(QColor(img.pixel(50, 0)), QColor(50, 50, 50));
    QCOMPARE(img.pixel(50, 0), img.pixel(50, 9));
  }

  // The gradient is drawn once and copied on later paints; a resize or any
  // change of colour or direction draws it anew, with the new look.
  void paintsFromItsPictureUntilChanged() {
    TGradientPanel panel;
    panel.SetHorizontal(true);
    panel.SetStartColor(QColor(0, 0, 0));
    panel.SetEndColor(QColor(100, 100, 100));
    panel.resize(100, 51);
    const QImage first = panel.grab().toImage();
    // A second grab matches the first with the build count still at 1, so the stored picture was
    // reused.
    QCOMPARE(panel.grab().toImage(), first);
    QCOMPARE(panel.GradientBuilds(), 1);

    panel.SetEndColor(QColor(0, 0, 200));
    const QImage blue = panel.grab().toImage();
    QCOMPARE(panel.GradientBuilds(), 2);
    // The blue value at row 25 of 51 is 200 × 25 / 51 = 98.04, which gives 98.
    QCOMPARE(QColor(blue.pixel(50, 25)), QColor(0, 0, 98));

    panel.SetHorizontal(false);
    QCOMPARE(QColor(panel.grab().toImage().pixel(50, 0)), QColor(0, 0, 100));
    QCOMPARE(panel.GradientBuilds(), 3);

    panel.resize(200, 51);
    const QImage wide = panel.grab().toImage();
    QCOMPARE(wide.width(), 200);
    QCOMPARE(QColor(wide.pixel(100, 0)), QColor(0, 0, 100));
    // The resize alone causes the fourth build; halfway across 200 is again 100.
    QCOMPARE(panel.GradientBuilds(), 4);
  }

  void gradientColor_data() {
    QTest::addColumn<QRgb>("start");
    QTest::addColumn<QRgb>("end");
    QTest::addColumn<QRgb>("mid");  // 1 = none
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("startX");
    QTest::addColumn<int>("step");
    QTest::addColumn<QRgb>("expected");
    // qRgb always sets alpha to 255, so the value 1 (alpha 0) can never equal a real colour in
    // this table.
    const QRgb none = 1;
    QTest::newRow("halfway") << qRgb(0, 0, 0) << qRgb(200, 100, 50) << none << 100 << 50 << 0 << 0
                             << qRgb(100, 50, 25);
    // The signed step is rounded away from zero. Red rises by 1.5, rounded to +2, giving 2. Green
    // falls by 1.5, rounded to −2, giving 1.
    QTest::newRow("halves away from zero")
        << qRgb(0, 3, 3) << qRgb(3, 0, 3) << none << 2 << 1 << 0 << 0 << qRgb(2, 1, 3);
    // With a mid colour, the first half runs from start to mid: position 25 is halfway through 50,
    // giving 50 of 100. Position 75 is halfway from mid to end.
    QTest::newRow("mid, first half") << qRgb(0, 0, 0) << qRgb(200, 200, 200) << qRgb(100, 0, 0) << 100 << 25
                                     << 0 << 0 << qRgb(50, 0, 0);
    QTest::newRow("mid, second half") << qRgb(0, 0, 0) << qRgb(200, 200, 200) << qRgb(100, 0, 0) << 100 << 75
                                      << 0 << 0 << qRgb(150, 100, 100);
    QTest::newRow("mid, past the end") << qRgb(0, 0, 0) << qRgb(200, 200, 200) << qRgb(100, 100, 100) << 100
                                       << 100 << 0 << 0 << qRgb(198, 198, 198);
    QTest::newRow("mid, odd length") << qRgb(0, 0, 0) << qRgb(200, 200, 200) << qRgb(100, 100, 100) << 5 << 2
                                     << 0 << 0 << qRgb(100, 100, 100);
    // Position 45 over a run shortened to 100 − 10 = 90 is halfway, giving 100.
    QTest::newRow("startX shortens the run")
        << qRgb(0, 0, 0) << qRgb(200, 200, 200) << none << 100 << 45 << 10 << 0 << qRgb(100, 100, 100);
    // A StartX at or past the length leaves the run at 100, so position 50 is again halfway.
    QTest::newRow("startX beyond the run")
        << qRgb(0, 0, 0) << qRgb(200, 200, 200) << none << 100 << 50 << 100 << 0 << qRgb(100, 100, 100);
    QTest::newRow("run of one pixel")
        << qRgb(10, 20, 30) << qRgb(40, 50, 60) << none << 1 << 0 << 0 << 0 << qRgb(40, 50, 60);
    QTest::newRow("run one longer than startX")
        << qRgb(10, 20, 30) << qRgb(40, 50, 60) << none << 10 << 5 << 9 << 0 << qRgb(40, 50, 60);
    // The unbanded value of 100 drops to 96, the nearest multiple of 16 below it.
    QTest::newRow("banding") << qRgb(0, 0, 0) << qRgb(200, 200, 200) << none << 100 << 50 << 0 << 16
                             << qRgb(96, 96, 96);
    // 250 plus 5 × 20 / 10 = 260, which wraps within the byte to 4.
    QTest::newRow("wraps within a byte")
        << qRgb(250, 0, 0) << qRgb(255, 0, 0) << none << 10 << 20 << 0 << 0 << qRgb(4, 0, 0);
  }

  void gradientColor() {
    QFETCH(QRgb, start);
    QFETCH(QRgb, end);
    QFETCH(QRgb, mid);
    QFETCH(int, length);
    QFETCH(int, position);
    QFETCH(int, startX);
    QFETCH(int, step);
    QFETCH(QRgb, expected);
    TGradientPanel panel;
    panel.SetStartX(startX);
    panel.SetGradientStep(step);
    // An invalid QColor is passed as "no mid colour".
    const QColor midColor = mid == 1 ? QColor() : QColor(mid);
    QCOMPARE(panel.GradientColor(QColor(start), QColor(end), length, position, midColor), QColor(expected));
  }

  void tilePattern_data() {
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<int>("px");
    QTest::addColumn<QList<int>>("redColumns");
    // DX is 10, the tile 25 wide, the rectangle 60 wide: three whole tiles.
    QTest::newRow("offset 27 starts 2 left of DX") << 27 << 0 << QList<int>{8, 33, 58};
    // An offset of one whole tile places the first tile start exactly at DX, 10.
    QTest::newRow("offset of a whole tile") << 25 << 0 << QList<int>{10, 35, 60};
    QTest::newRow("negative offset kept") << -3 << 0 << QList<int>{7, 32, 57};
    // The phase of 7 added to the offset of 20 gives 27, the same starts as the first row.
    QTest::newRow("phase adds to the offset") << 20 << 7 << QList<int>{8, 33, 58};
  }

  void tilePattern() {
    QFETCH(int, offsetX);
    QFETCH(int, px);
    QFETCH(QList<int>, redColumns);
    TPicturePanel panel;
    panel.SetPicture(MarkedTile(25, 4));
    panel.SetOffsetX(offsetX);
    const QImage img = Paint(panel, 100, QRect(0, 0, 60, 4), 10, px);
    QCOMPARE(RedColumns(img), redColumns);
    // Tiles are drawn whole: the last one runs past the rectangle.
    QCOMPARE(img.pixel(redColumns.last() + 24, 0), qRgb(0, 0, 255));
  }

  void borderStripsFrameTheTiles() {
    TPicturePanel panel;
    panel.SetPicture(MarkedTile(5, 4));
    panel.SetBorderLeft(Solid(3, 2, qRgb(0, 255, 0)));
    panel.SetBorderRight(Solid(4, 4, qRgb(255, 255, 0)));
    // The left strip is 3 wide, so tiles begin at x = 3. The right strip is 4 wide and covers x =
    // 36 to 39.
    const QImage img = Paint(panel, 60, QRect(0, 0, 40, 4), 0, 0);
    QCOMPARE(img.pixel(2, 3), qRgb(0, 255, 0));  // left strip repeated downwards
    QCOMPARE(img.pixel(3, 0), qRgb(255, 0, 0));  // first tile right of the strip
    for (int x = 36; x < 40; ++x) QCOMPARE(img.pixel(x, 1), qRgb(255, 255, 0));  // right strip covers tiles
    // x = 35 lies inside the tile that starts at 33, so it shows blue from that tile.
    QCOMPARE(img.pixel(35, 0), qRgb(0, 0, 255));
  }

  void panelWithoutPicturesShowsItsColour() {
    TPicturePanel panel;
    panel.SetColor(QColor(0xF5, 0xF5, 0xF5));
    panel.resize(30, 20);
    const QImage img = panel.grab().toImage();
    QCOMPARE(QColor(img.pixel(15, 10)), QColor(0xF5, 0xF5, 0xF5));
  }

  void raisedBevelOnChosenEdges() {
    TPicturePanel panel;
    panel.SetColor(QColor(0xF5, 0xF5, 0xF5));
    panel.SetBevelOuter(bvRaised);
    // Only the left, right and bottom edges get a bevel. The raised look puts white on the left
    // and 0xA0 grey on the right and bottom.
    panel.SetBevelEdges(beLeft | beRight | beBottom);
    panel.resize(30, 20);
    const QImage img = panel.grab().toImage();
    QCOMPARE(QColor(img.pixel(0, 10)), QColor(Qt::white));          // highlight left
    QCOMPARE(QColor(img.pixel(29, 10)), QColor(0xA0, 0xA0, 0xA0));  // shadow right
    QCOMPARE(QColor(img.pixel(15, 19)), QColor(0xA0, 0xA0, 0xA0));  // shadow bottom
    QCOMPARE(QColor(img.pixel(15, 0)), QColor(0xF5, 0xF5, 0xF5));   // no top edge
  }
};

PLENDO_TEST(TestGradientPanel)
#include "TestGradientPanel.moc"
