#include "session/PlendoSession.h"

#include <QScopeGuard>
#include <QTimer>
#include <exception>

#include "net/SslContext.h"
#include "net/SslHttpCli.h"
#include "platform/Errors.h"
#include "platform/Shell.h"
#include "service/ServiceRequests.h"
#include "settings/SettingsFile.h"
#include "upload/PendingFiles.h"
#include "upload/Post.h"

namespace {

// While files complete quickly, removals are written at most this often.
constexpr int FileListWritePauseMs = 250;

bool AccountComplete(const TAccountSettings& account) {
  return !account.Url.isEmpty() && !account.Password.isEmpty() && !account.User.isEmpty();
}

}  // namespace

TPlendoSession::TPlendoSession(QObject* parent) : QObject(parent) {
  SslContext = std::make_unique<TSslContext>();
  Requests = std::make_unique<TServiceRequests>(SslContext.get(), AccountSettings);
  VersionCheck = std::make_unique<TVersionCheck>(*Requests, this);
  // The local stand-in of the maker's site (demo, tests) publishes its own build list.
  const QString buildList = qEnvironmentVariable("PLENDO_BUILD_LIST_URL");
  if (!buildList.isEmpty()) VersionCheck->BuildListUrl = buildList;
  Account = std::make_unique<TAccount>(AccountSettings, *Requests, *VersionCheck, this);
  // A sign-in that failed leaves the waiting files as "not connected" problems.
  Account->OnNotConnected = [this] { Queue.MarkNotConnected(); };
  Scheduler = std::make_unique<TScheduler>(Queue, *this);
  Intake = std::make_unique<TFileIntake>(Queue, *this);
  FFileListTimer = new QTimer(this);
  FFileListTimer->setSingleShot(true);
  connect(FFileListTimer, &QTimer::timeout, this, [this] { Reporting([this] { FlushFileList(); }); });
  // Confirmed uploads and removed rows leave the list on disk.
  FListWatch = std::make_unique<TPendingListWatch>(Queue);
  connect(FListWatch.get(), &TPendingListWatch::FilesLeft, this, [this] {
    FFileListDirty = true;
    ScheduleFileListWrite();
  });
}

TPlendoSession::~TPlendoSession() {
  Scheduler->Timer().stop();
}

template <typename F>
void TPlendoSession::Reporting(F&& work) {
  try {
    work();
  } catch (const EPlendoError& error) {
    emit ErrorRaised(error.Message());
  } catch (const std::exception& error) {
    emit ErrorRaised(QString::fromUtf8(error.what()));
  }
}

// --- Start and end -------------------------------------------------------------------------------

void TPlendoSession::Start(const TSettingsData& settings) {
  AccountSettings.Url = settings.Url;
  AccountSettings.User = settings.User;
  AccountSettings.Password = settings.Password;
  AccountSettings.SavePassword = settings.SavePassword;
  Requests->ResetScheme();
  // An answer the sign-in cannot read is reported by RefreshAccount and
  // counts as not connected: the list below is restored whatever happens.
  RefreshAccount(true);
  Scheduler->RestartTimer(500);
  Queue.BeginUpdate();
  {
    auto end = qScopeGuard([this] { Queue.EndUpdate(); });
    Intake->RestorePaths(settings.Files);
  }
  FSetupDone = true;
  Scheduler->Timer().start();
  UpdateStatusText();
  UpdateBottomButtons();
  if (!AccountComplete(AccountSettings))
    QMetaObject::invokeMethod(
        this, [this] { Reporting([this] { PreferencesClick(); }); }, Qt::QueuedConnection);
  else if (settings.FileCount > 0)
    PostStartNextUpload();
}

void TPlendoSession::ShowStandardLook() {
  Account->ResetBranding(true);
}

void TPlendoSession::StopForExit() {
  if (FSetupDone) Scheduler->StopCurrentUpload();
}

void TPlendoSession::SetEnding() {
  FEnding = true;
}

void TPlendoSession::AbortServiceRequest() {
  TSslHttpCli* client = Requests->ServiceClient();
  if (client && client->Busy()) client->Abort();
}

void TPlendoSession::SaveSettings(TSettingsData& settings) {
  settings.Url = AccountSettings.Url;
  settings.User = AccountSettings.User;
  settings.Password = AccountSettings.Password;
  settings.SavePassword = AccountSettings.SavePassword;
  settings.Files = PendingFiles(Queue);
  settings.FileCount = int(settings.Files.size());
  FFileListTimer->stop();
  const quint64 added = Queue.AddedEntries();
  ::SaveSettings(settings);
  FFileListDirty = false;
  FWrittenAdded = added;
  ++FFileListWrites;
}

void TPlendoSession::SaveFileList() {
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
  ScheduleFileListWrite();
}

void TPlendoSession::ScheduleFileListWrite() {
  if (FFileListTimer->isActive()) return;
  const qint64 since = FLastFileListWrite.isValid() ? FLastFileListWrite.elapsed() : FileListWritePauseMs;
  FFileListTimer->start(int(qMax<qint64>(0, FileListWritePauseMs - since)));
}

void TPlendoSession::SaveAddedFiles() {
  if (Queue.AddedEntries() != FWrittenAdded) SaveFileList();
}

void TPlendoSession::QueueIdle() {
  // The batch is over: nothing else is coming to coalesce with.
  FlushFileList();
}

