/*
 * Turns texts stored from the service's XML answers into display captions. DecodeAnswerText first
 * rebuilds the characters from the reader's one-character-per-byte text. Decode then replaces HTML
 * character references, either strictly (raising EPlendoError) or leniently. The caption functions
 * chain these steps; the title caption also goes through BrandedCaption, and the free-space
 * caption uses SizeText.
 */
#include "service/AccountInfo.h"

#include <QStringDecoder>

#include "platform/Errors.h"
#include "service/Branding.h"
#include "upload/TransferText.h"

QString DecodeAnswerText(const QString& stored) {
  QByteArray bytes;
  bytes.reserve(stored.size());
  for (QChar c : stored) {
    // A character above 0xFF shows the text was not stored byte by byte, so there are no bytes to
    // reinterpret.
    if (c.unicode() > 0xFF) return stored;
    bytes.append(char(c.unicode()));
  }
  // If the bytes are not valid UTF-8, hasError is set and each byte becomes one Latin-1 character
  // instead. For example, C3 A9 decodes as one character, while a lone E9 falls back to Latin-1.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8(bytes);
  if (!utf8.hasError()) return decoded;
  return QString::fromLatin1(bytes);
}

namespace {
// The character of "&#...;" starting at i, and the index after the ";";
// false when the reference is incomplete or names no character.
bool NumericReference(const QString& text, qsizetype i, char32_t& ch, qsizetype& next) {
  const qsizetype semi = text.indexOf(u';', i + 2);
  if (semi < 0) return false;
  QString number = text.mid(i + 2, semi - i - 2);
  int base = 10;
  if (number.startsWith(u'$') || number.startsWith(u'x') || number.startsWith(u'X')) {
    number.remove(0, 1);
    base = 16;
  }
  if (number.isEmpty()) return false;
  // Only digits, and hex letters in base 16, are accepted here, so a sign or a blank inside the
  // reference makes it no reference. For "&#65;", number is "65" in base 10, ch becomes 65 and
  // next points just past ";".
  for (QChar c : number) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!digit && !(base == 16 && hexLetter)) return false;
  }
  bool ok = false;
  const uint value = number.toUInt(&ok, base);
  // Zero, values beyond the Unicode range and surrogate values name no character.
  if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  ch = char32_t(value);
  next = semi + 1;
  return true;
}
}  // namespace

namespace {
QString Decode(const QString& text, bool strict) {
  static const struct {
    const char16_t* Name;
    char16_t Char;
  } named[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    // An "&" as the last character is copied as it is, even in strict mode.
    if (c != u'&' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    const QChar k = text[i + 1];
    // Only the character after "&" is checked, so "&ab" passes this check, matches no name and is
    // copied unchanged.
    if (strict && k != u'a' && k != u'g' && k != u'l' && k != u'q' && k != u'#') {
      throw EPlendoError(QStringLiteral("Invalid HTML encoded character (%1) at position %2")
                             .arg(text.mid(i, 2))
                             .arg(i + 1));
    }
    bool replaced = false;
    if (k == u'#') {
      char32_t ch = 0;
      qsizetype next = 0;
      if (NumericReference(text, i, ch, next)) {
        out += QString::fromUcs4(&ch, 1);
        i = next;
        replaced = true;
      }
    } else {
      for (const auto& n : named) {
        const QString name = QString::fromUtf16(n.Name);
        // The compared name includes its ";", so "&amp" without a semicolon stays as it is.
        if (text.mid(i, name.size()) == name) {
          out += QChar(n.Char);
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    // Only the "&" is copied; scanning resumes at the next character, so the text after it is
    // still examined.
    if (!replaced) {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

QString HtmlDecode(const QString& text) {
  return Decode(text, true);
}

QString HtmlDecodeLenient(const QString& text) {
  return Decode(text, false);
}

QString TitleCaption(const QString& storedTitle) {
  // The lenient decoding means a stray "&" in a title never raises an error.
  return BrandedCaption(HtmlDecodeLenient(DecodeAnswerText(storedTitle)));
}

QString UserCaption(const QString& firstName, const QString& lastName) {
  // The strict decoding can throw EPlendoError for either name.
  return HtmlDecode(DecodeAnswerText(firstName)) + u' ' + HtmlDecode(DecodeAnswerText(lastName));
}

QString FreeSpaceCaption(qint64 freeSpace) {
  return SizeText(freeSpace) + QStringLiteral(" available \u2014");
}
