/*
 * Pins down the text of two upload-progress helpers: SizeText turns a byte count into a size with
 * a unit, and TransferText turns bytes sent, milliseconds elapsed and body size into a KB/s rate
 * plus a remaining-time phrase. Most cases are data rows checked by one QCOMPARE each. The rate
 * follows the default QLocale's grouping while size decimals do not, so tests that set a locale
 * rely on cleanup to restore C before the next test.
 */
#include <QLocale>
#include <QTest>
#include <limits>

#include "support/TestRegistry.h"
#include "upload/TransferText.h"

namespace {
constexpr qint64 KB = 1024;
constexpr qint64 TB = KB * KB * KB * KB;

// At exactly 1 KB/s the body left in KB is the remaining time in seconds.
QString AtOneKBPerSecond(qint64 secondsLeft) {
  // Example: 60 s left gives a 61 KB body; with 1 KB sent, 60 KB remain, which take 60 s at 1
  // KB/s.
  return TransferText(KB, 1000, KB + secondsLeft * KB);
}
}  // namespace

class TestTransferText : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  // A unit is used up to 998 of it, so 999 bytes already reads 1 KB and 999 KB reads 1 MB. KB
  // shows whole numbers; larger units keep one decimal that is dropped when zero, so about 1.049
  // MB shows as 1 MB.
  void sizeText_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 byte";
    QTest::newRow("one") << qint64(1) << "1 Bytes";
    QTest::newRow("998") << qint64(998) << "998 Bytes";
    QTest::newRow("999 already a KB") << qint64(999) << "1 KB";
    QTest::newRow("1023") << qint64(1023) << "1 KB";
    QTest::newRow("1.5 KB shown whole, half away from zero") << qint64(1536) << "2 KB";
    QTest::newRow("2.5 KB shown whole, half away from zero") << qint64(2560) << "3 KB";
    QTest::newRow("998 KB") << 998 * KB << "998 KB";
    QTest::newRow("999 KB already a MB") << 999 * KB << "1 MB";
    QTest::newRow("1 MB") << qint64(1048576) << "1 MB";
    QTest::newRow("1.5 MB") << qint64(1572864) << "1.5 MB";
    QTest::newRow("1.049 MB rounds to a whole MB") << qint64(1100000) << "1 MB";
    // 1,310,720 bytes is exactly 1.25 MB and gives 1.2, and exactly 1.25 GB likewise gives 1.2:
    // one-decimal units round ties to even, unlike whole KB, where 2.5 gives 3.
    QTest::newRow("1.25 MB: half to even") << qint64(1310720) << "1.2 MB";
    QTest::newRow("1.35 MB: half to even") << qint64(1415578) << "1.4 MB";
    QTest::newRow("1.2 GB: 12.5 tenths to 12") << qint64(1342177280) << "1.2 GB";
    QTest::newRow("1 TB") << TB << "1 TB";
    QTest::newRow("998 TB") << 998 * TB << "998 TB";
    // TB is the last unit, so from 999 TB up to the largest qint64 the text is Error!.
    QTest::newRow("999 TB is too large") << 999 * TB << "Error!";
    QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << "Error!";
  }
  void sizeText() {
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(SizeText(count), text);
  }

  // The decimal separator stays "." whatever the user's locale says.
  void sizeTextIgnoresLocaleDecimalSeparator() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(SizeText(1572864), QString("1.5 MB"));
    QCOMPARE(SizeText(1342177280), QString("1.2 GB"));
  }

  void transferText_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<QString>("text");
    // Zero bytes, zero elapsed time and a clock that went back all expect the same fallback: 0
    // KB/s and 1 days remaining.
    QTest::newRow("no bytes yet") << qint64(0) << qint64(5000) << 100 * KB << "(0 KB/s) - 1 days remaining";
    QTest::newRow("no time elapsed") << 50 * KB << qint64(0) << 100 * KB << "(0 KB/s) - 1 days remaining";
    QTest::newRow("clock went back") << 50 * KB << qint64(-20) << 100 * KB << "(0 KB/s) - 1 days remaining";
    // 150 KB in 10 s is 15 KB/s; 1650 KB minus the 150 KB sent leaves 1500 KB, which is 100 s at
    // that rate and is shown as 1 minute.
    QTest::newRow("150 KB in 10 s, 1500 KB left")
        << 150 * KB << qint64(10000) << 1650 * KB << "(15 KB/s) - 1 minute remaining";
    QTest::newRow("millisecond resolution")
        << KB << qint64(1) << 2001 * KB << "(1,000 KB/s) - less than 5 seconds remaining";
    // 1 KB in 10,000 s shows a rate of 0 but still yields a time: the 1 KB left takes 10,000 s,
    // about 2.8 h, shown as 3 hours. One byte in that time falls under the floor and gets the
    // fallback instead.
    QTest::newRow("rate shows 0 but is above the floor")
        << KB << qint64(10'000'000) << 2 * KB << "(0 KB/s) - 3 hours remaining";
    QTest::newRow("rate below the floor")
        << qint64(1) << qint64(10'000'000) << 2 * KB << "(0 KB/s) - 1 days remaining";
    // 59 KB left at 10 KB/s is 5.9 s; the fraction is dropped, and 5 s still counts as less than 5
    // seconds.
    QTest::newRow("5.9 s: milliseconds dropped")
        << 10 * KB << qint64(1000) << 69 * KB << "(10 KB/s) - less than 5 seconds remaining";
    QTest::newRow("more sent than the body holds")
        << 200 * KB << qint64(1000) << 100 * KB << "(200 KB/s) - less than 5 seconds remaining";
  }
  void transferText() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, bodySize);
    QFETCH(QString, text);
    // Set per row so the 1,000 KB/s row gets its comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(TransferText(bytes, elapsedMs, bodySize), text);
  }

  void remainingPhrase_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("phrase");
    // Each bound is inclusive: up to 5, 10 and 20 s, then half a minute up to 40 s and less than a
    // minute up to 59 s; after that whole minutes are cut, so 119 s is still 1 minute.
    QTest::newRow("0 s") << qint64(0) << "less than 5 seconds";
    QTest::newRow("5 s") << qint64(5) << "less than 5 seconds";
    QTest::newRow("6 s") << qint64(6) << "less than 10 seconds";
    QTest::newRow("10 s") << qint64(10) << "less than 10 seconds";
    QTest::newRow("11 s") << qint64(11) << "less than 20 seconds";
    QTest::newRow("20 s") << qint64(20) << "less than 20 seconds";
    QTest::newRow("21 s") << qint64(21) << "half a minute";
    QTest::newRow("40 s") << qint64(40) << "half a minute";
    QTest::newRow("41 s") << qint64(41) << "less than a minute";
    QTest::newRow("45 s") << qint64(45) << "less than a minute";
    QTest::newRow("59 s") << qint64(59) << "less than a minute";
    QTest::newRow("60 s") << qint64(60) << "1 minute";
    QTest::newRow("119 s") << qint64(119) << "1 minute";
    QTest::newRow("120 s") << qint64(120) << "2 minutes";
    QTest::newRow("59 min 59 s") << qint64(3599) << "59 minutes";
    // Hours round on whole minutes, with exactly half an hour going down: 1 h 30 min 59 s gives 1,
    // 1 h 31 min gives 2, and 23 h 31 min already reads 24.
    QTest::newRow("1 h") << qint64(3600) << "1 hours";
    QTest::newRow("1 h 30 min") << qint64(5400) << "1 hours";
    QTest::newRow("1 h 30 min 59 s") << qint64(5459) << "1 hours";
    QTest::newRow("1 h 31 min") << qint64(5460) << "2 hours";
    QTest::newRow("23 h 31 min") << qint64(84660) << "24 hours";
    QTest::newRow("24 h") << qint64(86400) << "1 days";
    // Days round ties to even: 36 h (1.5 days) gives 2, 60 h (2.5) also gives 2, and 84 h (3.5)
    // gives 4.
    QTest::newRow("36 h: half to even") << qint64(129600) << "2 days";
    QTest::newRow("60 h: half to even") << qint64(216000) << "2 days";
    QTest::newRow("84 h: half to even") << qint64(302400) << "4 days";
    QTest::newRow("61 h") << qint64(219600) << "3 days";
  }
  void remainingPhrase() {
    QFETCH(qint64, seconds);
    QFETCH(QString, phrase);
    QCOMPARE(AtOneKBPerSecond(seconds), "(1 KB/s) - " + phrase + " remaining");
  }

  void enormousRemainingTimeStaysDefined() {
    // 1 KB in 10,000 s is above the floor, so a time is worked out for a body of the largest
    // qint64; only the prefix and suffix are checked, not the day count.
    const QString text = TransferText(KB, 10'000'000, std::numeric_limits<qint64>::max());
    QVERIFY2(text.startsWith("(0 KB/s) - ") && text.endsWith(" days remaining"), qPrintable(text));
  }

  // The rate is grouped with the user's thousands separator, whichever it is.
  void rateThousandsSeparator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("rateText");
    // 1,264,230 bytes in one second are 1,234.6 KB/s.
    QTest::newRow("comma") << QLocale(QLocale::English, QLocale::UnitedStates) << qint64(1264230)
                           << "(1,235 KB/s)";
    QTest::newRow("dot") << QLocale(QLocale::German, QLocale::Germany) << qint64(1264230) << "(1.235 KB/s)";
    QTest::newRow("apostrophe") << QLocale(QLocale::German, QLocale::Switzerland) << qint64(1264230)
                                << QString::fromUtf8("(1\u2019235 KB/s)");
    QTest::newRow("narrow space") << QLocale(QLocale::French, QLocale::France) << qint64(1264230)
                                  << QString::fromUtf8("(1\u202f235 KB/s)");
    QTest::newRow("two separators") << QLocale(QLocale::English, QLocale::UnitedStates)
                                    << qint64(1234567) * 1024 << "(1,234,567 KB/s)";
    QTest::newRow("below a thousand")
        << QLocale(QLocale::English, QLocale::UnitedStates) << qint64(999 * 1024) << "(999 KB/s)";
  }
  void rateThousandsSeparator() {
    QFETCH(QLocale, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, rateText);
    QLocale::setDefault(locale);
    // The body equals the bytes sent, so nothing remains and only the rate part differs between
    // rows.
    QCOMPARE(TransferText(bytes, 1000, bytes), rateText + " - less than 5 seconds remaining");
  }
};

PLENDO_TEST(TestTransferText)
#include "TestTransferText.moc"
