#pragma once
#include <QColor>

struct THeaderContent;

// Positions and colours of the main window that follow from what the logic
// computed; kept apart from the widgets so they are checked without them.

// Left edge of a bottom button or caption of the given width: all four are
// centred on one line 45 pixels from the bottom band's right end.
int BottomButtonLeft(int panelWidth, int ownWidth);

// Width of the free-space line: its text width plus 10, shrunk so that it
// does not run under the logo panel.
int FreeSpaceLabelWidth(int clientWidth, int prefPanelWidth, int labelLeft, int textWidth);
// Left edge of the Preferences link behind the free-space line.
int PreferencesLinkLeft(int labelLeft, int labelWidth);

// The account name's colour: red without a connection, else the branded
// font colour on screen, else white.
QColor AccountNameColor(const THeaderContent& header);
// PanelDomain's height: 45 with the user line (connected), 35 without.
int DomainPanelHeight(const THeaderContent& header);

// The program's own header look (no branding).
inline const QColor StandardFontColor{0xFF, 0xFF, 0xFF};
inline const QColor StandardTopColor{0x44, 0x44, 0x44};
inline const QColor StandardBottomColor{0x55, 0x55, 0x55};
