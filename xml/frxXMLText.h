#pragma once
#include <QString>

#include "platform/Errors.h"

// The standard conversion error: a text that is not a whole number.
class TfrxConvertError : public EPlendoError {
 public:
  explicit TfrxConvertError(const QString& text)
      : EPlendoError("'" + text + "' is not a valid integer value") {}
};

// Entity decoding for attribute values: &#n; &#xh; &quot; &amp; &lt; &gt;.
// Anything else stays as it is; a numeric reference with no ";" after it
// leaves the rest of the text unchanged. Raises TfrxConvertError.
QString DecodeXmlEntities(const QString& text);

// Whole-number parsing with optional leading spaces and sign, decimal or
// hexadecimal after "$", "x", "X", "0x" or "0X"; 32 bits. Raises TfrxConvertError.
int XmlStrToInt(const QString& text);

// Upper case one character at a time, so positions in the result match the
// original (unlike full case mapping, where "ß" becomes "SS").
QString XmlUpperCase(const QString& text);

// Equal without regard to case.
bool XmlSameText(const QString& a, const QString& b);
