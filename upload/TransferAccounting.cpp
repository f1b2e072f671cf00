#include "upload/TransferAccounting.h"

#include "platform/Clock.h"
#include "upload/TransferText.h"
#include "upload/UploadQueue.h"

TTransferAccounting& TransferAccounting() {
  static TTransferAccounting accounting;
  return accounting;
}

void HttpPosterSendBegin(TUploadQueue& queue, TSslHttpCli*) {
  TTransferAccounting& t = TransferAccounting();
  if (!t.ProgressActive) return;
  const qint64 bodySize = t.ActivePost ? t.ActivePost->BodySize() : 0;
  queue.CurrentEntry().TotalBytes = bodySize;
  SetPosition(queue.CurrentEntry(), 0);
  t.LastProgress = Clock().NowMs();
  t.TransferBodySize = bodySize;
}

void HttpPosterSendData(TUploadQueue& queue, TSslHttpCli*, qint64 length) {
  TTransferAccounting& t = TransferAccounting();
  if (!t.ProgressActive) return;
  TIXTreeItem& entry = queue.CurrentEntry();
  SetPosition(entry, entry.Position + length);
  t.TransferredBytes += length;
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(queue, t.TransferredBytes, t.TransferStart);
}

void HttpPosterSendEnd(TUploadQueue& queue, TSslHttpCli*) {
  TTransferAccounting& t = TransferAccounting();
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(queue, queue.CurrentEntry().TotalBytes, t.TransferStart);
  t.ProgressActive = false;
  if (queue.CurrentIndex() != -1) {
    TIXTreeItem& entry = queue.CurrentEntry();
    SetPosition(entry, entry.TotalBytes);
    entry.State = usProcessing;
  }
}

void UpdateTransferText(TUploadQueue& queue, qint64 bytes, qint64 start) {
  const TTransferAccounting& t = TransferAccounting();
  const QString text = TransferText(bytes, t.LastProgress - start, t.TransferBodySize);
  if (queue.CurrentIndex() != -1) queue.CurrentEntry().ProgressText = text;
}
