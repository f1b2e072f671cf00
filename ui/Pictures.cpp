/*
 * Draws every picture of the program's look in code: the caption band pieces, the caption button
 * strips, the round footer buttons and their tile, the logo, the row action buttons, the file
 * icons, the progress stripe, the tray icons and the message pictures. Most builders start from
 * Canvas, which sizes the image in device pixels but sets its pixel ratio, so the painting code
 * works in logical units at any scale. Pictures that a window shape is cut from pass through
 * FlattenForCrop, which leaves pure white only outside the shape. The list builders order images
 * so that index / 3 picks a state group and index % 3 picks the row colour variant.
 */
#include "ui/Pictures.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace Pictures {

namespace {

// The palette of the look; everything below takes its colours from here.
const QColor kAccent(0x3D, 0x7B, 0xD9);
const QColor kAccentDark(0x2A, 0x5C, 0xB0);
const QColor kGlyphGrey(0x5E, 0x6A, 0x73);
const QColor kBorderGrey(0xBB, 0xBB, 0xBB);
const QColor kGreen(0x6F, 0xAF, 0x4B);
const QColor kRed(0xB3, 0x56, 0x60);
const QColor kSlate(0x8A, 0x94, 0x9C);
const QColor kMagenta(0xFF, 0x00, 0xFF);

// The image's pixel size is rounded up, so a fractional ratio never loses the last logical column:
// width 7 at ratio 1.25 gives 8.75, which becomes 9 device pixels. Setting the ratio lets painters
// draw in logical coordinates.
QImage Canvas(int w, int h, qreal dpr, const QColor& fill) {
  QImage img(qCeil(w * dpr), qCeil(h * dpr), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(fill);
  return img;
}

// Linear blend per channel; t = 0 gives a and t = 1 gives b, and Mix(black, white, 0.25) gives a
// 25% grey. Alpha is dropped, so the result is always opaque. t is not clamped, so callers keep it
// within 0..1.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A top-to-bottom gradient in the painter's logical y coordinates. Outside top..bottom the end
// colours continue, which is QLinearGradient's default pad spread.
QLinearGradient Vertical(qreal top, qreal bottom, const QColor& a, const QColor& b) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

// Turns a soft-edged picture into one with pure white outside its shape: pixels less
// than half covered become #FFFFFF (cut by pmCrop), the rest are composed over
// `under` so the edge blends with what is behind the picture.
QImage FlattenForCrop(const QImage& premultiplied, const QColor& under) {
  // Unpremultiplied pixels carry the true colour, so the blend below weighs the colour by alpha
  // only once.
  const QImage soft = premultiplied.convertToFormat(QImage::Format_ARGB32);
  QImage out(soft.size(), QImage::Format_RGB32);
  out.setDevicePixelRatio(soft.devicePixelRatio());
  for (int y = 0; y < soft.height(); ++y) {
    for (int x = 0; x < soft.width(); ++x) {
      const QColor c = QColor::fromRgba(soft.pixel(x, y));
      QRgb v;
      // Exactly half coverage is kept: alpha 127 becomes white and is cut away, while alpha 128 is
      // blended into the edge.
      if (c.alpha() < 128) {
        v = qRgb(255, 255, 255);
      } else {
        // A kept pixel that blends to exactly white is nudged to #FEFEFE, because pure white would
        // cut a hole inside the shape. An opaque white pixel, for example, ends up as #FEFEFE.
        v = Mix(under, QColor(c.red(), c.green(), c.blue()), c.alphaF()).rgb();
        if (v == qRgb(255, 255, 255)) v = qRgb(254, 254, 254);
      }
      out.setPixel(x, y, v);
    }
  }
  return out;
}

// The program's mark: a rounded square with an arrow rising from a tray line.
void DrawMark(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, const QColor& glyph,
              bool smooth = true) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, smooth);
  // The corner radius scales with the size: 22% of the width, so a 32-pixel mark has 7.04-pixel
  // corners.
  const qreal radius = r.width() * 0.22;
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(r.top(), r.bottom(), top, bottom));
  p.drawRoundedRect(r, radius, radius);
  // One grid unit is width / 16, so for the 32-pixel mark in StdLogo, u = 2 and the arrow tip sits
  // 5.2 pixels below the top.
  const qreal u = r.width() / 16.0;  // the arrow is designed on a 16 unit grid
  const QPointF o = r.topLeft();
  QPainterPath arrow;
  arrow.moveTo(o + QPointF(8 * u, 2.6 * u));
  arrow.lineTo(o + QPointF(12.6 * u, 7.4 * u));
  arrow.lineTo(o + QPointF(9.7 * u, 7.4 * u));
  arrow.lineTo(o + QPointF(9.7 * u, 10.6 * u));
  arrow.lineTo(o + QPointF(6.3 * u, 10.6 * u));
  arrow.lineTo(o + QPointF(6.3 * u, 7.4 * u));
  arrow.lineTo(o + QPointF(3.4 * u, 7.4 * u));
  arrow.closeSubpath();
  p.setBrush(glyph);
  p.drawPath(arrow);
  // The flat bar under the arrow is the tray line, 9.2 units wide, starting at the same x as the
  // arrow's left barb.
  p.drawRect(QRectF(o + QPointF(3.4 * u, 12.0 * u), QSizeF(9.2 * u, 1.8 * u)));
  p.restore();
}

