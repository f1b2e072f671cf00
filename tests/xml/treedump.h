#pragma once
#include <QByteArray>
#include <QString>

class TfrxXMLItem;

// A one-line picture of a tree: name [attribute text] {text} (children, ...).
QString DumpTree(const TfrxXMLItem& item);

// The usual declaration followed by body.
QByteArray WithDeclaration(const QByteArray& body);
