#include "upload/Scheduler.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <exception>
#include <memory>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/FileAttributes.h"
#include "platform/Random.h"
#include "platform/Shell.h"
#include "upload/Post.h"
#include "upload/TransferAccounting.h"

namespace {

const char* const FileNotFoundText = "file not found!";
const char* const ExceedsStorageText = "file exeedes your Corvana storage";
const char* const FailedThreeTimesText = "upload failed 3 times";
const char* const TooManyErrorsText = "too many upload errors";

bool FileExists(const QString& path) {
  return PathKindOf(path) == pkFile;
}

// How one upload call ended, judged before its request object goes.
struct TUploadOutcome {
  bool Completed = false;
  QString ErrorText;
};

// Status and reason when the server answered, otherwise the client's own
// reason for giving up (time-out, lost connection, abort).
QString FailureText(TSslHttpCli& client, const QString& message) {
  if (client.LastResponse().startsWith(QLatin1String("HTTP/")))
    return QStringLiteral("%1 %2").arg(client.StatusCode()).arg(client.ReasonPhrase());
  return message;
}

}  // namespace

int UploadClientTimeoutSeconds(const TSchedulerLimits& limits) {
  const qint64 longest = qMax(limits.UploadingStallMs, limits.ProcessingStallMs);
  return int((longest + 999) / 1000) + 30;
}

TScheduler::TScheduler(TUploadQueue& queue, TSchedulerHost& host, QObject* parent)
    : QObject(parent), FQueue(queue), FHost(host) {
  FTimer.setInterval(FLimits.IdleIntervalMs);
  connect(&FTimer, &QTimer::timeout, this, &TScheduler::TimerTimer);
}

TScheduler::~TScheduler() = default;

void TScheduler::PostStartNextUpload() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Nothing may leave an event handler: the error is reported instead.
        try {
          StartNextUpload();
        } catch (const EPlendoError& e) {
          FHost.ReportError(e.Message());
        } catch (const std::exception& e) {
          FHost.ReportError(QString::fromUtf8(e.what()));
        }
      },
      Qt::QueuedConnection);
}

void TScheduler::RestartTimer(int intervalMs) {
  FTimer.stop();
  FTimer.setInterval(intervalMs);
  FTimer.start();
}

void TScheduler::StartNextUpload() {
  // An error raised by the upload (saving the pending list, say) or by the
  // refresh after it must not stop the queue half-way: the entry stops being
  // current, the next start is posted, and only then does the error go on
  // to the caller, which shows it.
  std::exception_ptr raised;
  // A write that fails is reported, but does not hold the queue up: what is
  // sent no longer needs the list.
  try {
    FHost.SaveAddedFiles();
  } catch (...) {
    raised = std::current_exception();
  }
  bool started = false;
  if (!FTransfer.TransferRunning && FHost.Connected()) {
    UpdateStatusText();
    for (int i = 0; i < FQueue.EntryCount(); ++i) {
      TIXTreeItem& entry = FQueue.GetEntry(i);
      if (entry.State != usQueued) continue;
      if (!FileExists(entry.FileName)) {
        FQueue.Fail(entry, FileNotFoundText);
        UpdateStatusText();
        continue;
      }
      started = true;
      FQueue.StartEntry(i);
      // A copy: the entry may be removed while its upload runs.
      const QString fileName = entry.FileName;
      try {
        UploadFile(fileName);
      } catch (...) {
        if (!raised) raised = std::current_exception();
      }
      FQueue.SetCurrentIndex(-1);
      // The free space changes with every upload.
      try {
        FHost.RefreshAccount(false);
      } catch (...) {
        if (!raised) raised = std::current_exception();
      }
      PostStartNextUpload();
      break;
    }
  }
  // The batch has ended: the timer slows down. While files follow each other
  // it keeps its pace, so ticks keep coming between two uploads.
  if (!started && !FTransfer.TransferRunning) {
    SetTimerInterval(FLimits.IdleIntervalMs);
    try {
      FHost.QueueIdle();
    } catch (...) {
      if (!raised) raised = std::current_exception();
    }
  }
  UpdateBottomButtons();
  if (raised) std::rethrow_exception(raised);
}

void TScheduler::SetTimerInterval(int intervalMs) {
  if (FTimer.isActive() && FTimer.interval() == intervalMs) return;
  RestartTimer(intervalMs);
}

