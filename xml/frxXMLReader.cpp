/*
 * Parses bytes from a device in 4 KB blocks with a small state machine, one tag per ReadTag call,
 * and builds the item tree without recursion. ReadHeader must run first: it reads the declaration
 * and decides whether attribute text is decoded as Latin-1 or UTF-8. ReadRootElement then reads
 * tags in a loop. It attaches each element to the innermost open item and sends the character data
 * before each tag to that item. The reader counts its own position, so the destructor can rewind
 * the device past the read-ahead.
 */
#include "xml/frxXMLReader.h"

#include <QIODevice>
#include <limits>
#include <memory>
#include <vector>

#include "xml/frxXML.h"

TfrxXMLReader::TfrxXMLReader(QIODevice& stream) : FStream(stream) {
  FPosition = stream.pos();
  // A sequential device has no size; it is read until it runs dry.
  FSize = stream.isSequential() ? std::numeric_limits<qint64>::max() : stream.size();
  FTag.reserve(BlockSize);
}

TfrxXMLReader::~TfrxXMLReader() {
  // A sequential device cannot seek back, so the bytes read ahead in the last block stay consumed.
  if (FStream.isOpen() && !FStream.isSequential()) FStream.seek(FPosition);
}

bool TfrxXMLReader::NextByte(char& byte) {
  if (FPosition >= FSize) return false;
  if (FBlockIndex >= FBlockLevel) {
    const qint64 got = FStream.read(FBlock, BlockSize);
    if (got <= 0) {
      // Lowering FSize makes every later call fail at the first check without touching the device
      // again.
      FSize = FPosition;
      return false;
    }
    FBlockLevel = static_cast<int>(got);
    FBlockIndex = 0;
  }
  byte = FBlock[FBlockIndex++];
  ++FPosition;
  return true;
}

void TfrxXMLReader::ReadTag(TfrxXMLItem* parent, QString& name, QString& attributeText) {
  enum class TState { Text, InTag, InComment, Done };
  TState state = TState::Text;
  int dashes = 0;
  // Text continues after what the parent already holds, so character data split around child
  // elements is joined into one value.
  qsizetype k = parent ? parent->TextLength() : 0;
  FTag.clear();
  attributeText.clear();

  char byte;
  while (state != TState::Done && NextByte(byte)) {
    switch (state) {
      case TState::Text:
        if (byte == '<') {
          state = TState::InTag;
        } else if (parent) {
          // Stored byte for byte; the text keeps no more than its capacity.
          parent->StoreText(k++, static_cast<unsigned char>(byte));
        }
        break;
      case TState::InTag:
        if (byte == '>') {
          state = TState::Done;
        } else if (byte == '<') {
          throw TfrxInvalidXMLException();
        } else {
          FTag.append(byte);
          // A comment is recognised only when "!--" are the tag's first three bytes. Its content
          // is skipped up to "-->" and reading goes on in Text state, so a comment never yields a
          // tag.
          if (FTag.size() == 3 && FTag == "!--") {
            state = TState::InComment;
            dashes = 0;
            FTag.clear();
          }
        }
        break;
      case TState::InComment:
        // dashes counts consecutive '-' bytes; once there are two, only '>' ends the comment.
        if (dashes == 2) {
          if (byte == '>') {
            state = TState::Text;
          } else {
            dashes = 0;
          }
        } else {
          dashes = byte == '-' ? dashes + 1 : 0;
        }
        break;
      case TState::Done:
        break;
    }
  }
  // The end of data inside a tag is an error. Ending in text or in a comment instead leaves FTag
  // empty, which the caller reads as an empty name.
  if (state == TState::InTag) throw TfrxInvalidXMLException();
  if (state != TState::Done) FTag.clear();

  // One trailing space is dropped, so "<a >" gives the name a and no attribute text.
  if (FTag.endsWith(' ')) FTag.chop(1);
  const qsizetype space = FTag.indexOf(' ');
  if (space < 0) {
    name = QString::fromLatin1(FTag);
    return;
  }
  name = QString::fromLatin1(FTag.constData(), space);
  const QByteArrayView rest = QByteArrayView(FTag).sliced(space + 1);
  // The name is always taken as Latin-1; only the attribute text depends on the declaration.
  attributeText = FOldFormat ? QString::fromLatin1(rest) : QString::fromUtf8(rest);
}

