/*
 * Parses INI text into an in-memory list of sections and lines, and turns it back into bytes in
 * the encoding it was read in. SetBytes chooses the decoder from a leading byte-order mark and
 * passes the text to Parse. Parse sends each header through SectionForWriting and each key line
 * through AddLine. Sections are looked up through FSectionIndex, and keys through each section's
 * Keys hash, which is built on first use. Both are keyed by case-folded names, and when a key
 * appears twice, the first line is the one read and replaced.
 */
#include "settings/IniFile.h"

#include <QByteArrayView>
#include <QStringConverter>
#include <climits>

namespace {

constexpr QByteArrayView BomUtf8("\xEF\xBB\xBF");
constexpr QByteArrayView BomUtf16Le("\xFF\xFE");
constexpr QByteArrayView BomUtf16Be("\xFE\xFF");

// Blanks as the file format knows them: every character up to the space.
QStringView TrimBlanks(QStringView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

}  // namespace

bool ParseIniInteger(const QString& text, int& value) {
  // At least one digit must follow the prefix; a bare "0x" falls through to the decimal branch and
  // fails on the 'x'.
  if (text.size() >= 3 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
    quint64 v = 0;
    for (qsizetype i = 2; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      int digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        return false;
      }
      v = v * 16 + quint64(digit);
      // This is checked after every digit, so v cannot overflow on long input; "0x100000000" is
      // rejected at its ninth digit.
      if (v > 0xFFFFFFFFull) return false;
    }
    value = int(quint32(v));  // 0xFFFFFFFF is -1, as a 32-bit integer
    return true;
  }
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // An empty string or a lone sign is not a number.
  if (i == text.size()) return false;
  qint64 v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return false;
    v = v * 10 + (text[i].unicode() - '0');
    // The limit is 2^31 rather than INT_MAX, so "-2147483648" gets past this check and is accepted
    // after negation, while "2147483648" is rejected by the range check below.
    if (v > qint64(1) << 31) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = int(v);
  return true;
}

void TIniFile::SetBytes(const QByteArray& bytes) {
  // Clear keeps FEncoding, so each branch below sets it again.
  Clear();
  if (bytes.startsWith(BomUtf8)) {
    FEncoding = teUtf8;
    // The mark is sliced off so it does not reach Parse as a character of the first line.
    Parse(QString::fromUtf8(QByteArrayView(bytes).sliced(BomUtf8.size())));
  } else if (bytes.startsWith(BomUtf16Le)) {
    FEncoding = teUtf16Le;
    Parse(QString(
        QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(BomUtf16Le.size()))));
  } else if (bytes.startsWith(BomUtf16Be)) {
    FEncoding = teUtf16Be;
    Parse(QString(
        QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(BomUtf16Be.size()))));
  } else {
    FEncoding = teSystem;
    Parse(QString(QStringDecoder(QStringConverter::System).decode(bytes)));
  }
}

QByteArray TIniFile::Bytes() const {
  const QLatin1String crlf("\r\n");
  qsizetype length = 0;
  for (const TSection& s : FSections) {
    // The six characters are the two brackets, the CR LF after the header and the blank line after
    // the section. Each line adds '=' and CR LF, so the appends below do not reallocate.
    length += s.Name.size() + 6;
    for (const TLine& line : s.Lines) length += line.Key.size() + line.Value.size() + 3;
  }
  QString text;
  text.reserve(length);
  for (const TSection& s : FSections) {
    text += QLatin1Char('[') + s.Name + QLatin1Char(']') + crlf;
    for (const TLine& line : s.Lines) {
      text += line.Key;
      // A line without '=' was stored whole in Key, so it is written back as it was read.
      if (line.HasValue) text += QLatin1Char('=') + line.Value;
      text += crlf;
    }
    text += crlf;
  }
  switch (FEncoding) {
    case teUtf8:
      return BomUtf8.toByteArray() + text.toUtf8();
    case teUtf16Le:
      return BomUtf16Le.toByteArray() + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    case teUtf16Be:
      return BomUtf16Be.toByteArray() + QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text));
    case teSystem:
      break;
  }
  // System-encoded text is written without a mark.
  return QStringEncoder(QStringConverter::System).encode(text);
}

void TIniFile::Clear() {
  FSections.clear();
  FSectionIndex.clear();
}

void TIniFile::EraseSection(const QString& section) {
  const auto found = FSectionIndex.constFind(Folded(section));
  if (found == FSectionIndex.cend()) return;
  // Erasing shifts the positions of later sections, so the whole index is rebuilt.
  FSections.erase(FSections.begin() + *found);
  RebuildSectionIndex();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const TLine* line = FindLine(section, key);
  return line ? line->Value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  int value;
  // A missing key reads as an empty string, which fails to parse and gives def, as any non-numeric
  // value does.
  return ParseIniInteger(ReadString(section, key, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  // Any integer other than 0 is true, for example "2" or "-1"; text that does not parse gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QString TIniFile::WithoutLineBreaks(const QString& value) {
  if (!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))) return value;
  QString stored = value;
  stored.remove(QLatin1Char('\r'));
  stored.remove(QLatin1Char('\n'));
  return stored;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  TSection& s = SectionForWriting(section);
  const auto found = s.Index().constFind(Folded(key));
  // Index() returns Keys itself, so Keys' end iterator is the right one to compare with.
  if (found != s.Keys.cend()) {
    // Only the first line with this key changes; later duplicates stay as they are.
    s.Lines[size_t(*found)].Value = WithoutLineBreaks(value);
    return;
  }
  AddLine(s, TLine{key, WithoutLineBreaks(value), true});
}

