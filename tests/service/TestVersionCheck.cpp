#include <QCoreApplication>
#include <QTemporaryFile>
#include <QtTest>

#include "platform/Errors.h"
#include "service/VersionCheck.h"
#include "support/TestRegistry.h"

class TestVersionCheck : public QObject {
  Q_OBJECT

 private slots:
  void programFileCarriesBuildVersion() {
    int major = 0, minor = 0, release = 0, build = 0;
    QVERIFY(GetVersionNumbers(QCoreApplication::applicationFilePath(), major, minor, release, build));
    QCOMPARE(QList<int>({major, minor, release, build}), QList<int>({1, 2, 0, 63}));
    QString text;
    QVERIFY(GetVersionText(ProgramFilePath(), text));
    QCOMPARE(text, QStringLiteral("1.2.0.63"));
  }

  void otherFilesHaveNoVersion() {
    QTemporaryFile other;
    QVERIFY(other.open());
    int major = 7, minor = 7, release = 7, build = 7;
    QVERIFY(!GetVersionNumbers(other.fileName(), major, minor, release, build));
    QCOMPARE(QList<int>({major, minor, release, build}), QList<int>({1, 0, 0, 0}));
    QString text = QStringLiteral("stale");
    QVERIFY(!GetVersionText(QStringLiteral("/nonexistent/plendo"), text));
    QVERIFY(text.isEmpty());
  }

  void splitVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("plain") << "1.2.0.70" << QStringList{"1", "2", "0", "70"};
    QTest::newRow("trailing line break") << "1.2.0.64\r\n" << QStringList{"1", "2", "0", "64"};
    QTest::newRow("blanks around parts") << " 1 . 2\t.3 " << QStringList{"1", "2", "3"};
    QTest::newRow("double dot") << "1..2" << QStringList{"1", "", "2"};
    QTest::newRow("blank ends a part") << "1 2" << QStringList{"1", "2"};
    QTest::newRow("trailing dot") << "1.2." << QStringList{"1", "2", ""};
  }
  void splitVersion() {
    QFETCH(QString, version);
    QFETCH(QStringList, parts);
    QCOMPARE(SplitVersion(version), parts);
  }

  void compareBuild_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("age");
    QTest::newRow("same") << "1.2.0.63" << int(baNotNewer);
    QTest::newRow("older") << "1.1.9.99" << int(baNotNewer);
    QTest::newRow("next build") << "1.2.0.64" << int(baNewer);
    QTest::newRow("next minor") << "1.3" << int(baNewer);
    QTest::newRow("next release") << "1.2.1" << int(baNewer);
    QTest::newRow("shorter, equal so far") << "1.2" << int(baNotNewer);
    QTest::newRow("fifth part ignored") << "1.2.0.63.5" << int(baNotNewer);
    QTest::newRow("fifth part not read") << "1.2.0.63.x" << int(baNotNewer);
    QTest::newRow("older minor, newer build") << "1.1.0.99" << int(baNotNewer);
    QTest::newRow("new major") << "2.0.0.0" << int(baExpired);
    QTest::newRow("new major alone") << "2" << int(baExpired);
    QTest::newRow("line break after") << "1.2.0.64\n" << int(baNewer);
    QTest::newRow("older major, higher rest") << "0.9.9.99" << int(baNotNewer);
  }
  void compareBuild() {
    QFETCH(QString, version);
    QFETCH(int, age);
    const TVersionNumbers program{1, 2, 0, 63};
    QCOMPARE(int(CompareBuild(version, program)), age);
  }

  void compareBuildRejectsNonIntegers_data() {
    QTest::addColumn<QString>("version");
    QTest::newRow("letter") << "1.x.0.0";
    QTest::newRow("empty part") << "1..2";
    QTest::newRow("trailing dot") << "1.2.0.";
    QTest::newRow("too large") << "1.99999999999";
  }
  void compareBuildRejectsNonIntegers() {
    QFETCH(QString, version);
    QVERIFY_THROWS_EXCEPTION(EPlendoError, CompareBuild(version, TVersionNumbers{1, 2, 0, 63}));
  }
};

PLENDO_TEST(TestVersionCheck)
#include "TestVersionCheck.moc"
