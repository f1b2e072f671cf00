// The main window as the scheduler and the file intake see it: the list, the
// tray, the bottom buttons, the free-space line and the settings file.
#include <QIcon>
#include <QLabel>
#include <exception>

#include "app/Plendo.h"
#include "app/PlendoLook.h"
#include "app/TrayIcon.h"
#include "net/SslContext.h"
#include "service/ServiceRequests.h"
#include "settings/SettingsFile.h"
#include "ui/EzRgnBtn.h"
#include "ui/ixCustomTree.h"
#include "upload/PendingFiles.h"
#include "upload/Post.h"

using namespace PlendoLook;

// --- Scheduler and intake host -----------------------------------------------------------------------

void TfrmPlendo::PostStartNextUpload() {
  PostMessage(WM_START_NEXT_UPLOAD);
}

void TfrmPlendo::StartNextUpload() {
  // A file added since the last write goes on disk before it can be sent.
  // A write that fails is reported, but does not hold the queue up: what is
  // sent no longer needs the list.
  std::exception_ptr saveError;
  try {
    if (Queue.AddedEntries() != FWrittenAdded) FlushFileList();
  } catch (...) {
    saveError = std::current_exception();
  }
  SyncAccountState();
  Scheduler->StartNextUpload();
  if (saveError) std::rethrow_exception(saveError);
}

void TfrmPlendo::UpdateStatusText() {
  SyncAccountState();
  Scheduler->UpdateStatusText();
  // A sign-in that failed has just turned the queued entries into problems;
  // the bottom buttons follow the queue, not only the next scheduler pass.
  Scheduler->UpdateBottomButtons();
}

void TfrmPlendo::UpdateBottomButtons() {
  Scheduler->UpdateBottomButtons();
}

namespace {

// While files complete quickly, removals are written at most this often.
constexpr int FileListWritePauseMs = 250;

}  // namespace

void TfrmPlendo::SaveFileList() {
  // A file added to the list is written at once: it must be on disk before
  // anything can happen to it. Removals (confirmed uploads, deleted rows) are
  // written once per event-loop turn at most, and at most every 250 ms while
  // they keep coming, so deleting 400 rows writes the file once. A removal
  // not yet written only names a file too many, which loses nothing.
  FFileListDirty = true;
  if (Queue.AddedEntries() != FWrittenAdded) {
    FlushFileList();
    return;
  }
  if (FFileListTimer->isActive()) return;
  const qint64 since = FLastFileListWrite.isValid() ? FLastFileListWrite.elapsed() : FileListWritePauseMs;
  FFileListTimer->start(int(qMax<qint64>(0, FileListWritePauseMs - since)));
}

void TfrmPlendo::FlushFileList() {
  FFileListTimer->stop();
  if (!FFileListDirty) return;
  const QStringList files = PendingFiles(Queue);
  const quint64 added = Queue.AddedEntries();
  ::SaveFileList(files);
  FFileListDirty = false;
  FWrittenAdded = added;
  FLastFileListWrite.start();
  ++FFileListWrites;
}

void TfrmPlendo::SaveSettingsNow() {
  TSettingsData settings;
  settings.PosX = x();
  settings.PosY = y();
  settings.Width = width();
  settings.Height = height();
  settings.Visible = ShowOnNextStart;
  settings.Url = AccountSettings.Url;
  settings.User = AccountSettings.User;
  settings.Password = AccountSettings.Password;
  settings.SavePassword = AccountSettings.SavePassword;
  settings.Files = PendingFiles(Queue);
  settings.FileCount = int(settings.Files.size());
  FFileListTimer->stop();
  const quint64 added = Queue.AddedEntries();
  SaveSettings(settings);
  FFileListDirty = false;
  FWrittenAdded = added;
  ++FFileListWrites;
}

void TfrmPlendo::PrepareUpload(TPost& post) {
  post.PrepareClient(SslContext.get(), AccountSettings, Requests->ServiceScheme);
}

void TfrmPlendo::RepaintList() {
  if (UploadList) UploadList->RepaintList();
}

void TfrmPlendo::ProgressTick(int animationOffset) {
  if (UploadList) UploadList->ProgressTick(animationOffset);
}

void TfrmPlendo::RefreshHover() {
  if (UploadList) UploadList->RefreshActionHover();
  RefreshCaptionHover();
  for (TEzRgnBtn* button : {btnRestartall, btnStopAll, btnAddfile}) button->RefreshHover();
}

void TfrmPlendo::ShowEntry(int index) {
  if (UploadList) UploadList->ScrollIntoView(index);
}

void TfrmPlendo::SetTrayImage(int image) {
  FTrayImage = image;
  TrayIcon->setIcon(TTrayIcon::PictureIcon(image, ModernTray()));
}

void TfrmPlendo::SetTrayHint(const QString& hint) {
  FTrayHint = hint;
  TrayIcon->setToolTip(hint);
}

void TfrmPlendo::ApplyStatus(const TUploadStatus&) {
  if (Account->Connected) {
    // The free-space line: one line, cut with an ellipsis before the logo.
    const QString text = Account->FreeSpaceText;
    labSpace->setWordWrap(false);
    const QFontMetrics metrics(labSpace->font());
    const int width = FreeSpaceLabelWidth(ClientArea()->width(), PrefPanel->width(), labSpace->x(),
                                          metrics.horizontalAdvance(text));
    labSpace->resize(qMax(0, width), labSpace->height());
    labSpace->setText(metrics.elidedText(text, Qt::ElideRight, qMax(0, width)));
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
