/*
 * Turns paths into entries at the end of the queue. CountUpTo and AddPath walk a path the same
 * way: they follow a shortcut, recurse into a folder's taken entries, and treat anything else as
 * one file. That way the count made before a change matches the entries added. FExpanding holds
 * the canonical folders on the current recursion chain, so a shortcut leading back into one of
 * them is skipped. DropFiles and AddFilesByDialog check the list limit before adding anything,
 * while RestorePaths checks it path by path against the room still left.
 */
#include "upload/FileIntake.h"

#include <climits>

#include "platform/Dialogs.h"
#include "platform/FileAttributes.h"
#include "platform/ShellLink.h"
#include "upload/TransferText.h"

namespace {

// Keeps BeginUpdate and EndUpdate paired on every path, errors included.
class TUpdateGuard {
 public:
  // EndUpdate runs in the destructor, so a return or exception inside the guarded scope still
  // closes the bracket; nested guards each pair their own calls.
  explicit TUpdateGuard(TUploadQueue& queue) : FQueue(queue) { FQueue.BeginUpdate(); }
  ~TUpdateGuard() { FQueue.EndUpdate(); }
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;

 private:
  TUploadQueue& FQueue;
};

// Marks a folder as being expanded for the duration of one recursion level.
class TExpansion {
 public:
  // Scopes unwind in reverse order, so removeLast always removes the folder this object appended.
  TExpansion(QStringList& expanding, const QString& folder) : FExpanding(expanding) {
    FExpanding.append(folder);
  }
  ~TExpansion() { FExpanding.removeLast(); }
  TExpansion(const TExpansion&) = delete;
  TExpansion& operator=(const TExpansion&) = delete;

 private:
  QStringList& FExpanding;
};

// The entries of a folder that intake takes, as full paths.
QStringList TakenEntries(const QString& folder, bool& readable) {
  QStringList paths;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  for (const TFolderEntry& entry : ListFolder(folder, &readable)) {
    // An entry is kept only when every attribute bit it carries lies in the mask; a single extra
    // bit drops it.
    if ((entry.Attributes & IntakeAttributeMask) != entry.Attributes) continue;
    if (entry.Name == QLatin1String(".") || entry.Name == QLatin1String("..")) continue;
    paths.append(prefix + entry.Name);
  }
  return paths;
}

constexpr QLatin1String LimitTitle("Maximum number of files exceeded");
constexpr QLatin1String LimitText(
    "You can have a maximum of 400 files at once in the list. No files were added.");
constexpr QLatin1String FolderUnreadableText("folder could not be read");
constexpr QLatin1String TooManyFilesText("more than 400 files");

}  // namespace

bool TFileIntake::IsBeingExpanded(const QString& canonicalFolder) const {
  return FExpanding.contains(canonicalFolder);
}

// INT_MAX as the limit means the walk never stops early, so the size total is complete.
qint64 TFileIntake::CountPath(const QString& path, int& fileCount) {
  return CountUpTo(path, fileCount, INT_MAX);
}

qint64 TFileIntake::CountUpTo(const QString& path, int& fileCount, int limit) {
  QString target = path;
  if (IsShortcutPath(target)) {
    target = ResolveShortcut(target);
    if (target.isEmpty()) return 0;
  }
  if (PathKindOf(target) == pkFolder) {
    const QString canonical = CanonicalPathOf(target);
    // Zero for a folder already on the chain ends a shortcut cycle.
    if (IsBeingExpanded(canonical)) return 0;
    const TExpansion expansion(FExpanding, canonical);
    bool readable = true;
    const QStringList entries = TakenEntries(target, readable);
    if (!readable) {
      // One count for an unreadable folder matches AddPath, which adds it as one Problem entry.
      ++fileCount;  // it stays as one entry
      return 0;
    }
    qint64 total = 0;
    for (const QString& entry : entries) {
      // Every level breaks once the count passes limit, so it ends at most at limit + 1. With
      // limit 2 and five files, the count goes 1, 2, 3 and stops, and the total covers only those
      // three.
      if (fileCount > limit) break;
      total += CountUpTo(entry, fileCount, limit);
    }
    return total;
  }
  // Anything not a folder, a missing path included, counts as one file.
  ++fileCount;
  return FileSizeOf(target);
}

