/*
 * Builds a fixed-size About dialog. A picture panel stretched over the client area holds an image,
 * a title, a version line, three underlined links with plain lead-in labels, and a Close button,
 * all at fixed pixel positions. The links are plain labels watched by the dialog's event filter,
 * which turns a left-button release inside a label into opening that label's address with the
 * shell. The caption images have to be loaded before FormCreate applies them, and the client size
 * is set before the panel is stretched over it.
 */
#include "ui/AboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "platform/ProgramVersion.h"
#include "platform/Shell.h"
#include "ui/DialogFrame.h"
#include "ui/GradientPanel.h"
#include "ui/MsgDlg.h"
#include "ui/Pictures.h"

namespace {

// The font is set before adjustSize so the label is sized to the text as it will be drawn.
QLabel* TextLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setFont(Pictures::UiFont(13));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Sized again because the font was replaced after TextLabel had sized the label.
QLabel* LinkLabel(QWidget* parent, const QString& text, int x, int y) {
  QLabel* label = TextLabel(parent, text, x, y);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(69, 105, 252));
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
  label->adjustSize();
  return label;
}

}  // namespace

// Delegates with the version text compiled into the program.
TfrmAboutDlg::TfrmAboutDlg(QWidget* parent)
    : TfrmAboutDlg(QString::fromLatin1(PLENDO_VERSION_TEXT), parent) {}

TfrmAboutDlg::TfrmAboutDlg(const QString& versionText, QWidget* parent)
    : TNCForm(bsDialog, biSystemMenu, parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("Info"));
  const qreal dpr = qApp->devicePixelRatio();

  PicturePanel1 = NewDialogPanel(ClientArea());

  ImgWarning = new QLabel(PicturePanel1);
  ImgWarning->setPixmap(QPixmap::fromImage(Pictures::AboutPicture(dpr)));
  ImgWarning->setGeometry(26, 11, 70, 70);

  LabTitle = new QLabel(QStringLiteral("About Plendo!"), PicturePanel1);
  LabTitle->setFont(Pictures::UiFont(13, true));
  LabTitle->move(119, 10);
  LabTitle->adjustSize();
  labVersion = new QLabel(QStringLiteral("Version: "), PicturePanel1);
  labVersion->setFont(Pictures::UiFont(13));
  labVersion->setGeometry(119, 44, 242, 16);

  LabBlog = LinkLabel(PicturePanel1, QStringLiteral("read our blog"), 239, 119);
  Label4 = TextLabel(PicturePanel1, QStringLiteral("bookmark our"), 119, 135);
  LabStatus = LinkLabel(PicturePanel1, QStringLiteral("system status page"), 239, 135);
  Label5 = TextLabel(PicturePanel1, QStringLiteral("and look us up"), 119, 151);
  Labtwitter = LinkLabel(PicturePanel1, QStringLiteral("on twitter"), 239, 151);
  for (QLabel* link : {LabBlog, LabStatus, Labtwitter}) link->installEventFilter(this);

  btnOk = new QPushButton(QStringLiteral("Close"), PicturePanel1);
  btnOk->setGeometry(344, 192, 105, 21);
  btnOk->setDefault(true);
  // Close ends the dialog with mrOk.
  connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });

  // Loaded before FormCreate, which hands them to ApplyDialogCaption.
  imleft = Pictures::CaptionLeft(dpr);
  immiddle = Pictures::CaptionMiddle(dpr);
  imright = Pictures::CaptionRight(dpr);
  FormCreate(versionText);
  SetClientSize(470, 250);
  // SetClientSize has to come first so the panel takes the final client rectangle.
  PicturePanel1->setGeometry(ClientArea()->rect());
  btnOk->setFocus();
}

void TfrmAboutDlg::FormCreate(const QString& versionText) {
  SetShowCloseButton(false);
  ApplyDialogCaption(this, imleft, immiddle, imright);
  if (!versionText.isEmpty()) labVersion->setText(QStringLiteral("Version: ") + versionText);
}

void TfrmAboutDlg::LabBlogClick() {
  OpenWithShell(QString::fromLatin1(kBlogAddress));
}

void TfrmAboutDlg::LabStatusClick() {
  OpenWithShell(QString::fromLatin1(kStatusAddress));
}

void TfrmAboutDlg::LabtwitterClick() {
  OpenWithShell(QString::fromLatin1(kTwitterAddress));
}

bool TfrmAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  // The link takes its press so the release comes back to it.
  if (event->type() == QEvent::MouseButtonPress) return true;
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* label = static_cast<QLabel*>(watched);
    // A release outside the label after a press on it opens nothing, but it is still swallowed.
    if (label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      if (watched == LabBlog)
        LabBlogClick();
      else if (watched == LabStatus)
        LabStatusClick();
      else if (watched == Labtwitter)
        LabtwitterClick();
    }
    return true;
  }
  // Other events, including releases of other mouse buttons, go on to the base form.
  return TNCForm::eventFilter(watched, event);
}

void TfrmAboutDlg::showEvent(QShowEvent* event) {
  // The dialog is centred on every show, before the base class handles the event.
  CenterOnScreen(this);
  TNCForm::showEvent(event);
}

void TfrmAboutDlg::keyPressEvent(QKeyEvent* event) {
  // The base class sees only the keys that DialogKeyPress reports as not handled.
  if (!DialogKeyPress(this, event, btnOk)) TNCForm::keyPressEvent(event);
}
