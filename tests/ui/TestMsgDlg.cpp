/*
 * Tests TfrmMsgDlg in its error and confirm forms. Most tests prepare a dialog, open it with
 * OpenModal (which returns while the dialog stays visible), and end it by a button click, Escape,
 * Return or close. They then map ModalResult through ErrorResult or ConfirmResult. Other tests
 * check which picture, buttons and captions each form shows, its window flags and centring, and
 * that ShowErrorDlg and ShowConfirmDlg go through an installed TMsgDlgProvider. Because those
 * calls block, their dialogs are answered from a zero-delay timer.
 */
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "support/TestRegistry.h"
#include "ui/MsgDlg.h"
#include "ui/UiDialogProvider.h"

namespace {

// The ways a shown dialog can be ended, chosen per data row.
enum TAnswer { anOk, anCancel, anEscape, anSystemClose };

// anSystemClose calls close() directly, so the dialog ends without any button.
void Answer(TfrmMsgDlg* dialog, TAnswer answer) {
  switch (answer) {
    case anOk:
      QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
      break;
    case anCancel:
      QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
      break;
    case anEscape:
      QTest::keyClick(dialog->btnOk, Qt::Key_Escape);  // reaches the window from its focused button
      break;
    case anSystemClose:
      dialog->close();
      break;
  }
}

// The message dialog that is on screen now, if any.
TfrmMsgDlg* ShownDialog() {
  // Returns the first visible TfrmMsgDlg among the top-level windows, or null. The timers use it
  // to reach a dialog opened by a blocking call.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<TfrmMsgDlg*>(w); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

}  // namespace

// Lets TAnswer be used as a QTest column type and fetched with QFETCH.
Q_DECLARE_METATYPE(TAnswer)

class TestMsgDlg : public QObject {
  Q_OBJECT
 private slots:
  // An error result is true only when the main button was not used: Escape, close, or the second
  // button.
  void errorResult_data() {
    QTest::addColumn<QString>("secondButton");
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("Ok") << QString() << anOk << false;
    QTest::newRow("Escape") << QString() << anEscape << true;
    QTest::newRow("system close") << QString() << anSystemClose << true;
    QTest::newRow("second button") << QStringLiteral("Go to download page") << anCancel << true;
    QTest::newRow("Close") << QStringLiteral("Go to download page") << anOk << false;
  }

  void errorResult() {
    QFETCH(QString, secondButton);
    QFETCH(TAnswer, answer);
    QFETCH(bool, result);
    TfrmMsgDlg dialog;
    dialog.PrepareError(QStringLiteral("Your Plendo! version is expired!"),
                        QStringLiteral("Please download."), secondButton);
    dialog.OpenModal();
    QVERIFY(dialog.isVisible());
    Answer(&dialog, answer);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(TfrmMsgDlg::ErrorResult(dialog.ModalResult()), result);
  }

  // Only the first button (Yes) confirms; every other way out answers false.
  void confirmResult_data() {
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<bool>("result");
    QTest::newRow("Yes") << anOk << true;
    QTest::newRow("No") << anCancel << false;
    QTest::newRow("Escape") << anEscape << false;
    QTest::newRow("system close") << anSystemClose << false;
  }

  void confirmResult() {
    QFETCH(TAnswer, answer);
    QFETCH(bool, result);
    TfrmMsgDlg dialog;
    dialog.PrepareConfirm(QStringLiteral("Sanity check"),
                          QStringLiteral("Do you really want to upload 12 files?"), QStringLiteral("Yes"),
                          QStringLiteral("No"));
    dialog.OpenModal();
    Answer(&dialog, answer);
    QCOMPARE(TfrmMsgDlg::ConfirmResult(dialog.ModalResult()), result);
  }

  // Without a second button, only Ok shows with the error picture, a bold title and an empty
  // window title. With one, the main button reads Close and the second shows the given text.
  void errorDesign() {
    TfrmMsgDlg single;
    single.PrepareError(QStringLiteral("Login unsuccessful"),
                        QStringLiteral("Make sure you don't have the caps lock key enabled."), QString());
    QVERIFY(single.btnCancel->isHidden());
    QCOMPARE(single.btnOk->text(), QStringLiteral("Ok"));
    QVERIFY(!single.ImgError->isHidden());
    QVERIFY(single.ImgWarning->isHidden());
    QCOMPARE(single.LabTitle->text(), QStringLiteral("Login unsuccessful"));
    QVERIFY(single.LabTitle->font().bold());
    QCOMPARE(single.windowTitle(), QString());

    TfrmMsgDlg two;
    two.PrepareError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("Go to download page"));
    QVERIFY(!two.btnCancel->isHidden());
    QCOMPARE(two.btnCancel->text(), QStringLiteral("Go to download page"));
    QCOMPARE(two.btnOk->text(), QStringLiteral("Close"));
  }

