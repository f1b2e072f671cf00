/*
 * Checks the upload send handlers against a manual clock and a two-entry queue that each test
 * rebuilds. Each test sets fields of the accounting state by hand, calls a handler, then inspects
 * that state and the queue's entries.
 */
#include <QtTest>

#include "platform/Clock.h"
#include "support/TestRegistry.h"
#include "upload/TransferAccounting.h"
#include "upload/UploadQueue.h"

// The send handlers' rules that need no transfer: when they count, what the
// end of sending does, where the rate text goes.
class TestTransferAccounting : public QObject {
  Q_OBJECT

  TManualClock FClock{5'000'000};
  TUploadQueue* FQueue = nullptr;
  TTransferAccounting t;

 private slots:
  void init() {
    // Reset per test so a progress flag or timestamp set by one test cannot reach the next.
    t = TTransferAccounting{};
    // The handlers read time through this clock, so tests move time only with Advance.
    SetClock(&FClock);
    FQueue = new TUploadQueue;
    FQueue->AddEntry("/data/a.jpg");
    FQueue->AddEntry("/data/b.jpg");
  }
  void cleanup() {
    // Clear the clock before the queue goes, leaving no test's clock in place.
    SetClock(nullptr);
    delete FQueue;
  }

  // ProgressActive is still false from the reset, so neither call may change the entry, the
  // counters or the text.
  void beginAndDataCountOnlyWhileProgressIsActive() {
    FQueue->SetCurrentIndex(1);
    SetPosition(FQueue->CurrentEntry(), 700);
    t.LastProgress = 42;
    HttpPosterSendBegin(t, *FQueue, nullptr);
    HttpPosterSendData(t, *FQueue, nullptr, 1000);
    QCOMPARE(FQueue->GetEntry(1).Position, 700);
    QCOMPARE(t.TransferredBytes, 0);
    QCOMPARE(t.LastProgress, 42);
    QVERIFY(FQueue->GetEntry(1).ProgressText.isEmpty());
  }

  void sendEndStopsCountingAndMarksTheEntryProcessing() {
    FQueue->SetCurrentIndex(0);
    TIXTreeItem& entry = FQueue->CurrentEntry();
    entry.State = usUploading;
    entry.TotalBytes = 5000;
    t.ProgressActive = true;
    t.TransferStart = FClock.NowMs();
    t.TransferBodySize = 5000;
    // Counted because ProgressActive is set; this 2000 is what the late-event check at the end
    // expects to remain.
    HttpPosterSendData(t, *FQueue, nullptr, 2000);
    FClock.Advance(2000);
    HttpPosterSendEnd(t, *FQueue, nullptr);
    QVERIFY(!t.ProgressActive);
    QCOMPARE(t.LastProgress, FClock.NowMs());
    QCOMPARE(entry.Position, 5000);
    QCOMPARE(entry.State, usProcessing);
    QVERIFY(entry.ProgressText.startsWith("(2 KB/s)"));
    // Late events of the same request are not counted.
    HttpPosterSendData(t, *FQueue, nullptr, 777);
    // Still 2000: the 777 bytes after the end are ignored.
    QCOMPARE(t.TransferredBytes, 2000);
    QCOMPARE(entry.Position, 5000);
  }

  void sendEndWithoutACurrentEntryTouchesNoRow() {
    // No SetCurrentIndex call here, so the queue has no current entry.
    t.ProgressActive = true;
    HttpPosterSendEnd(t, *FQueue, nullptr);
    QVERIFY(!t.ProgressActive);
    QCOMPARE(t.LastProgress, FClock.NowMs());
    for (int i = 0; i < FQueue->EntryCount(); ++i) {
      QCOMPARE(FQueue->GetEntry(i).State, usQueued);
      QCOMPARE(FQueue->GetEntry(i).Position, 0);
      QVERIFY(FQueue->GetEntry(i).ProgressText.isEmpty());
    }
  }

  void transferTextGoesToTheCurrentEntryOnly() {
    t.TransferBodySize = 1650 * 1024;
    // The expected text matches 1500 KB left at 15 KB/s, that is 100 s, shown as one minute.
    t.LastProgress = FClock.NowMs() + 10'000;
    UpdateTransferText(t, *FQueue, 150 * 1024, FClock.NowMs());
    // No index is set yet, so nothing is written.
    QVERIFY(FQueue->GetEntry(0).ProgressText.isEmpty());
    FQueue->SetCurrentIndex(1);
    UpdateTransferText(t, *FQueue, 150 * 1024, FClock.NowMs());
    QCOMPARE(FQueue->GetEntry(1).ProgressText, QString("(15 KB/s) - 1 minute remaining"));
  }
};

PLENDO_TEST(TestTransferAccounting)
#include "TestTransferAccounting.moc"
