/*
 * Text helpers for the reader and the items. They cover integer parsing for numeric character
 * references, entity decoding of attribute values, and an upper-casing that keeps every character
 * at its position, so names can be compared and searched without regard to case.
 */
#include "xml/frxXMLText.h"

#include <QChar>

namespace {
int DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  // 99 is above any base, so every other character fails the digit check in XmlStrToInt.
  return 99;
}
}  // namespace

int XmlStrToInt(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int base = 10;
  if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // A text with no digits, such as "", "-" or "0x", is rejected here.
  if (i >= n) throw TfrxConvertError(text);
  // Hexadecimal may use all 32 bits ($FFFFFFFF is -1); decimal stays signed.
  const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  quint64 value = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) throw TfrxConvertError(text);
    // value is at most limit before each multiply, so value * 16 + 15 stays far inside 64 bits.
    value = value * base + digit;
    if (value > limit) throw TfrxConvertError(text);
  }
  const auto bits = static_cast<quint32>(value);
  // Negation is done in unsigned 32 bits: "-2147483648" gives 0x80000000, the lowest int, and
  // "-$10" gives -16.
  return static_cast<int>(negative ? 0u - bits : bits);
}

QString DecodeXmlEntities(const QString& text) {
  struct TNamed {
    const char16_t* Name;
    qsizetype Length;
    char16_t Replacement;
  };
  static const TNamed Named[] = {
      {u"quot;", 5, u'"'}, {u"amp;", 4, u'&'}, {u"lt;", 3, u'<'}, {u"gt;", 3, u'>'}};

  QString result;
  result.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (text[i] != u'&') {
      result += text[i++];
      continue;
    }
    // A numeric reference needs at least two characters after "&#", and the search for ";" starts
    // past the first of them. For example, "&#x41;" passes x41 to XmlStrToInt, which yields 65,
    // the letter A.
    if (i + 1 < n && text[i + 1] == u'#' && n - (i + 2) >= 2) {
      const qsizetype semicolon = text.indexOf(u';', i + 3);
      if (semicolon < 0) {
        result += QStringView(text).mid(i);
        break;
      }
      const int number = XmlStrToInt(text.mid(i + 2, semicolon - (i + 2)));
      // Only the low 16 bits are kept, as one UTF-16 unit.
      result += QChar(static_cast<char16_t>(number & 0xFFFF));
      i = semicolon + 1;
      continue;
    }
    bool replaced = false;
    for (const TNamed& named : Named) {
      // Named entities match case-sensitively; an '&' that starts none of them is copied
      // unchanged.
      if (QStringView(text).mid(i + 1, named.Length) == QStringView(named.Name, named.Length)) {
        result += QChar(named.Replacement);
        i += 1 + named.Length;
        replaced = true;
        break;
      }
    }
    if (!replaced) result += text[i++];
  }
  return result;
}

QString XmlUpperCase(const QString& text) {
  QString result = text;
  QChar* data = result.data();
  const qsizetype n = result.size();
  for (qsizetype i = 0; i < n; ++i) {
    // A surrogate pair is upper-cased as one code point and written back only when the result is
    // again a pair, so the length never changes.
    if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
      const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(data[i], data[i + 1]));
      if (QChar::requiresSurrogates(upper)) {
        data[i] = QChar(QChar::highSurrogate(upper));
        data[i + 1] = QChar(QChar::lowSurrogate(upper));
      }
      ++i;
    } else {
      data[i] = data[i].toUpper();
    }
  }
  return result;
}

bool XmlSameText(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  // Child lookups compare many names: stay off the heap unless a character differs.
  for (qsizetype i = 0; i < a.size(); ++i) {
    // The strings are upper-cased only from the first differing character; lengths must already
    // match, since XmlUpperCase keeps them.
    if (a[i] != b[i]) return XmlUpperCase(a) == XmlUpperCase(b);
  }
  return true;
}