void TFileIntake::AddPath(const QString& path) {
  const TUpdateGuard update(FQueue);
  QString target = path;
  if (IsShortcutPath(target)) {
    target = ResolveShortcut(target);
    // An unresolvable shortcut adds nothing, matching CountUpTo.
    if (target.isEmpty()) return;
  }
  if (PathKindOf(target) == pkFolder) {
    const QString canonical = CanonicalPathOf(target);
    if (IsBeingExpanded(canonical)) return;
    const TExpansion expansion(FExpanding, canonical);
    bool readable = true;
    const QStringList entries = TakenEntries(target, readable);
    if (!readable) {
      AddProblem(target, FolderUnreadableText);
      return;
    }
    for (const QString& entry : entries) AddPath(entry);
    return;
  }
  AddFile(target);
}

void TFileIntake::RestorePaths(const QStringList& paths) {
  const TUpdateGuard update(FQueue);
  for (const QString& path : paths) {
    // Room is recomputed for each path, as earlier paths added entries. With 395 entries the room
    // is 5; a stored folder of six files counts 6 > 5 and stays one Problem entry.
    const int room = MaxListEntries - FQueue.EntryCount();
    int fileCount = 0;
    CountUpTo(path, fileCount, room);
    if (fileCount > room)
      AddProblem(path, TooManyFilesText);
    else
      AddPath(path);
  }
}

TIXTreeItem& TFileIntake::AddFile(const QString& path) {
  TIXTreeItem& entry = FQueue.GetEntry(FQueue.AddEntry(path));
  FQueue.SetFileSize(entry, FileSizeOf(path));
  // A new entry is queued; without a connection it waits as a problem.
  if (!FHost.Connected()) FQueue.Fail(entry, QStringLiteral("not connected"));
  return entry;
}

void TFileIntake::AddProblem(const QString& path, const QString& errorText) {
  FQueue.Fail(FQueue.GetEntry(FQueue.AddEntry(path)), errorText);
}

void TFileIntake::ShowLimitExceeded() {
  ShowErrorDlg(LimitTitle, LimitText);
}

void TFileIntake::DropFiles(const QStringList& droppedPaths) {
  int fileCount = 0;
  qint64 total = 0;
  for (const QString& path : droppedPaths) total += CountPath(path, fileCount);

  // The sum is taken as qint64 because fileCount is unbounded here.
  if (qint64(FQueue.EntryCount()) + fileCount > MaxListEntries) {
    ShowLimitExceeded();
    return;
  }
  if (fileCount > SanityFileCount || total > SanityTotalBytes) {
    const QString question = QStringLiteral("Do you really want to upload %1 files with %2?")
                                 .arg(QString::number(fileCount), SizeText(total));
    if (!ShowConfirmDlg(QStringLiteral("Sanity check"), question, QStringLiteral("Yes"),
                        QStringLiteral("No")))
      return;
  }
  {
    // The scope closes the update bracket before the host scrolls, saves and posts.
    const TUpdateGuard update(FQueue);
    for (const QString& path : droppedPaths) AddPath(path);
  }
  if (FQueue.EntryCount() > 0) {
    FHost.ShowEntry(0);
    FHost.ShowEntry(FQueue.EntryCount() - 1);
  }
  FHost.UpdateStatusText();
  FHost.SaveFileList();
  FHost.PostStartNextUpload();
  FHost.UpdateBottomButtons();
}

void TFileIntake::AddFilesByDialog() {
  const QStringList chosen = GetOpenFileNames(QStringLiteral("File for upload"));
  if (!chosen.isEmpty()) {
    // This counts chosen paths, not the files below them.
    if (qint64(chosen.size()) + FQueue.EntryCount() > MaxListEntries) {
      ShowLimitExceeded();
      return;
    }
    {
      const TUpdateGuard update(FQueue);
      for (const QString& path : chosen) AddPath(path);
    }
    if (FQueue.EntryCount() > 0) FHost.ShowEntry(FQueue.EntryCount() - 1);
  }
  // These also run when the dialog returns nothing, and the scheduler is started at once rather
  // than posted.
  FHost.SaveFileList();
  FHost.UpdateBottomButtons();
  FHost.UpdateStatusText();
  FHost.StartNextUpload();
}
