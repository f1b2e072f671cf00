/*
 * Emits FilesLeft when an entry becomes completed or when a Changed announcement leaves fewer rows
 * than last seen. PendingFiles lists every entry that is not completed, in list order.
 */
#include "upload/PendingFiles.h"

TPendingListWatch::TPendingListWatch(TUploadQueue& queue, QObject* parent)
    : QObject(parent), FQueue(queue), FKnownRows(queue.EntryCount()) {
  connect(&FQueue, &TUploadQueue::EntryChanged, this, [this](const TIXTreeItem& entry) {
    // Writes that land on the spare entry are not a real file leaving the list.
    if (entry.State == usCompleted && &entry != &FQueue.SpareEntry()) emit FilesLeft();
  });
  connect(&FQueue, &TUploadQueue::Changed, this, [this] {
    const int rows = FQueue.EntryCount();
    const bool fewer = rows < FKnownRows;
    FKnownRows = rows;
    if (fewer) emit FilesLeft();
  });
}

QStringList PendingFiles(const TUploadQueue& queue) {
  QStringList files;
  for (int i = 0; i < queue.EntryCount(); ++i) {
    const TIXTreeItem& entry = queue.GetEntry(i);
    if (entry.State != usCompleted) files.append(entry.FileName);
  }
  return files;
}
