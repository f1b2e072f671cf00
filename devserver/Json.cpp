/*
 * Parses the small JSON of control requests into a TJson tree and writes JSON text for the log.
 * The typed getters look a field up and give nullopt when it is missing or of another kind. A
 * recursive-descent parser walks the text with a single forward-moving position. JsonQuote and
 * TJsonObject produce strings and objects whose fields keep their insertion order, with Raw
 * relying on JsonQuote for field names.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

const TJson* TJson::Field(const std::string& name) const {
  auto it = Fields.find(name);
  return it == Fields.end() ? nullptr : &it->second;
}

std::optional<std::string> TJson::String(const std::string& name) const {
  const TJson* f = Field(name);
  if (!f || f->Kind != jkString) return std::nullopt;
  return f->Text;
}

std::optional<int64_t> TJson::Int(const std::string& name) const {
  const TJson* f = Field(name);
  // A number with a fraction is not an integer: 3.0 gives 3, 3.5 gives nullopt.
  if (!f || f->Kind != jkNumber || std::floor(f->Number) != f->Number) return std::nullopt;
  return static_cast<int64_t>(f->Number);
}

std::optional<double> TJson::Double(const std::string& name) const {
  const TJson* f = Field(name);
  if (!f || f->Kind != jkNumber) return std::nullopt;
  return f->Number;
}

namespace {

// Holds a reference to the text, so the string must outlive the parser.
class TParser {
 public:
  explicit TParser(const std::string& text) : FText(text) {}

  bool Document(TJson& out) {
    if (!Value(out, 0)) return false;
    Space();
    // Any non-space text after the value fails the whole document, so "1 2" is rejected.
    return FPos == FText.size();
  }

 private:
  const std::string& FText;
  size_t FPos = 0;

  void Space() {
    while (FPos < FText.size() &&
           (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r'))
      ++FPos;
  }

  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    // compare clamps the length at the end of the text, so a cut-off word such as "tru" at the
    // very end fails instead of reading past it.
    if (FText.compare(FPos, n, word) != 0) return false;
    FPos += n;
    return true;
  }

  // Encodes one code point as 1 to 4 UTF-8 bytes; e.g. U+00E9 gives 0xC3 0xA9 (0xC0|3, then
  // 0x80|0x29).
  static void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads exactly four hex digits of either case and advances past them; with fewer than four
  // characters left it fails before reading any.
  bool Hex4(uint32_t& cp) {
    if (FPos + 4 > FText.size()) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = FText[FPos++];
      cp <<= 4;
      if (c >= '0' && c <= '9')
        cp |= c - '0';
      else if (c >= 'a' && c <= 'f')
        cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        cp |= c - 'A' + 10;
      else
        return false;
    }
    return true;
  }

  bool String(std::string& out) {
    if (FPos >= FText.size() || FText[FPos] != '"') return false;
    ++FPos;
    while (FPos < FText.size()) {
      // Raw bytes, control characters and non-ASCII included, are copied as they are; only
      // backslash escapes are translated.
      char c = FText[FPos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (FPos >= FText.size()) return false;
      char e = FText[FPos++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && FText.compare(FPos, 2, "\\u") == 0) {
            FPos += 2;
            uint32_t low;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Value(TJson& out, int depth) {
    // Nesting deeper than 32 levels fails the parse, which bounds the recursion depth.
    if (depth > 32) return false;
    Space();
    if (FPos >= FText.size()) return false;
    char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      out.Kind = TJson::jkObject;
      Space();
      // Empty object; a trailing comma is not accepted because after ',' the loop demands a string
      // key.
      if (FPos < FText.size() && FText[FPos] == '}') return ++FPos, true;
      for (;;) {
        Space();
        std::string name;
        if (!String(name)) return false;
        Space();
        if (FPos >= FText.size() || FText[FPos] != ':') return false;
        ++FPos;
        TJson v;
        if (!Value(v, depth + 1)) return false;
        // A repeated key keeps its last value.
        out.Fields[name] = std::move(v);
        Space();
        if (FPos >= FText.size()) return false;
        if (FText[FPos] == ',') {
          ++FPos;
          continue;
        }
        if (FText[FPos] == '}') return ++FPos, true;
        return false;
      }
    }
    if (c == '[') {
      ++FPos;
      out.Kind = TJson::jkArray;
      Space();
      if (FPos < FText.size() && FText[FPos] == ']') return ++FPos, true;
      for (;;) {
        TJson v;
        if (!Value(v, depth + 1)) return false;
        out.Items.push_back(std::move(v));
        Space();
        if (FPos >= FText.size()) return false;
        if (FText[FPos] == ',') {
          ++FPos;
          continue;
        }
        if (FText[FPos] == ']') return ++FPos, true;
        return false;
      }
    }
    if (c == '"') {
      out.Kind = TJson::jkString;
      return String(out.Text);
    }
    if (Literal("true")) {
      out.Kind = TJson::jkBool;
      out.Bool = true;
      return true;
    }
    if (Literal("false")) {
      out.Kind = TJson::jkBool;
      // Bool already defaults to false.
      return true;
    }
    if (Literal("null")) {
      out.Kind = TJson::jkNull;
      return true;
    }
    // Anything else goes to strtod; if it consumes nothing (end == start) the value is a syntax
    // error.
    const char* start = FText.c_str() + FPos;
    char* end = nullptr;
    double d = std::strtod(start, &end);
    if (end == start) return false;
    FPos += end - start;
    out.Kind = TJson::jkNumber;
    out.Number = d;
    return true;
  }
};

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0)
    n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0)
    n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0)
    n = 4, min = 0x10000;
  else
    return 0;
  if (i + n > s.size()) return 0;
  // The lead byte keeps 7 - n payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and UTF-16 surrogates give 0; e.g. 0xC0 0x80 decodes to
  // 0, below the minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return n;
}

}  // namespace

std::optional<TJson> ParseJson(const std::string& text) {
  TJson out;
  TParser parser(text);
  if (!parser.Document(out)) return std::nullopt;
  return out;
}

std::string JsonQuote(const std::string& bytes) {
  std::string out = "\"";
  char esc[8];
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (size_t n = Utf8SequenceLength(bytes, i)) {
      out.append(bytes, i, n);
      i += n;
    } else {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    }
  }
  return out + "\"";
}

TJsonObject& TJsonObject::Raw(const std::string& name, const std::string& json) {
  // Fields are comma-joined in call order; Raw neither checks that `json` is valid nor skips a
  // repeated name.
  if (!FBody.empty()) FBody += ',';
  FBody += JsonQuote(name);
  FBody += ':';
  FBody += json;
  return *this;
}
