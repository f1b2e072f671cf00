/*
 * Unit tests for the sign-in texts: colours parsed from six hex digits, logo decoding with its
 * size limit, window and user captions built from stored XML text, HTML reference decoding and the
 * free-space caption. Each `_data` slot fills a table, and Qt Test runs that table row by row
 * through the slot of the same name. The helpers at the top build the inputs: Latin-1 strings that
 * copy the XML reader's one-byte-per-character storage, real PNGs of a chosen size, and a
 * hand-made PNG whose header promises a huge picture. Refusals are checked through the
 * EPlendoError that the functions throw.
 */
#include <QBuffer>
#include <QtTest>

#include "platform/Errors.h"
#include "service/AccountInfo.h"
#include "service/Branding.h"
#include "support/TestRegistry.h"
#include "upload/TransferText.h"

namespace {
// Character data as the XML reader stores it: one character per byte.
QString AsStored(const QByteArray& bytes) {
  // fromLatin1 maps each byte to the code point of the same value, so a UTF-8 sequence becomes
  // several characters; that is the input the decoding functions must repair.
  return QString::fromLatin1(bytes);
}
// Encodes a solid-colour picture of the given size into PNG bytes held in memory, giving a logo
// that decodes.
QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return out.data();
}

// Standard CRC-32 as PNG chunks carry it: bitwise, with the reflected polynomial 0xEDB88320, a
// start value of all ones and a final inversion. The term 0 - (crc & 1) is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only in the first case.
quint32 Crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFF;
  for (char c : data) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG whose header declares a picture of this size and that has no
// pixels at all: decoding it would first allocate width x height x 4 bytes.
QByteArray DeclaredPng(quint32 width, quint32 height) {
  // The IHDR chunk's type and data: width and height as 32-bit big-endian values (60000 gives the
  // bytes 00 00 EA 60), then the format bytes.
  QByteArray ihdr("IHDR");
  for (quint32 v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += char((v >> shift) & 0xFF);
  }
  ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // The length field counts only the IHDR data after the type: 4 + 4 bytes of size plus 5 of
  // format make 13.
  png += QByteArray("\x00\x00\x00\x0d", 4) + ihdr;
  // The header, then an empty first data chunk: readers stop there to report the size.
  for (const QByteArray& chunk : {ihdr, QByteArray("IDAT")}) {
    // IHDR's length and body were appended above, so only its CRC follows it. IDAT gets a zero
    // length and its type, and its CRC covers just those four letters. No IEND chunk is written.
    if (chunk != ihdr) png += QByteArray(4, '\0') + chunk;
    const quint32 crc = Crc32(chunk);
    for (int shift = 24; shift >= 0; shift -= 8) png += char((crc >> shift) & 0xFF);
  }
  return png;
}
}  // namespace

class TestSignInTexts : public QObject {
  Q_OBJECT

