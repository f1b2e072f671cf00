#pragma once
#include <QColor>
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
