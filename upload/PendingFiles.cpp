#include "upload/PendingFiles.h"

#include <initializer_list>

namespace {

QStringList FilesIn(const TUploadQueue& queue, std::initializer_list<UploadState> states) {
  QStringList files;
  for (int i = 0; i < queue.EntryCount(); ++i) {
    const TIXTreeItem& entry = queue.GetEntry(i);
    for (UploadState state : states) {
      if (entry.State == state) {
        files.append(entry.FileName);
        break;
      }
    }
  }
  return files;
}

}  // namespace

QStringList PendingFiles(const TUploadQueue& queue) {
  return FilesIn(queue, {usQueued, usUploading, usStopped, usProblem});
}

QStringList PendingFilesAtExit(const TUploadQueue& queue) {
  return FilesIn(queue, {usQueued, usStopped, usProblem});
}
