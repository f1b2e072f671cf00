#pragma once
#include <QStringList>

#include "upload/UploadQueue.h"

// The paths the settings file keeps for the next start, in list order.

// While running: entries queued, uploading, stopped or with a problem.
QStringList PendingFiles(const TUploadQueue& queue);

// At exit, after the close handling has stopped the transfer in flight: the
// same without uploading entries.
QStringList PendingFilesAtExit(const TUploadQueue& queue);
