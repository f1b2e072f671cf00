/*
 * Checks the upload queue's entry list and the rules around it: what a new entry holds, how
 * out-of-range rows are reported, where writes go when no row is current, how SetPosition keeps
 * the shown bar position, how a deletion keeps a selection, and how bulk and single-entry state
 * changes behave. Changed is expected when rows come and go, batched by nested BeginUpdate and
 * EndUpdate calls, while per-entry edits are announced through EntryChanged. FileSizeOf is checked
 * against real files in a temporary directory.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/RaisedMessage.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "upload/UploadQueue.h"

namespace {

// Rows are named file0 up to file<count-1> in order, so a base name tells which original row
// survived a deletion.
void AddEntries(TUploadQueue& queue, int count) {
  for (int i = 0; i < count; ++i) queue.AddEntry(QStringLiteral("/data/file%1.jpg").arg(i));
}

QList<int> Selection(const TUploadQueue& queue) {
  QList<int> rows;
  for (int i = 0; i < queue.EntryCount(); ++i)
    if (queue.IsSelected(i)) rows << i;
  return rows;
}

}  // namespace

class TestUploadQueue : public QObject {
  Q_OBJECT
 private slots:
  void newEntryIsQueuedAndEmpty() {
    TUploadQueue queue;
    AddEntries(queue, 2);
    // AddEntry returns the new row's index, which is the count before the call: 2 after two
    // entries.
    QCOMPARE(queue.AddEntry(QStringLiteral("/data/x.png")), 2);
    const TIXTreeItem& e = queue.GetEntry(2);
    QCOMPARE(e.FileName, QStringLiteral("/data/x.png"));
    QCOMPARE(e.State, usQueued);
    QCOMPARE(e.Position, 0);
    QCOMPARE(e.ShownPosition, 0);
    QCOMPARE(e.TotalBytes, 0);
    QCOMPARE(e.FileSize, 0);
    QCOMPARE(e.Retries, 0);
    QVERIFY(e.ProgressText.isEmpty() && e.ErrorText.isEmpty());
  }

  void stateTables() {
    QCOMPARE(UploadStateName(usQueued), QStringLiteral("Queued"));
    QCOMPARE(UploadStateName(usProcessing), QStringLiteral("Processing..."));
    QCOMPARE(UploadStateName(usRestarting), QStringLiteral("Restarting..."));
    QCOMPARE(UploadStateRgb(usQueued), 0x6B7B85u);
    QCOMPARE(UploadStateRgb(usCompleted), 0x93C473u);
    QCOMPARE(UploadStateRgb(usProblem), 0xB35660u);
  }

  // Writes through CurrentEntry while nothing is current must not reach a row.
  void spareEntryAbsorbsWrites_data() {
    QTest::addColumn<int>("current");
    QTest::newRow("none") << -1;
    QTest::newRow("past the end") << 3;
    QTest::newRow("negative") << -7;
  }
  void spareEntryAbsorbsWrites() {
    QFETCH(int, current);
    TUploadQueue queue;
    AddEntries(queue, 3);
    // Any index outside 0 to count-1, here -1, 3 or -7, is stored as -1, and CurrentEntry then
    // hands out the spare entry.
    queue.SetCurrentIndex(current);
    QCOMPARE(queue.CurrentIndex(), -1);
    TIXTreeItem& e = queue.CurrentEntry();
    QCOMPARE(&e, &queue.SpareEntry());
    e.State = usCompleted;
    SetPosition(e, 4711);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(queue.GetEntry(i).State, usQueued);
      QCOMPARE(queue.GetEntry(i).Position, 0);
    }
  }

  // A current index left behind by a removal must not reach past the list.
  void currentIndexStaleAfterDelete() {
    TUploadQueue queue;
    AddEntries(queue, 3);
    queue.SetCurrentIndex(2);
    // DeleteEntry leaves the current index as it was, so 2 now points one past the two remaining
    // rows; CurrentEntry is expected to fall back to the spare entry rather than reach past the
    // list.
    queue.DeleteEntry(2);
    QCOMPARE(&queue.CurrentEntry(), &queue.SpareEntry());
  }

  void setPosition_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("newShown");
    // SetPosition always stores the value, and it lowers ShownPosition to the value only when the
    // value is smaller: from shown 6000, a value of 4000 gives 4000 while 7000 leaves 6000, and a
    // restart to 0 drops the bar at once.
    QTest::newRow("restart pulls the bar down") << qint64(5000) << qint64(5000) << qint64(0) << qint64(0);
    QTest::newRow("growth is shown gradually") << qint64(0) << qint64(0) << qint64(8000) << qint64(0);
    QTest::newRow("below the shown value") << qint64(9000) << qint64(6000) << qint64(4000) << qint64(4000);
    QTest::newRow("equal to the shown value") << qint64(9000) << qint64(6000) << qint64(6000) << qint64(6000);
    QTest::newRow("above the shown value") << qint64(9000) << qint64(6000) << qint64(7000) << qint64(6000);
  }
  void setPosition() {
    QFETCH(qint64, position);
    QFETCH(qint64, shown);
    QFETCH(qint64, value);
    TIXTreeItem e;
    e.Position = position;
    e.ShownPosition = shown;
    SetPosition(e, value);
    QCOMPARE(e.Position, value);
    QTEST(e.ShownPosition, "newShown");
  }

  void indexErrors_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("getMessage");
    QTest::addColumn<QString>("deleteMessage");
    // GetEntry reports every bad index with one fixed message, empty list included; DeleteEntry
    // names the index, ignores the deletion on an empty list, and, like GetEntry, raises nothing
    // for a valid row, which is what the empty expected message stands for.
    QTest::newRow("one past the end") << 5 << 5 << "File index out of Bounds!"
                                      << "File index out of bounds (5)";
    QTest::newRow("far past the end") << 2 << 40 << "File index out of Bounds!"
                                      << "File index out of bounds (40)";
    QTest::newRow("negative") << 2 << -1 << "File index out of Bounds!"
                              << "File index out of bounds (-1)";
    // An empty list ignores every deletion.
    QTest::newRow("empty list") << 0 << 0 << "File index out of Bounds!"
                                << "";
    QTest::newRow("last row") << 5 << 4 << ""
                              << "";
  }
  void indexErrors() {
    QFETCH(int, count);
    QFETCH(int, index);
    TUploadQueue queue;
    AddEntries(queue, count);
    QTEST(RaisedMessage([&] { queue.GetEntry(index); }), "getMessage");
    QTEST(RaisedMessage([&] { queue.DeleteEntry(index); }), "deleteMessage");
  }

  void deleteKeepsASelection_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QStringList>("remaining");
    // After a deletion, if no row is left selected and the list is not empty, the row now at the
    // removed index is selected, or the new last row if the removed one was last: deleting
    // selected row 2 of 3 selects row 1. A selection that survives elsewhere is only shifted, so
    // rows 1 and 3 become row 2 alone when row 1 goes.
    QTest::newRow("selected middle row")
        << 3 << QList<int>{1} << 1 << QList<int>{1} << QStringList{"file0", "file2"};
    QTest::newRow("selected last row")
        << 3 << QList<int>{2} << 2 << QList<int>{1} << QStringList{"file0", "file1"};
    QTest::newRow("other row selected")
        << 3 << QList<int>{0} << 2 << QList<int>{0} << QStringList{"file0", "file1"};
    QTest::newRow("two selected, one removed")
        << 4 << QList<int>{1, 3} << 1 << QList<int>{2} << QStringList{"file0", "file2", "file3"};
    QTest::newRow("nothing selected")
        << 3 << QList<int>{} << 0 << QList<int>{0} << QStringList{"file1", "file2"};
    QTest::newRow("only row") << 1 << QList<int>{0} << 0 << QList<int>{} << QStringList{};
  }
  void deleteKeepsASelection() {
    QFETCH(int, count);
    QFETCH(QList<int>, selected);
    QFETCH(int, index);
    TUploadQueue queue;
    AddEntries(queue, count);
    for (int row : selected) queue.SetSelected(row, true);
    queue.SetCurrentIndex(0);
    queue.DeleteEntry(index);
    QTEST(Selection(queue), "after");
    QStringList names;
    for (int i = 0; i < queue.EntryCount(); ++i) names << QFileInfo(queue.GetEntry(i).FileName).baseName();
    QTEST(names, "remaining");
    // The caller adjusts the current index.
    QCOMPARE(queue.CurrentIndex(), 0);
  }

  void setStateWhereTouchesOnlyGivenStates() {
    TUploadQueue queue;
    // One entry per state in this order, so entry i starts in state all[i] with ErrorText old.
    const UploadState all[] = {usQueued,  usUploading, usProcessing, usCompleted,
                               usStopped, usProblem,   usRestarting};
    for (UploadState s : all) {
      TIXTreeItem& e = queue.GetEntry(queue.AddEntry(QStringLiteral("/f")));
      e.State = s;
      e.ErrorText = QStringLiteral("old");
    }
    // Only the queued entry 0 becomes stopped, and its ErrorText is replaced by the given text
    // even though that text is empty; every other entry keeps both fields.
    queue.SetStateWhere({usQueued}, usStopped, QString());
    QCOMPARE(queue.GetEntry(0).State, usStopped);
    QVERIFY(queue.GetEntry(0).ErrorText.isEmpty());
    for (int i = 1; i < queue.EntryCount(); ++i) {
      QCOMPARE(queue.GetEntry(i).State, all[i]);
      QCOMPARE(queue.GetEntry(i).ErrorText, QStringLiteral("old"));
    }
    // Entry 0 is now stopped, so it matches along with the stopped entry 4 and the problem entry
    // 5; all three take the new text, while the completed entry 3 is left alone.
    queue.SetStateWhere({usStopped, usProblem}, usProblem, QStringLiteral("not connected"));
    QCOMPARE(queue.GetEntry(0).ErrorText, QStringLiteral("not connected"));
    QCOMPARE(queue.GetEntry(5).ErrorText, QStringLiteral("not connected"));
    QCOMPARE(queue.GetEntry(4).State, usProblem);
    QCOMPARE(queue.GetEntry(3).State, usCompleted);
  }

  void listChangedHeldBackWhileUpdating() {
    TUploadQueue queue;
    QSignalSpy spy(&queue, &TUploadQueue::Changed);
    // BeginUpdate nests: Changed waits for the EndUpdate that matches the first BeginUpdate, then
    // fires once for all three additions.
    queue.BeginUpdate();
    queue.BeginUpdate();
    AddEntries(queue, 3);
    queue.EndUpdate();
    QCOMPARE(spy.count(), 0);
    queue.EndUpdate();
    QCOMPARE(spy.count(), 1);
    queue.EndUpdate();  // unbalanced: ignored
    // The surplus EndUpdate left the queue out of update mode, so this deletion sends Changed at
    // once.
    queue.DeleteEntry(0);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!queue.IsUpdating());
  }

  // Each transition of the entry's state table: the state and fields it
  // leaves, announced once for that entry, with no row coming or going.
  void transitions_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("transition");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("retries");
    QTest::addColumn<qint64>("position");
    // Each row starts entry 1 from the given state with ErrorText old, 2 retries, 900 total bytes
    // and position 300, so the expected columns show what a transition rewrites: start and restart
    // reset the position to 0, end of send moves it to the 900 total bytes, fail stores its
    // reason, and requeue clears the text and keeps the retries unless told to reset them.
    QTest::newRow("start") << int(usQueued) << "start" << int(usUploading) << "old" << 2 << qint64(0);
    QTest::newRow("end of send") << int(usUploading) << "endSend" << int(usProcessing) << "old" << 2
                                 << qint64(900);
    QTest::newRow("complete") << int(usProcessing) << "complete" << int(usCompleted) << "old" << 2
                              << qint64(300);
    QTest::newRow("fail") << int(usUploading) << "fail" << int(usProblem) << "why" << 2 << qint64(300);
    QTest::newRow("stop") << int(usUploading) << "stop" << int(usStopped) << "old" << 2 << qint64(300);
    QTest::newRow("restart pause") << int(usUploading) << "restart" << int(usRestarting) << "old" << 2
                                   << qint64(0);
    QTest::newRow("requeue") << int(usProblem) << "requeue" << int(usQueued) << "" << 2 << qint64(300);
    QTest::newRow("requeue, retries reset")
        << int(usStopped) << "requeueReset" << int(usQueued) << "" << 0 << qint64(300);
    // MarkNotConnected acts on every queued entry, so entry 0, also queued, changes too.
    QTest::newRow("not connected") << int(usQueued) << "notConnected" << int(usProblem) << "not connected"
                                   << 2 << qint64(300);
  }
  void transitions() {
    QFETCH(int, from);
    QFETCH(QString, transition);
    TUploadQueue queue;
    AddEntries(queue, 2);
    TIXTreeItem& entry = queue.GetEntry(1);
    entry.State = UploadState(from);
    entry.ErrorText = QStringLiteral("old");
    entry.Retries = 2;
    entry.TotalBytes = 900;
    SetPosition(entry, 300);
    QList<const TIXTreeItem*> changed;
    connect(&queue, &TUploadQueue::EntryChanged, this, [&](const TIXTreeItem& e) { changed << &e; });
    QSignalSpy rows(&queue, &TUploadQueue::Changed);
    const QHash<QString, std::function<void()>> run{
        {"start", [&] { queue.StartEntry(1); }},
        {"endSend", [&] { queue.EndSend(entry); }},
        {"complete", [&] { queue.Complete(entry); }},
        {"fail", [&] { queue.Fail(entry, QStringLiteral("why")); }},
        {"stop", [&] { queue.Stop(entry); }},
        {"restart", [&] { queue.BeginRestart(entry); }},
        {"requeue", [&] { queue.Requeue(entry, false); }},
        {"requeueReset", [&] { queue.Requeue(entry, true); }},
        {"notConnected", [&] { queue.MarkNotConnected(); }},
    };
    // Every transition name in the data must be a key here; for any other name QHash::value
    // returns an empty std::function, and calling that throws std::bad_function_call.
    run.value(transition)();
    QTEST(int(entry.State), "to");
    QTEST(entry.ErrorText, "errorText");
    QTEST(entry.Retries, "retries");
    QTEST(entry.Position, "position");
    // Whatever a transition does to Position, the shown position may not run ahead of it.
    QVERIFY(entry.ShownPosition <= entry.Position);
    // Announced for this entry only (the other one is queued too for "not connected").
    const int announced = transition == "notConnected" ? 2 : 1;
    // For not connected, entry 0's announcement comes first and entry 1's last, as the next check
    // needs.
    QCOMPARE(changed.count(), announced);
    QCOMPARE(changed.last(), &entry);
    // A transition edits an entry in place and never sends the row-level Changed.
    QCOMPARE(rows.count(), 0);
    // StartEntry also makes the started row current.
    if (transition == "start") QCOMPARE(queue.CurrentIndex(), 1);
  }

  void progressIsAnnounced() {
    TUploadQueue queue;
    AddEntries(queue, 1);
    TIXTreeItem& entry = queue.GetEntry(0);
    int changed = 0;
    connect(&queue, &TUploadQueue::EntryChanged, this, [&] { ++changed; });
    // BeginSend, SetProgress and SetProgressText each announce the entry once, three announcements
    // in all.
    queue.BeginSend(entry, 5000);
    queue.SetProgress(entry, 1200);
    queue.SetProgressText(entry, QStringLiteral("(2 KB/s)"));
    QCOMPARE(changed, 3);
    QCOMPARE(entry.TotalBytes, 5000);
    QCOMPARE(entry.Position, 1200);
    QCOMPARE(entry.ProgressText, QStringLiteral("(2 KB/s)"));
    // Growth is shown gradually by the list; a step back at once.
    QCOMPARE(entry.ShownPosition, 0);
  }

  void fileSizeOf() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing file reports 0, the same as an empty one, so a size of 0 does not tell the two
    // apart.
    QCOMPARE(FileSizeOf(dir.filePath("missing.bin")), 0);
    QVERIFY(WriteBytes(dir.filePath("empty.bin"), {}));
    QCOMPARE(FileSizeOf(dir.filePath("empty.bin")), 0);
    QVERIFY(WriteBytes(dir.filePath("small.bin"), QByteArray(1234, 'x')));
    QCOMPARE(FileSizeOf(dir.filePath("small.bin")), 1234);
    // Sizes are 64-bit: a 3 GiB file keeps its true size (a sparse file, no disk used).
    QFile big(dir.filePath("big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // qint64(3) << 30 is 3,221,225,472 bytes, more than 32 bits can hold; resize makes a sparse
    // file where the file system allows it, and where it fails the rest of the test is skipped.
    if (!big.resize(qint64(3) << 30)) QSKIP("no sparse files here");
    big.close();
    QCOMPARE(FileSizeOf(big.fileName()), qint64(3221225472));
  }
};

PLENDO_TEST(TestUploadQueue)
#include "TestUploadQueue.moc"
