#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "service/AccountSettings.h"
#include "service/SignIn.h"
#include "service/VersionCheck.h"
#include "upload/FileIntake.h"
#include "upload/PendingFiles.h"
#include "upload/Scheduler.h"
#include "upload/UploadQueue.h"
#include "upload/UploadStatus.h"

class QTimer;
class TServiceRequests;
class TSslContext;
struct TSettingsData;

// The program without its window: the upload queue and its scheduler, the
// account with its sign-in and version check, file intake, the service
// requests and their TLS context, the pending list on disk and the rules
// that join them. Widget-free, so a test drives it end to end.
//
// What the window shows is state here (Connected, FreeSpaceText, TrayImage,
// TrayHint, NewVersionAvailable, LoginDialogOpen) and announced by signals;
// the window forwards the user's actions to the methods below. Errors of
// work the session starts itself (posted starts, the account editor) are
// announced by ErrorRaised; methods called directly raise them.
class TPlendoSession : public QObject,
                       public TSchedulerHost,
                       public TIntakeHost,
                       public TAccountView,
                       public TVersionHost {
  Q_OBJECT
 public:
  explicit TPlendoSession(QObject* parent = nullptr);
  ~TPlendoSession() override;

  TUploadQueue Queue;
  TAccountSettings AccountSettings;
  std::unique_ptr<TSslContext> SslContext;
  std::unique_ptr<TServiceRequests> Requests;
  std::unique_ptr<TVersionCheck> VersionCheck;
  std::unique_ptr<TAccount> Account;
  std::unique_ptr<TScheduler> Scheduler;
  std::unique_ptr<TFileIntake> Intake;

  // --- What the session needs from whoever shows it --------------------------
  // The window is on screen (balloons only go out while it is not).
  std::function<bool()> IsWindowVisible;
  // The login dialog, filled with the current entries: the accepted entries,
  // or nothing when it was cancelled. Its OK has tried them already.
  std::function<std::optional<TAccountSettings>(const TAccountSettings& current)> AskLogin;

  // --- Start and end -------------------------------------------------------------
  // The start: the account from the settings, the sign-in, the stored list
  // restored (whatever the sign-in did), then the account editor when the
  // account is incomplete, else the first upload when files were stored.
  void Start(const TSettingsData& settings);
  bool SetupDone() const override { return FSetupDone; }
  // The program's own header look, before anything is known of the account.
  void ShowStandardLook();
  // The window closes for good: the running upload stops (once set up), so
  // its entry is kept in the saved list.
  void StopForExit();
  // No upload starts any more.
  void SetEnding();
  bool Ending() const { return FEnding; }
  // Cuts a service request short (the program is ending).
  void AbortServiceRequest();
  // The account and the pending list into settings (the window adds its
  // placement), written as the whole settings file.
  void SaveSettings(TSettingsData& settings);
  // Writes the pending list now if a change is still waiting to be written.
  void FlushFileList();
  // How often the pending list was written in this run.
  int FileListWrites() const { return FFileListWrites; }

  // --- The user's actions ------------------------------------------------------
  void DropFiles(const QStringList& paths);
  void AddFilesByDialog();
  void HandleEntryAction(int index, EntryAction action);
  void StopAll();
  void RestartAll();
  void LabAccountNameClick();
  // Opens the account's web site.
  void GotoAccount();
  void TBUpdateClick();
  // The preferences flow: the running upload stops, the login dialog is
  // asked, the account signs in again; then the failed entries and the one
  // that was interrupted are queued again and the queue starts.
  void PreferencesClick() override;
  bool LoginDialogOpen() const { return FLoginDialogOpen; }
  // The tray's "new version" state, cleared once the download page opened.
  bool NewVersionAvailable = false;

  // --- State the window shows ----------------------------------------------------
  bool Connected() const override;
  qint64 FreeSpace() const override;
  QString FreeSpaceText() const;
  int TrayImage() const override { return FTrayImage; }
  QString TrayHint() const override { return FTrayHint; }
  // The status line, the tray and the bottom buttons follow the queue.
  void UpdateStatusText() override;
  void UpdateBottomButtons() override;

  // --- The parts' hosts ---------------------------------------------------------
  void RefreshAccount(bool withUser) override;
  void SaveFileList() override;
  void SaveAddedFiles() override;
  void QueueIdle() override;
  void PrepareUpload(TPost& post) override;
  void ProgressTick(int animationOffset) override;
  void RefreshHover() override;
  bool WindowVisible() const override;
  void SetTrayImage(int image) override;
  void SetTrayHint(const QString& hint) override;
  void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) override;
  void ApplyStatus(const TUploadStatus& status) override;
  void ApplyBottomButtons(const TBottomButtons& buttons) override;
  void ReportError(const QString& message) override;
  void PostStartNextUpload() override;
  void StartNextUpload() override;
  void ShowEntry(int index) override;
  void Repaint() override;
  void SetNewVersionAvailable() override;
  void HideBalloon() override;
  void SetCaption(const QString& caption) override;
  void ShowHeader(const THeaderContent& header) override;
  void ShowLook(const THeaderLook& look) override;
  void PostShowTopPanel() override;
  void SetExitRequested() override;
  void PostClose() override;

 signals:
  void HeaderChanged(const THeaderContent& header);
  void LookChanged(const THeaderLook& look);
  void CaptionChanged(const QString& caption);
  void ShowTopPanelRequested();
  void RepaintRequested();
  // After every status computation: the free-space line and the bottom band.
  void StatusChanged(const TUploadStatus& status);
  void TrayImageChanged(int image);
  void TrayHintChanged(const QString& hint);
  void BalloonRequested(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs);
  void BalloonHidden();
  void BottomButtonsChanged(const TBottomButtons& buttons);
  void NewVersionAvailableChanged();
  void EntryShown(int index);
  // Once per timer tick: the list's animation while an entry is current, the hover states.
  void ProgressTicked(int animationOffset);
  void HoverTicked();
  // The version check ends the program: the next close ends it, and a close is asked for.
  void ExitRequested();
  void CloseRequested();
  void ErrorRaised(const QString& message);

 private:
  template <typename F>
  void Reporting(F&& work);
  // A removal waits to be written: once per event-loop turn at most, and at
  // most every 250 ms while they keep coming.
  void ScheduleFileListWrite();

  bool FSetupDone = false;
  bool FEnding = false;
  bool FLoginDialogOpen = false;
  int FTrayImage = 0;
  QString FTrayHint = QStringLiteral("Plendo!");
  // Entries added to the queue by the last write of the pending list, and a
  // coalesced write of removals.
  quint64 FWrittenAdded = 0;
  bool FFileListDirty = false;
  QTimer* FFileListTimer = nullptr;
  std::unique_ptr<TPendingListWatch> FListWatch;
  QElapsedTimer FLastFileListWrite;
  int FFileListWrites = 0;
};
