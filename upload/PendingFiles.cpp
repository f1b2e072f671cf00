#include "upload/PendingFiles.h"

QStringList PendingFiles(const TUploadQueue& queue) {
  QStringList files;
  for (int i = 0; i < queue.EntryCount(); ++i) {
    const TIXTreeItem& entry = queue.GetEntry(i);
    if (entry.State != usCompleted) files.append(entry.FileName);
  }
  return files;
}
