#pragma once
#include <QObject>
#include <QStringList>

#include "upload/UploadQueue.h"

// The paths the settings file keeps for the next start, in list order: every
// entry whose upload the server has not confirmed. An entry waiting for the
// answer or for its restart is not confirmed yet, and neither is one whose
// transfer an exit interrupted (a session may end without stopping it), so
// only completed entries are left out. The same list is written at exit.
QStringList PendingFiles(const TUploadQueue& queue);

// Tells from the queue's announcements when the pending list has lost a
// file: an upload confirmed, rows removed. Whoever keeps the list on disk
// writes it then (additions it writes itself, at once).
class TPendingListWatch : public QObject {
  Q_OBJECT
 public:
  explicit TPendingListWatch(TUploadQueue& queue, QObject* parent = nullptr);

 signals:
  void FilesLeft();

 private:
  TUploadQueue& FQueue;
  int FKnownRows = 0;
};