void TIniFile::AppendString(const QString& section, const QString& key, const QString& value) {
  AddLine(SectionForWriting(section), TLine{key, WithoutLineBreaks(value), true});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int TIniFile::LargestNumberedKey(const QString& section, const QString& prefix) const {
  const TSection* s = FindSection(section);
  int largest = 0;
  if (!s) return 0;
  for (const TLine& line : s->Lines) {
    if (!line.HasValue || !line.Key.startsWith(prefix, Qt::CaseInsensitive)) continue;
    bool ok = false;
    // The text after the prefix must be a whole integer. With prefix "File", "File7" counts as 7,
    // and "FileBytes3" fails toInt and is skipped. Zero and negative numbers never raise the
    // result above 0.
    const int k = QStringView(line.Key).mid(prefix.size()).toInt(&ok);
    if (ok && k > largest) largest = k;
  }
  return largest;
}

TIniFile::TSection* TIniFile::FindSection(const QString& name) {
  const auto found = FSectionIndex.constFind(Folded(name));
  return found == FSectionIndex.cend() ? nullptr : &FSections[size_t(*found)];
}

const TIniFile::TSection* TIniFile::FindSection(const QString& name) const {
  // Both overloads share the non-const lookup, which changes nothing.
  return const_cast<TIniFile*>(this)->FindSection(name);
}

TIniFile::TSection& TIniFile::SectionForWriting(const QString& name) {
  // Lines are mostly added to the last section, name by name as it is spelled.
  if (!FSections.empty() && FSections.back().Name == name) return FSections.back();
  if (TSection* s = FindSection(name)) return *s;
  // The new section's position is the size before push_back.
  FSectionIndex.insert(Folded(name), qsizetype(FSections.size()));
  FSections.push_back(TSection{name, {}, {}});
  return FSections.back();
}

const TIniFile::TLine* TIniFile::FindLine(const QString& section, const QString& key) const {
  const TSection* s = FindSection(section);
  if (!s) return nullptr;
  const auto found = s->Index().constFind(Folded(key));
  return found == s->Keys.cend() ? nullptr : &s->Lines[size_t(*found)];
}

const QHash<QString, qsizetype>& TIniFile::TSection::Index() const {
  if (!Indexed) {
    Keys.clear();
    Keys.reserve(qsizetype(Lines.size()));
    // Backwards, so the first line of a key is the one that stays.
    for (size_t i = Lines.size(); i-- > 0;) {
      // Lines without '=' have no key and stay out of the index.
      if (Lines[i].HasValue) Keys.insert(Folded(Lines[i].Key), qsizetype(i));
    }
    Indexed = true;
  }
  return Keys;
}

// The first line of a key is the one read and written.
void TIniFile::AddLine(TSection& section, TLine line) {
  // An index not yet built is made from Lines on the first lookup, so only a built one needs
  // updating here.
  if (section.Indexed && line.HasValue) {
    const QString folded = Folded(line.Key);
    // A later duplicate never replaces the position of the first.
    if (!section.Keys.contains(folded)) section.Keys.insert(folded, qsizetype(section.Lines.size()));
  }
  section.Lines.push_back(std::move(line));
}

void TIniFile::Parse(QStringView text) {
  TSection* current = nullptr;
  for (const QStringView raw : text.tokenize(u'\n')) {
    // Lines may end with CR LF, LF or CR alone.
    for (const QStringView piece : raw.tokenize(u'\r')) {
      const QStringView line = TrimBlanks(piece);
      // Comment lines are dropped, so Bytes does not write them back.
      if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        // A repeated header, in any letter case, continues the existing section, so its lines join
        // that section.
        current = &SectionForWriting(TrimBlanks(line.mid(1, line.size() - 2)).toString());
        continue;
      }
      if (!current) continue;  // before the first section
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) {
        // Pushed directly: a line without a value never enters the key index.
        current->Lines.push_back(TLine{line.toString(), QString(), false});
        continue;
      }
      // The split is at the first '=', so a value may itself contain '='.
      AddLine(*current,
              TLine{TrimBlanks(line.left(eq)).toString(), TrimBlanks(line.mid(eq + 1)).toString(), true});
    }
  }
}

void TIniFile::RebuildSectionIndex() {
  FSectionIndex.clear();
  // The rebuilt positions match FSections after any erase.
  for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.insert(Folded(FSections[i].Name), qsizetype(i));
}
