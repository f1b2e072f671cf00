#include "upload/FileIntake.h"

#include <QFileInfo>

#include "platform/Dialogs.h"
#include "platform/FileAttributes.h"
#include "platform/ShellLink.h"
#include "upload/TransferText.h"

namespace {

// Keeps BeginUpdate and EndUpdate paired on every path, errors included.
class TUpdateGuard {
 public:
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
QStringList TakenEntries(const QString& folder) {
  QStringList paths;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  for (const TFolderEntry& entry : ListFolder(folder)) {
    if ((entry.Attributes & IntakeAttributeMask) != entry.Attributes) continue;
    if (entry.Name == QLatin1String(".") || entry.Name == QLatin1String("..")) continue;
    paths.append(prefix + entry.Name);
  }
  return paths;
}

constexpr QLatin1String LimitTitle("Maximum number of files exceeded");
constexpr QLatin1String LimitText(
    "You can have a maximum of 400 files at once in the list. No files were added.");

}  // namespace

bool TFileIntake::IsBeingExpanded(const QString& canonicalFolder) const {
  return FExpanding.contains(canonicalFolder);
}

qint64 TFileIntake::CountPath(const QString& path, int& fileCount) {
  QString target = path;
  if (IsShortcutPath(target)) {
    target = ResolveShortcut(target);
    if (target.isEmpty()) return 0;
  }
  const QFileInfo info(target);
  if (info.isDir()) {
    const QString canonical = info.canonicalFilePath();
    if (IsBeingExpanded(canonical)) return 0;
    const TExpansion expansion(FExpanding, canonical);
    qint64 total = 0;
    for (const QString& entry : TakenEntries(target)) total += CountPath(entry, fileCount);
    return total;
  }
  ++fileCount;
  return FileSizeOf(target);
}

void TFileIntake::AddPath(const QString& path) {
  const TUpdateGuard update(FQueue);
  QString target = path;
  if (IsShortcutPath(target)) {
    target = ResolveShortcut(target);
    if (target.isEmpty()) return;
  }
  const QFileInfo info(target);
  if (info.isDir()) {
    const QString canonical = info.canonicalFilePath();
    if (IsBeingExpanded(canonical)) return;
    const TExpansion expansion(FExpanding, canonical);
    for (const QString& entry : TakenEntries(target)) AddPath(entry);
    return;
  }
  AddFile(target);
}

void TFileIntake::AddFile(const QString& path) {
  TIXTreeItem& entry = FQueue.GetEntry(FQueue.AddEntry(path));
  entry.FileSize = FileSizeOf(path);
  if (FHost.Connected()) {
    entry.State = usQueued;
  } else {
    entry.State = usProblem;
    entry.ErrorText = QStringLiteral("not connected");
  }
}

void TFileIntake::ShowLimitExceeded() {
  ShowErrorDlg(LimitTitle, LimitText);
}

void TFileIntake::DropFiles(const QStringList& droppedPaths) {
  int fileCount = 0;
  qint64 total = 0;
  for (const QString& path : droppedPaths) total += CountPath(path, fileCount);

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
  FHost.SaveFileList();
  FHost.UpdateBottomButtons();
  FHost.UpdateStatusText();
  FHost.StartNextUpload();
}
