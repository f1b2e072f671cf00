// The main window moved between screens of one and two pixels per logical
// pixel (CTest runs this class on the two offscreen screens of
// two-screens.json): the list's row pictures follow the screen it is on.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "hidpi.h"
#include "support/TestRegistry.h"
#include "ui/Pictures.h"
#include "ui/ixCustomTree.h"

class TestHiDpiScreens : public QObject {
  Q_OBJECT

  QScreen* Single = nullptr;
  QScreen* Double = nullptr;

 private slots:
  void initTestCase() {
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen->name() == QLatin1String("single") && screen->devicePixelRatio() == 1) Single = screen;
      if (screen->name() == QLatin1String("double") && screen->devicePixelRatio() == 2) Double = screen;
    }
    if (!Single || !Double) QSKIP("needs the screens of two-screens.json");
  }

  void listPicturesFollowTheScreen() {
    TSignedInWindow window;
    QVERIFY(window.ServerUp);
    QVERIFY(QTest::qWaitForWindowExposed(window.Form.get()));
    AddUploadingAndStoppedRows(window.Form->Session.Queue);
    QWidget* viewport = Control<TiXCustomTree>(*window.Form, "UploadList")->viewport();
    // The stopped row's file icon and clear button, as drawn for a density.
    auto shows = [&](qreal dpr) {
      const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
      if (shot.size() != viewport->size() * dpr) return false;
      const QPoint button(viewport->width() - 60, 67);
      const QImage icon = Pictures::FileIcon(9 + 2, dpr).convertToFormat(QImage::Format_RGB32);
      const QImage clear =
          Pictures::ActionButton(Pictures::abClear, 2, dpr).convertToFormat(QImage::Format_RGB32);
      return shot.copy(QRect(QPoint(15, 55) * dpr, icon.size())) == icon &&
             shot.copy(QRect(button * dpr, clear.size())) == clear;
    };
    // Started on the primary screen; each move hands the list new pictures.
    for (QScreen* screen : {Single, Double, Single}) {
      window.Form->windowHandle()->setScreen(screen);
      const qreal dpr = screen->devicePixelRatio();
      QTRY_COMPARE(window.Form->devicePixelRatioF(), dpr);
      QVERIFY2(shows(dpr), qPrintable(screen->name()));
    }
  }
};

PLENDO_TEST(TestHiDpiScreens)
#include "TestHiDpiScreens.moc"
