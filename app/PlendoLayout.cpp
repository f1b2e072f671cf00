/*
 * Pure position and colour rules for the main window, derived from widths and header state.
 */
#include "app/PlendoLayout.h"

#include "service/SignIn.h"

int BottomButtonLeft(int panelWidth, int ownWidth) {
  return panelWidth - 45 - ownWidth / 2;
}

int FreeSpaceLabelWidth(int clientWidth, int prefPanelWidth, int labelLeft, int textWidth) {
  const int wanted = textWidth + 10;
  // E.g. client 689, panel 140, left 10, text 600: the wanted 610 overflows the 549 left, so the
  // width is 539.
  if (clientWidth - prefPanelWidth < labelLeft + wanted) return clientWidth - labelLeft - prefPanelWidth;
  return wanted;
}

int PreferencesLinkLeft(int labelLeft, int labelWidth) {
  return labelLeft + labelWidth - 4;
}

QColor AccountNameColor(const THeaderContent& header) {
  if (!header.Connected) return QColor(0xFF, 0, 0);
  return header.BrandFontColor.value_or(StandardFontColor);
}

int DomainPanelHeight(const THeaderContent& header) {
  return header.Connected ? 45 : 35;
}
