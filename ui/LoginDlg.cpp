/*
 * Builds the login dialog's fixed-position controls on a picture panel inside the skinned window,
 * and runs the sign-in check. OK, or Enter from any filtered control, first checks that the three
 * fields are filled and then calls the tryCredentials callback. Only its success ends the dialog
 * with mrOk; otherwise its error text, or the example line, is shown in the message label under
 * the address field. Escape and Cancel end the dialog as cancelled, and the sign-up link opens the
 * sign-up address through the shell.
 */
#include "ui/LoginDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "ui/GradientPanel.h"
#include "ui/LinkLabel.h"
#include "ui/Pictures.h"

namespace {

// Colour of failure text in the message label; the example line is shown in black instead.
const QColor ErrorColor(0x80, 0x00, 0x00);

// Every label is vertically centred in its box whatever horizontal alignment is asked for; the
// right-aligned field labels end near x 94, just left of the fields at x 103.
QLabel* MakeLabel(QWidget* parent, const QString& text, QRect geometry, int pixelSize, bool bold = false,
                  Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new QLabel(text, parent);
  label->setFont(Pictures::UiFont(pixelSize, bold));
  label->setGeometry(geometry);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

// Fields take their height from the font's size hint and a fixed width of 313, the same width as
// the message label under the address.
QLineEdit* MakeEdit(QWidget* parent, int left, int top) {
  auto* edit = new QLineEdit(parent);
  edit->setFont(Pictures::UiFont(15));
  edit->move(left, top);
  edit->resize(313, edit->sizeHint().height());
  return edit;
}

}  // namespace

TfrmLoginDlg::TfrmLoginDlg(TTryCredentials tryCredentials, const QString& sampleAddress,
                           const QString& signUpUrl, QWidget* parent)
    : TNCForm(bsSizeable, biSystemMenu, parent),
      FTryCredentials(std::move(tryCredentials)),
      FSampleAddress(sampleAddress),
      FSignUpUrl(signUpUrl) {
  setWindowTitle(QStringLiteral("Login Dialog"));
  setFont(Pictures::UiFont(11));
  // The client size is set before the panel is created, so the panel can take the client area's
  // full rectangle.
  SetClientSize(443, 231);

  PicturePanel = new TPicturePanel(ClientArea());
  PicturePanel->SetColor(QColor(0xF5, 0xF5, 0xF5));
  PicturePanel->setGeometry(ClientArea()->rect());
  QWidget* panel = PicturePanel;

  LabUserName = MakeLabel(panel, QStringLiteral("Account URL"), {103, 14, 110, 18}, 15, true);
  TBXLabel1 = MakeLabel(panel, QStringLiteral("http(s)://"), {18, 38, 76, 18}, 15, false, Qt::AlignRight);
  efDomain = MakeEdit(panel, 103, 35);
  // The message line starts with the example text; ShowMessage later reuses it for the result of
  // each sign-in attempt.
  Labmsg = MakeLabel(panel, ExampleText(), {103, 63, 313, 13}, 11);
  TBXLabel2 = MakeLabel(panel, QStringLiteral("Login"), {37, 94, 57, 18}, 15, false, Qt::AlignRight);
  efLogin = MakeEdit(panel, 103, 91);
  TBXLabel3 = MakeLabel(panel, QStringLiteral("Password"), {13, 125, 81, 18}, 15, false, Qt::AlignRight);
  efPassword = MakeEdit(panel, 103, 122);
  efPassword->setEchoMode(QLineEdit::Password);
  cbPassword = new QCheckBox(QStringLiteral("Save password"), panel);
  cbPassword->setFont(Pictures::UiFont(11));
  cbPassword->setGeometry(103, 157, 128, 17);
  cbPassword->setChecked(true);
  TBXLabel5 = MakeLabel(panel, QStringLiteral("No Account?"), {21, 194, 82, 13}, 11);
  LabSignUp = new TLinkLabel(QStringLiteral("Sign up here"), panel);
  LabSignUp->setFont(Pictures::UiFont(11));
  LabSignUp->setGeometry(103, 194, 94, 13);
  LabSignUp->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette link = LabSignUp->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  LabSignUp->setPalette(link);
  connect(LabSignUp, &TLinkLabel::Clicked, this, [this] { LabSignUpClick(); });
  // The labels name their fields (also for screen readers).
  LabUserName->setBuddy(efDomain);
  TBXLabel1->setBuddy(efDomain);
  TBXLabel2->setBuddy(efLogin);
  TBXLabel3->setBuddy(efPassword);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), panel);
  btnCancel->setGeometry(218, 191, 92, 21);
  btnOk = new QPushButton(QStringLiteral("OK"), panel);
  btnOk->setGeometry(320, 191, 94, 21);
  // Neither button is default or auto-default, so a focused push button does not take Enter;
  // FormKeyDown turns Enter into OK from every filtered control, Cancel included.
  for (QPushButton* button : {btnCancel, btnOk}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Tab order of the design: address, login, password, check box, Cancel, OK.
  // The sign-up link comes last, after OK.
  for (QWidget* label :
       std::initializer_list<QWidget*>{LabUserName, TBXLabel1, Labmsg, TBXLabel2, TBXLabel3, TBXLabel5})
    label->setFocusPolicy(Qt::NoFocus);
  setTabOrder(efDomain, efLogin);
  setTabOrder(efLogin, efPassword);
  setTabOrder(efPassword, cbPassword);
  setTabOrder(cbPassword, btnCancel);
  setTabOrder(btnCancel, btnOk);
  setTabOrder(btnOk, LabSignUp);

  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // Key preview: the dialog sees every key before its controls.
  for (QWidget* child :
       {static_cast<QWidget*>(efDomain), static_cast<QWidget*>(efLogin), static_cast<QWidget*>(efPassword),
        static_cast<QWidget*>(cbPassword), static_cast<QWidget*>(btnCancel), static_cast<QWidget*>(btnOk)})
    child->installEventFilter(this);

  // FormCreate sets the caption height and the border colours, which moves the client area, so it
  // fits the panel again; focus then starts in the address field.
  FormCreate();
  efDomain->setFocus();
}

