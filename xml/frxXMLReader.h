#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;
class TfrxXMLItem;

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
  // Reads the root element and everything in it into root.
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
