/*
 * Checks how TfrxXMLItem::Attribute finds one attribute's value in its raw AttributeText and how
 * DecodeXmlEntities expands character references, then that malformed numeric references raise
 * TfrxConvertError, which also escapes from Attribute. Lookups are data rows of attribute text,
 * name and expected value, and an empty expected value stands both for an absent attribute and for
 * one written in a form the lookup does not accept.
 */
#include <QTest>

#include "support/TestRegistry.h"
#include "xml/frxXML.h"

class TestXMLAttribute : public QObject {
  Q_OBJECT

 private slots:
  void attribute_data() {
    QTest::addColumn<QString>("attributeText");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // Names match regardless of case, non-ASCII letters included, while values keep their case.
    QTest::newRow("name in other case") << "x=\"1\""
                                        << "X"
                                        << "1";
    QTest::newRow("value keeps its case") << "ID=\"AbC\""
                                          << "id"
                                          << "AbC";
    QTest::newRow("second attribute") << "id=\"7\" kind=\"x\""
                                      << "kind"
                                      << "x";
    // A name must stand at the start of the text after optional spaces, or follow a space, and be
    // written exactly as name="value": single quotes, spaces around = or no space between
    // attributes all make the lookup find nothing.
    QTest::newRow("leading spaces") << "   id=\"7\""
                                    << "id"
                                    << "7";
    QTest::newRow("single quotes") << "id='7'"
                                   << "id"
                                   << "";
    QTest::newRow("spaces around =") << "id = \"7\""
                                     << "id"
                                     << "";
    QTest::newRow("needs a space before the name") << "xid=\"7\""
                                                   << "id"
                                                   << "";
    // xid is skipped because the id inside it has no space before it, so the first whole-name
    // match, id="2", wins over the later id="3".
    QTest::newRow("first whole-name match") << "xid=\"1\" id=\"2\" id=\"3\""
                                            << "id"
                                            << "2";
    QTest::newRow("no space between attributes") << "a=\"1\"b=\"2\""
                                                 << "b"
                                                 << "";
    // An unclosed value and an empty value both read as empty, the same as an absent attribute.
    QTest::newRow("no closing quote") << "id=\"7"
                                      << "id"
                                      << "";
    QTest::newRow("empty value") << "id=\"\" x=\"1\""
                                 << "id"
                                 << "";
    QTest::newRow("absent") << "id=\"7\""
                            << "name"
                            << "";
    QTest::newRow("empty attribute text") << ""
                                          << "id"
                                          << "";
    // An empty name matches the ="2" that follows a space.
    QTest::newRow("empty name") << "a=\"1\" =\"2\""
                                << ""
                                << "2";
    QTest::newRow("entities decoded") << "t=\"x &amp; y &#65;&#x42;\""
                                      << "t"
                                      << "x & y AB";
    // Non-ASCII characters before the wanted attribute, and a value holding a surrogate pair, do
    // not shift the value found after them.
    QTest::newRow("value after sharp s") << QString::fromUtf8("\u00df\u00df=\"a\" x=\"bc\"") << "x"
                                         << "bc";
    QTest::newRow("name with sharp s")
        << QString::fromUtf8("stra\u00dfe=\"1\"") << QString::fromUtf8("STRA\u00dfE") << "1";
    QTest::newRow("non-ASCII name case")
        << QString::fromUtf8("\u00e9t\u00e9=\"summer\"") << QString::fromUtf8("\u00c9T\u00c9") << "summer";
    QTest::newRow("emoji value") << QString::fromUtf8("e=\"\U0001F600\" f=\"g\"") << "f"
                                 << "g";
  }
  void attribute() {
    QFETCH(QString, attributeText);
    QFETCH(QString, name);
    QFETCH(QString, value);
    TfrxXMLItem item;
    item.AttributeText = attributeText;
    QCOMPARE(item.Attribute(name), value);
  }

