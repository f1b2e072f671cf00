/*
 * Tests the password scrambler through ScrambleText, UnscrambleText and PickNoise, using
 * SetRandomSource to replace the random generator with fixed or scripted draws so the noise, and
 * therefore the exact output, can be predicted. The tests expect each UTF-8 byte of a password to
 * become two characters of the key, with runs of other alphabet characters mixed in as noise that
 * unscrambling discards. A bad key gives an empty scrambled text, and a malformed body unscrambles
 * to a lone U+0001. NoiseRuns and KeyCharsOnly split an output into its noise and key parts, and
 * cleanup passes an empty function to SetRandomSource after every test function.
 */
#include <QTest>
#include <functional>
#include <random>

#include "platform/Random.h"
#include "settings/SimpleSecurityLibrary.h"
#include "support/TestRegistry.h"

namespace {
const QString Key = QString::fromLatin1(PasswordKey);
const QString Alphabet = QString::fromLatin1(ScrambleAlphabet);
// The single U+0001 that UnscrambleText returns for a bad key or a body with an odd number of key
// characters, as the invalidKey and malformed rows expect.
const QString Failure(QChar(0x0001));

// Random sources that pin the noise down: "lowest" always draws 0 (shortest
// noise, last pool character), "highest" always n - 1 (longest, first character).
std::function<int(int)> Source(const QString& policy) {
  if (policy == "lowest") return [](int) { return 0; };
  // Any policy other than "lowest", not just "highest", lands here.
  return [](int n) { return n - 1; };
}

// Runs of non-key characters: before the first key character, then after each one.
QList<QString> NoiseRuns(const QString& scrambled, const QString& key) {
  // Starts with one empty run, so the result always holds one more run than there are key
  // characters; "/ztWt" splits into "/" followed by four empty runs.
  QList<QString> runs{QString()};
  for (QChar c : scrambled) {
    if (key.contains(c)) {
      runs.append(QString());
    } else {
      runs.last() += c;
    }
  }
  return runs;
}

// Drops noise and foreign characters alike, leaving only the body that carries the bytes.
QString KeyCharsOnly(const QString& text, const QString& key) {
  QString result;
  for (QChar c : text) {
    if (key.contains(c)) result += c;
  }
  return result;
}
}  // namespace

