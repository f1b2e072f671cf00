// The main window on a screen of twice the pixel density (CTest runs this
// class with QT_SCALE_FACTOR=2): its bottom buttons and footer are drawn at
// that density, not scaled up from one-to-one pictures.
#include <QTest>

#include "app/Plendo.h"
#include "fixtures.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"

namespace {

// True when some aligned 2 x 2 block of device pixels is not one colour.
bool HasFineDetail(const QImage& image) {
  for (int y = 0; y + 1 < image.height(); y += 2)
    for (int x = 0; x + 1 < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c || image.pixel(x + 1, y + 1) != c)
        return true;
    }
  return false;
}

}  // namespace

class TestHiDpiWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qApp->devicePixelRatio() < 2) QSKIP("needs QT_SCALE_FACTOR=2");
  }

  void bottomBandIsDrawnAtTheScreensDensity() {
    TDevServer server;
    QVERIFY(server.Start());
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
    TProfileEnvironment environment(profile);
    TfrmPlendo form;
    form.OnQuit = [] {};
    form.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.devicePixelRatioF(), 2.0);
    for (TEzRgnBtn* button :
         {Control<TEzRgnBtn>(form, "btnAddfile"), Control<TEzRgnBtn>(form, "btnStopAll")}) {
      const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(shot.size(), QSize(64, 64));
      QVERIFY2(HasFineDetail(shot), qPrintable(button->accessibleName()));
    }
    // A strip of the footer beside the buttons.
    const QImage footer = Control<TPicturePanel>(form, "BottomPanel")
                              ->grab(QRect(200, 0, 40, 20))
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    QVERIFY(HasFineDetail(footer));
  }
};

PLENDO_TEST(TestHiDpiWindow)
#include "TestHiDpiWindow.moc"
