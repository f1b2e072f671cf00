/*
 * Derives the status line, tray picture, balloon and bottom-button layout from the queue and the
 * flags passed in. Nothing here touches widgets or keeps state, so each function can simply be
 * called again after any change.
 */
#include "upload/UploadStatus.h"

const char* const BalloonTitle = "Plendo!";

TUploadStatus ComputeUploadStatus(const TUploadQueue& queue, bool setupDone, bool connected) {
  TUploadStatus status;
  status.Status = QStringLiteral("idle");
  status.TrayImage = tiIdle;
  status.TrayUpdate = setupDone;
  if (setupDone) {
    if (connected) {
      // The scan stops at the first Problem entry, whose error becomes the status. A queued or
      // uploading entry before it is overridden, and one after it is never seen.
      for (int i = 0; i < queue.EntryCount(); ++i) {
        const TIXTreeItem& entry = queue.GetEntry(i);
        if (entry.State == usProblem) {
          status.TrayImage = tiProblem;
          status.Status = entry.ErrorText;
          status.BalloonKind = bkError;
          break;
        }
        if (entry.State == usQueued || entry.State == usUploading) {
          status.TrayImage = tiUploading;
          status.Status = QStringLiteral("uploading ...");
          status.BalloonKind = bkInformation;
        }
      }
    } else {
      status.TrayImage = tiProblem;
      status.Status = QStringLiteral("Plendo! not connected!");
      status.BalloonKind = bkWarning;
    }
  }
  status.Hint = QStringLiteral("Plendo! - ") + status.Status;
  return status;
}

TTrayChange PlanTrayChange(const TUploadStatus& status, int currentImage, const QString& currentHint,
                           bool windowVisible) {
  TTrayChange change;
  if (!status.TrayUpdate) return change;
  const bool imageChanges = currentImage != status.TrayImage;
  // For example, going from idle to uploading with the window hidden shows a balloon. Going from
  // uploading back to idle shows none, and neither does going from problem to uploading.
  change.ShowBalloon = imageChanges && !windowVisible &&
                       (currentImage == tiIdle || status.TrayImage == tiProblem) &&
                       status.BalloonKind != bkNone;
  change.SetImage = imageChanges;
  change.SetHint = currentHint != status.Hint;
  return change;
}

TBottomMode BottomButtonMode(const TUploadQueue& queue) {
  TBottomMode mode = bmNothing;
  for (int i = 0; i < queue.EntryCount(); ++i) {
    const UploadState state = queue.GetEntry(i).State;
    // A queued entry ends the scan at once, because it outranks any stopped or failed entries met
    // earlier.
    if (state == usQueued) return bmQueued;
    if (state == usStopped || state == usProblem) mode = bmRestartable;
  }
  return mode;
}

TBottomButtons BottomButtonsFor(TBottomMode mode) {
  TBottomButtons buttons;
  buttons.StopVisible = mode != bmRestartable;
  buttons.StopEnabled = mode == bmQueued;
  buttons.RestartVisible = mode == bmRestartable;
  return buttons;
}
