/*
 * Reads "RRGGBB" texts into colours and packs a colour into a 0x00BBGGRR value. It also trims an
 * account title into the window caption and decodes the account's PNG logo, refusing oversized
 * pictures before their pixels are read.
 */
#include "service/Branding.h"

#include <QBuffer>
#include <QImageReader>

#include "platform/Errors.h"

namespace {
int HexPair(const QString& text, int at) {
  const QString pair = text.mid(at, 2);
  // The letter-or-number test is only a prefilter; toInt with base 16 decides. For example, "ff"
  // gives 255, while "zz" passes the prefilter but fails toInt.
  bool ok = pair.size() == 2 && pair[0].isLetterOrNumber() && pair[1].isLetterOrNumber();
  const int value = ok ? pair.toInt(&ok, 16) : 0;
  if (!ok) throw EPlendoError(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
  return value % 256;
}

bool IsBlankOrControl(QChar c) {
  // Codes up to 32 cover the space and the C0 controls; the category test adds other control
  // characters.
  return c.unicode() <= 32 || c.category() == QChar::Other_Control;
}
}  // namespace

QColor HexToColor(const QString& text) {
  const int red = HexPair(text, 0);
  const int green = HexPair(text, 2);
  const int blue = HexPair(text, 4);
  return QColor(red, green, blue);
}

quint32 ColorValue(const QColor& color) {
  // Red goes in the low byte. Red 0x12, green 0x34 and blue 0x56 give 0x563412.
  return quint32(color.red()) | quint32(color.green()) << 8 | quint32(color.blue()) << 16;
}

QString BrandedCaption(const QString& title) {
  qsizetype start = 0, end = title.size();
  while (start < end && IsBlankOrControl(title[start])) ++start;
  while (end > start && IsBlankOrControl(title[end - 1])) --end;
  return title.mid(start, end - start) + QStringLiteral(" > upload");
}

QImage DecodeLogo(const QByteArray& png) {
  QBuffer stream;
  stream.setData(png);
  stream.open(QIODevice::ReadOnly);
  QImageReader reader(&stream, "PNG");
  // size() reads only the header, so the limit is checked before any pixel is decoded.
  const QSize size = reader.size();
  if (!size.isValid()) throw EPlendoError(QStringLiteral("Invalid PNG image"));
  if (size.width() > MaxLogoSide || size.height() > MaxLogoSide)
    throw EPlendoError(QStringLiteral("The logo is larger than %1 x %1 pixels").arg(MaxLogoSide));
  QImage logo;
  if (!reader.read(&logo)) throw EPlendoError(QStringLiteral("Invalid PNG image"));
  return logo;
}