// --- caption ------------------------------------------------------------------

const QColor kCaptionTop(0xF9, 0xF9, 0xF9);
const QColor kCaptionBottom(0xE2, 0xE2, 0xE2);
const QColor kCaptionRule(0xC8, 0xC8, 0xC8);
constexpr int kCaptionH = 22;
constexpr qreal kCaptionRadius = 5;

// One end of the caption band; the far side continues into the middle tile.
QImage CaptionEnd(int width, bool left, qreal dpr) {
  QImage soft = Canvas(width, kCaptionH, dpr, Qt::transparent);
  QPainter p(&soft);
  p.setRenderHint(QPainter::Antialiasing);
  // A rounded rectangle reaching past the picture on the inner side and below
  // it, so only the outer top corner is round.
  const qreal x = left ? 0.5 : -kCaptionRadius * 2;
  // With left width 6 the body spans x 0.5..16, well past the right edge. With right width 7 it
  // spans -10..6.5, which puts the stroke on the last column. The height of 32 against a 22-row
  // picture pushes both bottom corners out of view.
  const qreal w = width + kCaptionRadius * 2 - 0.5;
  const QRectF body(x, 0.5, w, kCaptionH + kCaptionRadius * 2);
  p.setBrush(Vertical(0, kCaptionH, kCaptionTop, kCaptionBottom));
  p.setPen(QPen(kBorderGrey, 1));
  p.drawRoundedRect(body, kCaptionRadius, kCaptionRadius);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(kCaptionRule);
  // The rule runs along the last row. It is drawn without antialiasing and stops short of the
  // outer border column, keeping that column in the border grey.
  p.drawLine(QPointF(left ? 1 : 0, kCaptionH - 1), QPointF(left ? width - 1 : width - 2, kCaptionH - 1));
  p.end();
  // The window shape keeps every pixel that is not pure white: pixels mostly
  // outside the curve are cut, the rest blend into the border colour.
  return FlattenForCrop(soft, kBorderGrey);
}

// --- bottom buttons -------------------------------------------------------------

struct TButtonColors {
  QColor Top, Bottom, Border, Glyph;
};

// blIdle and any value not listed fall through to the idle colours.
TButtonColors ButtonColors(TButtonLook look) {
  switch (look) {
    case blHot:
      return {QColor(0xFD, 0xFD, 0xFD), QColor(0xE3, 0xEB, 0xF6), QColor(0x5B, 0x8D, 0xD6), kAccent};
    case blDown:
      return {QColor(0xD3, 0xDC, 0xE8), QColor(0xF0, 0xF3, 0xF7), QColor(0x4A, 0x7C, 0xC7), kAccentDark};
    case blDisabled:
      return {QColor(0xF4, 0xF4, 0xF4), QColor(0xE9, 0xE9, 0xE9), QColor(0xCD, 0xCD, 0xCD),
              QColor(0xC4, 0xC4, 0xC4)};
    case blIdle:
    default:
      return {QColor(0xFB, 0xFB, 0xFB), QColor(0xDA, 0xDA, 0xDA), QColor(0xA6, 0xA6, 0xA6), kGlyphGrey};
  }
}

