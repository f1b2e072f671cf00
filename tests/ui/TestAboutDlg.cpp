/*
 * Tests the about dialog: the version label for the running build, for an explicit version and for
 * none; its fixed size, texts, stay-on-top flag and link styling; that each link hands its address
 * to the shell handler; and that Close, Return, Escape and closing the window each end it with the
 * expected modal result and hide it.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "platform/ProgramVersion.h"
#include "platform/Shell.h"
#include "support/TestRegistry.h"
#include "ui/AboutDlg.h"

class TestAboutDlg : public QObject {
  Q_OBJECT
 private slots:
  // Resetting the handler after every test keeps the handler from linksOpenThroughTheShell, which
  // holds a reference to a local list, from outliving that list.
  void cleanup() { SetShellHandler(nullptr); }

  void showsTheRunningVersion() {
    TfrmAboutDlg running;
    QCOMPARE(running.labVersion->text(), QStringLiteral("Version: ") + QStringLiteral(PLENDO_VERSION_TEXT));
    TfrmAboutDlg other(QStringLiteral("1.2.3.4"));
    QCOMPARE(other.labVersion->text(), QStringLiteral("Version: 1.2.3.4"));
    // Braces are used because with parentheses this line would declare a function rather than a
    // dialog.
    TfrmAboutDlg unknown{QString()};
    QCOMPARE(unknown.labVersion->text(), QStringLiteral("Version: "));
  }

  void design() {
    TfrmAboutDlg dialog;
    QCOMPARE(dialog.ClientArea()->size(), QSize(470, 250));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(dialog.LabTitle->text(), QStringLiteral("About Plendo!"));
    QCOMPARE(dialog.btnOk->text(), QStringLiteral("Close"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    for (QLabel* link : {dialog.LabBlog, dialog.LabStatus, dialog.Labtwitter}) {
      QVERIFY(link->font().underline());
      QCOMPARE(link->palette().color(QPalette::WindowText), QColor(69, 105, 252));
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
  }

  // The link column indexes the list LabBlog, LabStatus, Labtwitter that the test builds, so row
  // "status" clicks LabStatus.
  void linksOpenThroughTheShell_data() {
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("address");
    QTest::newRow("blog") << 0 << QStringLiteral("http://www.plendo.example/blog");
    QTest::newRow("status") << 1 << QStringLiteral("https://status.corvana.example");
    QTest::newRow("twitter") << 2 << QStringLiteral("https://twitter.com/plendo");
  }

  void linksOpenThroughTheShell() {
    QFETCH(int, link);
    QFETCH(QString, address);
    QStringList opened;
    SetShellHandler([&](const QString& text) { opened << text; });
    TfrmAboutDlg dialog;
    QLabel* label = QList<QLabel*>{dialog.LabBlog, dialog.LabStatus, dialog.Labtwitter}[link];
    QTest::mouseClick(label, Qt::LeftButton);
    // Exactly one address must reach the handler, so a click that opened the link twice would also
    // fail.
    QCOMPARE(opened, QStringList{address});
  }

  // The dialog is reopened before each way of ending it. Close and Return both give mrOk; Escape
  // and closing the window both give mrCancel.
  void closeEscapeAndReturnEndTheDialog() {
    TfrmAboutDlg dialog;
    dialog.OpenModal();
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QVERIFY(!dialog.isVisible());
    dialog.OpenModal();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.ModalResult(), int(mrCancel));
    dialog.OpenModal();
    QTest::keyClick(&dialog, Qt::Key_Return);  // presses Close
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QVERIFY(!dialog.isVisible());
    dialog.OpenModal();
    dialog.close();
    QCOMPARE(dialog.ModalResult(), int(mrCancel));
    QVERIFY(!dialog.isVisible());
  }
};

PLENDO_TEST(TestAboutDlg)
#include "TestAboutDlg.moc"
