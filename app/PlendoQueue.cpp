// The main window as a view of the session: the list, the tray, the bottom
// buttons, the free-space line, and the settings file at exit.
#include <QIcon>
#include <QLabel>

#include "app/Plendo.h"
#include "app/PlendoApplication.h"
#include "app/PlendoLayout.h"
#include "app/PlendoLook.h"
#include "app/TrayIcon.h"
#include "settings/SettingsFile.h"
#include "ui/EzRgnBtn.h"
#include "ui/ixCustomTree.h"

using namespace PlendoLook;

void TfrmPlendo::ShowSession() {
  TPlendoSession* session = &Session;
  session->IsWindowVisible = [this] { return WindowVisible(); };
  session->AskLogin = [this](const TAccountSettings& current) { return AskLogin(current); };
  connect(session, &TPlendoSession::HeaderChanged, this, &TfrmPlendo::ShowHeader);
  connect(session, &TPlendoSession::LookChanged, this, &TfrmPlendo::ShowLook);
  connect(session, &TPlendoSession::CaptionChanged, this, &QWidget::setWindowTitle);
  connect(session, &TPlendoSession::ShowTopPanelRequested, this, [this] { PostMessage(WM_SHOW_TOP_PANEL); });
  // RepaintRequested (before each sign-in, so the window is current while the
  // request runs) is left unconnected: requests run inside the event loop and
  // every control asks for its own repaint when it changes. A whole-window
  // repaint per refresh, one after every upload, costs more than the upload
  // of a small file.
  connect(session, &TPlendoSession::StatusChanged, this, &TfrmPlendo::ApplyStatus);
  connect(session, &TPlendoSession::TrayImageChanged, this, &TfrmPlendo::ApplyTrayImage);
  connect(session, &TPlendoSession::TrayHintChanged, this,
          [this](const QString& hint) { TrayIcon->setToolTip(hint); });
  connect(session, &TPlendoSession::BalloonRequested, this, &TfrmPlendo::ShowBalloon);
  connect(session, &TPlendoSession::BalloonHidden, this, &TfrmPlendo::HideBalloon);
  connect(session, &TPlendoSession::BottomButtonsChanged, this, &TfrmPlendo::ApplyBottomButtons);
  connect(session, &TPlendoSession::NewVersionAvailableChanged, this, [this] { TBUpdate->setVisible(true); });
  connect(session, &TPlendoSession::EntryShown, this, [this](int index) {
    if (UploadList) UploadList->ScrollIntoView(index);
  });
  connect(session, &TPlendoSession::ProgressTicked, this, [this](int offset) {
    if (UploadList) UploadList->ProgressTick(offset);
  });
  connect(session, &TPlendoSession::HoverTicked, this, [this] {
    if (UploadList) UploadList->RefreshActionHover();
    RefreshCaptionHover();
    for (TEzRgnBtn* button : {btnRestartall, btnStopAll, btnAddfile}) button->RefreshHover();
  });
  connect(session, &TPlendoSession::ExitRequested, this, [this] { ExitRequested = true; });
  connect(session, &TPlendoSession::CloseRequested, this,
          [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
  connect(session, &TPlendoSession::ErrorRaised, this,
          [](const QString& message) { ShowApplicationError(message); });
}

void TfrmPlendo::SaveSettingsNow() {
  TSettingsData settings;
  settings.PosX = x();
  settings.PosY = y();
  settings.Width = width();
  settings.Height = height();
  settings.Visible = ShowOnNextStart;
  Session.SaveSettings(settings);
}

void TfrmPlendo::ApplyTrayImage(int image) {
  TrayIcon->setIcon(TTrayIcon::PictureIcon(image, ModernTray()));
}

void TfrmPlendo::ApplyStatus(const TUploadStatus&) {
  if (Session.Account->Connected) {
    // The free-space line: one line, cut with an ellipsis before the logo.
    const QString text = Session.FreeSpaceText();
    // Asked after every upload: QLabel repaints on every setWordWrap, even
    // to the same value.
    if (labSpace->wordWrap()) labSpace->setWordWrap(false);
    // Measured once per text: the free space rarely changes from one small
    // file to the next, and shaping it again for every file shows in a batch.
    if (text != FSpaceText || labSpace->font() != FSpaceFont) {
      FSpaceText = text;
      FSpaceFont = labSpace->font();
      FSpaceTextWidth = QFontMetrics(FSpaceFont).horizontalAdvance(text);
    }
    const int width =
        FreeSpaceLabelWidth(ClientArea()->width(), PrefPanel->width(), labSpace->x(), FSpaceTextWidth);
    labSpace->resize(qMax(0, width), labSpace->height());
    labSpace->setText(width >= FSpaceTextWidth
                          ? text
                          : QFontMetrics(FSpaceFont).elidedText(text, Qt::ElideRight, qMax(0, width)));
    labSpace->setToolTip(text);
    Preferences->move(PreferencesLinkLeft(labSpace->x(), labSpace->width()), labSpace->y());
  }
  PlaceBottomButtons();
}

void TfrmPlendo::ApplyBottomButtons(const TBottomButtons& buttons) {
  btnStopAll->setVisible(buttons.StopVisible);
  btnStopAll->SetEnabled(buttons.StopEnabled);
  LabStopall->setVisible(buttons.StopVisible);
  btnRestartall->setVisible(buttons.RestartVisible);
  // Off while Restart all waits for its sign-in.
  btnRestartall->SetEnabled(buttons.RestartEnabled);
  LabRestartAll->setVisible(buttons.RestartVisible);
}
