#pragma once
#include <QStringList>

#include "upload/UploadQueue.h"

// The paths the settings file keeps for the next start, in list order: every
// entry whose upload the server has not confirmed. An entry waiting for the
// answer or for its restart is not confirmed yet, and neither is one whose
// transfer an exit interrupted (a session may end without stopping it), so
// only completed entries are left out. The same list is written at exit.
QStringList PendingFiles(const TUploadQueue& queue);
