#pragma once
#include <QEvent>
#include <QPoint>

class QWidget;

// Sends a left-button mouse event straight to w (moves carry no button); the
// screen position follows from w's place.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButtons held);