void TfrxXMLReader::ReadHeader() {
  QString name;
  QString attributes;
  ReadTag(nullptr, name, attributes);
  if (!name.startsWith(u"?xml")) throw TfrxInvalidXMLException();
  QString version;
  const qsizetype at = attributes.indexOf(u"version=");
  // "version=" has 8 characters, so +9 also skips the opening quote; version="1.0" yields 1.0.
  if (at >= 0) version = attributes.mid(at + 9, 3);  // past the quote
  // FOldFormat holds only for version 1.0 without a standalone attribute; such documents get their
  // attribute text read as Latin-1, all others as UTF-8.
  FOldFormat = version == u"1.0" && !attributes.contains(u"standalone=");
}

TfrxXMLReader::TTagKind TfrxXMLReader::ReadElementTag(TfrxXMLItem* parent, TfrxXMLItem& item) {
  ReadTag(parent, item.Name, item.AttributeText);
  FLastTagName = item.Name;
  // An empty name (the data ran out) or one starting with "/" (an end tag) is reported as
  // NotAnElement.
  if (item.Name.isEmpty() || item.Name.startsWith(u'/')) return TTagKind::NotAnElement;
  // "<a/>" leaves the slash on the name and "<a x="1"/>" leaves it on the attribute text; either
  // way the element has no content.
  if (item.Name.endsWith(u'/')) {
    item.Name.chop(1);
    return TTagKind::Complete;
  }
  if (item.AttributeText.endsWith(u'/')) {
    item.AttributeText.chop(1);
    return TTagKind::Complete;
  }
  return TTagKind::HasContent;
}

void TfrxXMLReader::ReadRootElement(TfrxXMLItem& root) {
  // Text before the root tag is dropped because no parent is passed. A self-closing or missing
  // root leaves the root without children.
  if (ReadElementTag(nullptr, root) != TTagKind::HasContent) return;
  // The open elements, innermost last: an explicit stack instead of recursion,
  // so no nesting depth can exhaust the call stack.
  std::vector<TfrxXMLItem*> open{&root};
  // Starts at 1 for the root, so the root plus 9999 further elements are accepted and the next one
  // throws.
  int elements = 1;
  while (!open.empty()) {
    TfrxXMLItem* item = open.back();
    // The child is held by unique_ptr until attached, so a throw or an end tag frees it.
    auto child = std::make_unique<TfrxXMLItem>();
    const TTagKind kind = ReadElementTag(item, *child);
    if (kind != TTagKind::NotAnElement && ++elements > XmlMaxElements) {
      throw TfrxInvalidXMLException(
          QStringLiteral("Invalid file format: more than %1 elements").arg(XmlMaxElements));
    }
    // Only an element that opens a new level is checked: with 64 items open, a self-closing child
    // is still accepted but an opening one throws.
    if (kind == TTagKind::HasContent && int(open.size()) >= XmlMaxDepth) {
      throw TfrxInvalidXMLException(
          QStringLiteral("Invalid file format: elements nested more than %1 deep").arg(XmlMaxDepth));
    }
    switch (kind) {
      case TTagKind::NotAnElement:
        // An end tag closes the element; the end of the data closes it as read so far.
        if (!FLastTagName.isEmpty() && !XmlSameText(FLastTagName, "/" + item->Name)) {
          throw TfrxInvalidXMLException();
        }
        open.pop_back();
        break;
      case TTagKind::Complete:
        item->AppendChild(child.release());
        break;
      case TTagKind::HasContent:
        // The pointer is pushed before release, which would leave child null.
        open.push_back(child.get());
        item->AppendChild(child.release());
        break;
    }
  }
}
