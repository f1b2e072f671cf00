#pragma once
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "xml/frxXMLText.h"

class QByteArray;
class QIODevice;

// Raised for every syntax error the reader does not forgive.
class TfrxInvalidXMLException : public EPlendoError {
 public:
  TfrxInvalidXMLException() : EPlendoError("Invalid file format") {}
  explicit TfrxInvalidXMLException(const QString& message) : EPlendoError(message) {}
};

// One element. An item owns its children; destroying it destroys them and
// takes it out of its parent's list.
class TfrxXMLItem {
 public:
  // Character data kept per element; the rest is dropped.
  static constexpr int TextCapacity = 1024;

  TfrxXMLItem() = default;
  ~TfrxXMLItem();
  TfrxXMLItem(const TfrxXMLItem&) = delete;
  TfrxXMLItem& operator=(const TfrxXMLItem&) = delete;

  // The tag name as read, case kept; empty for an item never filled.
  QString Name;
  // Everything in the start tag after its first space, unparsed.
  QString AttributeText;

  TfrxXMLItem* Parent() const { return FParent; }

  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  // Throws std::out_of_range for an index no lookup returned.
  TfrxXMLItem& Child(int index) const { return *FChildren.at(index); }
  // Names compare without regard to case. -1 when none matches.
  int IndexOfChild(const QString& name) const { return IndexOfChildFrom(0, name); }
  int IndexOfChildFrom(int start, const QString& name) const;
  // Never fails: a missing child is appended empty, so it reads as empty.
  TfrxXMLItem& ChildByName(const QString& name);
  TfrxXMLItem& NewChild();
  // Takes ownership of a heap item, moving it from its previous parent.
  void AppendChild(TfrxXMLItem* item);
  void ClearChildren();

  // The element's character data as stored, up to its first zero character.
  QString TextValue() const;
  // The value of name="value" in AttributeText, entities decoded; empty when
  // absent. A malformed numeric reference raises TfrxConvertError.
  QString Attribute(const QString& name) const;

 private:
  friend class TfrxXMLReader;
  friend class TfrxXMLDocument;

  qsizetype TextLength() const;
  void StoreText(qsizetype index, char16_t c);

  std::vector<TfrxXMLItem*> FChildren;
  TfrxXMLItem* FParent = nullptr;
  // Logically TextCapacity characters, zero beyond what was stored.
  std::u16string FText;
};

class TfrxXMLDocument {
 public:
  TfrxXMLDocument();
  ~TfrxXMLDocument();
  TfrxXMLDocument(const TfrxXMLDocument&) = delete;
  TfrxXMLDocument& operator=(const TfrxXMLDocument&) = delete;

  TfrxXMLItem& Root() { return *FRoot; }
  const TfrxXMLItem& Root() const { return *FRoot; }

  // Reads from the stream's current position. Afterwards, also after an
  // error, the position is just past the last byte the parser used.
  // Raises TfrxInvalidXMLException; a document cut short is accepted.
  void ParseStream(QIODevice& stream);
  void ParseStream(const QByteArray& data);

 private:
  std::unique_ptr<TfrxXMLItem> FRoot;
};
