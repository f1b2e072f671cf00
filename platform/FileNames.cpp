/*
 * Maps file-name bytes to QString and back without loss. DecodeFileName copies ASCII as it is,
 * turns each valid UTF-8 sequence into its code point, and maps every other byte to U+DC00 plus
 * that byte. EncodeFileName reverses both steps, so the raw bytes come back unchanged. HasRawBytes
 * scans for those escapes, and the URL pair builds on the same byte form.
 */
#include "platform/FileNames.h"

#include <QUrl>

namespace {

constexpr char16_t RawByteBase = 0xDC00;

// Only 0x80..0xFF can occur, because ASCII bytes are always copied as they are, so U+DC00..U+DC7F
// are never treated as escapes.
bool IsRawByte(char16_t c) {
  return c >= RawByteBase + 0x80 && c <= RawByteBase + 0xFF;
}

// The length of the valid UTF-8 sequence at bytes[i] and its code point; 0
// when the bytes there are not one.
int ValidSequence(QByteArrayView bytes, qsizetype i, char32_t& code) {
  // Example: E2 82 AC gives length 3 and code 0x02, and the two continuation bytes shift in to
  // 0x20AC; C0 80 decodes to 0, below smallest 0x80, so it is rejected as overlong.
  const auto lead = uchar(bytes[i]);
  int length;
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const auto next = uchar(bytes[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not valid.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(QByteArray& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

}  // namespace

QString DecodeFileName(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    const auto lead = uchar(bytes[i]);
    if (lead < 0x80) {
      name += QChar(lead);
      ++i;
      continue;
    }
    char32_t code = 0;
    const int length = ValidSequence(bytes, i, code);
    // Only the lead byte is escaped and the loop advances by one, so the following byte gets its
    // own chance to start a valid sequence.
    if (length == 0) {
      name += QChar(char16_t(RawByteBase + lead));
      ++i;
      continue;
    }
    // Appended as it is: a U+FEFF is part of the name, not a byte-order mark.
    if (QChar::requiresSurrogates(code)) {
      name += QChar(QChar::highSurrogate(code));
      name += QChar(QChar::lowSurrogate(code));
    } else {
      name += QChar(char16_t(code));
    }
    i += length;
  }
  return name;
}

QByteArray EncodeFileName(QStringView name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // A proper pair can only come from a four-byte sequence, and it goes back to those same four
    // bytes.
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
      ++i;
    } else if (IsRawByte(c)) {
      bytes += char(c - RawByteBase);
    } else if (QChar::isSurrogate(c)) {
      AppendUtf8(bytes, 0xFFFD);  // a lone surrogate from elsewhere has no bytes
    } else {
      AppendUtf8(bytes, c);
    }
  }
  return bytes;
}

bool HasRawBytes(QStringView name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      ++i;
    } else if (IsRawByte(c)) {
      return true;
    }
  }
  return false;
}

QString LocalFileNameOf(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // A file on another host ("//host/share") is left to Qt's own reading.
  if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return url.toLocalFile();
  // The path is taken percent-encoded, so the URL's own bytes come back and pass through
  // DecodeFileName, keeping bytes that are not UTF-8 as escapes.
  return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl LocalFileUrlOf(const QString& path) {
  // toPercentEncoding keeps "/" and escapes every byte outside the unreserved set, so raw bytes
  // survive the StrictMode parse.
  return QUrl::fromEncoded("file://" + EncodeFileName(path).toPercentEncoding("/"), QUrl::StrictMode);
}
