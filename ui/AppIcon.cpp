/*
 * Draws the program's icon from one set of coordinates on a 16 unit grid. AppIconImage paints it
 * with a QPainter scaled to the requested pixel size, and AppIcon gathers one such picture for
 * each of AppIconSizes. AppIconSvg writes the same shapes as SVG text scaled by 16, so the bitmap
 * and vector forms stay in step.
 */
#include "ui/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The drawing on a 16 unit grid; both outputs scale it.
constexpr double Margin = 0.5;
// The square's side is 16 - 2 * Margin = 15 units, so the corner radius is 22% of it: 3.3 units,
// or 52.8 in the SVG.
constexpr double Radius = 15 * 0.22;
constexpr double Arrow[][2] = {{8, 2.6},    {12.6, 7.4}, {9.7, 7.4}, {9.7, 10.6},
                               {6.3, 10.6}, {6.3, 7.4},  {3.4, 7.4}};
constexpr double Bar[] = {3.4, 12.0, 9.2, 1.8};  // x, y, width, height
const QColor Top(0x6C, 0xAA, 0xF0);
const QColor Bottom(0x2C, 0x66, 0xC0);

}  // namespace

QImage AppIconImage(int size) {
  // Premultiplied ARGB with a transparent fill keeps the corners outside the rounded square clear.
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the grid onto the image: at size 32 each unit is 2 pixels, so Margin becomes a 1 pixel
  // transparent edge.
  p.scale(size / 16.0, size / 16.0);
  QLinearGradient fill(0, Margin, 0, 16 - Margin);
  fill.setColorAt(0, Top);
  fill.setColorAt(1, Bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(Margin, Margin, 16 - 2 * Margin, 16 - 2 * Margin), Radius, Radius);
  QPainterPath arrow;
  arrow.moveTo(Arrow[0][0], Arrow[0][1]);
  for (const auto& point : Arrow) arrow.lineTo(point[0], point[1]);
  arrow.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  p.drawRect(QRectF(Bar[0], Bar[1], Bar[2], Bar[3]));
  return img;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : AppIconSizes) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

QByteArray AppIconSvg() {
  const double unit = 256 / 16.0;
  // Converts grid units to SVG user units with up to six significant digits, e.g. the arrow tip
  // (8, 2.6) becomes 128,41.6.
  auto n = [&](double v) { return QByteArray::number(v * unit, 'g', 6); };
  QByteArray points;
  for (const auto& point : Arrow) points += n(point[0]) + ',' + n(point[1]) + ' ';
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
         "  <defs>\n"
         "    <linearGradient id=\"face\" x1=\"0\" y1=\"" +
         n(Margin) + "\" x2=\"0\" y2=\"" + n(16 - Margin) +
         "\" gradientUnits=\"userSpaceOnUse\">\n"
         "      <stop offset=\"0\" stop-color=\"" +
         Top.name().toLatin1() +
         "\"/>\n"
         "      <stop offset=\"1\" stop-color=\"" +
         Bottom.name().toLatin1() +
         "\"/>\n"
         "    </linearGradient>\n"
         "  </defs>\n"
         "  <rect x=\"" +
         n(Margin) + "\" y=\"" + n(Margin) + "\" width=\"" + n(16 - 2 * Margin) + "\" height=\"" +
         n(16 - 2 * Margin) + "\" rx=\"" + n(Radius) + "\" fill=\"url(#face)\"/>\n" + "  <polygon points=\"" +
         points.trimmed() + "\" fill=\"#ffffff\"/>\n" + "  <rect x=\"" + n(Bar[0]) + "\" y=\"" + n(Bar[1]) +
         "\" width=\"" + n(Bar[2]) + "\" height=\"" + n(Bar[3]) +
         "\" fill=\"#ffffff\"/>\n"
         "</svg>\n";
}
