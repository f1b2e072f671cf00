#pragma once
#include <QString>

#include "upload/UploadQueue.h"

// What the queue looks like to the user outside the list: the status line,
// the tray picture, its balloon and hint, and the bottom buttons. All of it is
// computed here from the queue and the scheduler's flags; the main window only
// applies the results to its controls.

// Kind of a tray balloon (the icon it shows).
enum TBalloonKind {
  bkNone,
  bkInformation,
  bkWarning,
  bkError,
};

// Tray pictures of the tray icon's image list.
enum TTrayImage {
  tiIdle = 0,
  tiUploading = 1,
  tiProblem = 2,
};

struct TUploadStatus {
  // False before the main window has finished its set-up: the tray is then
  // left alone and only the status text ("idle") is meaningful.
  bool TrayUpdate = false;
  QString Status;
  int TrayImage = tiIdle;
  TBalloonKind BalloonKind = bkNone;
  // "Plendo! - " + Status.
  QString Hint;
};

// A problem entry wins over queued or uploading ones; not connected wins over all.
TUploadStatus ComputeUploadStatus(const TUploadQueue& queue, bool setupDone, bool connected);

// What to do with the tray icon for a new status, given what it shows now.
struct TTrayChange {
  bool ShowBalloon = false;  // title "Plendo!", text Status, BalloonKind, 10 s
  bool SetImage = false;
  bool SetHint = false;
};

constexpr int BalloonTimeoutMs = 10000;
extern const char* const BalloonTitle;  // "Plendo!"

// A balloon only while the window is hidden, and only when the picture leaves
// idle or turns to a problem, so one upload run announces itself once.
TTrayChange PlanTrayChange(const TUploadStatus& status, int currentImage, const QString& currentHint,
                           bool windowVisible);

// Bottom-button mode: pending work, restartable entries, or nothing to do.
enum TBottomMode {
  bmNothing = 0,
  bmQueued = 1,
  bmRestartable = 2,
};

// A queued entry anywhere means mode 1; otherwise a stopped or failed entry
// means mode 2; otherwise 0.
TBottomMode BottomButtonMode(const TUploadQueue& queue);

struct TBottomButtons {
  bool StopVisible = true;  // also its caption LabStopall
  bool StopEnabled = false;
  bool RestartVisible = false;  // also its caption LabRestartAll
  bool RestartEnabled = true;   // off while Restart all waits for the sign-in
};

TBottomButtons BottomButtonsFor(TBottomMode mode);
