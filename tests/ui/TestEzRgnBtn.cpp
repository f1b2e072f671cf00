/*
 * Drives TEzRgnBtn with keyboard, mouse, enter and timer events and checks which of its four
 * pictures it shows, whether it clicks, its mask, its focus and its hit area. Each picture differs
 * only in body colour, so CurrentPicture can be compared directly against the fixture images.
 * Mouse events go through SendMouse, so each check runs right after its event without waiting on
 * an event loop. Slots that need real focus show a window and wait for it to become active first.
 */
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include "mouseevents.h"
#include "support/TestRegistry.h"
#include "ui/EzRgnBtn.h"
#include "ui/Pictures.h"

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// 10 x 10: white surround, a dark 6 x 6 body with one white pixel inside it.
QImage Picture(QRgb body) {
  // The layout is a white border two pixels wide at columns and rows 0–1 and 8–9, and the body
  // colour at 2..7.
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(kWhite);
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 8; ++x) img.setPixel(x, y, body);
  // The white pixel inside the body lets the crop and transparent checks show that the key colour
  // is removed everywhere, not only around the edge.
  img.setPixel(5, 5, kWhite);
  return img;
}

void Press(QWidget* w, const QPoint& pos) {
  SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
}
void Release(QWidget* w, const QPoint& pos) {
  // On a release no button is still held, so the button state is NoButton.
  SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
}
void DragTo(QWidget* w, const QPoint& pos) {
  // A move with the left button held stands for a drag that continues a press.
  SendMouse(w, QEvent::MouseMove, pos, Qt::LeftButton);
}

}  // namespace

class TestEzRgnBtn : public QObject {
  Q_OBJECT

  // Four looks told apart by their body colour.
  const QImage Idle = Picture(qRgb(10, 10, 10));
  const QImage Up = Picture(qRgb(0, 0, 200));
  const QImage Down = Picture(qRgb(200, 0, 0));
  const QImage Dsbld = Picture(qRgb(150, 150, 150));

  // Setting all four pictures gives each state a look that can be told apart.
  void Dress(TEzRgnBtn& button) {
    button.SetPicIdle(Idle);
    button.SetPicUp(Up);
    button.SetPicDown(Down);
    button.SetPicDsbld(Dsbld);
  }

