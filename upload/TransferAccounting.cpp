#include "upload/TransferAccounting.h"

#include "platform/Clock.h"
#include "upload/TransferText.h"
#include "upload/UploadQueue.h"

void HttpPosterSendBegin(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*) {
  if (!t.ProgressActive) return;
  const qint64 bodySize = t.ActivePost ? t.ActivePost->BodySize() : 0;
  queue.CurrentEntry().TotalBytes = bodySize;
  SetPosition(queue.CurrentEntry(), 0);
  t.LastProgress = Clock().NowMs();
  t.TransferBodySize = bodySize;
}

void HttpPosterSendData(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*, qint64 length) {
  if (!t.ProgressActive) return;
  TIXTreeItem& entry = queue.CurrentEntry();
  SetPosition(entry, entry.Position + length);
  t.TransferredBytes += length;
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(t, queue, t.TransferredBytes, t.TransferStart);
}

void HttpPosterSendEnd(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*) {
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(t, queue, queue.CurrentEntry().TotalBytes, t.TransferStart);
  t.ProgressActive = false;
  if (queue.CurrentIndex() != -1) {
    TIXTreeItem& entry = queue.CurrentEntry();
    SetPosition(entry, entry.TotalBytes);
    entry.State = usProcessing;
  }
}

void UpdateTransferText(const TTransferAccounting& t, TUploadQueue& queue, qint64 bytes, qint64 start) {
  const QString text = TransferText(bytes, t.LastProgress - start, t.TransferBodySize);
  if (queue.CurrentIndex() != -1) queue.CurrentEntry().ProgressText = text;
}
