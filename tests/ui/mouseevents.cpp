/*
 * Builds one mouse event at a widget-local point, adds the matching global position, and delivers
 * it synchronously through QApplication::sendEvent.
 */
#include "mouseevents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButtons held) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}
