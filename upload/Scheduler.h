#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include "upload/TransferAccounting.h"
#include "upload/UploadQueue.h"
#include "upload/UploadStatus.h"

class TPost;

// Timings and counts of the scheduler. The defaults are the program's; tests
// shorten them.
struct TSchedulerLimits {
  // A stall: no progress for this long while sending, or while waiting for
  // the answer after the whole body was sent.
  qint64 UploadingStallMs = 30000;
  qint64 ProcessingStallMs = 90000;
  // The stall that brings an entry's retries to this fails it.
  int StallsPerEntry = 3;
  // The stall that brings the program-wide count to this fails everything.
  int StallsInAll = 8;
  // Pause before a stalled upload is queued again: Trunc((r + base) / round)
  // rounds, r random in [0, spread); the window stays responsive meanwhile.
  int RetryPauseBaseMs = 1000;
  int RetryPauseSpreadMs = 4000;
  int RetryRoundMs = 100;
  // Timer interval while idle and while an upload call runs.
  int IdleIntervalMs = 500;
  int BusyIntervalMs = 80;
};

// The HTTP client's own inactivity time-out for an upload, in seconds.
// It is kept above the longest watchdog limit: a silent transfer is always
// noticed by the watchdog first, which aborts it and queues it again (up to
// StallsPerEntry times) instead of the client ending the call with an error
// that would give the entry up at the first stall. The client time-out stays
// as the backstop while the watchdog is suspended.
int UploadClientTimeoutSeconds(const TSchedulerLimits& limits);

// The main window as the scheduler sees it. The window implements it; tests
// stand in for it.
class TSchedulerHost {
 public:
  virtual ~TSchedulerHost() = default;
  // The account as the last sign-in left it, read at every decision:
  // uploads start only while connected (and not once the program ends),
  // a file larger than the free space is refused.
  virtual bool Connected() const = 0;
  virtual qint64 FreeSpace() const = 0;
  // The tray is left alone until the set-up is done.
  virtual bool SetupDone() const = 0;
  // Sign-in and account header.
  virtual void RefreshAccount(bool withUser) = 0;
  // Before a start: a file added since the last write goes on disk before it
  // can be sent.
  virtual void SaveAddedFiles() {}
  // A start found nothing to send: the batch is over, and what its uploads
  // changed in the pending list may be written now rather than later.
  virtual void QueueIdle() {}
  // An error of a start posted by the scheduler, which has no caller to
  // raise it to.
  virtual void ReportError(const QString& message) = 0;
  // Configures a new upload for the account: PrepareClient with the shared
  // TLS context and the target the service layer builds (anew for every
  // upload: the scheme follows the service's redirections).
  virtual void PrepareUpload(TPost& post) = 0;
  // Once per timer tick while an entry is current: the list's progress
  // animation (ProgressTick) with the new offset.
  virtual void ProgressTick(int animationOffset) { Q_UNUSED(animationOffset); }
  // Once per timer tick: the hover states of the list's actions, the caption
  // buttons and the bottom buttons.
  virtual void RefreshHover() {}
  // The tray icon.
  virtual bool WindowVisible() const = 0;
  virtual int TrayImage() const = 0;
  virtual void SetTrayImage(int image) = 0;
  virtual QString TrayHint() const = 0;
  virtual void SetTrayHint(const QString& hint) = 0;
  virtual void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) = 0;
  // After the tray: the free-space line (labSpace and the Preferences link,
  // see FreeSpaceLabelWidth).
  virtual void ApplyStatus(const TUploadStatus& status) { Q_UNUSED(status); }
  // The stop and restart buttons and their captions centred on one line
  // (BottomButtonLeft); also on resize.
  virtual void PlaceBottomButtons() {}
  // Visibility and enabling of btnStopAll/LabStopall and btnRestartall/LabRestartAll.
  virtual void ApplyBottomButtons(const TBottomButtons& buttons) = 0;
};

// Runs the upload queue one file at a time, in list order, restarts stalled
// transfers, carries out the user's commands on entries and keeps the status
// line, the tray and the bottom buttons in step with the queue.
//
// Everything runs on the one thread. An upload call runs a nested event loop,
// so ticks, user commands and posted starts arrive inside it; flags keep
// re-entry out.
class TScheduler : public QObject {
  Q_OBJECT
 public:
  TScheduler(TUploadQueue& queue, TSchedulerHost& host, QObject* parent = nullptr);
  ~TScheduler() override;

  void SetLimits(const TSchedulerLimits& limits) { FLimits = limits; }
  const TSchedulerLimits& Limits() const { return FLimits; }

  // Starts the first queued entry whose file exists, unless an upload runs or
  // the program is not connected.
  void StartNextUpload();
  // The one way to start from an event: StartNextUpload runs once the event
  // loop is back, so the loop runs between two uploads; its error goes to
  // the host's ReportError.
  void PostStartNextUpload();

  // One upload of the current entry; called only by StartNextUpload.
  void UploadFile(const QString& fileName);
  // The timer handler: progress animation and the watchdog.
  void TimerTimer();
  // Aborts the running transfer; the current entry becomes Stopped.
  void StopCurrentUpload();
  // The watchdog's restart of a stalled upload (after a random pause).
  void RetryCurrentUpload();
  // A row action of the list view; index < 0 does nothing.
  void HandleEntryAction(int index, EntryAction action);
  void btnStopAllClick();
  void btnRestartallClick();
  void UpdateBottomButtons();
  void UpdateStatusText();
  void PlaceBottomButtons() { FHost.PlaceBottomButtons(); }

  // Stops the timer, sets its interval and starts it again.
  void RestartTimer(int intervalMs);
  // The same, but a timer already running at that interval keeps its pace.
  void SetTimerInterval(int intervalMs);
  QTimer& Timer() { return FTimer; }

  TUploadQueue& Queue() { return FQueue; }
  // The accounting of the transfer in flight.
  TTransferAccounting& Transfer() { return FTransfer; }
  bool TransferRunning() const { return FTransfer.TransferRunning; }

  bool Retrying = false;
  int ErrorCount = 0;  // stalls since the last completed upload or Restart all
  int AnimationOffset = 0;

 private:
  void Stall();
  void FailAll(const QString& text);
  int PauseRounds() const;

  TUploadQueue& FQueue;
  TSchedulerHost& FHost;
  TTransferAccounting FTransfer;
  TSchedulerLimits FLimits;
  QTimer FTimer;
  bool FRestartAllRunning = false;
};
