/*
 * Checks the Athen menu theme through its static helpers and through pixels of a real popup: the
 * banded hot-item gradient, colours taken from the palette, contrast raising, and the outline, hot
 * item and separator as drawn. The popup check reads its expected gradient from HotGradientValue,
 * so a change to that formula needs no change here. The last slot checks that selecting the theme
 * reaches menus created afterwards.
 */
#include <QMenu>
#include <QtTest>

#include "support/TestRegistry.h"
#include "ui/TBXAthenTheme.h"

namespace {

const QColor kOutline(0xC0, 0xC0, 0xC0);

QColor At(const QImage& img, int x, int y) {
  return QColor(img.pixel(x, y));
}

}  // namespace

class TestAthenTheme : public QObject {
  Q_OBJECT
 private slots:
  void hotGradientBands_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("value");
    // Height 22: c = 21, s = 7.
    QTest::newRow("top") << 22 << 0 << 248;
    QTest::newRow("into the first band") << 22 << 3 << 235;  // 248 - 96 / 7, truncated
    QTest::newRow("second band starts dark") << 22 << 7 << 216;
    QTest::newRow("third band starts") << 22 << 14 << 240;
    QTest::newRow("bottom") << 22 << 21 << 248;
    // A height of 2 is the smallest case here, and its row 1 is expected at 216, the same dark
    // value the second band starts at for height 22.
    QTest::newRow("tiny item keeps s at 1") << 2 << 1 << 216;
  }

  void hotGradientBands() {
    QFETCH(int, height);
    QFETCH(int, row);
    QFETCH(int, value);
    QCOMPARE(TTBXAthenTheme::HotGradientValue(row, height), value);
  }

  void coloursFromThePalette() {
    // A weight of 20 on black over white gives 255 × 80 / 100 = 204 for each channel.
    QCOMPARE(TTBXAthenTheme::Blend(QColor(0, 0, 0), QColor(255, 255, 255), 20), QColor(204, 204, 204));
    TTBXAthenTheme theme;
    QCOMPARE(theme.SeparatorColor(), QColor(0xBD, 0xBD, 0xBD));
    QCOMPARE(theme.DisabledTextColor(), QColor(0xAA, 0xAA, 0xAA));
    // Text on the white popup and on the hot colour stays readable.
    QVERIFY(qGray(theme.MenuTextColor().rgb()) <= 255 - 180);
    QVERIFY(qAbs(qGray(theme.HotColor().rgb()) - 255) >= 45);
    // Too little contrast is raised as far as needed, no further.
    const QColor raised = TTBXAthenTheme::RaiseContrast(QColor(240, 240, 240), QColor(255, 255, 255), 50);
    QVERIFY(qGray(raised.rgb()) <= 205 && qGray(raised.rgb()) >= 200);
  }

  void popupLook() {
    QMenu menu;
    QAction* open = menu.addAction(QStringLiteral("Open Plendo!"));
    QAction* separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Exit"));
    ApplyAthenTheme(&menu);
    menu.popup(QPoint(100, 100));
    menu.setActiveAction(open);
    // Converting to RGB32 makes every pixel opaque, so it compares exactly with an opaque QColor.
    const QImage img = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Popup: outline in #C0C0C0, white inside.
    QCOMPARE(At(img, 0, 0), kOutline);
    QCOMPARE(At(img, img.width() - 1, img.height() - 1), kOutline);
    QCOMPARE(At(img, 1, 1), QColor(Qt::white));

    // Hot item: cut-corner outline around a grey gradient.
    const QRect item = menu.actionGeometry(open);
    // The hot frame sits one pixel in from the item on both sides.
    const QRect frame = item.adjusted(1, 0, -1, 0);
    QCOMPARE(At(img, frame.left() + 1, frame.top()), kOutline);
    QCOMPARE(At(img, frame.left(), frame.top() + 1), kOutline);
    // The corner pixels themselves are not outline, while their neighbours one step along each
    // edge are, so the corners are cut.
    QVERIFY(At(img, frame.left(), frame.top()) != kOutline);
    QVERIFY(At(img, frame.right(), frame.bottom()) != kOutline);
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    for (int row = 0; row < inner.height(); ++row) {
      const int v = TTBXAthenTheme::HotGradientValue(row, inner.height());
      // The expected value is indexed by row within the area inside the 1-pixel outline, not by
      // row in the item.
      QCOMPARE(At(img, inner.left() + 2, inner.top() + row), QColor(v, v, v));
    }

    // Separator: 3 high, a line at half height from 9 right of the image column.
    const QRect sep = menu.actionGeometry(separator);
    QCOMPARE(sep.height(), TTBXAthenTheme::SeparatorHeight);
    const int y = sep.top() + sep.height() / 2;
    // The offset of 24 is the image column the test assumes, and the line begins 9 pixels to its
    // right.
    const int start = sep.left() + 24 + 9;
    QCOMPARE(At(img, start, y), QColor(0xBD, 0xBD, 0xBD));
    QCOMPARE(At(img, sep.right(), y), QColor(0xBD, 0xBD, 0xBD));
    // White just left of the start and just above the line shows that the line begins exactly
    // there and is one pixel high.
    QCOMPARE(At(img, start - 1, y), QColor(Qt::white));
    QCOMPARE(At(img, start, y - 1), QColor(Qt::white));
    menu.hide();
  }

  void selectedThemeReachesNewMenus() {
    SelectAthenTheme();
    QMenu menu;
    // Polishing applies the selected style without showing the menu.
    menu.ensurePolished();
    QCOMPARE(menu.style(), static_cast<QStyle*>(AthenTheme()));
  }
};

PLENDO_TEST(TestAthenTheme)
#include "TestAthenTheme.moc"
