/*
 * Builds the themed message dialog and its two static entry points. Each Execute call creates a
 * dialog and fills it with one of the Prepare methods. It then shows the dialog with ShowModal and
 * turns the modal result into a bool, and the dialog is freed through deleteLater when the call
 * returns. The Prepare methods set the title, text, picture and captions, then widen any button
 * whose caption no longer fits. CenterOnScreen places the window each time it is shown.
 */
#include "ui/MsgDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "ui/DialogFrame.h"
#include "ui/GradientPanel.h"
#include "ui/Pictures.h"

namespace {

// Dialogs are released after their modal loop, also when an error leaves it.
struct TDeferredDelete {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Picture boxes are fixed at 70 by 70 logical pixels.
QLabel* PictureLabel(QWidget* parent, const QImage& picture, int x, int y) {
  auto* label = new QLabel(parent);
  label->setPixmap(QPixmap::fromImage(picture));
  label->setGeometry(x, y, 70, 70);
  return label;
}

// A caption wider than the designed button widens it to the left, keeping its right edge.
void FitButton(QPushButton* button) {
  // Example: Cancel at x 220 with width 114 has its right edge at 333; a caption needing 130 moves
  // it to x 204 with width 130.
  const int needed = button->sizeHint().width();
  if (needed <= button->width()) return;
  const QRect g = button->geometry();
  button->setGeometry(g.right() + 1 - needed, g.top(), needed, g.height());
}

}  // namespace

// Example: an available area at (0, 0) of 1920 by 1040 and a window of 477 by 189 give (721, 425).
// With no screen at all the window stays where it is.
void CenterOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.x() + (area.width() - window->width()) / 2,
               area.y() + (area.height() - window->height()) / 2);
}

TfrmMsgDlg::TfrmMsgDlg(QWidget* parent) : TNCForm(bsDialog, biSystemMenu, parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("Info"));
  // The pictures are rendered for the application's device pixel ratio.
  const qreal dpr = qApp->devicePixelRatio();

  PicturePanel1 = NewDialogPanel(ClientArea());

  // Both pictures start hidden; PrepareError shows the error one and PrepareConfirm the warning
  // one.
  ImgWarning = PictureLabel(PicturePanel1, Pictures::WarningPicture(dpr), 26, 11);
  ImgWarning->hide();
  ImgError = PictureLabel(PicturePanel1, Pictures::ErrorPicture(dpr), 27, 16);
  ImgError->hide();

  LabTitle = new QLabel(PicturePanel1);
  LabTitle->setGeometry(119, 10, 341, 25);
  LabTitle->setFont(Pictures::UiFont(13, true));
  LabTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  labText = new QLabel(PicturePanel1);
  labText->setGeometry(119, 35, 338, 61);
  labText->setFont(Pictures::UiFont(12));
  labText->setWordWrap(true);
  labText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  btnCancel = new QPushButton(QStringLiteral("Cancel"), PicturePanel1);
  btnCancel->setGeometry(220, 99, 114, 21);
  btnOk = new QPushButton(QStringLiteral("Ok"), PicturePanel1);
  btnOk->setGeometry(343, 99, 114, 21);
  // OK is the default button and takes the first focus; Tab goes from OK to Cancel.
  btnOk->setDefault(true);
  setTabOrder(btnOk, btnCancel);
  connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  imleft = Pictures::CaptionLeft(dpr);
  immiddle = Pictures::CaptionMiddle(dpr);
  imright = Pictures::CaptionRight(dpr);
  FormCreate();
  // SetClientSize adds the caption height in force at the call, so it comes after FormCreate, and
  // the panel is fitted after both.
  SetClientSize(473, 163);
  PicturePanel1->setGeometry(ClientArea()->rect());
  btnOk->setFocus();
}

void TfrmMsgDlg::FormCreate() {
  // The dialog never shows a close button; without the native frame the caption pictures go to
  // ApplyDialogCaption.
  SetShowCloseButton(false);
  if (NativeFrame()) return;
  ApplyDialogCaption(this, imleft, immiddle, imright);
}

void TfrmMsgDlg::PrepareError(const QString& title, const QString& text, const QString& secondButton) {
  LabTitle->setText(title);
  labText->setText(text);
  ImgError->show();
  setWindowTitle(QString());
  // Without a second button, Cancel is hidden and only Ok remains. With one, its caption goes on
  // Cancel and OK reads Close, so OK stays the button that ExecuteError reports as false.
  if (secondButton.isEmpty()) {
    btnCancel->hide();
  } else {
    btnCancel->setText(secondButton);
    btnOk->setText(QStringLiteral("Close"));
  }
  FitButton(btnCancel);
  FitButton(btnOk);
}

void TfrmMsgDlg::PrepareConfirm(const QString& title, const QString& text, const QString& okCaption,
                                const QString& cancelCaption) {
  // Empty captions keep the buttons' default texts.
  if (!okCaption.isEmpty()) btnOk->setText(okCaption);
  if (!cancelCaption.isEmpty()) btnCancel->setText(cancelCaption);
  FitButton(btnCancel);
  FitButton(btnOk);
  LabTitle->setText(title);
  labText->setText(text);
  ImgWarning->show();
  setWindowTitle(QString());
}

bool TfrmMsgDlg::ExecuteError(const QString& title, const QString& text, const QString& secondButton) {
  std::unique_ptr<TfrmMsgDlg, TDeferredDelete> dialog(new TfrmMsgDlg());
  dialog->PrepareError(title, text, secondButton);
  return ErrorResult(dialog->ShowModal());
}

bool TfrmMsgDlg::ExecuteConfirm(const QString& title, const QString& text, const QString& okCaption,
                                const QString& cancelCaption) {
  std::unique_ptr<TfrmMsgDlg, TDeferredDelete> dialog(new TfrmMsgDlg());
  dialog->PrepareConfirm(title, text, okCaption, cancelCaption);
  return ConfirmResult(dialog->ShowModal());
}

void TfrmMsgDlg::showEvent(QShowEvent* event) {
  // The caption band never shows a title; the title line is inside the dialog.
  setWindowTitle(QString());
  // Centred here, once the size is final.
  CenterOnScreen(this);
  TNCForm::showEvent(event);
}

void TfrmMsgDlg::keyPressEvent(QKeyEvent* event) {
  // DialogKeyPress gets the key first, with OK as its button; any key it leaves goes to TNCForm.
  if (!DialogKeyPress(this, event, btnOk)) TNCForm::keyPressEvent(event);
}