class TestSimpleSecurityLibrary : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function, so a scripted source never carries over into a later test such
  // as noiseShape, which relies on the program's own generator.
  void cleanup() { SetRandomSource({}); }

  // Worked out by hand from the key "Hb4tRk9WzeLq2MvY"; its noise pool is
  // "0135678ABCDEFGIJKNOPQSTUVXZacdfghijlmnoprsuwxy+/".
  void workedExamples_data() {
    // With limits 0..5, "lowest" gives one leading noise character and none after key characters,
    // while "highest" gives five leading and four after each key character. "A" becomes two key
    // characters, and U+00E9 becomes four because it is two UTF-8 bytes.
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("scrambled");
    QTest::newRow("empty, least noise") << ""
                                        << "lowest"
                                        << "/";
    QTest::newRow("empty, most noise") << ""
                                       << "highest"
                                       << "01356";
    QTest::newRow("A, least noise") << "A"
                                    << "lowest"
                                    << "/bt";
    QTest::newRow("A, most noise") << "A"
                                   << "highest"
                                   << "01356b0135t0135";
    QTest::newRow("Hi, least noise") << "Hi"
                                     << "lowest"
                                     << "/ztWt";
    QTest::newRow("Hi, most noise") << "Hi"
                                    << "highest"
                                    << "01356z0135t0135W0135t0135";
    QTest::newRow("e acute as UTF-8 C3 A9") << QString::fromUtf8("\u00e9") << "lowest"
                                            << "/tqWW";
    // U+0000 is one UTF-8 byte and U+00FF is two, so three bytes give the six key characters of
    // "HYbeq9".
    QTest::newRow("codes 0 and 255") << QString(QChar(0)) + QChar(0xff) << "lowest"
                                     << "/HYbeq9";
  }
  void workedExamples() {
    QFETCH(QString, plain);
    QFETCH(QString, policy);
    QFETCH(QString, scrambled);
    SetRandomSource(Source(policy));
    // The same row checks both directions: scrambling with pinned noise must give the exact text,
    // and unscrambling that text must give the plain text back.
    QCOMPARE(ScrambleText(plain, Key, 0, 5), scrambled);
    QCOMPARE(UnscrambleText(scrambled, Key), plain);
  }

  // Bodies made one character per byte, as passwords were stored before
  // UTF-8: bytes that are not valid UTF-8 read as Latin-1.
  void unscrambleBytes_data() {
    // "C3 cut short" and "C3 A9" differ only in whether the bytes form valid UTF-8, which decides
    // between Latin-1 and UTF-8 decoding.
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<QString>("plain");
    QTest::newRow("E9 alone is Latin-1") << "eM" << QString(QChar(0xe9));
    QTest::newRow("FF alone is Latin-1") << "Yv" << QString(QChar(0xff));
    QTest::newRow("00") << "HY" << QString(QChar(0));
    QTest::newRow("00 FF is Latin-1") << "HYM2" << QString(QChar(0)) + QChar(0xff);
    QTest::newRow("C3 cut short is Latin-1") << "tq" << QString(QChar(0xc3));
    QTest::newRow("C3 A9 is UTF-8") << "tqWW" << QString(QChar(0xe9));
    // Noise before, between and after the key characters must not change how the bytes are read.
    QTest::newRow("noise around it") << "0+tq/13W5W8" << QString(QChar(0xe9));
  }
  void unscrambleBytes() {
    QFETCH(QString, scrambled);
    QFETCH(QString, plain);
    QCOMPARE(UnscrambleText(scrambled, Key), plain);
  }

  void invalidKey_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("15 characters") << "Hb4tRk9WzeLq2Mv";
    QTest::newRow("repeated character") << "Hb4tRk9WzeLq2MvH";
    QTest::newRow("character outside the alphabet") << "Hb4tRk9WzeLq2Mv-";
    QTest::newRow("non-ASCII character") << QString::fromUtf8("Hb4tRk9WzeLq2Mv\u00e9");
    QTest::newRow("empty") << "";
  }
  void invalidKey() {
    QFETCH(QString, key);
    // Both directions reject a bad key: scrambling returns an empty string, and unscrambling
    // returns Failure even for a body that is valid under the real key.
    QCOMPARE(ScrambleText("secret", key, 0, 5), QString());
    QCOMPARE(UnscrambleText("bt", key), Failure);
  }

  void awkwardPasswordsRoundTrip_data() {
    QTest::addColumn<QString>("plain");
    QTest::newRow("leading U+FEFF") << QString::fromUtf8("\ufeffabc");
    // The password U+0001 "x" must come back as two characters, so it stays distinct from the
    // one-character Failure value.
    QTest::newRow("the failure character itself") << QString(QChar(1)) + "x";
    QTest::newRow("NUL inside") << QString("a") + QChar(0) + "b";
    QTest::newRow("Latin-1 top") << QString::fromUtf8("\u00ff\u00e9\u00a0");
    QTest::newRow("Cyrillic") << QString::fromUtf8("\u043f\u0430\u0440\u043e\u043b\u044c");
    // Surrogate pairs and a zero-width joiner check that four-byte and three-byte UTF-8 sequences
    // survive.
    QTest::newRow("emoji") << QString::fromUtf8("\U0001F600\U0001F9D1\u200d\U0001F4BB");
    QTest::newRow("200 characters") << QString(200, QChar(0x416));
  }
  void awkwardPasswordsRoundTrip() {
    QFETCH(QString, plain);
    QCOMPARE(UnscrambleText(ScrambleText(plain, Key, 0, 5), Key), plain);
  }

  void longerKeyRoundTrips() {
    // Twenty characters long, so positions 16 to 19 exist in the key but are never used for the
    // body.
    const QString key = "Hb4tRk9WzeLq2MvY0aZ+";
    const QString plain = QString::fromUtf8("gr\u00fc\u00dfe \u043f\u0440\u0438\u0432\u0435\u0442");
    QCOMPARE(UnscrambleText(ScrambleText(plain, key, 0, 5), key), plain);
    // Key characters past position 15 never occur in a scrambled text's body.
    QCOMPARE(UnscrambleText("0a", key), Failure);
  }

  void malformed_data() {
    QTest::addColumn<QString>("scrambled");
    QTest::addColumn<QString>("plain");
    // Text with no key characters decodes to an empty password, not to Failure; only an odd count
    // of key characters fails.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("noise only") << "0135+/xy"
                                << "";
    QTest::newRow("foreign characters only") << QString::fromUtf8("-!? \u00e9\u043f") << "";
    QTest::newRow("one key character") << "b" << Failure;
    QTest::newRow("three key characters") << "/ztW" << Failure;
  }
  void malformed() {
    QFETCH(QString, scrambled);
    QFETCH(QString, plain);
    QCOMPARE(UnscrambleText(scrambled, Key), plain);
  }

  void deletingAnyKeyCharacterFails() {
    // "pass" is four bytes, so eight key characters; removing any one of them leaves seven, an odd
    // count.
    const QString scrambled = ScrambleText("pass", Key, 0, 5);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
      if (!Key.contains(scrambled[i])) continue;
      QCOMPARE(UnscrambleText(QString(scrambled).remove(i, 1), Key), Failure);
    }
  }

  // The noise carries no information: take it out, or add more anywhere.
  void noiseIsIgnored() {
    const QString plain = QString::fromUtf8("P\u00e4ssw\u00f6rd \U0001F600");
    // Maximum noise gives the longest runs, so removals and insertions touch as much noise as
    // possible.
    SetRandomSource(Source("highest"));
    const QString scrambled = ScrambleText(plain, Key, 0, 5);
    QCOMPARE(UnscrambleText(KeyCharsOnly(scrambled, Key), Key), plain);
    // "0" and "+" are pool characters, while "-" and U+00E9 lie outside the alphabet; both kinds
    // must be skipped.
    for (const QString& extra : {QString("0"), QString("+"), QString("-"), QString::fromUtf8("\u00e9")}) {
      // The loop goes up to and including size(), so the extra character is also tried at the very
      // end.
      for (qsizetype i = 0; i <= scrambled.size(); ++i) {
        QCOMPARE(UnscrambleText(QString(scrambled).insert(i, extra), Key), plain);
      }
    }
  }

  // With the program's real generator: the shape of every scrambled text.
  void noiseShape() {
    for (const QString& plain : {QString(), QString("a"), QString("secret password"),
                                 QString::fromUtf8("\u043f\u0430\u0440\u043e\u043b\u044c")}) {
      for (int run = 0; run < 200; ++run) {
        const QString scrambled = ScrambleText(plain, Key, 0, 5);
        for (QChar c : scrambled) QVERIFY(Alphabet.contains(c));
        // Two key characters per UTF-8 byte, so the Cyrillic password, six characters of two bytes
        // each, gives 24.
        QCOMPARE(KeyCharsOnly(scrambled, Key).size(), 2 * plain.toUtf8().size());
        const QList<QString> runs = NoiseRuns(scrambled, Key);
        // Across 200 unpinned runs, the leading run stays within 1..5 and later runs within 0..4,
        // matching the pinned extremes in workedExamples.
        QVERIFY2(runs[0].size() >= 1 && runs[0].size() <= 5, qPrintable(scrambled));
        for (qsizetype i = 0; i < runs.size(); ++i) {
          if (i > 0) QVERIFY2(runs[i].size() <= 4, qPrintable(scrambled));
          // No character repeats within a run, because PickNoise removes each character from the
          // pool once it is drawn.
          for (QChar c : runs[i]) QCOMPARE(runs[i].count(c), 1);
        }
        QCOMPARE(UnscrambleText(scrambled, Key), plain);
      }
    }
  }

  void noiseLimits_data() {
    QTest::addColumn<int>("minNoise");
    QTest::addColumn<int>("maxNoise");
    QTest::addColumn<QString>("policy");
    // The leading run is minimum + 1 + draw and each later run is minimum + draw, with draw below
    // firstBound; for 7..3 the limits are swapped to 3..7, so "lowest" gives 4 and 3 and "highest"
    // gives 7 and 6.
    QTest::addColumn<int>("firstBound");  // the spread asked of the generator first
    QTest::addColumn<int>("leading");
    QTest::addColumn<int>("between");
    QTest::newRow("0..5 least") << 0 << 5 << "lowest" << 5 << 1 << 0;
    QTest::newRow("0..5 most") << 0 << 5 << "highest" << 5 << 5 << 4;
    QTest::newRow("7..3 as 3..7, least") << 7 << 3 << "lowest" << 4 << 4 << 3;
    QTest::newRow("7..3 as 3..7, most") << 7 << 3 << "highest" << 4 << 7 << 6;
    QTest::newRow("negative minimum as 0") << -4 << 2 << "highest" << 2 << 2 << 1;
    QTest::newRow("0..150 as 0..100") << 0 << 150 << "lowest" << 100 << 1 << 0;
    // Runs cannot be longer than the 48 characters in the pool, however large the limits are.
    QTest::newRow("more noise than the pool holds") << 60 << 100 << "highest" << 40 << 48 << 48;
    QTest::newRow("minimum above 100") << 150 << 200 << "lowest" << 48 << 48 << 48;
  }
  void noiseLimits() {
    QFETCH(int, minNoise);
    QFETCH(int, maxNoise);
    QFETCH(QString, policy);
    QFETCH(int, firstBound);
    QFETCH(int, leading);
    QFETCH(int, between);
    QList<int> bounds;
    const auto pick = Source(policy);
    // Records every bound requested from the generator while still answering with the chosen
    // policy, so the test can check the first bound.
    SetRandomSource([&](int n) {
      bounds.append(n);
      return pick(n);
    });
    const QString scrambled = ScrambleText("ab", Key, minNoise, maxNoise);
    QCOMPARE(bounds.value(0), firstBound);
    const QList<QString> runs = NoiseRuns(scrambled, Key);
    // "ab" is two bytes, so four key characters and five runs.
    QCOMPARE(runs.size(), 5);
    QCOMPARE(runs[0].size(), leading);
    for (qsizetype i = 1; i < runs.size(); ++i) QCOMPARE(runs[i].size(), between);
    QCOMPARE(UnscrambleText(scrambled, Key), QString("ab"));
  }

  void pickNoise_data() {
    QTest::addColumn<QString>("pool");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("draws");
    QTest::addColumn<QString>("noise");
    // Draw r takes pool index n-1-r and removes that character: from "abcd", 0 takes d, then 2 of
    // "abc" takes a, 0 of "bc" takes c, and 0 of "b" takes b.
    QTest::newRow("0 takes the last, n-1 the first") << "abcd" << 4 << QList<int>{0, 2, 0, 0} << "dacb";
    QTest::newRow("count 0") << "abcd" << 0 << QList<int>{} << "";
    // Stops once the pool is empty, after three draws, even though five characters were requested.
    QTest::newRow("more than the pool") << "abc" << 5 << QList<int>{1, 1, 0} << "bac";
    QTest::newRow("empty pool") << "" << 3 << QList<int>{} << "";
  }
  void pickNoise() {
    QFETCH(QString, pool);
    QFETCH(int, count);
    QFETCH(QList<int>, draws);
    QFETCH(QString, noise);
    QList<int> left = draws;
    SetRandomSource([&](int n) {
      // A draw beyond the script reads as -1 so the check below fails instead of reading past the
      // end of the list.
      const int r = left.isEmpty() ? -1 : left.takeFirst();
      // QVERIFY2 returns void on failure, so it sits in its own lambda; qBound then keeps the
      // returned value in range, letting PickNoise finish after a failure has been recorded.
      [&] { QVERIFY2(r >= 0 && r < n, "unexpected draw"); }();
      return qBound(0, r, n - 1);
    });
    QCOMPARE(PickNoise(pool, count), noise);
    // Every scripted draw must have been used, so PickNoise made exactly as many draws as the row
    // lists.
    QVERIFY(left.isEmpty());
  }

  void randomPasswordsRoundTrip() {
    // A fixed seed makes the 10000 random passwords the same on every run, so any failure can be
    // reproduced.
    std::mt19937 engine(20261212);
    SetRandomSource([&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); });
    // ASCII including NUL and control codes, the upper half of Latin-1, Cyrillic, and emoji beyond
    // U+FFFF, which QString stores as surrogate pairs.
    const char32_t ranges[][2] = {{0x00, 0x7f}, {0x80, 0xff}, {0x400, 0x4ff}, {0x1f300, 0x1faff}};
    for (int i = 0; i < 10000; ++i) {
      QString plain;
      const int length = std::uniform_int_distribution<int>(0, 24)(engine);
      for (int k = 0; k < length; ++k) {
        const auto& range = ranges[std::uniform_int_distribution<int>(0, 3)(engine)];
        const char32_t code = std::uniform_int_distribution<char32_t>(range[0], range[1])(engine);
        plain += QString::fromUcs4(&code, 1);
      }
      const QString scrambled = ScrambleText(plain, Key, 0, 5);
      const QString back = UnscrambleText(scrambled, Key);
      // The failure message shows the lost password as hex UTF-8 together with its scrambled text.
      if (back != plain) QFAIL(qPrintable("lost: " + plain.toUtf8().toHex() + " via " + scrambled));
    }
  }
};

PLENDO_TEST(TestSimpleSecurityLibrary)
#include "TestSimpleSecurityLibrary.moc"
