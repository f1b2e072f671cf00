#pragma once
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QWidget>

// Bevel of a panel edge, as ordinary panels draw them.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBevelEdge { beLeft = 1, beTop = 2, beRight = 4, beBottom = 8, beAll = 15 };

// Shared look of the two painted panels: colour, bevels, caption.
class TPaintedPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintedPanel(QWidget* parent = nullptr);

  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut cut);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut cut);
  int BevelEdges() const { return FBevelEdges; }
  void SetBevelEdges(int edges);
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int width);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment alignment);

 protected:
  // Outer bevel, a frame of BorderWidth in Color, inner bevel, around rect.
  void PaintBevels(QPainter& canvas, QRect rect) const;
  // The caption on one line, vertically centred on the letter W.
  void PaintCaption(QPainter& canvas) const;

 private:
  QColor FColor{0xF0, 0xF0, 0xF0};
  TBevelCut FBevelOuter = bvNone;
  TBevelCut FBevelInner = bvNone;
  int FBevelEdges = beAll;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  QString FCaption;
  Qt::Alignment FAlignment = Qt::AlignHCenter;
};

// A panel whose background is a picture repeated over it, with optional strips
// repeated down its left and right edges.
class TPicturePanel : public TPaintedPanel {
  Q_OBJECT
 public:
  explicit TPicturePanel(QWidget* parent = nullptr);

  QImage Picture() const { return FPicture; }
  void SetPicture(const QImage& picture);
  QImage BorderLeft() const { return FBorderLeft; }
  void SetBorderLeft(const QImage& picture);
  QImage BorderRight() const { return FBorderRight; }
  void SetBorderRight(const QImage& picture);
  int OffsetX() const { return FOffsetX; }
  void SetOffsetX(int offset);
  int OffsetY() const { return FOffsetY; }
  void SetOffsetY(int offset);
  bool HasPictures() const;

  // Paints the pictures and bevels into any canvas. rect's right and bottom are
  // exclusive (R = left + width). (dx, dy) moves the drawing; (px, py) is the
  // phase of the tile pattern. Tiles are drawn whole, never cut at the rect's edge.
  void PaintPicture(QPainter& canvas, const QRect& rect, int dx, int dy, int px, int py) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FPicture, FBorderLeft, FBorderRight;
  int FOffsetX = 0;
  int FOffsetY = 0;
};

// A panel filled with a linear colour gradient, one line per pixel row or column.
class TGradientPanel : public TPaintedPanel {
  Q_OBJECT
 public:
  explicit TGradientPanel(QWidget* parent = nullptr);

  QColor StartColor() const { return FStartColor; }
  void SetStartColor(const QColor& color);
  QColor EndColor() const { return FEndColor; }
  void SetEndColor(const QColor& color);
  // An invalid colour (QColor()) means no mid colour.
  QColor MidColor() const { return FMidColor; }
  void SetMidColor(const QColor& color);
  bool Horizontal() const { return FHorizontal; }
  void SetHorizontal(bool horizontal);
  int StartX() const { return FStartX; }
  void SetStartX(int startX);
  int GradientStep() const { return FGradientStep; }
  void SetGradientStep(int step);

  // Paints the gradient into any canvas over rect (right and bottom exclusive),
  // moved by (dx, dy).
  void PaintGradient(QPainter& canvas, const QRect& rect, int dx, int dy) const;
  // One colour of a run from start to end (through mid, when valid) of the given
  // length; honours StartX and GradientStep. A run too short for the formula
  // (length at most one pixel longer than StartX) gives end.
  QColor GradientColor(const QColor& start, const QColor& end, int length, int position,
                       const QColor& mid) const;
  // How often the panel's picture of its gradient has been drawn: once, then
  // again only after a resize or a change of its colours or settings.
  int GradientBuilds() const { return FGradientBuilds; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Changed();

  QPixmap FPicture;  // the gradient over the whole panel, as last drawn
  int FGradientBuilds = 0;
  QColor FStartColor{Qt::black};
  QColor FEndColor{Qt::black};
  QColor FMidColor;
  bool FHorizontal = false;
  int FStartX = 0;
  int FGradientStep = 0;
};
