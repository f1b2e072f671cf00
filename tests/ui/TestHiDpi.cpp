// The skinned frame on a screen of twice the pixel density (CTest runs this
// class with QT_SCALE_FACTOR=2): its caption buttons are drawn at that
// density, not scaled up from their one-to-one pictures.
#include <QTemporaryDir>
#include <QtTest>

#include "support/TestRegistry.h"
#include "ui/NCForm.h"
#include "ui/Pictures.h"

namespace {

// True when the ink (dark pixels) in area (device coordinates) is finer than
// logical pixels: some aligned 2 x 2 block is partly inked. A picture scaled
// up from one-to-one pixels inks whole blocks only.
bool HasFineInk(const QImage& image, const QRect& area) {
  auto ink = [&](int x, int y) { return qGray(image.pixel(x, y)) < 160; };
  for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2)
    for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
      const int inked = ink(x, y) + ink(x + 1, y) + ink(x, y + 1) + ink(x + 1, y + 1);
      if (inked > 0 && inked < 4) return true;
    }
  return false;
}

}  // namespace

class TestHiDpi : public QObject {
  Q_OBJECT

  QTemporaryDir Imgs;

 private slots:
  void initTestCase() {
    if (qApp->devicePixelRatio() < 2) QSKIP("needs QT_SCALE_FACTOR=2");
    for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize})
      QVERIFY(Pictures::CaptionButtonStrip(glyph).save(Imgs.filePath(Pictures::CaptionButtonFileName(glyph)),
                                                       "BMP"));
    TNCForm::SetImagesFolder(Imgs.path());
  }

  void captionButtonsAreDrawnAtTheScreensDensity() {
    TNCForm form(bsSizeable, biSystemMenu | biMinimize | biMaximize);
    const qreal dpr = form.devicePixelRatioF();
    QCOMPARE(dpr, 2.0);
    form.SetCaptionLeft(Pictures::CaptionLeft(dpr));
    form.SetCaptionMiddle(Pictures::CaptionMiddle(dpr));
    form.SetCaptionRight(Pictures::CaptionRight(dpr));
    form.SetCaptionHeight(22);
    form.setGeometry(100, 100, 300, 200);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.width(), 600);
    for (const TCaptionButton button : {cbClose, cbMaximize, cbMinimize}) {
      const QRect local(form.mapFromGlobal(form.CaptionButtonRect(button).topLeft()),
                        form.CaptionButtonRect(button).size());
      const QRect device(local.topLeft() * 2, local.size() * 2);
      if (button == cbClose) QVERIFY2(HasFineInk(shot, device), "the close glyph is a scaled-up picture");
      // Some ink is there at all.
      int dark = 0;
      for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) dark += qGray(shot.pixel(x, y)) < 160;
      QVERIFY(dark > 8);
    }
  }
};

PLENDO_TEST(TestHiDpi)
#include "TestHiDpi.moc"
