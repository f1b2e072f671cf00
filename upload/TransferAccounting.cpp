/*
 * Keeps the transfer accounting and the current entry's progress in step with the upload client's
 * send events. Begin records the body size and resets the entry's progress, each data event adds
 * its bytes and refreshes the rate text, and end stops the counting and moves the entry to
 * Processing. Every event stamps LastProgress with the time of the last sign of progress.
 */
#include "upload/TransferAccounting.h"

#include "platform/Clock.h"
#include "upload/TransferText.h"
#include "upload/UploadQueue.h"

void HttpPosterSendBegin(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*) {
  // Events that arrive before counting was switched on, or after send end cleared it, change
  // nothing.
  if (!t.ProgressActive) return;
  const qint64 bodySize = t.ActivePost ? t.ActivePost->BodySize() : 0;
  queue.BeginSend(queue.CurrentEntry(), bodySize);
  t.LastProgress = Clock().NowMs();
  t.TransferBodySize = bodySize;
}

void HttpPosterSendData(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*, qint64 length) {
  if (!t.ProgressActive) return;
  TIXTreeItem& entry = queue.CurrentEntry();
  queue.SetProgress(entry, entry.Position + length);
  t.TransferredBytes += length;
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(t, queue, t.TransferredBytes, t.TransferStart);
}

void HttpPosterSendEnd(TTransferAccounting& t, TUploadQueue& queue, TSslHttpCli*) {
  t.LastProgress = Clock().NowMs();
  UpdateTransferText(t, queue, queue.CurrentEntry().TotalBytes, t.TransferStart);
  t.ProgressActive = false;
  if (queue.CurrentIndex() != -1) queue.EndSend(queue.CurrentEntry());
}

void UpdateTransferText(const TTransferAccounting& t, TUploadQueue& queue, qint64 bytes, qint64 start) {
  const QString text = TransferText(bytes, t.LastProgress - start, t.TransferBodySize);
  if (queue.CurrentIndex() != -1) queue.SetProgressText(queue.CurrentEntry(), text);
}
