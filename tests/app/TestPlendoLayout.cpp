#include <QtTest>

#include "app/PlendoLayout.h"
#include "service/SignIn.h"
#include "support/TestRegistry.h"

// Where the main window puts the bottom buttons and the free-space line, and
// how the header shows the account's state.
class TestPlendoLayout : public QObject {
  Q_OBJECT

 private slots:
  void bottomBandAndFreeSpaceLine() {
    // Centred 45 px from the right end.
    QCOMPARE(BottomButtonLeft(689, 40), 689 - 45 - 20);
    QCOMPARE(BottomButtonLeft(689, 41), 689 - 45 - 20);
    // The free-space line keeps its text width + 10 while it fits left of the logo.
    QCOMPARE(FreeSpaceLabelWidth(689, 200, 20, 150), 160);
    QCOMPARE(FreeSpaceLabelWidth(689, 200, 20, 459), 469);
    // Otherwise it ends where the logo panel starts.
    QCOMPARE(FreeSpaceLabelWidth(689, 200, 20, 460), 469);
    QCOMPARE(FreeSpaceLabelWidth(300, 200, 20, 460), 80);
    QCOMPARE(PreferencesLinkLeft(20, 160), 176);
  }

  void accountHeader_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QColor>("brand");  // invalid: no branded look on screen
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("height");
    QTest::newRow("not connected") << false << QColor() << QColor(0xFF, 0, 0) << 35;
    // A branded look that stays from an earlier refresh does not colour the failure.
    QTest::newRow("not connected, branded before")
        << false << QColor(0x33, 0x66, 0x99) << QColor(0xFF, 0, 0) << 35;
    QTest::newRow("connected") << true << QColor() << QColor(Qt::white) << 45;
    QTest::newRow("connected, branded") << true << QColor(0x33, 0x66, 0x99) << QColor(0x33, 0x66, 0x99) << 45;
  }
  void accountHeader() {
    QFETCH(bool, connected);
    QFETCH(QColor, brand);
    THeaderContent header;
    header.Connected = connected;
    if (brand.isValid()) header.BrandFontColor = brand;
    QTEST(AccountNameColor(header), "color");
    QTEST(DomainPanelHeight(header), "height");
  }
};

PLENDO_TEST(TestPlendoLayout)
#include "TestPlendoLayout.moc"
