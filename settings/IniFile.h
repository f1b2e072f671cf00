#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

// The encoding a file was read in is the one it is written back in.
enum TTextEncoding {
  teSystem,  // no byte-order mark: the locale's encoding (UTF-8 here)
  teUtf8,
  teUtf16Le,
  teUtf16Be,
};

// Decimal with an optional sign, or hexadecimal after "0x"; anything else, or
// a number outside 32 bits, is not a number.
bool ParseIniInteger(const QString& text, int& value);

// An INI text in memory: sections and lines in file order, with section and
// key names found through a case-insensitive index, so a file with many keys
// is read and written in time proportional to its size.
class TIniFile {
 public:
  // Replaces the contents with the text of bytes; a byte-order mark selects
  // the encoding (and is written back).
  void SetBytes(const QByteArray& bytes);
  // The whole text, encoded as it was read; CR LF line ends, every section
  // followed by an empty line.
  QByteArray Bytes() const;

  TTextEncoding Encoding() const { return FEncoding; }
  void Clear();  // sections only: the encoding stays
  void EraseSection(const QString& section);

  bool HasKey(const QString& section, const QString& key) const { return FindLine(section, key) != nullptr; }
  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Line breaks cannot be stored in a value: they would end the line and
  // start a new key or section; they are dropped.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);
  // Adds a line at the end of section without looking for the key first: for
  // keys the caller knows are new (a key already there keeps being the one
  // read, as with a file that names a key twice).
  void AppendString(const QString& section, const QString& key, const QString& value);

  // The largest K of the keys prefix + K in section, so reading a stored
  // count never walks through numbers that have no key.
  int LargestNumberedKey(const QString& section, const QString& prefix) const;

 private:
  struct TLine {
    QString Key;
    QString Value;
    bool HasValue = true;  // false: a line without "=", kept as it was
  };
  struct TSection {
    QString Name;
    std::vector<TLine> Lines;
    // Folded key -> first line with that key; built on the first lookup, so
    // reading or writing a section line by line costs no hashing.
    mutable QHash<QString, qsizetype> Keys;
    mutable bool Indexed = false;
    const QHash<QString, qsizetype>& Index() const;
  };

  static QString Folded(const QString& name) { return name.toCaseFolded(); }
  TSection* FindSection(const QString& name);
  const TSection* FindSection(const QString& name) const;
  TSection& SectionForWriting(const QString& name);
  const TLine* FindLine(const QString& section, const QString& key) const;
  static void AddLine(TSection& section, TLine line);
  static QString WithoutLineBreaks(const QString& value);
  void Parse(QStringView text);
  void RebuildSectionIndex();

  std::vector<TSection> FSections;
  QHash<QString, qsizetype> FSectionIndex;  // folded name -> position in FSections
  TTextEncoding FEncoding = teSystem;
};
