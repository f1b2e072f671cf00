/*
 * Paints three kinds of panel. TPaintedPanel keeps the colour, bevels and caption, and draws the
 * outer bevel, a border in its colour, then the inner bevel, each shrinking the rectangle for the
 * next. TPicturePanel tiles a picture between edge strips and draws the bevels over them.
 * TGradientPanel computes one colour per pixel line with GradientColor and draws the lines once
 * into a cached pixmap. Every setter drops that cache, so the next paint rebuilds it.
 */
#include "ui/GradientPanel.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <cstdlib>

namespace {

const QColor kBevelShadow(0xA0, 0xA0, 0xA0);
const QColor kBevelHighlight(0xFF, 0xFF, 0xFF);
const QColor kBevelFace(0xF0, 0xF0, 0xF0);

// One bevel of the given width around rect, on the chosen edges; rect shrinks by it.
void Frame3D(QPainter& p, QRect& rect, const QColor& topLeft, const QColor& bottomRight, int width,
             int edges) {
  // Left and top are drawn before right and bottom, so the top-right and bottom-left corners take
  // bottomRight. The rect shrinks on all four sides each step, even on edges not drawn.
  for (int i = 0; i < width; ++i) {
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    if (edges & beLeft) p.fillRect(l, t, 1, b - t + 1, topLeft);
    if (edges & beTop) p.fillRect(l, t, r - l + 1, 1, topLeft);
    if (edges & beRight) p.fillRect(r, t, 1, b - t + 1, bottomRight);
    if (edges & beBottom) p.fillRect(l, b, r - l + 1, 1, bottomRight);
    rect.adjust(1, 1, -1, -1);
  }
}

void Bevel(QPainter& p, QRect& rect, TBevelCut cut, int width, int edges) {
  switch (cut) {
    // Lowered puts the shadow top-left and raised puts the highlight there; bvSpace paints face
    // colour on both.
    case bvLowered:
      Frame3D(p, rect, kBevelShadow, kBevelHighlight, width, edges);
      break;
    case bvRaised:
      Frame3D(p, rect, kBevelHighlight, kBevelShadow, width, edges);
      break;
    case bvSpace:
      Frame3D(p, rect, kBevelFace, kBevelFace, width, edges);
      break;
    case bvNone:
      break;
  }
}

// Halves away from zero, in integers so no channel is off by one from rounding noise.
int RoundedQuotient(int num, int den) {
  // 7 / 2 gives (14 + 2) / 4 = 4 and -7 / 2 gives -4.
  const int q = (2 * std::abs(num) + den) / (2 * den);
  return num < 0 ? -q : q;
}

// x mod n with a positive remainder negated and a negative one kept: the pattern
// always starts at or left of the origin.
int TileShift(int value, int n) {
  // With n 4: 5 gives -1, -5 gives -1 (C++ keeps the dividend's sign), and 8 gives 0, so the
  // result lies in (-n, 0].
  const int r = value % n;
  return r > 0 ? -r : r;
}

}  // namespace

// --- TPaintedPanel ---------------------------------------------------------------

TPaintedPanel::TPaintedPanel(QWidget* parent) : QWidget(parent) {}

void TPaintedPanel::SetColor(const QColor& color) {
  FColor = color;
  update();
}
void TPaintedPanel::SetBevelOuter(TBevelCut cut) {
  FBevelOuter = cut;
  update();
}
void TPaintedPanel::SetBevelInner(TBevelCut cut) {
  FBevelInner = cut;
  update();
}
void TPaintedPanel::SetBevelEdges(int edges) {
  FBevelEdges = edges;
  update();
}
void TPaintedPanel::SetBevelWidth(int width) {
  FBevelWidth = width;
  update();
}
void TPaintedPanel::SetBorderWidth(int width) {
  FBorderWidth = width;
  update();
}
void TPaintedPanel::SetCaption(const QString& caption) {
  FCaption = caption;
  update();
}
void TPaintedPanel::SetAlignment(Qt::Alignment alignment) {
  FAlignment = alignment;
  update();
}

