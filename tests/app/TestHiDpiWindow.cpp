// The main window on a screen of twice the pixel density (CTest runs this
// class with QT_SCALE_FACTOR=2): its bottom buttons, footer and list rows are
// drawn at that density, not scaled up from one-to-one pictures.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "hidpi.h"
#include "support/TestRegistry.h"
#include "ui/EzRgnBtn.h"
#include "ui/GradientPanel.h"
#include "ui/Pictures.h"
#include "ui/ixCustomTree.h"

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

  // The rows of AddUploadingAndStoppedRows, the pointer over the retry button.
  // A picture's place is given in logical pixels of the list; a negative x
  // counts from the list's right edge. No picture: the progress bar.
  void listRowsAreDrawnAtTheScreensDensity_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("slot");
    // File icons are indexed 3 x state group + row variant (1 even, 2 odd),
    // action pictures by row variant, plus 3 when hot.
    const qreal dpr = 2;
    QTest::newRow("file icon, uploading") << QPoint(15, 5) << Pictures::FileIcon(0 + 1, dpr) << -1;
    QTest::newRow("file icon, stopped") << QPoint(15, 55) << Pictures::FileIcon(9 + 2, dpr) << -1;
    QTest::newRow("stop button") << QPoint(-60, 17) << Pictures::ActionButton(Pictures::abStop, 1, dpr) << 1;
    QTest::newRow("clear button") << QPoint(-60, 67) << Pictures::ActionButton(Pictures::abClear, 2, dpr)
                                  << 1;
    QTest::newRow("open button") << QPoint(-32, 67) << Pictures::ActionButton(Pictures::abOpen, 2, dpr) << 2;
    QTest::newRow("retry button, hot")
        << QPoint(-88, 67) << Pictures::ActionButton(Pictures::abRetry, 3 + 2, dpr) << 0;
    QTest::newRow("progress bar") << QPoint(62, 18) << QImage() << -1;
  }
  void listRowsAreDrawnAtTheScreensDensity() {
    QFETCH(QPoint, at);
    QFETCH(QImage, picture);
    QFETCH(int, slot);
    TSignedInWindow window;
    QVERIFY(window.ServerUp);
    QVERIFY(QTest::qWaitForWindowExposed(window.Form.get()));
    AddUploadingAndStoppedRows(window.Form->Session.Queue);
    auto* list = Control<TiXCustomTree>(*window.Form, "UploadList");
    QWidget* viewport = list->viewport();
    if (at.x() < 0) at.rx() += viewport->width();
    const QPoint hot(viewport->width() - 88 + 8, 50 + 30);
    QMouseEvent move(QEvent::MouseMove, hot, viewport->mapToGlobal(hot), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QCOMPARE(list->HotSlot(), 0);

    const QImage shot = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), viewport->size() * 2);
    const QSize logical = picture.isNull() ? QSize(60, 12) : picture.deviceIndependentSize().toSize();
    const QImage area = shot.copy(QRect(at * 2, logical * 2));
    QVERIFY2(HasFineDetail(area), "a picture scaled up from one-to-one pixels");
    if (!picture.isNull()) QCOMPARE(area, picture.convertToFormat(QImage::Format_RGB32));
    if (slot < 0) return;
    // The button is hit where it is drawn, in logical pixels: its 17 x 17 picture.
    const int row = at.y() / 50;
    for (const QPoint& inside : {at, at + QPoint(16, 16)}) {
      const TiXCustomTree::THit hit = list->HitTestAction(inside.x(), inside.y());
      QCOMPARE(hit.Row, row);
      QCOMPARE(hit.Slot, slot);
    }
    for (const QPoint& outside :
         {at + QPoint(-1, 5), at + QPoint(17, 5), at + QPoint(5, -1), at + QPoint(5, 17)})
      QCOMPARE(list->HitTestAction(outside.x(), outside.y()).Slot, -1);
  }
};

PLENDO_TEST(TestHiDpiWindow)
#include "TestHiDpiWindow.moc"