void TPlendoSession::FlushFileList() {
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

// --- The user's actions ------------------------------------------------------------------------

void TPlendoSession::DropFiles(const QStringList& paths) {
  Intake->DropFiles(paths);
}

void TPlendoSession::AddFilesByDialog() {
  Intake->AddFilesByDialog();
}

void TPlendoSession::HandleEntryAction(int index, EntryAction action) {
  Scheduler->HandleEntryAction(index, action);
}

void TPlendoSession::StopAll() {
  Scheduler->btnStopAllClick();
}

void TPlendoSession::RestartAll() {
  Scheduler->btnRestartallClick();
}

void TPlendoSession::LabAccountNameClick() {
  Account->LabAccountNameClick();
}

void TPlendoSession::GotoAccount() {
  if (!AccountSettings.Url.trimmed().isEmpty()) OpenWithShell(Requests->ServiceScheme + AccountSettings.Url);
}

void TPlendoSession::TBUpdateClick() {
  VersionCheck->TBUpdateClick();
}

void TPlendoSession::PreferencesClick() {
  if (FLoginDialogOpen) return;  // one dialog at a time; it is modal anyway
  // The program is ending (an expired version found at start-up, Exit, a
  // signal): no dialog may hold it up any more.
  if (FEnding) return;
  const int interrupted = Queue.CurrentIndex();
  Scheduler->StopCurrentUpload();
  Account->LogoLoaded = false;

  FLoginDialogOpen = true;
  {
    auto closed = qScopeGuard([this] { FLoginDialogOpen = false; });
    const bool wasConnected = Account->Connected;
    const std::optional<TAccountSettings> entries = AskLogin ? AskLogin(AccountSettings) : std::nullopt;
    if (entries) {
      AccountSettings.Url = entries->Url.trimmed();
      AccountSettings.User = entries->User.trimmed();
      AccountSettings.Password = entries->Password;
      AccountSettings.SavePassword = entries->SavePassword;
      emit RepaintRequested();
      RefreshAccount(true);
    } else if (Account->Connected != wasConnected) {
      RefreshAccount(true);
    }
  }

  // Queued again after a login: the failed entries once connected, and the
  // one the dialog interrupted in any case.
  if (Account->Connected) Queue.SetStateWhere({usProblem}, usQueued, QString());
  if (interrupted != -1 && interrupted < Queue.EntryCount())
    Queue.Requeue(Queue.GetEntry(interrupted), false);
  PostStartNextUpload();
}

// --- State ---------------------------------------------------------------------------------------

bool TPlendoSession::Connected() const {
  return Account->Connected && !FEnding;
}

qint64 TPlendoSession::FreeSpace() const {
  return Account->FreeSpace;
}

QString TPlendoSession::FreeSpaceText() const {
  return Account->FreeSpaceText;
}

void TPlendoSession::UpdateStatusText() {
  Scheduler->UpdateStatusText();
  // A sign-in that failed has just turned the queued entries into problems;
  // the bottom buttons follow the queue, not only the next scheduler pass.
  Scheduler->UpdateBottomButtons();
}

void TPlendoSession::UpdateBottomButtons() {
  Scheduler->UpdateBottomButtons();
}

// --- Hosts ---------------------------------------------------------------------------------------

void TPlendoSession::RefreshAccount(bool withUser) {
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
    UpdateStatusText();
    emit ErrorRaised(message);
  }
}

void TPlendoSession::PrepareUpload(TPost& post) {
  post.PrepareClient(SslContext.get(), Requests->UploadTarget());
}

void TPlendoSession::ProgressTick(int animationOffset) {
  emit ProgressTicked(animationOffset);
}

void TPlendoSession::RefreshHover() {
  emit HoverTicked();
}

bool TPlendoSession::WindowVisible() const {
  return IsWindowVisible && IsWindowVisible();
}

void TPlendoSession::SetTrayImage(int image) {
  FTrayImage = image;
  emit TrayImageChanged(image);
}

void TPlendoSession::SetTrayHint(const QString& hint) {
  FTrayHint = hint;
  emit TrayHintChanged(hint);
}

void TPlendoSession::ShowBalloon(const QString& title, const QString& text, TBalloonKind kind,
                                 int timeoutMs) {
  emit BalloonRequested(title, text, kind, timeoutMs);
}

void TPlendoSession::HideBalloon() {
  emit BalloonHidden();
}

void TPlendoSession::ApplyStatus(const TUploadStatus& status) {
  emit StatusChanged(status);
}

void TPlendoSession::ApplyBottomButtons(const TBottomButtons& buttons) {
  emit BottomButtonsChanged(buttons);
}

void TPlendoSession::ReportError(const QString& message) {
  emit ErrorRaised(message);
}

void TPlendoSession::PostStartNextUpload() {
  Scheduler->PostStartNextUpload();
}

void TPlendoSession::StartNextUpload() {
  Scheduler->StartNextUpload();
}

void TPlendoSession::ShowEntry(int index) {
  emit EntryShown(index);
}

void TPlendoSession::Repaint() {
  emit RepaintRequested();
}

void TPlendoSession::SetNewVersionAvailable() {
  NewVersionAvailable = true;
  emit NewVersionAvailableChanged();
}

void TPlendoSession::SetCaption(const QString& caption) {
  emit CaptionChanged(caption);
}

void TPlendoSession::ShowHeader(const THeaderContent& header) {
  emit HeaderChanged(header);
}

void TPlendoSession::ShowLook(const THeaderLook& look) {
  emit LookChanged(look);
}

void TPlendoSession::PostShowTopPanel() {
  emit ShowTopPanelRequested();
}

void TPlendoSession::SetExitRequested() {
  emit ExitRequested();
}

void TPlendoSession::PostClose() {
  emit CloseRequested();
}
