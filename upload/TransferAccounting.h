#pragma once
#include <QtGlobal>
#include <memory>

#include "upload/Post.h"

class TSslHttpCli;
class TUploadQueue;

// The accounting of the one transfer in flight. Times are Clock() milliseconds.
struct TTransferAccounting {
  std::unique_ptr<TPost> ActivePost;  // the running upload, if any
  bool TransferRunning = false;       // an upload call is in progress
  bool ProgressActive = false;        // send events are counted (cleared at send end)
  qint64 TransferStart = 0;           // start of the transfer
  qint64 LastProgress = 0;            // last sign of progress
  qint64 TransferredBytes = 0;        // body bytes reported since the body was built
  qint64 TransferBodySize = 0;        // BodySize of ActivePost, taken at send begin
};

// The send handlers bound to the upload client's OnSendBegin, OnSendData and
// OnSendEnd; they keep the accounting t and move the progress of queue's
// current entry.
void HttpPosterSendBegin(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli* sender);
void HttpPosterSendData(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli* sender, qint64 length);
void HttpPosterSendEnd(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli* sender);

// Rate and remaining time of the running upload into the current entry's
// ProgressText (nothing is stored while no entry is current).
void UpdateTransferText(const TTransferAccounting& t, TUploadQueue& queue, qint64 bytes, qint64 start);