void TScheduler::UploadFile(const QString& fileName) {
  FTransfer.TransferRunning = true;
  SetTimerInterval(FLimits.BusyIntervalMs);
  const qint64 now = Clock().NowMs();
  FTransfer.TransferStart = now;
  FTransfer.LastProgress = now;
  FTransfer.TransferredBytes = 0;
  // The entry this call is for. Its outcome is written only while it is still
  // the current one: a stop, a cancel, a removal or the watchdog may have
  // released it meanwhile (it is then compared by address only, never read).
  TIXTreeItem* const entry = FQueue.CurrentIndex() != -1 ? &FQueue.CurrentEntry() : nullptr;
  auto stillCurrent = [&] { return entry && FQueue.CurrentIndex() != -1 && &FQueue.CurrentEntry() == entry; };

  if (FileSizeOf(fileName) > FHost.FreeSpace()) {
    if (stillCurrent()) FQueue.Fail(*entry, ExceedsStorageText);
    FTransfer.TransferRunning = false;
    return;
  }

  TUploadOutcome outcome;
  {
    FTransfer.ProgressActive = true;
    FTransfer.ActivePost = std::make_unique<TPost>();
    TPost* const post = FTransfer.ActivePost.get();
    try {
      FHost.PrepareUpload(*post);
      post->Client()->Timeout = UploadClientTimeoutSeconds(FLimits);
      post->SetFileName(fileName);
      TSslHttpCli& client = *post->Client();
      client.OnSendBegin = [this](TSslHttpCli* sender) { HttpPosterSendBegin(FTransfer, FQueue, sender); };
      client.OnSendData = [this](TSslHttpCli* sender, qint64 length) {
        HttpPosterSendData(FTransfer, FQueue, sender, length);
      };
      client.OnSendEnd = [this](TSslHttpCli* sender) { HttpPosterSendEnd(FTransfer, FQueue, sender); };
      post->Execute();
      // Only an exchange that completed with a 2xx status is an upload: 401
      // and 407 come back without an error but are failures all the same, and
      // a redirection still standing after the client's limit stored nothing.
      if (post->DoneCode() != 0)
        outcome.ErrorText = post->DoneText();
      else if (client.StatusCode() < 200 || client.StatusCode() >= 300)
        outcome.ErrorText = FailureText(client, client.ReasonPhrase());
      else
        outcome.Completed = true;
    } catch (const EPlendoError& e) {
      outcome.ErrorText = post->Client() ? FailureText(*post->Client(), e.Message()) : e.Message();
    } catch (const std::exception& e) {
      outcome.ErrorText = QString::fromLocal8Bit(e.what());
    }
    FTransfer.ProgressActive = false;
    FTransfer.ActivePost.reset();
    FTransfer.TransferRunning = false;
  }

  if (stillCurrent()) {
    if (outcome.Completed) {
      // The pending list on disk loses this file (the queue announces it).
      FQueue.Complete(*entry);
      ErrorCount = 0;
    } else {
      FQueue.Fail(*entry, outcome.ErrorText);
    }
  }
}

void TScheduler::TimerTimer() {
  if (FQueue.CurrentIndex() != -1) {
    AnimationOffset += 3;
    FHost.ProgressTick(AnimationOffset);
    const int n = (1000 / qMax(1, FTimer.interval())) * 9;
    if (n > 0 && AnimationOffset % n == 0)
      UpdateTransferText(FTransfer, FQueue, FQueue.CurrentEntry().Position, FTransfer.TransferStart);
    if (!Retrying) {
      const qint64 now = Clock().NowMs();
      const UploadState state = FQueue.CurrentEntry().State;
      if ((state == usProcessing && now > FTransfer.LastProgress + FLimits.ProcessingStallMs) ||
          (state == usUploading && now > FTransfer.LastProgress + FLimits.UploadingStallMs))
        Stall();
    }
  }
  FHost.RefreshHover();
}

void TScheduler::Stall() {
  ++ErrorCount;
  const int i = FQueue.CurrentIndex();
  if (ErrorCount >= FLimits.StallsInAll) {
    StopCurrentUpload();
    FailAll(TooManyErrorsText);
    FQueue.Fail(FQueue.GetEntry(i), TooManyErrorsText);
  } else {
    TIXTreeItem& entry = FQueue.CurrentEntry();
    if (FQueue.CountStall(entry) >= FLimits.StallsPerEntry) {
      StopCurrentUpload();
      FQueue.Fail(entry, FailedThreeTimesText);
      PostStartNextUpload();
    } else {
      RetryCurrentUpload();
      return;
    }
  }
  UpdateStatusText();
  UpdateBottomButtons();
}

void TScheduler::FailAll(const QString& text) {
  FQueue.SetStateWhere({usQueued, usUploading, usProcessing, usRestarting}, usProblem, text);
}

int TScheduler::PauseRounds() const {
  const int r = Random(FLimits.RetryPauseSpreadMs);
  return (r + FLimits.RetryPauseBaseMs) / qMax(1, FLimits.RetryRoundMs);
}

void TScheduler::RetryCurrentUpload() {
  if (FQueue.CurrentIndex() == -1) {
    PostStartNextUpload();
    return;
  }
  Retrying = true;
  FQueue.BeginRestart(FQueue.CurrentEntry());
  if (FTransfer.ActivePost) FTransfer.ActivePost->Abort();
  const int rounds = PauseRounds();
  for (int n = 0; n < rounds; ++n) {
    QCoreApplication::processEvents();
    Clock().Sleep(FLimits.RetryRoundMs);
  }
  // A cancel or removal during the pause has released the entry already;
  // the spare entry then takes the write.
  FQueue.Requeue(FQueue.CurrentEntry(), false);
  FQueue.SetCurrentIndex(-1);
  UpdateStatusText();
  Retrying = false;
  PostStartNextUpload();
}

