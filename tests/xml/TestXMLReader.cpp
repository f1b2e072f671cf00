/*
 * Tests of the XML reader through TfrxXMLDocument::ParseStream, fed either a byte array or a
 * QIODevice. Most cases parse a document and compare the DumpTree line of the root. Others check
 * which inputs raise TfrxInvalidXMLException, how attribute text is decoded depending on the
 * declaration, the limit of the per-element text buffer, where the stream is left after parsing,
 * and the limits on element count and nesting depth.
 */
#include <QBuffer>
#include <QTest>

#include "support/TestRegistry.h"
#include "treedump.h"
#include "xml/frxXML.h"
#include "xml/frxXMLReader.h"

namespace {
// Parses a whole byte array and returns the root's one-line dump; any exception from the parser
// passes through to the test.
QString Parse(const QByteArray& data) {
  TfrxXMLDocument document;
  document.ParseStream(data);
  return DumpTree(document.Root());
}
}  // namespace

class TestXMLReader : public QObject {
  Q_OBJECT

 private slots:
  void tree_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("tree");
    QTest::newRow("text of the root") << WithDeclaration("<a>hi</a>") << "a {hi}";
    QTest::newRow("empty-element forms")
        << WithDeclaration("<a><b/><c x=\"1\"/><d /></a>") << "a (b, c [x=\"1\"], d)";
    QTest::newRow("children in input order")
        << WithDeclaration("<r><x>1</x><y><z/></y><x>2</x></r>") << "r (x {1}, y (z), x {2})";
    QTest::newRow("end tag in other case") << WithDeclaration("<a><b></B></a>") << "a (b)";
    // Elements still open at the end of input are kept as they are, without an error.
    QTest::newRow("cut short after start tags") << WithDeclaration("<a><b>") << "a (b)";
    QTest::newRow("cut short in text") << WithDeclaration("<a><b>te") << "a (b {te})";
    QTest::newRow("cut short in a comment") << WithDeclaration("<a>x<!-- y") << "a {x}";
    // With no root element the root stays unnamed and empty, so its dump is the empty string.
    QTest::newRow("only a declaration") << WithDeclaration("") << "";
    QTest::newRow("declaration and white space") << WithDeclaration("\r\n  ") << "";
    QTest::newRow("byte-order mark before the declaration")
        << "\xEF\xBB\xBF" + WithDeclaration("<a/>") << "a";
    // Text, a byte-order mark or a comment before the declaration is skipped, and so is text
    // between it and the root; an element before it is refused (see invalid_data).
    QTest::newRow("text before and after the declaration")
        << "junk" + WithDeclaration("\n  more <a/>") << "a";
    QTest::newRow("comment before the declaration") << "<!-- c -->" + WithDeclaration("<a/>") << "a";
    // Parsing stops once the root closes, so the malformed bytes after it are never looked at.
    QTest::newRow("nothing after the root is read") << WithDeclaration("<a/><b>x</c><<<") << "a";
    // Text on both sides of a child is joined into the parent's text, with its white space kept.
    QTest::newRow("text from every stretch, white space kept")
        << WithDeclaration("<a> 1\n<b/>\t2 </a>") << "a { 1\n\t2 } (b)";
    QTest::newRow("entities in text kept") << WithDeclaration("<a>x &amp; y</a>") << "a {x &amp; y}";
    QTest::newRow("comment cut out of text") << WithDeclaration("<a>one<!-- note -->two</a>") << "a {onetwo}";
    QTest::newRow("empty comment") << WithDeclaration("<a>1<!---->2</a>") << "a {12}";
    // The first comment does not end at "--->"; it runs on to the next "-->", so the 2 goes with
    // it and only 1 and 3 remain.
    QTest::newRow("--- does not close a comment")
        << WithDeclaration("<a>1<!-- x --->2<!-- y -->3</a>") << "a {13}";
    // The dashes of "<!--" do not count toward the close, so "<!-->" opens a comment that ends at
    // the later "-->".
    QTest::newRow("<!--> does not close a comment") << WithDeclaration("<a>1<!-->2-->3</a>") << "a {13}";
    QTest::newRow("comment between children")
        << WithDeclaration("<a><b/><!-- <c/> --><d/></a>") << "a (b, d)";
    // Of the two spaces after the name, only one is dropped; the rest of the tag is kept as raw
    // attribute text.
    QTest::newRow("spaces before the attributes kept") << WithDeclaration("<a  k=\"v\"/>") << "a [ k=\"v\"]";
    QTest::newRow("attribute text unparsed")
        << WithDeclaration("<a id=\"7\" kind=\"x\">t</a>") << "a [id=\"7\" kind=\"x\"] {t}";
    QTest::newRow("one trailing space dropped") << WithDeclaration("<a >t</a >") << "a {t}";
    // Only a space ends the name, so a tab makes the whole tag text the element's name.
    QTest::newRow("tab does not separate") << WithDeclaration("<a\tb=\"1\"/>") << "a\tb=\"1\"";
    // The tag ends at the first ">", even inside quotes: the attribute text is t="1 and what
    // follows becomes text of a.
    QTest::newRow("> in a quoted value ends the tag")
        << WithDeclaration("<a t=\"1>2\">x</a>") << "a [t=\"1] {2\">x}";
    // The empty tag "<>" closes the open element b without any name check, so x then belongs to a.
    QTest::newRow("empty tag ends the element unchecked") << WithDeclaration("<a><b><>x</a>") << "a {x} (b)";
    // Text bytes become characters one for one, as Latin-1.
    QTest::newRow("character data as bytes")
        << WithDeclaration("<a>M\xC3\xBCller</a>") << QString::fromLatin1("a {M\xC3\xBCller}");
    QTest::newRow("names as Latin-1")
        << WithDeclaration("<\xE9t\xC3\xA9/>") << QString::fromLatin1("\xE9t\xC3\xA9");
    // The 10-byte literal keeps its zero byte; the text stops there and leaves only x.
    QTest::newRow("zero byte ends the text") << WithDeclaration(QByteArray("<a>x\0y</a>", 10)) << "a {x}";
    QTest::newRow("deep cut short") << WithDeclaration("<a><b><c><d>") << "a (b (c (d)))";
  }
  void tree() {
    QFETCH(QByteArray, data);
    QFETCH(QString, tree);
    QCOMPARE(Parse(data), tree);
  }

  void invalid_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty stream") << QByteArray();
    QTest::newRow("no declaration") << QByteArray("<a>hi</a>");
    QTest::newRow("text only") << QByteArray("hello");
    QTest::newRow("declaration not first") << QByteArray("<a/><?xml version=\"1.0\"?>");
    QTest::newRow("declaration in upper case") << QByteArray("<?XML version=\"1.0\"?><a/>");
    QTest::newRow("cut inside the declaration") << QByteArray("<?xml version");
    QTest::newRow("< inside a tag") << WithDeclaration("<a<b>");
    QTest::newRow("cut inside a tag") << WithDeclaration("<a><b");
    QTest::newRow("cut inside an end tag") << WithDeclaration("<a><b></b");
    // End tags are matched against the open element, ignoring case, and a mismatch is refused.
    QTest::newRow("wrong end tag") << WithDeclaration("<a><b></c></a>");
    QTest::newRow("wrong end tag of the root") << WithDeclaration("<a></b>");
  }
  void invalid() {
    QFETCH(QByteArray, data);
    TfrxXMLDocument document;
    try {
      document.ParseStream(data);
      QFAIL("accepted");
    } catch (const EPlendoError& e) {
      // EPlendoError is caught so that any error of that family is seen; it is then checked to be
      // the invalid-XML kind, carrying the fixed message.
      QVERIFY(dynamic_cast<const TfrxInvalidXMLException*>(&e));
      QCOMPARE(e.Message(), QString("Invalid file format"));
    }
  }

  // Attribute text is UTF-8, except under a bare version 1.0 declaration.
  void attributeEncoding_data() {
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<QString>("value");
    const QString utf8 = QString::fromUtf8("M\xC3\xBCller");
    const QString latin1 = QString::fromLatin1("M\xC3\xBCller");
    QTest::newRow("1.0 standalone") << QByteArray(
                                           "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>")
                                    << utf8;
    // Under version 1.0 without standalone, the attribute bytes are read as Latin-1 even though
    // UTF-8 is named; standalone, another version or no version at all switches them to UTF-8.
    QTest::newRow("1.0 alone") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") << latin1;
    QTest::newRow("1.0 in single quotes") << QByteArray("<?xml version='1.0'?>") << latin1;
    QTest::newRow("1.1") << QByteArray("<?xml version=\"1.1\"?>") << utf8;
    QTest::newRow("no version") << QByteArray("<?xml encoding=\"UTF-8\"?>") << utf8;
    QTest::newRow("no attributes") << QByteArray("<?xml?>") << utf8;
  }
  void attributeEncoding() {
    QFETCH(QByteArray, declaration);
    QFETCH(QString, value);
    TfrxXMLDocument document;
    document.ParseStream(declaration + "<a t=\"M\xC3\xBCller\">M\xC3\xBCller</a>");
    QCOMPARE(document.Root().Attribute("t"), value);
    // Element text stays Latin-1 in every row; only attribute text follows the declaration.
    QCOMPARE(document.Root().TextValue(), QString::fromLatin1("M\xC3\xBCller"));
  }

  void textCapacity_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept");
    QTest::newRow("1023") << 1023 << 1023;
    QTest::newRow("1024") << 1024 << 1024;
    // 1025 splits into 512 and 513 bytes around the child; the shared buffer holds 1024, so the
    // last byte of the second stretch is lost.
    QTest::newRow("1025") << 1025 << 1024;
    // With 10000 the first stretch of 5000 already fills the buffer, so only its first 1024 bytes
    // are kept.
    QTest::newRow("10000") << 10000 << 1024;
  }
  void textCapacity() {
    QFETCH(int, length);
    QFETCH(int, kept);
    QByteArray text;
    for (int i = 0; i < length; ++i) text += char('a' + i % 26);
    TfrxXMLDocument document;
    // The text comes in two stretches around a child; both count against one buffer.
    document.ParseStream(
        WithDeclaration("<a>" + text.left(length / 2) + "<b>in b</b>" + text.mid(length / 2) + "</a>"));
    QCOMPARE(document.Root().TextValue(), QString::fromLatin1(text.left(kept)));
    // The child's text has its own buffer and is untouched by the parent's overflow.
    QCOMPARE(document.Root().Child(0).TextValue(), QString("in b"));
  }

  // The stream is left just past the last byte parsed, whatever was read ahead.
  void streamPosition_data() {
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("valid");
    QTest::newRow("from the start") << QByteArray() << WithDeclaration("<a>x</a>") << QByteArray("<b/>tail")
                                    << true;
    QTest::newRow("from the middle") << QByteArray("skip") << WithDeclaration("<a/>") << QByteArray("\n<b/>")
                                     << true;
    QTest::newRow("cut short") << QByteArray() << WithDeclaration("<a><b>") << QByteArray() << true;
    QTest::newRow("stops at the bad <")
        << QByteArray() << WithDeclaration("<a<") << QByteArray("b>rest") << false;
    QTest::newRow("stops at the wrong end tag")
        << QByteArray("ab") << WithDeclaration("<a></b>") << QByteArray("</a>") << false;
    QByteArray big = "<a>";
    for (int i = 0; i < 3000; ++i)
      big += "<c n=\"" + QByteArray::number(i) + "\">" + QByteArray(i % 7, 'x') + "</c>";
    big += "</a>";
    // A long body between a 4095-byte prefix and 5000 trailing bytes; the position still has to
    // land exactly on the end of the document.
    QTest::newRow("many blocks") << QByteArray(4095, ' ') << WithDeclaration(big) << QByteArray(5000, 'z')
                                 << true;
  }
  void streamPosition() {
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, rest);
    QFETCH(bool, valid);
    QBuffer stream;
    stream.setData(prefix + document + rest);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    // Parsing starts at the stream's current position, not at its start.
    QVERIFY(stream.seek(prefix.size()));
    TfrxXMLDocument parsed;
    bool accepted = true;
    try {
      parsed.ParseStream(stream);
    } catch (const TfrxInvalidXMLException&) {
      accepted = false;
    }
    QCOMPARE(accepted, valid);
    // Checked for both outcomes: nothing after the document, or after the byte that refused it,
    // may be consumed.
    QCOMPARE(stream.pos(), qint64(prefix.size() + document.size()));
  }

  void manyBlocksReadWhole() {
    QByteArray data = "<a>";
    for (int i = 0; i < 3000; ++i)
      data += "<c n=\"" + QByteArray::number(i) + "\">" + QByteArray(i % 7, 'x') + "</c>";
    TfrxXMLDocument document;
    document.ParseStream(WithDeclaration(data + "</a>"));
    QCOMPARE(document.Root().ChildCount(), 3000);
    // Child 1 has text x, child 511 has none (511 is a multiple of 7), and child 2999 has three
    // x's (2999 mod 7 is 3).
    for (int i : {0, 1, 511, 2999}) {
      QCOMPARE(document.Root().Child(i).Attribute("n"), QString::number(i));
      QCOMPARE(document.Root().Child(i).TextValue(), QString(i % 7, 'x'));
    }
  }

  // A stream that cannot tell its size is read until it runs dry.
  void sequentialStream() {
    class TPipe : public QIODevice {
     public:
      explicit TPipe(QByteArray data) : FData(std::move(data)) {}
      // A sequential device reports no size the reader can use, so the reader has to keep reading
      // until no data comes back.
      bool isSequential() const override { return true; }

     protected:
      // Hands out up to maxSize bytes from the front of the buffer and drops them; once the buffer
      // is empty it returns 0.
      qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = qMin(maxSize, qint64(FData.size()));
        memcpy(data, FData.constData(), n);
        FData.remove(0, n);
        return n;
      }
      qint64 writeData(const char*, qint64) override { return -1; }

     private:
      QByteArray FData;
    } pipe(WithDeclaration("<a>" + QByteArray(5000, 'y') + "<b>x</b>"));
    QVERIFY(pipe.open(QIODevice::ReadOnly));
    TfrxXMLDocument document;
    document.ParseStream(pipe);
    // The 5000 y's are cut to the 1024-byte text buffer, and the unclosed a is accepted.
    QCOMPARE(DumpTree(document.Root()), "a {" + QString(1024, 'y') + "} (b {x})");
  }

  // Loading replaces what an earlier load left in the root.
  void loadingAgainReplacesTheTree() {
    TfrxXMLDocument document;
    document.ParseStream(WithDeclaration("<a x=\"1\">old<b/><c/></a>"));
    document.ParseStream(WithDeclaration("<z>new<y/></z>"));
    // No attribute text, old text or old children survive the second load.
    QCOMPARE(DumpTree(document.Root()), QString("z {new} (y)"));
  }

  // A hostile answer of a few megabytes must not take gigabytes: the number
  // of elements and their depth are bounded, each with its own error.
  void elementLimits_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");  // empty: loads
    auto nested = [](int depth, bool closed) {
      QByteArray data;
      // depth nested a elements, closed with upper-case end tags when closed is set and otherwise
      // left open.
      for (int i = 0; i < depth; ++i) data += "<a>";
      if (closed)
        for (int i = 0; i < depth; ++i) data += "</A>";
      return WithDeclaration(data);
    };
    auto flat = [](int count) {
      // count elements in all: the root r plus count - 1 empty children.
      return WithDeclaration("<r>" + QByteArray("<a/>").repeated(count - 1) + "</r>");
    };
    const QString tooMany = QString("Invalid file format: more than %1 elements").arg(XmlMaxElements);
    const QString tooDeep =
        QString("Invalid file format: elements nested more than %1 deep").arg(XmlMaxDepth);
    QTest::newRow("as many elements as allowed") << flat(XmlMaxElements) << "";
    QTest::newRow("one element too many") << flat(XmlMaxElements + 1) << tooMany;
    QTest::newRow("a megabyte of empty elements") << flat(256 * 1024) << tooMany;
    QTest::newRow("as deep as allowed, closed") << nested(XmlMaxDepth, true) << "";
    // An unclosed document at exactly the depth limit still loads.
    QTest::newRow("as deep as allowed, cut short") << nested(XmlMaxDepth, false) << "";
    QTest::newRow("one level too deep") << nested(XmlMaxDepth + 1, true) << tooDeep;
    QTest::newRow("200,000 levels cut short") << nested(200000, false) << tooDeep;
  }
  void elementLimits() {
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    TfrxXMLDocument document;
    try {
      document.ParseStream(data);
      // Getting here is right only when no error is expected; a throw when none is expected fails
      // the message comparison against the empty string.
      QVERIFY2(error.isEmpty(), "loaded");
    } catch (const TfrxInvalidXMLException& e) {
      QCOMPARE(e.Message(), error);
    }
  }

  void deepestNestingClosed() {
    QByteArray data;
    for (int i = 0; i < XmlMaxDepth; ++i) data += "<a>";
    data += "x";
    for (int i = 0; i < XmlMaxDepth; ++i) data += "</A>";
    TfrxXMLDocument document;
    document.ParseStream(WithDeclaration(data));
    const TfrxXMLItem* item = &document.Root();
    int levels = 0;
    for (; item->ChildCount() > 0; item = &item->Child(0)) ++levels;
    // The root is the first level, so XmlMaxDepth levels give XmlMaxDepth - 1 steps down to the
    // innermost a, which holds the text.
    QCOMPARE(levels, XmlMaxDepth - 1);
    QCOMPARE(item->TextValue(), QString("x"));
  }
};

PLENDO_TEST(TestXMLReader)
#include "TestXMLReader.moc"
