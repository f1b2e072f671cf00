#pragma once
#include <QByteArray>
#include <QIcon>
#include <QImage>

// The program's icon: the upload mark (an arrow over a bar, white on a blue
// rounded square), for the windows, the desktop's menus and the package. One
// drawing gives both the pixel sizes and the scalable file, so they match.
// Needs Qt Gui only (the build's icon generator compiles this file on its own).

// The pixel sizes the desktop looks for.
inline constexpr int AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon at size x size pixels, transparent outside the square.
QImage AppIconImage(int size);
// Every size of AppIconSizes in one icon, for the window and the desktop.
QIcon AppIcon();
// The same drawing as an SVG document (256 x 256 user units).
QByteArray AppIconSvg();
