/*
 * Holds a parsed document as a tree of heap items, each owning its children through raw pointers
 * and knowing its parent, so moving or deleting an item keeps both links in step. Name lookups use
 * the case-blind comparison from xml/frxXMLText. Attribute values are cut out of the unparsed
 * start-tag text on each call. Character data sits in a per-item buffer that the reader fills
 * through StoreText. The document clears its root and hands the stream to a TfrxXMLReader, which
 * reads the declaration first and then the root element into the root item.
 */
#include "xml/frxXML.h"

#include <QBuffer>
#include <QIODevice>
#include <algorithm>
#include <stdexcept>

#include "xml/frxXMLReader.h"

TfrxXMLItem::~TfrxXMLItem() {
  if (FParent) {
    auto& siblings = FParent->FChildren;
    // The list is searched from the back; std::next(it).base() turns the reverse iterator into a
    // forward one at the same element, which erase needs.
    const auto it = std::find(siblings.rbegin(), siblings.rend(), this);
    if (it != siblings.rend()) siblings.erase(std::next(it).base());
  }
  ClearChildren();
}

void TfrxXMLItem::ClearChildren() {
  // Without recursion: a deeply nested document must not exhaust the stack.
  std::vector<TfrxXMLItem*> doomed;
  // Swapping empties this item's list before any delete, so no destructor below searches it.
  doomed.swap(FChildren);
  while (!doomed.empty()) {
    TfrxXMLItem* item = doomed.back();
    doomed.pop_back();
    // The grandchildren are taken over, and the item's list and parent are cleared, so its
    // destructor neither searches a parent's list nor recurses.
    doomed.insert(doomed.end(), item->FChildren.begin(), item->FChildren.end());
    item->FChildren.clear();
    item->FParent = nullptr;
    delete item;
  }
}

int TfrxXMLItem::IndexOfChildFrom(int start, const QString& name) const {
  // A negative start is treated as 0.
  for (int i = std::max(start, 0); i < ChildCount(); ++i) {
    if (XmlSameText(FChildren[i]->Name, name)) return i;
  }
  return -1;
}

TfrxXMLItem& TfrxXMLItem::ChildByName(const QString& name) {
  const int index = IndexOfChild(name);
  if (index >= 0) return *FChildren[index];
  TfrxXMLItem& child = NewChild();
  child.Name = name;
  return child;
}

TfrxXMLItem& TfrxXMLItem::NewChild() {
  auto* item = new TfrxXMLItem;
  AppendChild(item);
  return *item;
}

void TfrxXMLItem::AppendChild(TfrxXMLItem* item) {
  // Only an item with children (or this one) can be an ancestor; the reader's
  // fresh items skip the walk up.
  if (item == this || !item->FChildren.empty()) {
    for (const TfrxXMLItem* up = this; up; up = up->FParent) {
      if (up == item) throw std::invalid_argument("an item cannot become its own descendant");
    }
  }
  // The item is removed from its old list before it is added, so an item that is already a child
  // of this one moves to the end instead of appearing twice.
  if (item->FParent) {
    auto& siblings = item->FParent->FChildren;
    siblings.erase(std::find(siblings.begin(), siblings.end(), item));
  }
  FChildren.push_back(item);
  item->FParent = this;
}

qsizetype TfrxXMLItem::TextLength() const {
  const auto zero = FText.find(u'\0');
  return zero == std::u16string::npos ? static_cast<qsizetype>(FText.size()) : static_cast<qsizetype>(zero);
}

void TfrxXMLItem::StoreText(qsizetype index, char16_t c) {
  // Indexes at or past TextCapacity are dropped, and gaps are filled with zeros, which TextLength
  // reads as the end of the text.
  if (index >= TextCapacity) return;
  const auto at = static_cast<size_t>(index);
  if (at >= FText.size()) FText.resize(at + 1, u'\0');
  FText[at] = c;
}

QString TfrxXMLItem::TextValue() const {
  return QString::fromUtf16(FText.data(), TextLength());
}

QString TfrxXMLItem::Attribute(const QString& name) const {
  // Upper-casing keeps every character in place, so a position found in the
  // haystack points at the same character of AttributeText.
  const QString haystack = " " + XmlUpperCase(AttributeText);
  // The leading spaces let a name match at the very start and keep "id" from matching inside
  // "xid".
  const QString needle = " " + XmlUpperCase(name) + "=\"";
  const qsizetype found = haystack.indexOf(needle);
  if (found < 0) return QString();
  // The haystack's extra space shifts positions by one. For AttributeText a="1", the needle is
  // space, A, = and quote (4 characters) found at 0, so start is 3 (the 1), end is 4, and the
  // result is 1.
  const qsizetype start = found + needle.size() - 1;
  const qsizetype end = AttributeText.indexOf(u'"', start);
  if (end < 0) return QString();
  return DecodeXmlEntities(AttributeText.mid(start, end - start));
}

TfrxXMLDocument::TfrxXMLDocument() : FRoot(std::make_unique<TfrxXMLItem>()) {}

TfrxXMLDocument::~TfrxXMLDocument() = default;

void TfrxXMLDocument::ParseStream(QIODevice& stream) {
  // The root's name and attribute text need no clearing here, because reading the root tag
  // overwrites them.
  FRoot->ClearChildren();
  // Text left from an earlier load would otherwise be continued, not replaced.
  FRoot->FText.clear();
  TfrxXMLReader reader(stream);
  reader.ReadHeader();
  reader.ReadRootElement(*FRoot);
}

void TfrxXMLDocument::ParseStream(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  // The buffer lives only for this call, so the position it is left at is not visible to the
  // caller.
  ParseStream(buffer);
}