QString TfrmLoginDlg::ExampleText() const {
  return QStringLiteral("Example: ") + FSampleAddress;
}

// With the native frame the panel draws a raised bevel without edges. The skinned frame draws its
// own border lines, so there the panel has no bevel, and a caption height of zero leaves no
// caption band at all.
void TfrmLoginDlg::FormCreate() {
  if (NativeFrame()) {
    PicturePanel->SetBevelOuter(bvRaised);
    PicturePanel->SetBevelEdges(0);
  } else {
    PicturePanel->SetBevelOuter(bvNone);
  }
  SetCaptionHeight(0);
  SetOuterBorderColor(QColor(0xBB, 0xBB, 0xBB));
  SetInnerBorderColor(QColor(0xD4, 0xD0, 0xC8));
  // SetCaptionHeight moved the client area, so the panel is fitted to it again.
  PicturePanel->setGeometry(ClientArea()->rect());
}

// Colours only the message label, through its own palette copy, so other widgets keep the skin's
// text colour.
void TfrmLoginDlg::ShowMessage(const QString& text, const QColor& color) {
  QPalette palette = Labmsg->palette();
  palette.setColor(QPalette::WindowText, color);
  Labmsg->setPalette(palette);
  Labmsg->setText(text);
}

void TfrmLoginDlg::btnOkClick() {
  // Fields are checked in tab order, so the first field that is empty or holds only spaces gets
  // the focus after the error dialog.
  for (QLineEdit* field : {efDomain, efLogin, efPassword}) {
    if (field->text().trimmed().isEmpty()) {
      ShowErrorDlg(QStringLiteral("Missing required information"),
                   QStringLiteral("Please make sure that you've filled out the form completely."));
      field->setFocus();
      return;
    }
  }
  // The wait cursor shows while the callback runs; the scope guard restores it on every exit from
  // here, including an exception thrown by the callback.
  setCursor(Qt::WaitCursor);
  auto restore = qScopeGuard([this] { unsetCursor(); });
  // The entries are tried here only; the preferences flow stores them.
  const TLoginAttempt attempt =
      FTryCredentials
          ? FTryCredentials(efDomain->text().trimmed(), efLogin->text().trimmed(), efPassword->text())
          : TLoginAttempt{};
  // Address and login are passed trimmed, the password exactly as typed. With no callback the
  // default attempt fails without text. A failure without text puts the example line back in
  // black, replacing an earlier error.
  if (attempt.Success) {
    SetModalResult(mrOk);
  } else if (!attempt.ErrorText.isEmpty()) {
    ShowMessage(attempt.ErrorText, ErrorColor);
  } else {
    ShowMessage(ExampleText(), Qt::black);
  }
}

// Keys other than Escape, Return and Enter return false and go on to the control or the base
// class.
bool TfrmLoginDlg::FormKeyDown(int key) {
  if (key == Qt::Key_Escape) {
    SetModalResult(mrCancel);
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    btnOkClick();
    return true;
  }
  return false;
}

void TfrmLoginDlg::LabSignUpClick() {
  OpenWithShell(FSignUpUrl);
}

// Installed on the fields, the check box and the buttons. Accepting ShortcutOverride for Escape,
// Return and Enter keeps them from acting as shortcuts, so they arrive as a KeyPress, which is
// caught here and given to FormKeyDown before the control sees it. The link is not filtered, so
// Enter or Space on it reaches TLinkLabel.
bool TfrmLoginDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (FormKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
  } else if (event->type() == QEvent::ShortcutOverride) {
    // Keep Enter and Escape from the controls' own handling.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      event->accept();
      return true;
    }
  }
  return TNCForm::eventFilter(watched, event);
}

// Keys that reach the dialog itself, unhandled by a child, get the same Escape and Enter handling.
void TfrmLoginDlg::keyPressEvent(QKeyEvent* event) {
  if (FormKeyDown(event->key())) return;
  TNCForm::keyPressEvent(event);
}

// The null check covers a resize that arrives before the constructor has created the panel.
void TfrmLoginDlg::resizeEvent(QResizeEvent* event) {
  TNCForm::resizeEvent(event);
  // The panel fills the window at every size.
  if (PicturePanel) PicturePanel->setGeometry(ClientArea()->rect());
}