// Coordinates are on BottomButton's 32-unit grid, so every glyph is centred on (16, 16).
void DrawBottomGlyph(QPainter& p, TBottomButton button, const QColor& c) {
  switch (button) {
    case bbAdd:
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(9, 14, 14, 4), 1.2, 1.2);
      p.drawRoundedRect(QRectF(14, 9, 4, 14), 1.2, 1.2);
      break;
    case bbStop:
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(10.5, 10.5, 11, 11), 1.8, 1.8);
      break;
    case bbRestart: {
      QPen pen(c, 3.2);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QRectF ring(10, 10, 12, 12);
      // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
      // starts at 100° and sweeps 290°, ending at 30°, which leaves the 30°..100° gap at the upper
      // right.
      p.drawArc(ring, 100 * 16, 290 * 16);  // open at the top right
      // Arrow head at the arc's start, pointing along the turn.
      const qreal a = qDegreesToRadians(100.0);
      // The tip lies on the ring's midline, radius 6, at 100°. Screen y grows downward, hence the
      // minus: cos ≈ -0.174 and sin ≈ 0.985 put it near (14.96, 10.09).
      const QPointF tip(16 + 6 * std::cos(a), 16 - 6 * std::sin(a));
      QPainterPath head;
      head.moveTo(tip + QPointF(4.6, 0));
      head.lineTo(tip + QPointF(-1.2, -4.4));
      head.lineTo(tip + QPointF(-1.2, 4.4));
      head.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(head);
      break;
    }
  }
}

// --- upload list -------------------------------------------------------------------

QColor ActionColor(TActionButton button) {
  switch (button) {
    case abOpen:
      return kAccent;
    case abStop:
      return kRed;
    case abRetry:
      return kGreen;
    case abClear:
    default:
      return kSlate;
  }
}

// Coordinates are on ActionButton's 17-unit grid, centred at (8.5, 8.5).
void DrawActionGlyph(QPainter& p, TActionButton button, const QColor& c) {
  switch (button) {
    case abOpen: {  // a folder
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      QPainterPath folder;
      folder.moveTo(4, 5);
      folder.lineTo(7.5, 5);
      folder.lineTo(8.7, 6.3);
      folder.lineTo(13, 6.3);
      folder.lineTo(13, 12);
      folder.lineTo(4, 12);
      folder.closeSubpath();
      p.drawPath(folder);
      break;
    }
    case abStop:
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRect(QRectF(5.5, 5.5, 6, 6));
      break;
    case abClear: {
      QPen pen(c, 1.9);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      p.drawLine(QPointF(5.7, 5.7), QPointF(11.3, 11.3));
      p.drawLine(QPointF(11.3, 5.7), QPointF(5.7, 11.3));
      break;
    }
    case abRetry: {
      QPen pen(c, 1.7);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // This sweep of 280° from 100° ends at 20°, leaving a gap at the upper right. The tip below
      // works out near (7.89, 5.05), radius 3.5 at 100°.
      p.drawArc(QRectF(5, 5, 7, 7), 100 * 16, 280 * 16);
      const qreal a = qDegreesToRadians(100.0);
      const QPointF tip(8.5 + 3.5 * std::cos(a), 8.5 - 3.5 * std::sin(a));
      QPainterPath head;
      head.moveTo(tip + QPointF(2.8, 0));
      head.lineTo(tip + QPointF(-0.8, -2.6));
      head.lineTo(tip + QPointF(-0.8, 2.6));
      head.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(head);
      break;
    }
  }
}

