// Feeds arbitrary bytes to the XML reader, then reads every attribute it can
// name in the resulting tree. Only the reader's own errors may come out.
#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xml/frxXML.h"

namespace {
// Names to ask for: the words before each "=" of the attribute text.
std::vector<QString> AttributeNames(const QString& text) {
  std::vector<QString> names{QString(), "id", "version"};
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size() && names.size() < 16; ++i) {
    if (text[i] == u' ') start = i + 1;
    if (text[i] == u'=') names.push_back(text.mid(start, i - start));
  }
  return names;
}

void ReadEverything(TfrxXMLItem& root) {
  std::vector<TfrxXMLItem*> pending{&root};
  int visited = 0;
  while (!pending.empty() && visited++ < 5000) {
    TfrxXMLItem* item = pending.back();
    pending.pop_back();
    (void)item->TextValue();
    for (const QString& name : AttributeNames(item->AttributeText)) {
      try {
        (void)item->Attribute(name);
      } catch (const TfrxConvertError&) {
      }
    }
    for (int i = 0; i < item->ChildCount(); ++i) {
      TfrxXMLItem& child = item->Child(i);
      if (item->IndexOfChild(child.Name) > i) abort();  // lookup must find the first match
      pending.push_back(&child);
    }
  }
  // The missing-element path grows the tree; it must stay sound.
  TfrxXMLItem& missing = root.ChildByName("no such element");
  if (!missing.TextValue().isEmpty() || missing.Parent() != &root) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer stream;
  stream.setData(bytes);
  stream.open(QIODevice::ReadOnly);
  TfrxXMLDocument document;
  try {
    document.ParseStream(stream);
  } catch (const TfrxInvalidXMLException&) {
  }
  if (stream.pos() < 0 || stream.pos() > stream.size()) abort();
  ReadEverything(document.Root());
  try {
    (void)DecodeXmlEntities(QString::fromLatin1(bytes));
  } catch (const TfrxConvertError&) {
  }
  return 0;
}