 private slots:
  // The keyboard: Tab reaches the button, Space presses it (down while held,
  // clicked on release), Enter clicks at once; a disabled button only takes focus.
  void keyboardPressesTheButton_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");
    // An enabled button clicks twice: once when Space is released and once for Return.
    QTest::newRow("enabled") << true << 2;
    QTest::newRow("disabled") << false << 0;
  }
  void keyboardPressesTheButton() {
    QFETCH(bool, enabled);
    QFETCH(int, clicks);
    QWidget window;
    // The line edit comes first in the tab order, so one Tab from it must land on the button.
    auto* before = new QLineEdit(&window);
    auto* button = new TEzRgnBtn(&window);
    // Moving the button keeps it from sitting under the line edit.
    button->move(0, 40);
    Dress(*button);
    button->SetEnabled(enabled);
    QSignalSpy clicked(button, &TEzRgnBtn::OnClick);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(button->hasFocus());

    QTest::keyPress(button, Qt::Key_Space);
    QCOMPARE(button->ButtonDown(), true);
    // Even a disabled button reports itself down while Space is held; it only shows the disabled
    // picture.
    QCOMPARE(button->CurrentPicture(), enabled ? Down : Dsbld);
    QCOMPARE(clicked.size(), 0);
    QTest::keyRelease(button, Qt::Key_Space);
    QVERIFY(!button->ButtonDown());
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicked.size(), clicks);

    // Space held while the focus leaves: no click.
    QTest::keyPress(button, Qt::Key_Space);
    // Focus leaves while Space is held, so the release goes to the line edit and the button must
    // drop its down state without clicking.
    before->setFocus();
    QTest::keyRelease(before, Qt::Key_Space);
    QVERIFY(!button->ButtonDown());
    QCOMPARE(clicked.size(), clicks);
  }

  // A mouse click leaves the keyboard focus where it was.
  void mouseClickKeepsTheFocusAway() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* button = new TEzRgnBtn(&window);
    button->move(0, 40);
    Dress(*button);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // The point (4, 4) lies inside the dark body.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(edit->hasFocus());
  }

  void takesTheSizeOfItsPicture() {
    TEzRgnBtn button;
    // Before any picture is set, the button has a default size of 15 × 15; setting the idle
    // picture resizes it to that picture.
    QCOMPARE(button.size(), QSize(15, 15));
    button.SetPicIdle(Pictures::BottomButton(Pictures::bbAdd, Pictures::blIdle));
    QCOMPARE(button.size(), QSize(32, 32));
  }

  void cropLosesEveryPixelOfTheTopLeftColour() {
    TEzRgnBtn button;
    button.SetPicIdle(Idle);
    button.SetPaintMode(pmCrop);
    // In crop mode, every pixel of the top-left colour is cut from the mask.
    QVERIFY(button.OutlineApplied());
    const QRegion outline = button.mask();
    QVERIFY(!outline.contains(QPoint(0, 0)));
    QVERIFY(!outline.contains(QPoint(9, 9)));
    QVERIFY(!outline.contains(QPoint(5, 5)));  // white inside the picture goes too
    QVERIFY(outline.contains(QPoint(2, 2)));
    QVERIFY(outline.contains(QPoint(7, 7)));

    // A new picture while cropped rebuilds the outline.
    QImage wider = Idle;
    wider.setPixel(0, 0, qRgb(1, 1, 1));  // now the surround stays and the dark colour is cut
    button.SetPicIdle(wider);
    // Only (0, 0) now carries the key colour, so (1, 1), which is white, stays in the mask.
    QVERIFY(!button.mask().contains(QPoint(0, 0)));
    QVERIFY(button.mask().contains(QPoint(1, 1)));

    // Normal mode drops the outline, and the mask is expected to cover the whole picture again.
    button.SetPaintMode(pmNormal);
    QVERIFY(!button.OutlineApplied());
    QVERIFY(button.mask().contains(QPoint(0, 0)));
    QVERIFY(button.mask().contains(QPoint(5, 5)));
  }

  void pointerOutsideTheOutlineMissesTheButton() {
    QWidget parent;
    parent.resize(40, 40);
    auto* button = new TEzRgnBtn(&parent);
    button->SetPicIdle(Pictures::BottomButton(Pictures::bbAdd, Pictures::blIdle));
    button->SetPaintMode(pmCrop);
    button->move(4, 4);
    // The centre of the 32 × 32 picture, at offset (4, 4), must hit the button.
    QCOMPARE(parent.childAt(4 + 16, 4 + 16), button);
    QCOMPARE(parent.childAt(4, 4), nullptr);  // the round button's white corner
  }

  void pressReleasedOutsideClicksNothing() {
    TEzRgnBtn button;
    Dress(button);
    QSignalSpy clicks(&button, &TEzRgnBtn::OnClick);
    Press(&button, QPoint(4, 4));
    QCOMPARE(button.CurrentPicture(), Down);
    DragTo(&button, QPoint(30, 30));
    // While the button is held, the pointer decides the look: outside shows Idle, and coming back
    // in shows Down again.
    QCOMPARE(button.CurrentPicture(), Idle);  // captured pointer outside: normal look
    DragTo(&button, QPoint(4, 4));
    QCOMPARE(button.CurrentPicture(), Down);
    DragTo(&button, QPoint(30, 30));
    Release(&button, QPoint(30, 30));
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(button.CurrentPicture(), Idle);
    // The grabbed pixel checks what is actually painted, not only the reported state.
    QCOMPARE(button.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(3, 3), Idle.pixel(3, 3));
  }

  void pressReleasedInsideClicksOnce() {
    TEzRgnBtn button;
    Dress(button);
    QSignalSpy clicks(&button, &TEzRgnBtn::OnClick);
    Press(&button, QPoint(4, 4));
    // A release at a different point inside the button still counts as one click.
    Release(&button, QPoint(5, 6));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(button.CurrentPicture(), Up);  // still over it: hot
  }

  void doubleClickGivesOneClick() {
    TEzRgnBtn button;
    Dress(button);
    QSignalSpy clicks(&button, &TEzRgnBtn::OnClick);
    Press(&button, QPoint(4, 4));
    Release(&button, QPoint(4, 4));
    // The double-click event and the release after it add no second click.
    SendMouse(&button, QEvent::MouseButtonDblClick, QPoint(4, 4), Qt::LeftButton);
    Release(&button, QPoint(4, 4));
    QCOMPARE(clicks.count(), 1);
  }

  void disabledShowsIdleWithoutDisabledPictureAndNeverClicks() {
    TEzRgnBtn button;
    button.SetPicIdle(Idle);
    button.SetPicUp(Up);
    button.SetPicDown(Down);
    // No disabled picture is set here, so pressing falls back to Idle.
    button.SetEnabled(false);
    QVERIFY(button.Disabled());
    QSignalSpy clicks(&button, &TEzRgnBtn::OnClick);
    Press(&button, QPoint(4, 4));
    QCOMPARE(button.CurrentPicture(), Idle);
    Release(&button, QPoint(4, 4));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(button.MouseOver());  // still tracks the pointer
    button.SetPicDsbld(Dsbld);
    // A disabled picture set while disabled is shown at once.
    QCOMPARE(button.CurrentPicture(), Dsbld);
  }

  void hoverFollowsEnterLeaveAndTheTimer() {
    QWidget parent;
    parent.resize(50, 50);
    auto* button = new TEzRgnBtn(&parent);
    Dress(*button);
    button->move(20, 20);
    QSignalSpy enters(button, &TEzRgnBtn::OnMouseEnter);
    // The local point (3, 3) maps to (23, 23) in the parent, because the button sits at (20, 20).
    QEnterEvent enter(QPointF(3, 3), QPointF(23, 23), QPointF(button->mapToGlobal(QPoint(3, 3))));
    QApplication::sendEvent(button, &enter);
    QApplication::sendEvent(button, &enter);  // a second enter while over is ignored
    QCOMPARE(enters.count(), 1);
    QCOMPARE(button->CurrentPicture(), Up);
    // The pointer left without a leave notification: the timer's check clears it.
    button->RefreshHoverAt(button->mapToGlobal(QPoint(-5, 3)));
    QCOMPARE(button->CurrentPicture(), Idle);
    // A point inside the button sets hover again through the same check.
    button->RefreshHoverAt(button->mapToGlobal(QPoint(9, 9)));
    QVERIFY(button->MouseOver());
  }

  void autoRepeatClicksWhileHeld() {
    TEzRgnBtn button;
    Dress(button);
    button.SetAutoRepeat(true);
    QSignalSpy clicks(&button, &TEzRgnBtn::OnClick);
    Press(&button, QPoint(4, 4));
    QVERIFY(button.Repeating());
    // The first repeated click comes from a timer, so the check waits up to two seconds for it.
    QVERIFY(clicks.wait(2000));
    DragTo(&button, QPoint(40, 40));
    // Repeating stops while the pointer is outside and resumes on return, with the button still
    // held.
    QVERIFY(!button.Repeating());  // held, but not over it
    DragTo(&button, QPoint(4, 4));
    QVERIFY(button.Repeating());
    Release(&button, QPoint(4, 4));
    QVERIFY(!button.Repeating());
  }

  void transparentModeLeavesTheKeyColourUndrawn() {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 0));
    parent.setPalette(pal);
    parent.resize(20, 20);
    auto* button = new TEzRgnBtn(&parent);
    button->SetPicIdle(Idle);
    button->SetPaintMode(pmTransparent);
    // The button sits at the parent's origin, so picture and parent pixels line up one to one.
    const QImage img = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 255, 0));
    // Both the white surround and the white pixel inside the body show the green parent, while (3,
    // 3) shows the body.
    QCOMPARE(img.pixel(5, 5), qRgb(0, 255, 0));
    QCOMPARE(img.pixel(3, 3), qRgb(10, 10, 10));
  }
};

PLENDO_TEST(TestEzRgnBtn)
#include "TestEzRgnBtn.moc"
