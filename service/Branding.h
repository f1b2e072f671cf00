#pragma once
#include <QColor>
#include <QImage>
#include <QString>

// The account's look in the header: colours from "#RRGGBB" texts.

// "RRGGBB" (no "#") to a colour. Each pair is read as a hexadecimal number;
// a pair that is missing or not hexadecimal raises EPlendoError. Characters
// after the sixth are ignored.
QColor HexToColor(const QString& text);

// The same colour as the platform's 0x00BBGGRR value.
quint32 ColorValue(const QColor& color);

// Title text for the window caption: the account's title without surrounding
// blanks and control characters, followed by " > upload".
QString BrandedCaption(const QString& title);

// The largest logo the header shows, in either direction.
inline constexpr int MaxLogoSide = 1024;

// The account's logo from the bytes of a PNG file. Raises EPlendoError for
// anything that is not a PNG and for a picture larger than MaxLogoSide
// (found from its header, before any pixel is decoded).
QImage DecodeLogo(const QByteArray& png);
