#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "upload/UploadQueue.h"

// After a drop or the add-file dialog the list holds at most this many
// entries, whatever their states.
constexpr int MaxListEntries = 400;
// A drop of more files, or more bytes, needs the user's confirmation.
constexpr int SanityFileCount = 10;
constexpr qint64 SanityTotalBytes = 104857600;
// Attributes an entry found inside a folder may carry to be taken: hidden,
// system, directory, archive, device, sparse.
constexpr quint32 IntakeAttributeMask = 0x276;

// What intake needs from the main window; tests stand in for it.
class TIntakeHost {
 public:
  virtual ~TIntakeHost() = default;
  // The last sign-in succeeded: new entries are queued, else "not connected".
  virtual bool Connected() const = 0;
  // Rewrites the pending list of the settings file.
  virtual void SaveFileList() = 0;
  // Posts the next start: the scheduler starts once this handler is done.
  virtual void PostStartNextUpload() = 0;
  // Runs the scheduler now (the add-file dialog does not post).
  virtual void StartNextUpload() = 0;
  // Scrolls the list so the entry is visible.
  virtual void ShowEntry(int index) { Q_UNUSED(index); }
  virtual void UpdateStatusText() {}
  virtual void UpdateBottomButtons() {}
};

// Turns dropped, chosen and restored paths into upload entries at the end of
// the queue: folders are expanded, shortcuts followed.
class TFileIntake {
 public:
  TFileIntake(TUploadQueue& queue, TIntakeHost& host) : FQueue(queue), FHost(host) {}

  // Adds the files below path to fileCount and returns their total size.
  // A shortcut that cannot be resolved counts nothing.
  qint64 CountPath(const QString& path, int& fileCount);

  // Appends an entry for every file below path (one for a plain file, also
  // when it does not exist). A folder that cannot be read becomes one entry of
  // its own, a Problem "folder could not be read", so it is not lost from the
  // pending list.
  void AddPath(const QString& path);

  // Restores the stored pending list at start, path by path with AddPath,
  // keeping the list limit of a drop: a stored path whose files would take the
  // list past it stays one entry, a Problem "more than 400 files", neither
  // expanded nor lost.
  void RestorePaths(const QStringList& paths);

  // The main window's WM_DROPFILES handling, given the dropped paths: checks
  // the list limit and asks the sanity question, then adds everything, saves
  // the list and posts the start of the next upload.
  void DropFiles(const QStringList& droppedPaths);

  // The add-file button (and the Insert key of the list): asks for files with
  // the file dialog and adds them.
  void AddFilesByDialog();

 private:
  // True when folder (canonical) is already being expanded further up: a
  // shortcut led back into it and following it again would never end.
  bool IsBeingExpanded(const QString& canonicalFolder) const;
  // CountPath that stops once fileCount passes limit.
  qint64 CountUpTo(const QString& path, int& fileCount, int limit);
  TIXTreeItem& AddFile(const QString& path);
  void AddProblem(const QString& path, const QString& errorText);
  void ShowLimitExceeded();

  TUploadQueue& FQueue;
  TIntakeHost& FHost;
  QStringList FExpanding;  // canonical paths of the folders being expanded
};