  // Empty button texts fall back to Ok and Cancel, and the confirm form shows the warning picture
  // instead of the error one.
  void confirmDesign() {
    TfrmMsgDlg plain;
    plain.PrepareConfirm(QStringLiteral("t"), QStringLiteral("x"), QString(), QString());
    QCOMPARE(plain.btnOk->text(), QStringLiteral("Ok"));
    QCOMPARE(plain.btnCancel->text(), QStringLiteral("Cancel"));
    QVERIFY(!plain.ImgWarning->isHidden());
    QVERIFY(plain.ImgError->isHidden());

    TfrmMsgDlg yesNo;
    yesNo.PrepareConfirm(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("Yes"),
                         QStringLiteral("No"));
    QCOMPARE(yesNo.btnOk->text(), QStringLiteral("Yes"));
    QCOMPARE(yesNo.btnCancel->text(), QStringLiteral("No"));
  }

  void returnPressesTheFocusedButton_data() {
    QTest::addColumn<bool>("cancelFocused");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Return on Ok") << false << int(Qt::Key_Return) << int(mrOk);
    QTest::newRow("Return on Cancel") << true << int(Qt::Key_Return) << int(mrCancel);
    QTest::newRow("Enter on Cancel") << true << int(Qt::Key_Enter) << int(mrCancel);
  }
  // Return or Enter activates the focused button rather than a fixed default, and that ends the
  // dialog.
  void returnPressesTheFocusedButton() {
    QFETCH(bool, cancelFocused);
    QFETCH(int, key);
    QFETCH(int, result);
    TfrmMsgDlg dialog;
    dialog.PrepareConfirm(QStringLiteral("t"), QStringLiteral("x"), QString(), QString());
    dialog.OpenModal();
    (cancelFocused ? dialog.btnCancel : dialog.btnOk)->setFocus();
    QTest::keyClick(&dialog, Qt::Key(key));
    QCOMPARE(dialog.ModalResult(), result);
    QVERIFY(!dialog.isVisible());
  }

  // The client area must be 473 x 163, stay on top and have no close button. The dialog is centred
  // on the screen's available area within 2 pixels, measured by Manhattan distance.
  void windowIsOnTopCentredWithoutCaptionText() {
    TfrmMsgDlg dialog;
    dialog.PrepareError(QStringLiteral("t"), QStringLiteral("x"), QString());
    QCOMPARE(dialog.ClientArea()->size(), QSize(473, 163));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog.ShowCloseButton());
    dialog.OpenModal();
    QCOMPARE(dialog.windowTitle(), QString());
    const QPoint screenCentre = dialog.screen()->availableGeometry().center();
    QVERIFY((dialog.geometry().center() - screenCentre).manhattanLength() <= 2);
    // Ends the still open dialog before it goes out of scope.
    dialog.SetModalResult(mrOk);
  }

  // ShowErrorDlg blocks until answered, so the zero-delay timer fires from inside the dialog's
  // event loop and clicks the second button, which the error result reports as true.
  void providerShowsTheDialogAndReturnsItsAnswer() {
    TMsgDlgProvider provider;
    SetDialogProvider(&provider);
    QString seenTitle;
    QTimer::singleShot(0, this, [&] {
      TfrmMsgDlg* dialog = ShownDialog();
      QVERIFY(dialog);
      seenTitle = dialog->LabTitle->text();
      QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    const bool result = ShowErrorDlg(QStringLiteral("Your Plendo! version is expired!"),
                                     QStringLiteral("text"), QStringLiteral("Go to download page"));
    QVERIFY(result);
    QCOMPARE(seenTitle, QStringLiteral("Your Plendo! version is expired!"));

    QTimer::singleShot(0, this, [] {
      if (TfrmMsgDlg* dialog = ShownDialog()) QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QVERIFY(ShowConfirmDlg(QStringLiteral("Sanity check"), QStringLiteral("text"), QStringLiteral("Yes"),
                           QStringLiteral("No")));
    // The provider is removed so later code does not reach this local object; no dialog may remain
    // on screen.
    SetDialogProvider(nullptr);
    QVERIFY(!ShownDialog());
  }
};

PLENDO_TEST(TestMsgDlg)
#include "TestMsgDlg.moc"