// Group 0 and any value outside 1..3 get the accent blue; FileIcon bounds its group to 0..3 before
// calling.
QColor FileBadgeColor(int group) {
  switch (group) {
    case 1:
      return kGreen;
    case 2:
      return kRed;
    case 3:
      return kSlate;
    case 0:
    default:
      return kAccent;
  }
}

// Each glyph is a set of white round-capped strokes within about 3.6 units of the badge centre c.
// A group outside 0..3 draws nothing, leaving a plain disc.
void DrawBadgeGlyph(QPainter& p, int group, const QPointF& c) {
  QPen pen(Qt::white, 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (group) {
    case 0:  // waiting to go up
      p.drawLine(c + QPointF(0, 3.6), c + QPointF(0, -3.2));
      p.drawPolyline(QPolygonF({c + QPointF(-3, -0.4), c + QPointF(0, -3.4), c + QPointF(3, -0.4)}));
      break;
    case 1:  // done
      p.drawPolyline(QPolygonF({c + QPointF(-3.3, 0.2), c + QPointF(-1, 2.6), c + QPointF(3.4, -2.4)}));
      break;
    case 2:  // problem
      p.drawLine(c + QPointF(0, -3.6), c + QPointF(0, 0.8));
      p.drawPoint(c + QPointF(0, 3.4));
      break;
    case 3:  // stopped
      p.drawLine(c + QPointF(-1.6, -2.8), c + QPointF(-1.6, 2.8));
      p.drawLine(c + QPointF(1.6, -2.8), c + QPointF(1.6, 2.8));
      break;
  }
}

// --- tray --------------------------------------------------------------------------

void DrawProblemBadge(QPainter& p, const QRectF& r, bool smooth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, smooth);
  p.setPen(smooth ? QPen(Qt::white, 1) : QPen(Qt::white));
  p.setBrush(QColor(0xD0, 0x3E, 0x3E));
  p.drawEllipse(r);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const qreal cx = r.center().x();
  // The bar's length follows the badge size: an 8-unit badge gives a bar 3.6 tall, starting 1.5
  // below the top. The dot sits 2.5 above the bottom.
  p.drawRect(QRectF(cx - 0.5, r.top() + 1.5, 1, r.height() * 0.45));
  p.drawRect(QRectF(cx - 0.5, r.bottom() - 2.5, 1, 1));
  p.restore();
}

}  // namespace

// The family is picked once, on the first call, by a function-local static: the first installed of
// the two names, compared case-insensitively, otherwise the generic "Sans Serif" name.
QString UiFontFamily() {
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Verdana", "DejaVu Sans"}) {
      if (families.contains(QString::fromLatin1(name), Qt::CaseInsensitive)) return QString::fromLatin1(name);
    }
    return QString::fromLatin1("Sans Serif");
  }();
  return family;
}

