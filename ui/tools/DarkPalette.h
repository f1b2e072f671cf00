#pragma once
#include <QApplication>
#include <QPalette>
#include <QStringList>

// Review renders under a dark desktop theme: "--dark" among the arguments
// gives the application the palette such a theme hands it.
inline void ApplyDarkPaletteIfAsked(const QStringList& arguments) {
  if (!arguments.contains(QStringLiteral("--dark"))) return;
  QPalette dark(QColor(0x3C, 0x3C, 0x3C), QColor(0x2B, 0x2B, 0x2B));
  dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::Text, QColor(0xF2, 0xF2, 0xF2));
  dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
  QApplication::setPalette(dark);
}
