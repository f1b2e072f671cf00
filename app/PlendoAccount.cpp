// The main window's account side: the header and look the session announces,
// the tray balloons, and the login dialog the preferences flow asks for.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>

#include "app/AccountLoginDlg.h"
#include "app/Plendo.h"
#include "app/PlendoApplication.h"
#include "app/PlendoLayout.h"
#include "app/PlendoLook.h"
#include "app/TrayIcon.h"
#include "ui/GradientPanel.h"

using namespace PlendoLook;

// Both click handlers only forward to the session.
void TfrmPlendo::LabAccountNameClick() {
  Session.LabAccountNameClick();
}

void TfrmPlendo::PreferencesClick() {
  Session.PreferencesClick();
}

// The caption is always bold, underlined only on request and coloured by AccountNameColor; an
// absent UserCaption keeps the previous user line.
void TfrmPlendo::ShowHeader(const THeaderContent& header) {
  LabAccountName->setText(header.AccountCaption);
  QFont font = LabAccountName->font();
  font.setBold(true);
  font.setUnderline(header.AccountUnderlined);
  LabAccountName->setFont(font);
  SetTextColor(LabAccountName, AccountNameColor(header));
  if (header.UserCaption) LabUserName->setText(*header.UserCaption);
  PanelDomain->resize(PanelDomain->width(), DomainPanelHeight(header));
  // An error line takes over the free-space label. Its tooltip is cleared and its width runs up to
  // the logo panel's left edge, at least 0. The Preferences link goes 8 pixels after the one-line
  // text width, e.g. label x 10 and text 200 wide gives 218.
  if (header.ErrorLine) {
    // QLabel repaints on every setWordWrap, even to the same value.
    if (!labSpace->wordWrap()) labSpace->setWordWrap(true);
    labSpace->setText(*header.ErrorLine);
    labSpace->setToolTip(QString());
    labSpace->resize(qMax(0, PrefPanel->x() - labSpace->x()), labSpace->height());
    Preferences->move(labSpace->x() + labSpace->fontMetrics().horizontalAdvance(*header.ErrorLine) + 8,
                      labSpace->y());
  }
}

// Unbranded looks use the standard colours and StdLogo, and a branded look with a null logo uses
// StdLogo too; the top panel is shown again only when branded, after layout and repaint.
void TfrmPlendo::ShowLook(const THeaderLook& look) {
  PanelTop->hide();
  for (QLabel* label : {LabAccountName, LabUserName, labSpace, Preferences})
    SetTextColor(label, look.Branded ? look.FontColor : StandardFontColor);
  ImageLogo->setPixmap(PixmapOf(look.Branded && !look.Logo.isNull() ? look.Logo : StdLogo));
  ImageLogo->adjustSize();
  PanelTop->SetStartColor(look.Branded ? look.StartColor : StandardTopColor);
  PanelTop->SetEndColor(look.Branded ? look.EndColor : StandardBottomColor);
  PrefPanel->resize(PrefPanelRightMargin + ImageLogo->width(), TopBandHeight);
  LayoutPanels();
  PaintFrame();
  if (look.Branded) {
    PanelTop->show();
    PostMessage(WM_SHOW_TOP_PANEL);
  }
}

void TfrmPlendo::ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) {
  TrayIcon->ShowMessage(title, text, kind, timeoutMs);
}

void TfrmPlendo::HideBalloon() {
  TrayIcon->HideMessage();
}

// The scope guard runs on every return, after the fields are read, scheduling the dialog's
// deletion and clearing LoginDlg.
std::optional<TAccountSettings> TfrmPlendo::AskLogin(const TAccountSettings& current) {
  auto* dialog = new TAccountLoginDlg(*Session.Account);
  LoginDlg = dialog;
  auto closeDown = qScopeGuard([this, dialog] {
    dialog->deleteLater();
    LoginDlg = nullptr;
  });
  const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
  const int top = y() + (NativeFrame() ? frameGeometry().height() - geometry().height() : CaptionHeight());
  // Centred under the caption, e.g. x 100, width 689, dialog 400 gives 100 + qRound(144.5) = 245,
  // then kept inside the screen's right edge and never below 0.
  int left = x() + qRound(width() / 2.0 - dialog->width() / 2.0);
  if (left + dialog->width() > screen.right() + 1) left = screen.width() - dialog->width();
  if (left < 0) left = 0;
  dialog->move(left, top);

  dialog->efDomain->setText(current.Url);
  dialog->efLogin->setText(current.User);
  dialog->efPassword->setText(current.Password);
  dialog->cbPassword->setChecked(current.SavePassword);
  // Focus goes to the password only when URL and user are filled and the password is empty; queued
  // so it takes effect once the modal loop runs.
  if (!current.Url.isEmpty() && !current.User.isEmpty() && current.Password.isEmpty())
    QMetaObject::invokeMethod(dialog->efPassword, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);

  if (dialog->ShowModal() != mrOk) return std::nullopt;
  TAccountSettings entries;
  entries.Url = dialog->efDomain->text();
  entries.User = dialog->efLogin->text();
  entries.Password = dialog->efPassword->text();
  entries.SavePassword = dialog->cbPassword->isChecked();
  return entries;
}