QFont UiFont(int pixelSize, bool bold) {
  QFont f(UiFontFamily());
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

QColor FooterFaceColor() {
  return QColor(0xE9, 0xE9, 0xE9);
}

// Variant 0 is the blue row, 1 the pale grey row, and anything else white. ActionButton and
// FileIcon fill their backgrounds with these, so the pictures merge into their row.
QColor RowColor(int variant) {
  switch (variant) {
    case 0:
      return QColor(0xCC, 0xDD, 0xF4);
    case 1:
      return QColor(0xF0, 0xF3, 0xF5);
    default:
      return QColor(0xFF, 0xFF, 0xFF);
  }
}

QImage CaptionLeft(qreal dpr) {
  return CaptionEnd(6, true, dpr);
}

QImage CaptionRight(qreal dpr) {
  return CaptionEnd(7, false, dpr);
}

// The 7-wide middle tile repeats between the ends. Its top line in the border grey and its rule on
// the last row meet the same rows in CaptionEnd.
QImage CaptionMiddle(qreal dpr) {
  QImage img = Canvas(7, kCaptionH, dpr, Qt::white);
  QPainter p(&img);
  p.fillRect(QRectF(0, 0, 7, kCaptionH), Vertical(0, kCaptionH, kCaptionTop, kCaptionBottom));
  p.fillRect(QRectF(0, 0, 7, 1), kBorderGrey);
  p.fillRect(QRectF(0, kCaptionH - 1, 7, 1), kCaptionRule);
  return img;
}

// A 36×10 strip of three 12-wide cells for the normal, hot and pressed states, drawn pixel by
// pixel. Magenta fills every pixel that is neither plate nor glyph, and the pressed glyph is
// shifted down one row.
QImage CaptionButtonStrip(TCaptionGlyph glyph) {
  QImage img(36, 10, QImage::Format_RGB32);
  img.fill(kMagenta);
  for (int state = 0; state < 3; ++state) {
    const int ox = state * 12;
    const int oy = state == 2 ? 1 : 0;
    if (state > 0) {
      // A small square plate behind the glyph with its corners left out.
      const QRgb plate = state == 1 ? qRgb(0xE2, 0xEA, 0xF7) : qRgb(0xCD, 0xDA, 0xEF);
      // The plate is 9×10 with its four corner pixels skipped, so the last 3 columns of each cell
      // stay magenta.
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 9; ++x)
          if (!((x == 0 || x == 8) && (y == 0 || y == 9))) img.setPixel(ox + x, y, plate);
    }
    const QRgb ink = state == 0 ? qRgb(0x70, 0x70, 0x70) : state == 1 ? kAccent.rgb() : kAccentDark.rgb();
    auto dot = [&](int x, int y) { img.setPixel(ox + x, y + oy, ink); };
    switch (glyph) {
      case cgClose:
        // Each step sets two adjacent pixels on both diagonals, from row 2 to row 7, giving a
        // two-pixel-thick cross.
        for (int i = 0; i < 6; ++i) {
          dot(1 + i, 2 + i);
          dot(2 + i, 2 + i);
          dot(7 - i, 2 + i);
          dot(6 - i, 2 + i);
        }
        break;
      case cgMinimize:
        for (int x = 1; x <= 7; ++x) {
          dot(x, 6);
          dot(x, 7);
        }
        break;
      case cgMaximize:
        // The top edge is two rows thick (rows 1 and 2); the bottom and the sides are one pixel
        // thick.
        for (int x = 1; x <= 7; ++x) {
          dot(x, 1);
          dot(x, 2);
          dot(x, 7);
        }
        for (int y = 1; y <= 7; ++y) {
          dot(1, y);
          dot(7, y);
        }
        break;
    }
  }
  return img;
}

// Same layout as the pixel version, but drawn with a painter at the given ratio on a transparent
// background. A radius-1 antialiased plate replaces the cut corners.
QImage CaptionButtonStrip(TCaptionGlyph glyph, qreal dpr) {
  QImage img = Canvas(36, 10, dpr, Qt::transparent);
  QPainter p(&img);
  for (int state = 0; state < 3; ++state) {
    const qreal ox = state * 12;
    const qreal oy = state == 2 ? 1 : 0;
    if (state > 0) {
      const QColor plate = state == 1 ? QColor(0xE2, 0xEA, 0xF7) : QColor(0xCD, 0xDA, 0xEF);
      p.setPen(Qt::NoPen);
      p.setBrush(plate);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.drawRoundedRect(QRectF(ox, 0, 9, 10), 1, 1);
    }
    const QColor ink = state == 0 ? QColor(0x70, 0x70, 0x70) : state == 1 ? kAccent : kAccentDark;
    switch (glyph) {
      case cgClose: {
        // Two strokes over the same cells as the file's two-pixel diagonals.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(ox + 1.3, oy + 2.2), QPointF(ox + 7.7, oy + 7.8));
        p.drawLine(QPointF(ox + 7.7, oy + 2.2), QPointF(ox + 1.3, oy + 7.8));
        break;
      }
      case cgMinimize:
        p.fillRect(QRectF(ox + 1, oy + 6, 7, 2), ink);
        break;
      case cgMaximize:
        p.fillRect(QRectF(ox + 1, oy + 1, 7, 2), ink);
        p.fillRect(QRectF(ox + 1, oy + 7, 7, 1), ink);
        p.fillRect(QRectF(ox + 1, oy + 1, 1, 7), ink);
        p.fillRect(QRectF(ox + 7, oy + 1, 1, 7), ink);
        break;
    }
  }
  return img;
}

