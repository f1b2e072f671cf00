#pragma once
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

// Measures and small helpers of the main window's design, shared by its files.
namespace PlendoLook {

inline constexpr int DesignClientWidth = 689;
inline constexpr int DesignClientHeight = 564;
inline constexpr int TopBandHeight = 73;
inline constexpr int BottomBandHeight = 51;
inline constexpr int PrefPanelRightMargin = 20;
inline const QColor MainColor{0xF5, 0xF5, 0xF5};

inline void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

inline QPixmap PixmapOf(const QImage& image) {
  return QPixmap::fromImage(image);
}

}  // namespace PlendoLook