void TPaintedPanel::PaintBevels(QPainter& canvas, QRect rect) const {
  Bevel(canvas, rect, FBevelOuter, FBevelWidth, FBevelEdges);
  for (int i = 0; i < FBorderWidth; ++i) {
    canvas.setPen(FColor);
    canvas.setBrush(Qt::NoBrush);
    // A QRect's outline reaches one pixel past its right and bottom, hence the -1; each pass
    // paints one ring further in.
    canvas.drawRect(rect.adjusted(0, 0, -1, -1));
    rect.adjust(1, 1, -1, -1);
  }
  Bevel(canvas, rect, FBevelInner, FBevelWidth, FBevelEdges);
}

void TPaintedPanel::PaintCaption(QPainter& canvas) const {
  if (FCaption.isEmpty()) return;
  const QFontMetrics fm(font());
  const QRect client = rect();
  const int top =
      (client.top() + client.top() + client.height() - fm.boundingRect(QLatin1Char('W')).height()) / 2;
  int x = client.left();
  const int w = fm.horizontalAdvance(FCaption);
  // Right alignment wins over centring; neither flag gives flush left.
  if (FAlignment & Qt::AlignRight)
    x = client.left() + client.width() - w;
  else if (FAlignment & Qt::AlignHCenter)
    x = client.left() + (client.width() - w) / 2;
  canvas.setFont(font());
  canvas.setPen(palette().color(QPalette::WindowText));
  canvas.drawText(x, top + fm.ascent(), FCaption);
}

// --- TPicturePanel ------------------------------------------------------------------

TPicturePanel::TPicturePanel(QWidget* parent) : TPaintedPanel(parent) {}

void TPicturePanel::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}
void TPicturePanel::SetBorderLeft(const QImage& picture) {
  FBorderLeft = picture;
  update();
}
void TPicturePanel::SetBorderRight(const QImage& picture) {
  FBorderRight = picture;
  update();
}
void TPicturePanel::SetOffsetX(int offset) {
  FOffsetX = offset;
  update();
}
void TPicturePanel::SetOffsetY(int offset) {
  FOffsetY = offset;
  update();
}

bool TPicturePanel::HasPictures() const {
  return !FPicture.isNull() || !FBorderLeft.isNull() || !FBorderRight.isNull();
}

void TPicturePanel::PaintPicture(QPainter& canvas, const QRect& rect, int dx, int dy, int px, int py) const {
  const int L = rect.left(), T = rect.top(), R = rect.left() + rect.width(), B = rect.top() + rect.height();
  const QSize tile = FPicture.isNull() ? QSize() : FPicture.deviceIndependentSize().toSize();
  const int w = tile.width(), h = tile.height();
  const int lw = FBorderLeft.isNull() ? 0 : FBorderLeft.deviceIndependentSize().toSize().width();
  const int rw = FBorderRight.isNull() ? 0 : FBorderRight.deviceIndependentSize().toSize().width();
  int xo = 0, yo = 0;
  if (w >= 1 && h >= 1) {
    // The pattern starts at or left of the edge: offset 5 with 30 pixel tiles starts it 5 pixels
    // left.
    xo = TileShift(px + FOffsetX, w);
    yo = TileShift(py + FOffsetY, h);
    // Ceiling of the width between the strips plus the shift, at least one. Width 100, tiles 30,
    // shift -10 and 5 pixel strips give (100 + 10 - 10 + 29) / 30 = 4 columns, from x -5 to 115.
    const int columns = qMax(1, (R - L - xo - lw - rw + w - 1) / w);
    const int rows = qMax(1, (B - T - yo + h - 1) / h);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        canvas.drawImage(QPoint(dx + c * w + xo + lw, dy + r * h + yo), FPicture);
  }
  if (lw > 0) {
    const int hl = qMax(1, FBorderLeft.deviceIndependentSize().toSize().height());
    // This draws one strip more than whole strips fit, so the last strip may run past the bottom.
    for (int r = 0; r <= (B - T - yo) / hl; ++r)
      canvas.drawImage(QPoint(dx + xo, dy + r * hl + yo), FBorderLeft);
  }
  // The right strip is skipped when the panel is no wider than the left one.
  if (rw > 0 && R - L > lw) {
    const int hr = qMax(1, FBorderRight.deviceIndependentSize().toSize().height());
    for (int r = 0; r <= (B - T - yo) / hr; ++r)
      canvas.drawImage(QPoint(R - rw + dx + xo, dy + r * hr + yo), FBorderRight);
  }
  // Bevels are drawn last, over the pictures.
  PaintBevels(canvas, rect.translated(dx, dy));
}

void TPicturePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (HasPictures()) {
    // The pictures stand in for the colour fill.
    PaintPicture(p, rect(), 0, 0, 0, 0);
  } else {
    p.fillRect(rect(), Color());
    PaintBevels(p, rect());
  }
  PaintCaption(p);
}

// --- TGradientPanel ----------------------------------------------------------------

TGradientPanel::TGradientPanel(QWidget* parent) : TPaintedPanel(parent) {}

void TGradientPanel::SetStartColor(const QColor& color) {
  FStartColor = color;
  Changed();
}
void TGradientPanel::SetEndColor(const QColor& color) {
  FEndColor = color;
  Changed();
}
void TGradientPanel::SetMidColor(const QColor& color) {
  FMidColor = color;
  Changed();
}
void TGradientPanel::SetHorizontal(bool horizontal) {
  FHorizontal = horizontal;
  Changed();
}
void TGradientPanel::SetStartX(int startX) {
  FStartX = startX;
  Changed();
}
void TGradientPanel::SetGradientStep(int step) {
  FGradientStep = step;
  Changed();
}

QColor TGradientPanel::GradientColor(const QColor& start, const QColor& end, int length, int position,
                                     const QColor& mid) const {
  QColor first = start, second = end;
  int m = length, p = position;
  if (mid.isValid()) {
    const int half = length / 2;
    m = half;
    // For length 100 with a mid colour, position 30 runs start to mid at 30 of 50. Position 70
    // runs mid to end at 20 of 50, and position 100 is held at 49.
    if (2 * position < length) {
      second = mid;
    } else {
      first = mid;
      p = position - half;
      if (p >= m) p = half - 1;
    }
  }
  // StartX shortens the divisor when it lies inside the run: length 200 with StartX 20 puts
  // position 100 at 100 / 180 of the way.
  const int s = FStartX < m ? FStartX : 0;
  QColor result = end;
  if (m - s - 1 > 0) {
    // Start red 0, end red 200, divisor 100 and p 25 give 0 + 50 = 50.
    auto channel = [&](int a, int b) { return (a + RoundedQuotient(p * (b - a), m - s)) & 0xFF; };
    result = QColor(channel(first.red(), second.red()), channel(first.green(), second.green()),
                    channel(first.blue(), second.blue()));
  }
  if (FGradientStep > 1) {
    // Each channel is rounded down to a multiple of the step: with step 16, 50 becomes 48.
    result =
        QColor(result.red() - result.red() % FGradientStep, result.green() - result.green() % FGradientStep,
               result.blue() - result.blue() % FGradientStep);
  }
  return result;
}

void TGradientPanel::PaintGradient(QPainter& canvas, const QRect& rect, int dx, int dy) const {
  const int L = rect.left(), T = rect.top(), R = rect.left() + rect.width(), B = rect.top() + rect.height();
  if (FHorizontal) {
    // A horizontal panel varies by row, otherwise by column. Lines at or before StartX take the
    // start colour, and the run length passed is the rect's bottom or right coordinate.
    for (int y = T + dy; y <= B + dy; ++y) {
      const QColor c =
          y <= FStartX ? FStartColor : GradientColor(FStartColor, FEndColor, B, y - FStartX, FMidColor);
      canvas.fillRect(L + dx, y, R - L, 1, c);
    }
  } else {
    for (int x = L + dx; x <= R + dx; ++x) {
      const QColor c =
          x <= FStartX ? FStartColor : GradientColor(FStartColor, FEndColor, R, x - FStartX, FMidColor);
      canvas.fillRect(x, T + dy, 1, B - T, c);
    }
  }
}

void TGradientPanel::Changed() {
  FPicture = QPixmap();
  update();
}

void TGradientPanel::paintEvent(QPaintEvent*) {
  // One line per pixel row or column is many fills; they are drawn once into
  // a picture that every paint copies until the size or the colours change.
  const qreal dpr = devicePixelRatioF();
  // Rebuilds the picture when it is missing or when the pixel ratio or the widget size changed.
  if (FPicture.isNull() || FPicture.devicePixelRatio() != dpr || FPicture.size() != size() * dpr) {
    FPicture = QPixmap(size() * dpr);
    FPicture.setDevicePixelRatio(dpr);
    QPainter picture(&FPicture);
    PaintGradient(picture, rect(), 0, 0);
    ++FGradientBuilds;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, FPicture);
}