// Any glyph value not listed maps to the close button's file name.
QString CaptionButtonFileName(TCaptionGlyph glyph) {
  switch (glyph) {
    case cgMinimize:
      return QStringLiteral("minimg.bmp");
    case cgMaximize:
      return QStringLiteral("maximg.bmp");
    case cgClose:
    default:
      return QStringLiteral("closeimg.bmp");
  }
}

// The 32-unit round button: a 29-unit disc with a one-pixel border, a white highlight arc over the
// top from 20° to 160° that dims when down, and the glyph moved down one unit when pressed.
QImage BottomButton(TBottomButton button, TButtonLook look, qreal dpr) {
  const TButtonColors c = ButtonColors(look);
  QImage soft = Canvas(32, 32, dpr, Qt::transparent);
  {
    QPainter p(&soft);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.Border, 1));
    p.setBrush(Vertical(1, 31, c.Top, c.Bottom));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(QPen(QColor(255, 255, 255, look == blDown ? 60 : 150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 2.5, 27, 27), 20 * 16, 140 * 16);
    if (look == blDown) p.translate(0, 1);
    DrawBottomGlyph(p, button, c.Glyph);
  }
  return FlattenForCrop(soft, FooterFaceColor());
}

// A 74-tall tile that is repeated across the footer: row 0 is a dark line, row 1 a highlight, and
// the gradient runs from row 2 down.
QImage FooterTile(qreal dpr) {
  QImage img = Canvas(6, 74, dpr, Qt::white);
  QPainter p(&img);
  p.fillRect(QRectF(0, 0, 6, 74), Vertical(2, 74, QColor(0xF2, 0xF2, 0xF2), QColor(0xD6, 0xD6, 0xD6)));
  p.fillRect(QRectF(0, 0, 6, 1), QColor(0xC4, 0xC4, 0xC4));
  p.fillRect(QRectF(0, 1, 6, 1), QColor(0xFB, 0xFB, 0xFB));
  return img;
}

