#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;
class TfrxXMLItem;

// What one document may hold. Every element costs an item (and a text
// buffer of 2 KB once it has character data), so a hostile answer of a few
// megabytes could otherwise take gigabytes. The program's documents hold a
// few dozen elements, a few levels deep.
inline constexpr int XmlMaxElements = 10000;
inline constexpr int XmlMaxDepth = 64;

// Reads one document from a stream; lives for one load only. On destruction
// the stream is put back to just after the last byte consumed, since reading
// goes ahead in blocks.
class TfrxXMLReader {
 public:
  explicit TfrxXMLReader(QIODevice& stream);
  ~TfrxXMLReader();
  TfrxXMLReader(const TfrxXMLReader&) = delete;
  TfrxXMLReader& operator=(const TfrxXMLReader&) = delete;

  // The declaration must come first; it decides how attribute text is decoded.
  void ReadHeader();
  // Reads the root element and everything in it into root. More elements
  // or deeper nesting than allowed raise TfrxInvalidXMLException.
  void ReadRootElement(TfrxXMLItem& root);

 private:
  enum class TTagKind { NotAnElement, Complete, HasContent };

  bool NextByte(char& byte);
  // One tag; character data before it goes to parent when there is one.
  void ReadTag(TfrxXMLItem* parent, QString& name, QString& attributeText);
  TTagKind ReadElementTag(TfrxXMLItem* parent, TfrxXMLItem& item);

  static constexpr int BlockSize = 4096;
  char FBlock[BlockSize];
  int FBlockIndex = 0;
  int FBlockLevel = 0;
  qint64 FPosition = 0;
  qint64 FSize = 0;
  QIODevice& FStream;
  bool FOldFormat = false;
  QString FLastTagName;
  QByteArray FTag;
};
