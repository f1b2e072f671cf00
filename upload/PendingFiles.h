#pragma once
#include <QStringList>

#include "upload/UploadQueue.h"

// The paths the settings file keeps for the next start, in list order: every
// entry whose upload the server has not confirmed. An entry waiting for the
// answer or for its restart is not confirmed yet, and neither is one whose
// transfer an exit interrupted, so only completed entries are left out.
QStringList PendingFiles(const TUploadQueue& queue);

// The list written at exit; the same rule, since a session that ends without
// stopping the transfer must not lose the file in flight.
QStringList PendingFilesAtExit(const TUploadQueue& queue);