QImage StdLogo(qreal dpr) {
  QImage img = Canvas(150, 44, dpr, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawMark(p, QRectF(4, 6, 32, 32), QColor(0xFA, 0xFB, 0xFD), QColor(0xD6, 0xE0, 0xEE), kAccent);
  p.setPen(Qt::white);
  p.setFont(UiFont(24, true));
  p.drawText(QRectF(44, 0, 106, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Plendo!"));
  return img;
}

QImage ActionButton(TActionButton button, int index, qreal dpr) {
  // Indices 0..2 are the plain look and 3..5 the hot look, each in row variants 0, 1 and 2; index
  // 4 is hot on the grey row. The qBound keeps a negative index on variant 0.
  const int variant = qBound(0, index % 3, 2);
  const bool hot = index >= 3;
  QImage img = Canvas(17, 17, dpr, RowColor(variant));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (hot) {
    p.setPen(Qt::NoPen);
    p.setBrush(ActionColor(button));
    p.drawEllipse(QRectF(0.5, 0.5, 16, 16));
    DrawActionGlyph(p, button, Qt::white);
  } else {
    // The idle ring is the row colour moved 45% toward slate, so it stays faint on every row. The
    // glyph keeps 35% of the action's colour.
    p.setPen(QPen(Mix(RowColor(variant), kSlate, 0.45), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, 15, 15));
    DrawActionGlyph(p, button, Mix(kSlate, ActionColor(button), 0.35));
  }
  return img;
}

QList<QImage> ActionButtonImages(TActionButton button, qreal dpr) {
  QList<QImage> list;
  for (int i = 0; i < 6; ++i) list << ActionButton(button, i, dpr);
  return list;
}

QImage FileIcon(int index, qreal dpr) {
  // index 7, for example, gives group 2 (red, problem) on variant 1 (grey row). Groups past 3 are
  // clamped to 3.
  const int group = qBound(0, index / 3, 3);
  const int variant = qBound(0, index % 3, 2);
  const QColor row = RowColor(variant);
  QImage img = Canvas(35, 40, dpr, row);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The page with its folded corner.
  const qreal l = 5.5, t = 3.5, r = 28.5, b = 36.5, fold = 7;
  QPainterPath page;
  page.moveTo(l, t);
  page.lineTo(r - fold, t);
  page.lineTo(r, t + fold);
  page.lineTo(r, b);
  page.lineTo(l, b);
  page.closeSubpath();
  const QColor outline = variant == 0 ? QColor(0x8F, 0xA9, 0xCC) : QColor(0xA7, 0xB1, 0xBA);
  p.setPen(QPen(outline, 1));
  p.setBrush(Vertical(t, b, QColor(0xFF, 0xFF, 0xFF), QColor(0xEE, 0xF1, 0xF4)));
  p.drawPath(page);
  QPainterPath ear;
  ear.moveTo(r - fold, t);
  ear.lineTo(r - fold, t + fold);
  ear.lineTo(r, t + fold);
  p.setBrush(QColor(0xE1, 0xE6, 0xEB));
  p.drawPath(ear);
  // Text lines on the page.
  p.setPen(QPen(QColor(0xD2, 0xD9, 0xE0), 1.4));
  for (int i = 0; i < 4; ++i) {
    // Lines at y 15, 19, 23 and 27; the last one is short, ending 11 units from the page's left
    // edge.
    const qreal y = 15 + i * 4;
    p.drawLine(QPointF(l + 4, y), QPointF(i == 3 ? l + 11 : r - 4, y));
  }
  // The state badge, ringed in the row colour so it stands off the page.
  const QPointF c(26.5, 31);
  p.setPen(QPen(row, 1.6));
  p.setBrush(FileBadgeColor(group));
  p.drawEllipse(c, 7.2, 7.2);
  DrawBadgeGlyph(p, group, c);
  return img;
}

QList<QImage> FileIconImages(qreal dpr) {
  QList<QImage> list;
  for (int i = 0; i < 12; ++i) list << FileIcon(i, dpr);
  return list;
}

QImage ProgressStripe(qreal dpr) {
  QImage img = Canvas(25, 12, dpr, Qt::white);
  const QColor base(0x4F, 0x8F, 0xDD), light(0x84, 0xB4, 0xEC);
  const int pw = img.width(), ph = img.height();
  for (int py = 0; py < ph; ++py) {
    for (int px = 0; px < pw; ++px) {
      // Each device pixel is sampled at its centre, in logical units, so the stripes keep their
      // logical size at any ratio.
      const qreal x = (px + 0.5) / dpr, y = (py + 0.5) / dpr;
      // Position across the stripes; a stripe fills half of every 25-pixel period.
      qreal t = std::fmod(x + y, 25.0);
      auto edge = [](qreal d) { return qBound(0.0, d + 0.5, 1.0); };
      // edge ramps from 0 to 1 over half a unit on either side of zero. t = 6 gives cover 1
      // (light), t = 18 gives 0 (base), and t = 24.8 gives 0.3 through the last term, which
      // softens the wrap from 25 back to 0.
      const qreal cover = qMin(edge(t), edge(12.5 - t)) + edge(t - 25.0);
      QColor c = Mix(base, light, qBound(0.0, cover, 1.0));
      // Light from above: a brighter top, a darker bottom row.
      c = Mix(c, Qt::white, 0.22 * (1.0 - y / 12.0));
      if (y > 11) c = Mix(c, QColor(0x2F, 0x5F, 0xA8), 0.35);
      img.setPixel(px, py, c.rgb());
    }
  }
  return img;
}

QImage TrayPicture(TTrayPicture picture, bool modern, qreal dpr) {
  QImage img = Canvas(16, 16, dpr, Qt::transparent);
  QPainter p(&img);
  // Only tpUploading gets the bright blue; idle and problem share the grey-blue.
  const bool busy = picture == tpUploading;
  const QColor top = busy ? QColor(0x5A, 0xA2, 0xF0) : QColor(0x7D, 0x93, 0xAA);
  const QColor bottom = busy ? QColor(0x2C, 0x6B, 0xC4) : QColor(0x52, 0x68, 0x80);
  if (modern) {
    // The modern mark is inset half a unit and antialiased. The classic one fills all 16 units
    // with the flat bottom colour and hard edges.
    DrawMark(p, QRectF(0.5, 0.5, 15, 15), top, bottom, Qt::white);
  } else {
    // The classic set: flat colour and hard edges, as older trays show them.
    DrawMark(p, QRectF(0, 0, 16, 16), bottom, bottom, Qt::white, false);
  }
  // The red badge takes the lower right 8×8 quarter and follows the set's smooth or hard edges.
  if (picture == tpProblem) DrawProblemBadge(p, QRectF(7.5, 7.5, 8, 8), modern);
  return img;
}

// The order is idle, uploading, problem.
QList<QImage> TrayImages(bool modern, qreal dpr) {
  return {TrayPicture(tpIdle, modern, dpr), TrayPicture(tpUploading, modern, dpr),
          TrayPicture(tpProblem, modern, dpr)};
}

QImage ErrorPicture(qreal dpr) {
  QImage img = Canvas(70, 70, dpr, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A faint shadow disc, offset 1 right and 4 down from the body, under every message picture.
  p.setBrush(QColor(0, 0, 0, 28));
  p.drawEllipse(QRectF(6, 9, 60, 60));
  p.setPen(QPen(QColor(0x9C, 0x3B, 0x45), 1));
  p.setBrush(Vertical(5, 65, QColor(0xDE, 0x72, 0x7C), QColor(0xB3, 0x46, 0x52)));
  p.drawEllipse(QRectF(5.5, 5.5, 59, 59));
  QPen cross(Qt::white, 7);
  cross.setCapStyle(Qt::RoundCap);
  p.setPen(cross);
  p.drawLine(QPointF(24, 24), QPointF(46, 46));
  p.drawLine(QPointF(46, 24), QPointF(24, 46));
  return img;
}

QImage WarningPicture(qreal dpr) {
  QImage img = Canvas(70, 70, dpr, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tri;
  tri.moveTo(35, 7);
  tri.lineTo(65, 61);
  tri.lineTo(5, 61);
  tri.closeSubpath();
  QPainterPathStroker round;
  round.setWidth(8);
  round.setJoinStyle(Qt::RoundJoin);
  // Uniting the triangle with its 8-wide round-joined stroke grows it by 4 units on each side and
  // rounds its corners.
  const QPainterPath shape = tri.united(round.createStroke(tri));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 28));
  p.drawPath(shape.translated(1, 3));
  p.setPen(QPen(QColor(0xC0, 0x8A, 0x1E), 1));
  p.setBrush(Vertical(5, 65, QColor(0xF9, 0xD3, 0x6B), QColor(0xEA, 0xA8, 0x2C)));
  p.drawPath(shape);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4A, 0x3A, 0x14));
  p.drawRoundedRect(QRectF(31.5, 24, 7, 22), 3.5, 3.5);
  p.drawEllipse(QRectF(31.5, 50, 7, 7));
  return img;
}

QImage AboutPicture(qreal dpr) {
  QImage img = Canvas(70, 70, dpr, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 28));
  // The shadow's radius of 13 matches DrawMark's 22% of 60 (13.2), so the shadow follows the
  // mark's outline.
  p.drawRoundedRect(QRectF(6, 9, 60, 60), 13, 13);
  DrawMark(p, QRectF(5, 5, 60, 60), QColor(0x6C, 0xAA, 0xF0), QColor(0x2C, 0x66, 0xC0), Qt::white);
  return img;
}

}  // namespace Pictures
