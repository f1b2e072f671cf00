#pragma once
#include <QColor>
#include <QProxyStyle>

class QMenu;

// The program's menu theme "Athen": a white popup with a grey outline, a white
// image column, hot items in a grey gradient with a cut-corner outline. Colours
// are computed from the platform palette (white window, its highlight, grey shadow).
class TTBXAthenTheme : public QProxyStyle {
  Q_OBJECT
 public:
  TTBXAthenTheme();

  static constexpr const char* Name = "Athen";
  static constexpr int PopupBorder = 2;
  static constexpr int SeparatorHeight = 3;

  // Recomputes the colours from the current palette (also on palette changes).
  void UpdateColors();
  QColor MenuTextColor() const { return FMenuText; }
  QColor DisabledTextColor() const { return FDisabledText; }
  QColor HotColor() const { return FHotColor; }
  QColor HotTextColor() const { return FHotText; }
  QColor SeparatorColor() const { return FSeparator; }

  // Grey value of row `row` of a hot item's gradient that is `height` rows high.
  static int HotGradientValue(int row, int height);
  // Mixes two colours, weight w (0..100) for a.
  static QColor Blend(const QColor& a, const QColor& b, int w);
  // Changes color as little as needed to reach contrast `amount` against `against`.
  static QColor RaiseContrast(const QColor& color, const QColor& against, int amount);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void polish(QPalette& palette) override;

 private:
  QColor FMenuText, FDisabledText, FHotColor, FHotText, FSeparator;
};

// The theme instance of the process (created on first use).
TTBXAthenTheme* AthenTheme();
// Selects "Athen" for every menu the program draws from now on.
void SelectAthenTheme();
// Gives one menu the theme.
void ApplyAthenTheme(QMenu* menu);