void TScheduler::StopCurrentUpload() {
  if (FTransfer.TransferRunning && FTransfer.ActivePost) FTransfer.ActivePost->Abort();
  // Stopped even when the answer was awaited: only a completed exchange
  // confirms an upload.
  if (FQueue.CurrentIndex() >= 0) FQueue.Stop(FQueue.CurrentEntry());
  FQueue.SetCurrentIndex(-1);
}

void TScheduler::HandleEntryAction(int index, EntryAction action) {
  if (index < 0) return;
  if (index < FQueue.EntryCount()) {
    TIXTreeItem& entry = FQueue.GetEntry(index);
    switch (action) {
      case eaReveal: {
        const QString& name = entry.FileName;
        OpenWithShell(name.left(name.lastIndexOf(QLatin1Char('/')) + 1));
        break;
      }
      case eaCancel:
        // A completed upload stays completed: cancelling it would only put it
        // back on the pending list.
        if (entry.State == usCompleted) break;
        FQueue.Stop(entry);
        if (index == FQueue.CurrentIndex()) StopCurrentUpload();
        break;
      case eaRemove: {
        if (index == FQueue.CurrentIndex()) StopCurrentUpload();
        const int c = FQueue.CurrentIndex();
        FQueue.SetCurrentIndex(-1);
        FQueue.DeleteEntry(index);
        // A removed file must not come back at the next start (the queue
        // announces it to whoever keeps the pending list).
        FQueue.SetCurrentIndex(index < c ? c - 1 : c);
        break;
      }
      case eaRestart:
        if (FHost.Connected()) {
          // Only stopped and failed entries are restarted; a running or
          // completed one keeps its state.
          if (entry.State == usStopped || entry.State == usProblem) FQueue.Requeue(entry, true);
        } else {
          FHost.RefreshAccount(false);
        }
        StartNextUpload();
        break;
      case eaQueueAgain:
        if (entry.State == usStopped || entry.State == usProblem) FQueue.Requeue(entry, false);
        break;
      default:
        break;
    }
  }
  UpdateBottomButtons();
  UpdateStatusText();
}

void TScheduler::btnStopAllClick() {
  StopCurrentUpload();
  FQueue.SetStateWhere({usQueued}, usStopped, QString());
  UpdateBottomButtons();
  UpdateStatusText();
}

void TScheduler::btnRestartallClick() {
  if (FRestartAllRunning) return;
  FRestartAllRunning = true;
  UpdateBottomButtons();
  {
    // Enabled again however the sign-in ends, an error included.
    auto enable = qScopeGuard([this] {
      FRestartAllRunning = false;
      UpdateBottomButtons();
    });
    if (!FHost.Connected()) FHost.RefreshAccount(true);
  }
  if (!FHost.Connected()) {
    UpdateBottomButtons();
    return;
  }
  ErrorCount = 0;
  for (int i = 0; i < FQueue.EntryCount(); ++i) {
    TIXTreeItem& entry = FQueue.GetEntry(i);
    if (entry.State == usStopped || entry.State == usProblem) FQueue.Requeue(entry, false);
  }
  for (int i = 0; i < FQueue.EntryCount(); ++i) {
    TIXTreeItem& entry = FQueue.GetEntry(i);
    if (entry.State == usCompleted) continue;
    if (FileExists(entry.FileName)) {
      FQueue.SetFileSize(entry, FileSizeOf(entry.FileName));
    } else {
      FQueue.Fail(entry, FileNotFoundText);
    }
  }
  UpdateBottomButtons();
  StartNextUpload();
}

void TScheduler::UpdateBottomButtons() {
  TBottomButtons buttons = BottomButtonsFor(BottomButtonMode(FQueue));
  buttons.RestartEnabled = !FRestartAllRunning;
  FHost.ApplyBottomButtons(buttons);
}

void TScheduler::UpdateStatusText() {
  const TUploadStatus status = ComputeUploadStatus(FQueue, FHost.SetupDone(), FHost.Connected());
  const TTrayChange change =
      PlanTrayChange(status, FHost.TrayImage(), FHost.TrayHint(), FHost.WindowVisible());
  if (change.ShowBalloon)
    FHost.ShowBalloon(QString::fromLatin1(BalloonTitle), status.Status, status.BalloonKind, BalloonTimeoutMs);
  if (change.SetImage) FHost.SetTrayImage(status.TrayImage);
  if (change.SetHint) FHost.SetTrayHint(status.Hint);
  FHost.ApplyStatus(status);
  PlaceBottomButtons();
}
