#pragma once
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "ui/NCForm.h"

// A window as the screen shows it, for review screenshots: the grabbed pixels
// inside the window's shape, the desktop (dark grey) outside it.
inline QImage Shaped(TNCForm* form) {
  const QPixmap pixels = form->grab();
  QImage shot(pixels.size(), QImage::Format_RGB32);
  shot.setDevicePixelRatio(pixels.devicePixelRatio());
  shot.fill(QColor(0x55, 0x55, 0x55));
  QPainter p(&shot);
  p.setClipRegion(form->WindowShape().isEmpty() ? QRegion(form->rect()) : form->WindowShape());
  p.drawPixmap(0, 0, pixels);
  return shot;
}
