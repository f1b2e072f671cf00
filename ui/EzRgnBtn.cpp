/*
 * Implements a picture button and the helper that turns a picture into a shape mask. Mouse,
 * keyboard and focus events set four flags: pointer over, held, pressed here and Space held.
 * CurrentPicture derives the picture to show from these flags and the enabled state, and
 * LookChanged resizes the widget to that picture and repaints. UpdateRepeat runs a 300 ms timer
 * that emits OnClick while auto-repeat is on and the held button is under the pointer.
 */
#include "ui/EzRgnBtn.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Accessibility.h"

QRegion RegionWithoutColor(const QImage& picture, QRgb cut, int maxRows) {
  QRegion region;
  if (picture.isNull()) return region;
  const qreal dpr = picture.devicePixelRatio();
  const QSize size = picture.deviceIndependentSize().toSize();
  const int rows = maxRows < 0 ? size.height() : qMin(maxRows, size.height());
  // Alpha is dropped on both sides of the comparison, so only the RGB value decides.
  cut &= 0xFFFFFF;
  // Logical pixels are judged by the device pixel at their centre.
  auto keep = [&](int x, int y) {
    // At ratio 2, logical x 3 is judged by device pixel int(3.5 * 2) = 7; the clamp keeps rounding
    // from reading past the last pixel.
    const int px = qMin(picture.width() - 1, int((x + 0.5) * dpr));
    const int py = qMin(picture.height() - 1, int((y + 0.5) * dpr));
    return (picture.pixel(px, py) & 0xFFFFFF) != cut;
  };
  for (int y = 0; y < rows; ++y) {
    int x = 0;
    // Each pass skips a run of cut pixels, then collects a run of kept ones: a row of 2 cut, 4
    // kept, 1 cut pixels adds one 4 by 1 rectangle at x 2.
    while (x < size.width()) {
      while (x < size.width() && !keep(x, y)) ++x;
      const int start = x;
      while (x < size.width() && keep(x, y)) ++x;
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

TEzRgnBtn::TEzRgnBtn(QWidget* parent) : QWidget(parent) {
  resize(15, 15);
  setMouseTracking(true);
  // Reached with Tab; a mouse click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  InstallAccessibility();
  FRepeatTimer.setInterval(300);
  // Each tick is a further click while held; the first comes 300 ms after the press.
  connect(&FRepeatTimer, &QTimer::timeout, this, [this] {
    if (FEnabled) emit OnClick();
  });
}

void TEzRgnBtn::SetAutoRepeat(bool autoRepeat) {
  FAutoRepeat = autoRepeat;
  UpdateRepeat();
}

void TEzRgnBtn::SetEnabled(bool enabled) {
  // Set after every upload: only a change is painted.
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  LookChanged();
}

void TEzRgnBtn::SetPicIdle(const QImage& picture) {
  FPicIdle = picture;
  // The outline is cut from the idle picture, so a new one must recut the mask.
  if (FOutlineApplied || FPaintMode == pmCrop) ApplyOutline();
  LookChanged();
}

void TEzRgnBtn::SetPicDown(const QImage& picture) {
  FPicDown = picture;
  LookChanged();
}

void TEzRgnBtn::SetPicUp(const QImage& picture) {
  FPicUp = picture;
  LookChanged();
}

void TEzRgnBtn::SetPicDsbld(const QImage& picture) {
  FPicDsbld = picture;
  LookChanged();
}

void TEzRgnBtn::SetPaintMode(TPaintMode mode) {
  if (mode == FPaintMode) return;
  const bool wasCrop = FPaintMode == pmCrop;
  FPaintMode = mode;
  // Entering crop mode cuts the mask; leaving it sets a rectangular mask of the idle picture's
  // size.
  if (mode == pmCrop)
    ApplyOutline();
  else if (wasCrop)
    RemoveOutline();
  LookChanged();
}

void TEzRgnBtn::SetImageList(const QList<QImage>& images) {
  if (images.size() > 0) FPicIdle = images[0];
  if (images.size() > 1) FPicUp = images[1];
  if (images.size() > 2) FPicDown = images[2];
  if (images.size() > 3) FPicDsbld = images[3];
  if (FOutlineApplied || FPaintMode == pmCrop) ApplyOutline();
  LookChanged();
}

QImage TEzRgnBtn::CurrentPicture() const {
  const QImage normal = FEnabled ? FPicIdle : (FPicDsbld.isNull() ? FPicIdle : FPicDsbld);
  // The pressed picture shows only while the button is held with the pointer over it or with Space
  // down, so dragging off a held button shows the normal picture. A missing state picture falls
  // back to the normal one.
  if (FEnabled && FButtonDown && (FMouseOver || FSpaceDown)) return FPicDown.isNull() ? normal : FPicDown;
  if (FEnabled && FMouseOver && !FButtonDown) return FPicUp.isNull() ? normal : FPicUp;
  return normal;
}

void TEzRgnBtn::ApplyOutline() {
  if (FPicIdle.isNull()) return;
  // The top-left pixel's colour is the background cut away; a null idle picture leaves the mask
  // and FOutlineApplied unchanged.
  setMask(RegionWithoutColor(FPicIdle, FPicIdle.pixel(0, 0)));
  FOutlineApplied = true;
}

void TEzRgnBtn::RemoveOutline() {
  if (!FOutlineApplied) return;
  FOutlineApplied = false;
  setMask(QRegion(QRect(QPoint(0, 0), FPicIdle.deviceIndependentSize().toSize())));
}

void TEzRgnBtn::LookChanged() {
  // The button takes the size of the picture it shows.
  const QImage pic = CurrentPicture();
  // A null picture keeps the current size.
  if (!pic.isNull()) {
    const QSize size = pic.deviceIndependentSize().toSize();
    if (size != this->size()) resize(size);
  }
  update();
}

void TEzRgnBtn::UpdateRepeat() {
  const bool on = FAutoRepeat && FMouseOver && FButtonDown;
  // Starting only when inactive keeps a moving pointer from restarting the countdown.
  if (on && !FRepeatTimer.isActive())
    FRepeatTimer.start();
  else if (!on)
    FRepeatTimer.stop();
}

void TEzRgnBtn::RefreshHover() {
  RefreshHoverAt(QCursor::pos());
}

void TEzRgnBtn::RefreshHoverAt(const QPoint& globalPos) {
  // Tests the whole rectangle in global coordinates, not the mask.
  const bool over = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(globalPos);
  if (over == FMouseOver) return;
  FMouseOver = over;
  LookChanged();
}

void TEzRgnBtn::paintEvent(QPaintEvent*) {
  const QImage pic = CurrentPicture();
  if (pic.isNull()) return;
  QPainter p(this);
  if (FPaintMode == pmTransparent) {
    // Every pixel exactly equal to the top-left one, alpha included, becomes fully transparent;
    // this conversion is repeated on every paint.
    QImage keyed = pic.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = keyed.pixel(0, 0);
    for (int y = 0; y < keyed.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
      for (int x = 0; x < keyed.width(); ++x)
        if (line[x] == key) line[x] = 0;
    }
    p.drawImage(QPoint(0, 0), keyed);
  } else {
    p.drawImage(QPoint(0, 0), pic);
  }
  if (hasFocus()) {
    // The keyboard focus: a dotted ring inside the button's outline.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2A, 0x5C, 0xB0), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
  }
}

void TEzRgnBtn::enterEvent(QEnterEvent*) {
  // If RefreshHoverAt already set the flag, nothing is done and OnMouseEnter is not emitted.
  if (FMouseOver) return;
  FMouseOver = true;
  LookChanged();
  emit OnMouseEnter();
  UpdateRepeat();
}

void TEzRgnBtn::leaveEvent(QEvent*) {
  FMouseOver = false;
  LookChanged();
  emit OnMouseLeave();
  UpdateRepeat();
}

void TEzRgnBtn::mouseMoveEvent(QMouseEvent* event) {
  // While the left button is held, Qt keeps reporting moves from outside, so dragging off shows
  // the normal picture and stops the repeat.
  const bool over = rect().contains(event->position().toPoint());
  if (over != FMouseOver) {
    FMouseOver = over;
    LookChanged();
    UpdateRepeat();
  }
}

void TEzRgnBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  FButtonDown = true;
  // FPressedHere lets only a press that began here lead to a click; OnMouseDown is emitted even
  // when the button is disabled.
  FPressedHere = true;
  FMouseOver = rect().contains(event->position().toPoint());
  LookChanged();
  emit OnMouseDown(event);
  UpdateRepeat();
}

void TEzRgnBtn::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Both flags are cleared before the signals, so handlers see the button up.
  const bool click = FPressedHere && rect().contains(event->position().toPoint());
  FButtonDown = false;
  FPressedHere = false;
  LookChanged();
  emit OnMouseUp(event);
  UpdateRepeat();
  if (click && FEnabled) emit OnClick();
}

// A double click gives no second press; its release therefore clicks nothing.
void TEzRgnBtn::mouseDoubleClickEvent(QMouseEvent*) {}

void TEzRgnBtn::Press() {
  if (FEnabled) emit OnClick();
}

void TEzRgnBtn::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      // Down on press, clicked on release, as a push button does.
      if (!event->isAutoRepeat()) {
        FSpaceDown = true;
        FButtonDown = true;
        LookChanged();
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return and Enter click on press; auto-repeats are ignored, so holding the key gives one
      // click.
      if (!event->isAutoRepeat()) Press();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TEzRgnBtn::keyReleaseEvent(QKeyEvent* event) {
  // Without FSpaceDown this button never saw the press, so no click follows.
  if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !FSpaceDown) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  FSpaceDown = false;
  FButtonDown = false;
  LookChanged();
  Press();
}

void TEzRgnBtn::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TEzRgnBtn::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (FSpaceDown) {
    // Focus left with Space held: no click.
    FSpaceDown = false;
    FButtonDown = false;
    LookChanged();
  }
  update();
}