 private slots:
  void hexToColor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<quint32>("value");
    // ColorValue puts red in the lowest byte, then green, then blue, so ff8000 gives 0x0080FF.
    QTest::newRow("orange") << "ff8000" << QColor(255, 128, 0) << quint32(0x0080FF);
    QTest::newRow("upper case red") << "FF0000" << QColor(255, 0, 0) << quint32(0x0000FF);
    QTest::newRow("lower case red") << "ff0000" << QColor(255, 0, 0) << quint32(0x0000FF);
    QTest::newRow("blue") << "0000Ff" << QColor(0, 0, 255) << quint32(0xFF0000);
    // Only the first six characters are read, so trailing text that is not hex does not cause a
    // refusal.
    QTest::newRow("extra characters ignored") << "123456zz" << QColor(0x12, 0x34, 0x56) << quint32(0x563412);
  }
  void hexToColor() {
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QFETCH(quint32, value);
    const QColor got = HexToColor(text);
    QCOMPARE(got, color);
    QCOMPARE(ColorValue(got), value);
  }

  void hexToColorRejects_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty (no branding)") << "";
    QTest::newRow("hash kept") << "#ff8000";
    QTest::newRow("too short") << "ff80";
    QTest::newRow("not hexadecimal") << "gg0000";
    // Each pair must be exactly two hex digits: a sign or a blank that a lenient number parser
    // would accept still gets the text refused.
    QTest::newRow("sign inside pair") << "+f0000";
    QTest::newRow("blank inside pair") << "ff 000";
  }
  void hexToColorRejects() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(EPlendoError, HexToColor(text));
  }

  void decodeLogo_data() {
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QSize>("size");     // invalid: refused
    QTest::addColumn<QString>("error");  // of a refused one
    const QString tooLarge = "The logo is larger than 1024 x 1024 pixels";
    QTest::newRow("the devserver's size") << Png(120, 40) << QSize(120, 40) << "";
    // The limit is inclusive: 1024 on a side is accepted, while 1025 on either side is refused
    // with the same message.
    QTest::newRow("largest shown") << Png(1024, 1024) << QSize(1024, 1024) << "";
    QTest::newRow("one pixel too wide") << Png(1025, 8) << QSize() << tooLarge;
    QTest::newRow("one pixel too high") << Png(8, 1025) << QSize() << tooLarge;
    // The declared 60000 x 60000 must be refused by the size check alone, since the file has no
    // pixel data to decode.
    QTest::newRow("declares 60000 x 60000") << DeclaredPng(60000, 60000) << QSize() << tooLarge;
    // Bytes that are not a PNG and a PNG cut to 60 bytes both give the generic invalid-image
    // message.
    QTest::newRow("not a png") << QByteArray("<html>no picture</html>") << QSize() << "Invalid PNG image";
    QTest::newRow("cut short") << Png(64, 64).left(60) << QSize() << "Invalid PNG image";
  }
  void decodeLogo() {
    QFETCH(QByteArray, png);
    QFETCH(QSize, size);
    QFETCH(QString, error);
    // An accepted logo must belong to a row with a valid size and must have exactly that size. A
    // thrown error must belong to a row with an invalid size and carry the matching message; its
    // text is shown if the refusal was not expected.
    try {
      const QImage logo = DecodeLogo(png);
      QVERIFY2(size.isValid(), "accepted");
      QCOMPARE(logo.size(), size);
    } catch (const EPlendoError& e) {
      QVERIFY2(!size.isValid(), qPrintable(e.Message()));
      QCOMPARE(e.Message(), error);
    }
  }

  void brandedCaption_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << "Acme Media"
                           << "Acme Media > upload";
    QTest::newRow("missing title") << ""
                                   << " > upload";
    // Blanks and control characters such as CR, LF, tab and 0x01 are trimmed from both ends before
    // " > upload" is appended; an empty title still gets the suffix.
    QTest::newRow("blanks and controls") << "\r\n\t Acme \x01\n"
                                         << "Acme > upload";
  }
  void brandedCaption() {
    QFETCH(QString, title);
    QFETCH(QString, caption);
    QCOMPARE(BrandedCaption(title), caption);
  }

  // The title as the XML reader keeps it (references undecoded, UTF-8 bytes
  // one character each) to the window caption.
  void titleCaption_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("caption");
    QTest::newRow("ampersand") << AsStored("Ben &amp; Co") << "Ben & Co > upload";
    QTest::newRow("all named forms") << AsStored("&lt;A&gt; &quot;B&quot;") << "<A> \"B\" > upload";
    // Numeric references may be decimal or hex, with the hex marked by x or $; here they give A, B
    // and C.
    QTest::newRow("numeric, decimal and hex") << AsStored("&#65;&#x42;&#$43;") << "ABC > upload";
    // UTF-8 bytes stored one per character are rebuilt into their characters, and the reference in
    // the same text is decoded.
    QTest::newRow("UTF-8 and a reference") << AsStored("M\xC3\xBCller &amp; S\xC3\xB6hne")
                                           << QString::fromUtf8("M\xC3\xBCller & S\xC3\xB6hne > upload");
    // HtmlDecode throws on a lone ampersand and on an unknown named reference, but the caption
    // keeps both as they stand.
    QTest::newRow("a lone ampersand stays") << AsStored("Ben & Co") << "Ben & Co > upload";
    QTest::newRow("an unknown reference stays")
        << AsStored("A &nbsp; B &amp; C") << "A &nbsp; B & C > upload";
    // Trimming comes after decoding, so blanks produced by &#32; are removed too.
    QTest::newRow("decoded blanks are trimmed") << AsStored("&#32;Acme&#32;") << "Acme > upload";
  }
  void titleCaption() {
    QFETCH(QString, stored);
    QFETCH(QString, caption);
    QCOMPARE(TitleCaption(stored), caption);
  }

  void decodeAnswerText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << AsStored("Anna") << "Anna";
    QTest::newRow("utf-8") << AsStored("M\xc3\xbcller") << QString::fromUtf8("M\xc3\xbcller");
    QTest::newRow("utf-8 four bytes")
        << AsStored("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
    // Bytes that are not valid UTF-8 are read as Latin-1 instead, so the lone byte here shows as
    // the same character the UTF-8 row gives.
    QTest::newRow("latin-1") << AsStored("M\xfcller") << QString::fromUtf8("M\xc3\xbcller");
    // A UTF-8 sequence cut off at the end is not valid, so the whole text falls back to Latin-1
    // and the last byte becomes a character of its own.
    QTest::newRow("truncated utf-8") << AsStored("Gr\xc3") << QString::fromUtf8("Gr\xc3\x83");
    // Text holding a character above 255 cannot be one-byte-per-character storage, so it is
    // returned unchanged.
    QTest::newRow("already wide") << QString::fromUtf8("\xe2\x82\xac") << QString::fromUtf8("\xe2\x82\xac");
  }
  void decodeAnswerText() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(DecodeAnswerText(stored), shown);
  }

  void htmlDecode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("amp") << "Ben &amp; Co"
                         << "Ben & Co";
    QTest::newRow("all named") << "&lt;&gt;&quot;&amp;"
                               << "<>\"&";
    QTest::newRow("decimal") << "&#65;&#252;" << QString::fromUtf8("A\xc3\xbc");
    QTest::newRow("hex x") << "&#x42;"
                           << "B";
    QTest::newRow("hex dollar") << "&#$43;"
                                << "C";
    // A code point above 0xFFFF becomes a surrogate pair in the QString.
    QTest::newRow("beyond 16 bits") << "&#x1F600;" << QString::fromUtf8("\xf0\x9f\x98\x80");
    // Decoding is a single pass: the & produced by &amp; does not start a new reference.
    QTest::newRow("decoded once") << "&amp;lt;"
                                  << "&lt;";
    QTest::newRow("ampersand at end") << "Ben &"
                                      << "Ben &";
    QTest::newRow("incomplete named") << "&am Co"
                                      << "&am Co";
    // A reference without its closing semicolon, or with a number part that is not a number, is
    // left as text.
    QTest::newRow("numeric without semicolon") << "&#65 x"
                                               << "&#65 x";
    QTest::newRow("numeric not a number") << "&#zz;"
                                          << "&#zz;";
    // &apos; passes through as written, while an unknown name such as &nbsp; makes HtmlDecode
    // throw.
    QTest::newRow("apos is not decoded but allowed") << "&apos;"
                                                     << "&apos;";
  }
  void htmlDecode() {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(HtmlDecode(text), decoded);
  }

  void htmlDecodeRejectsUnknownReference() {
    try {
      HtmlDecode(QStringLiteral("Ben & Co"));
      QFAIL("no error raised");
    } catch (const EPlendoError& e) {
      // The position in the message is one-based: the & is the fifth character of "Ben & Co".
      QCOMPARE(e.Message(), QStringLiteral("Invalid HTML encoded character (& ) at position 5"));
    }
    QVERIFY_THROWS_EXCEPTION(EPlendoError, HtmlDecode(QStringLiteral("&nbsp;")));
  }

  void userCaption_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << "Anna"
                           << "Lee"
                           << "Anna Lee";
    QTest::newRow("reference") << "Ben &amp; Co"
                               << ""
                               << "Ben & Co ";
    // The caption is the first name, one blank and the last name, each decoded; empty answers
    // still leave the blank.
    QTest::newRow("empty answer") << ""
                                  << ""
                                  << " ";
    QTest::newRow("utf-8 and reference")
        << AsStored("J\xc3\xbcrgen") << AsStored("M\xc3\xbcller &amp; S\xc3\xb6hne")
        << QString::fromUtf8("J\xc3\xbcrgen M\xc3\xbcller & S\xc3\xb6hne");
  }
  void userCaption() {
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, caption);
    QCOMPARE(UserCaption(first, last), caption);
  }

  void freeSpaceCaption() {
    // A space before "available" and an em dash at the end.
    QCOMPARE(FreeSpaceCaption(1536), SizeText(1536) + QString::fromUtf8(" available \xe2\x80\x94"));
  }
};

PLENDO_TEST(TestSignInTexts)
#include "TestSignInTexts.moc"
