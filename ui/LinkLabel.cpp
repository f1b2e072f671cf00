/*
 * Makes a QLabel act as a link: a left-button release inside it, or Enter, Return or Space while
 * it has focus, calls Activate, which emits Clicked; a dotted frame drawn around the text marks
 * keyboard focus.
 */
#include "ui/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Accessibility.h"

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  InstallAccessibility();
}

void TLinkLabel::Activate() {
  emit Clicked();
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A held key sends auto-repeated presses, and only the first one activates, so holding Enter
  // does not fire Clicked over and over.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()) {
    Activate();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the label before release is not a click; other buttons go to QLabel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Activate();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  // Around the text itself, which may be narrower than the label.
  const QRect text = fontMetrics().boundingRect(contentsRect(), int(alignment()), this->text());
  // The text box is widened one pixel left and cut to the widget's last pixel column and row, so
  // the dotted outline stays inside the label.
  p.drawRect(text.adjusted(-1, 0, 0, -1).intersected(rect().adjusted(0, 0, -1, -1)));
}
