// The main window's account side: the header the sign-in computes, the tray
// balloons it asks for, and the preferences flow with the login dialog.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "app/AccountLoginDlg.h"
#include "app/Plendo.h"
#include "app/PlendoApplication.h"
#include "app/PlendoLayout.h"
#include "app/PlendoLook.h"
#include "app/TrayIcon.h"
#include "ui/GradientPanel.h"

using namespace PlendoLook;

// --- Account ---------------------------------------------------------------------------------

void TfrmPlendo::SyncAccountState() {
  Scheduler->Connected = Account->Connected && !FQuitting;
  Scheduler->FreeSpace = Account->FreeSpace;
}

void TfrmPlendo::RefreshAccount(bool withUser) {
  try {
    Account->RefreshAccount(withUser);
  } catch (const std::exception& error) {
    // An answer the sign-in cannot read (not XML, a free space that is no
    // number, a name with a bad character reference): the account counts as
    // not connected, as after a failed sign-in, so the header says so, the
    // waiting files show why and nothing waits for a start that cannot come;
    // the next sign-in (Restart all, Preferences) clears it. Whoever asked
    // for the refresh carries on: the start-up restores its list, the queue
    // posts its next start. The message still reaches the user.
    const QString message = QString::fromUtf8(error.what());
    Account->Connected = false;
    Account->SignInErrorText = message;
    Queue.MarkNotConnected();
    THeaderContent header;
    header.AccountCaption = QString::fromLatin1(NoConnectionCaption);
    header.UserCaption = QString();
    header.ErrorLine = message;
    Account->ResetBranding(false);
    ShowHeader(header);
    PostShowTopPanel();
    SyncAccountState();
    UpdateStatusText();
    ShowApplicationError(message);
    return;
  }
  SyncAccountState();
}

void TfrmPlendo::LabAccountNameClick() {
  Account->LabAccountNameClick();
  SyncAccountState();
}

bool TfrmPlendo::Connected() const {
  return Account->Connected;
}

void TfrmPlendo::Repaint() {
  // A request, not a paint: several in one frame are painted once, and a
  // refresh after every upload does not stall the queue on painting.
  if (isVisible()) update();
}

void TfrmPlendo::SetNewVersionAvailable() {
  NewVersionAvailable = true;
  TBUpdate->setVisible(true);
}

void TfrmPlendo::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

void TfrmPlendo::ShowHeader(const THeaderContent& header) {
  LabAccountName->setText(header.AccountCaption);
  QFont font = LabAccountName->font();
  font.setBold(true);
  font.setUnderline(header.AccountUnderlined);
  LabAccountName->setFont(font);
  SetTextColor(LabAccountName, AccountNameColor(header));
  if (header.UserCaption) LabUserName->setText(*header.UserCaption);
  PanelDomain->resize(PanelDomain->width(), DomainPanelHeight(header));
  if (header.ErrorLine) {
    labSpace->setWordWrap(true);
    labSpace->setText(*header.ErrorLine);
    labSpace->setToolTip(QString());
    labSpace->resize(qMax(0, PrefPanel->x() - labSpace->x()), labSpace->height());
    Preferences->move(labSpace->x() + labSpace->fontMetrics().horizontalAdvance(*header.ErrorLine) + 8,
                      labSpace->y());
  }
}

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
    PostShowTopPanel();
  }
}

void TfrmPlendo::PostShowTopPanel() {
  PostMessage(WM_SHOW_TOP_PANEL);
}

void TfrmPlendo::ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) {
  TrayIcon->ShowMessage(title, text, kind, timeoutMs);
}

void TfrmPlendo::HideBalloon() {
  TrayIcon->HideMessage();
}

// --- Preferences --------------------------------------------------------------------------------

void TfrmPlendo::PreferencesClick() {
  if (LoginDialogOpen) return;  // one dialog at a time; it is modal anyway
  // The program is ending (an expired version found at start-up, Exit, a
  // signal): no dialog may hold it up any more.
  if (Quitting()) return;
  const int interrupted = Queue.CurrentIndex();
  Scheduler->StopCurrentUpload();
  Account->LogoLoaded = false;

  auto* dialog = new TAccountLoginDlg(*Account);
  LoginDlg = dialog;
  const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
  const int top = y() + (NativeFrame() ? frameGeometry().height() - geometry().height() : CaptionHeight());
  int left = x() + qRound(width() / 2.0 - dialog->width() / 2.0);
  if (left + dialog->width() > screen.right() + 1) left = screen.width() - dialog->width();
  if (left < 0) left = 0;
  dialog->move(left, top);

  dialog->efDomain->setText(AccountSettings.Url);
  dialog->efLogin->setText(AccountSettings.User);
  dialog->efPassword->setText(AccountSettings.Password);
  dialog->cbPassword->setChecked(AccountSettings.SavePassword);
  if (!AccountSettings.Url.isEmpty() && !AccountSettings.User.isEmpty() && AccountSettings.Password.isEmpty())
    QMetaObject::invokeMethod(dialog->efPassword, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);

  LoginDialogOpen = true;
  const bool wasConnected = Account->Connected;
  auto closeDown = [this, dialog] {
    LoginDialogOpen = false;
    dialog->deleteLater();
    LoginDlg = nullptr;
  };
  try {
    if (dialog->ShowModal() == mrOk) {
      AccountSettings.Url = dialog->efDomain->text().trimmed();
      AccountSettings.User = dialog->efLogin->text().trimmed();
      AccountSettings.Password = dialog->efPassword->text();
      AccountSettings.SavePassword = dialog->cbPassword->isChecked();
      update();
      RefreshAccount(true);
    } else if (Account->Connected != wasConnected) {
      RefreshAccount(true);
    }
  } catch (...) {
    closeDown();
    throw;
  }
  closeDown();
  SyncAccountState();

  if (Account->Connected) Queue.SetStateWhere({usProblem}, usQueued, QString());
  if (interrupted != -1 && interrupted < Queue.EntryCount())
    Queue.Requeue(Queue.GetEntry(interrupted), false);
  PostStartNextUpload();
}
