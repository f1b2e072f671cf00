/*
 * Test helpers that render an item tree as one comparable line, recursing depth-first through the
 * children and omitting empty attribute text, text and child lists, and that prefix a body with a
 * version 1.0 declaration.
 */
#include "treedump.h"

#include <QStringList>

#include "xml/frxXML.h"

QString DumpTree(const TfrxXMLItem& item) {
  QString result = item.Name;
  if (!item.AttributeText.isEmpty()) result += " [" + item.AttributeText + "]";
  if (!item.TextValue().isEmpty()) result += " {" + item.TextValue() + "}";
  if (item.ChildCount() > 0) {
    QStringList children;
    for (int i = 0; i < item.ChildCount(); ++i) children << DumpTree(item.Child(i));
    result += " (" + children.join(", ") + ")";
  }
  return result;
}

QByteArray WithDeclaration(const QByteArray& body) {
  return "<?xml version=\"1.0\"?>" + body;
}