  void decode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    // Only &quot;, &amp;, &lt; and &gt; in lower case are known, and the text is scanned once, so
    // &amp;lt; yields &lt; while unknown names and a lone & stay as written.
    QTest::newRow("plain") << "no references"
                           << "no references";
    QTest::newRow("named") << "&quot;&amp;&lt;&gt;"
                           << "\"&<>";
    QTest::newRow("no second pass") << "&amp;lt;"
                                    << "&lt;";
    QTest::newRow("apos not known") << "&apos;"
                                    << "&apos;";
    QTest::newRow("capitals not known") << "&AMP;&Lt;"
                                        << "&AMP;&Lt;";
    QTest::newRow("lone ampersand") << "a & b &"
                                    << "a & b &";
    // After &# the number may be decimal, or hex marked by x, X, $, 0x or 0X, with leading spaces
    // and a sign allowed.
    QTest::newRow("decimal") << "&#65;"
                             << "A";
    QTest::newRow("x hex") << "&#x42;"
                           << "B";
    QTest::newRow("X hex") << "&#X42;"
                           << "B";
    QTest::newRow("$ hex") << "&#$43;"
                           << "C";
    QTest::newRow("0x hex") << "&#0x44;"
                            << "D";
    QTest::newRow("0X hex") << "&#0X44;"
                            << "D";
    QTest::newRow("leading spaces and sign") << "&#  +69;"
                                             << "E";
    // The number is read as a 32-bit value and only its low 16 bits become the character: -1 and
    // 2147483647 give 0xFFFF, 65601 is 65536 + 65 and gives A, and -2147483648 gives 0.
    QTest::newRow("negative keeps low 16 bits") << "&#-1;" << QString(QChar(0xFFFF));
    QTest::newRow("above 16 bits keeps low 16 bits") << "&#65601;"
                                                     << "A";
    QTest::newRow("all 32 bits in hex") << "&#$FFFFFFFF;" << QString(QChar(0xFFFF));
    QTest::newRow("largest decimal") << "&#2147483647;" << QString(QChar(0xFFFF));
    QTest::newRow("smallest decimal") << "&#-2147483648;" << QString(QChar(0));
    QTest::newRow("zero") << "a&#0;b" << QString("a") + QChar(0) + "b";
    QTest::newRow("adjacent") << "&#65;&#66;&amp;"
                              << "AB&";
    QTest::newRow("too short to be numeric") << "x&#6"
                                             << "x&#6";
    QTest::newRow("just &#") << "&#"
                             << "&#";
    // Without a semicolon after &# the text from there on is left undecoded, while parts decoded
    // before it stay decoded.
    QTest::newRow("no semicolon leaves the rest") << "a &#65 b & c"
                                                  << "a &#65 b & c";
    QTest::newRow("no semicolon after a decoded part") << "&amp; &#65 b"
                                                       << "& &#65 b";
  }
  void decode() {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(DecodeXmlEntities(text), decoded);
  }

  void decodeErrors_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "&#abc;";
    QTest::newRow("empty number") << "&#;;";
    QTest::newRow("semicolon right after # is part of the number") << "&#;5;";
    QTest::newRow("hex prefix only") << "&#0x;";
    QTest::newRow("sign only") << "&#-;";
    QTest::newRow("trailing space") << "&#65 ;";
    // Everything up to the next semicolon is read as the number, so a space, a later entity or a
    // hex digit in a decimal number makes the whole reference fail, as do decimal values past the
    // signed 32-bit range and hex values past 32 bits.
    QTest::newRow("runs on to a later semicolon") << "&#65 &amp;";
    QTest::newRow("decimal overflow") << "&#2147483648;";
    QTest::newRow("hex overflow") << "&#x100000000;";
    QTest::newRow("hex digit in decimal") << "&#6F;";
  }
  void decodeErrors() {
    QFETCH(QString, text);
    // The same text inside an attribute value must make Attribute raise too, and the caught
    // error's message must end with the integer-conversion wording.
    QVERIFY_THROWS_EXCEPTION(TfrxConvertError, DecodeXmlEntities(text));
    TfrxXMLItem item;
    item.AttributeText = "v=\"" + text + "\"";
    try {
      item.Attribute("v");
      QFAIL("accepted");
    } catch (const EPlendoError& e) {
      QVERIFY2(e.Message().endsWith("is not a valid integer value"), qPrintable(e.Message()));
    }
  }
};

PLENDO_TEST(TestXMLAttribute)
#include "TestXMLAttribute.moc"
