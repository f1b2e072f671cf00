/*
 * Builds queues from strings of state letters and checks the status logic built on them.
 * ComputeUploadStatus picks the status text, tray image, balloon kind and hint from the entries
 * and the set-up and connection flags. PlanTrayChange compares that status with the tray's current
 * image and hint and the window's visibility to decide what to update. BottomButtonMode and
 * BottomButtonsFor decide the stop and restart buttons, and balloonsOverOneRun feeds
 * PlanTrayChange's decisions back into the tray state the way a caller would.
 */
#include <QtTest>

#include "support/TestRegistry.h"
#include "upload/UploadStatus.h"

namespace {

// One letter per entry: Q queued, U uploading, P processing, C completed,
// S stopped, X problem (ErrorText "problem <index>"), R restarting.
void FillQueue(TUploadQueue& queue, const QString& states) {
  for (QChar c : states) {
    // The new row's index equals the count before adding, so file names are unique and each X
    // entry carries its own row number in ErrorText.
    const int i = queue.AddEntry(QStringLiteral("/tmp/f%1").arg(queue.EntryCount()));
    TIXTreeItem& e = queue.GetEntry(i);
    switch (c.toLatin1()) {
      case 'Q':
        e.State = usQueued;
        break;
      case 'U':
        e.State = usUploading;
        break;
      case 'P':
        e.State = usProcessing;
        break;
      case 'C':
        e.State = usCompleted;
        break;
      case 'S':
        e.State = usStopped;
        break;
      case 'X':
        e.State = usProblem;
        e.ErrorText = QStringLiteral("problem %1").arg(i);
        break;
      case 'R':
        e.State = usRestarting;
        break;
      default:
        QFAIL("unknown state letter");
    }
  }
}

}  // namespace

class TestUploadStatus : public QObject {
  Q_OBJECT
 private slots:
  void status_data() {
    QTest::addColumn<QString>("states");
    QTest::addColumn<bool>("setupDone");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("balloon");

    // In these rows the image is 0 when idle, 1 when uploading, and 2 for both a problem and a
    // lost connection.
    const int none = bkNone, info = bkInformation, warn = bkWarning, err = bkError;
    QTest::newRow("empty") << "" << true << true << "idle" << 0 << none;
    QTest::newRow("only completed") << "CC" << true << true << "idle" << 0 << none;
    // Any queued or uploading row makes the status uploading with an information balloon.
    QTest::newRow("queued") << "CQ" << true << true << "uploading ..." << 1 << info;
    QTest::newRow("uploading") << "U" << true << true << "uploading ..." << 1 << info;
    // Processing and restarting entries are neither pending nor failed here.
    QTest::newRow("processing alone") << "P" << true << true << "idle" << 0 << none;
    QTest::newRow("restarting alone") << "R" << true << true << "idle" << 0 << none;
    QTest::newRow("stopped alone") << "SC" << true << true << "idle" << 0 << none;
    // A problem outranks pending rows wherever it sits, and among problems the first in row order
    // supplies the text: QUX gives problem 2 and XQX gives problem 0.
    QTest::newRow("problem") << "CX" << true << true << "problem 1" << 2 << err;
    QTest::newRow("later problem wins") << "QUX" << true << true << "problem 2" << 2 << err;
    QTest::newRow("first problem wins") << "XQX" << true << true << "problem 0" << 2 << err;
    // After set-up a lost connection overrides the queue, even an empty one, with a warning.
    QTest::newRow("not connected") << "Q" << true << false << "Plendo! not connected!" << 2 << warn;
    QTest::newRow("not connected, empty") << "" << true << false << "Plendo! not connected!" << 2 << warn;
    // Before set-up nothing is reported, even for a problem, and TrayUpdate stays false.
    QTest::newRow("before set-up") << "QX" << false << false << "idle" << 0 << none;
  }
  void status() {
    QFETCH(QString, states);
    QFETCH(bool, setupDone);
    QFETCH(bool, connected);
    TUploadQueue queue;
    FillQueue(queue, states);
    const TUploadStatus s = ComputeUploadStatus(queue, setupDone, connected);
    QTEST(s.Status, "status");
    QTEST(s.TrayImage, "image");
    QTEST(int(s.BalloonKind), "balloon");
    // In every row TrayUpdate follows the set-up flag, and Hint is the fixed prefix followed by
    // the status text.
    QCOMPARE(s.TrayUpdate, setupDone);
    QCOMPARE(s.Hint, QStringLiteral("Plendo! - ") + s.Status);
  }

  void trayChange_data() {
    QTest::addColumn<QString>("states");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("currentImage");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("balloon");
    QTest::addColumn<bool>("setImage");

    // On a hidden window a balloon comes only when the image moves to uploading from idle, or to
    // the problem image from anything else, including a lost connection; going idle, or going from
    // problem back to uploading, changes the image without one, and the visible window in the
    // second row gets none. The image is set whenever it differs.
    QTest::newRow("hidden, idle to uploading") << "Q" << true << 0 << false << true << true;
    QTest::newRow("visible, idle to uploading") << "Q" << true << 0 << true << false << true;
    QTest::newRow("hidden, still uploading") << "QQ" << true << 1 << false << false << false;
    QTest::newRow("hidden, uploading to problem") << "X" << true << 1 << false << true << true;
    QTest::newRow("hidden, idle to problem") << "X" << true << 0 << false << true << true;
    QTest::newRow("hidden, still a problem") << "X" << true << 2 << false << false << false;
    QTest::newRow("hidden, problem to uploading") << "Q" << true << 2 << false << false << true;
    QTest::newRow("hidden, uploading to idle") << "C" << true << 1 << false << false << true;
    QTest::newRow("hidden, problem to idle") << "C" << true << 2 << false << false << true;
    QTest::newRow("hidden, connection lost") << "Q" << false << 1 << false << true << true;
  }
  void trayChange() {
    QFETCH(QString, states);
    QFETCH(bool, connected);
    QFETCH(int, currentImage);
    QFETCH(bool, visible);
    TUploadQueue queue;
    FillQueue(queue, states);
    const TUploadStatus s = ComputeUploadStatus(queue, true, connected);
    const TTrayChange change = PlanTrayChange(s, currentImage, QString(), visible);
    QTEST(change.ShowBalloon, "balloon");
    QTEST(change.SetImage, "setImage");
  }

  void trayHintOnlyWhenChanged() {
    TUploadQueue queue;
    FillQueue(queue, "Q");
    const TUploadStatus s = ComputeUploadStatus(queue, true, true);
    // SetHint depends only on whether the current hint differs from the status hint.
    QVERIFY(PlanTrayChange(s, 1, QStringLiteral("Plendo!"), false).SetHint);
    QVERIFY(!PlanTrayChange(s, 1, QStringLiteral("Plendo! - uploading ..."), false).SetHint);
  }

  void trayUntouchedBeforeSetup() {
    TUploadQueue queue;
    FillQueue(queue, "X");
    // Before set-up nothing is set, even though the current image 1 differs from the idle status
    // and the hint is empty.
    const TTrayChange change = PlanTrayChange(ComputeUploadStatus(queue, false, false), 1, QString(), false);
    QVERIFY(!change.ShowBalloon);
    QVERIFY(!change.SetImage);
    QVERIFY(!change.SetHint);
  }

  // An upload run seen from a hidden window: one information balloon when it
  // starts, none while the queue changes, an error balloon for the first problem.
  void balloonsOverOneRun() {
    TUploadQueue queue;
    int image = tiIdle;
    QString hint = QStringLiteral("Plendo!");
    QList<int> balloons;
    auto update = [&] {
      const TUploadStatus s = ComputeUploadStatus(queue, true, true);
      const TTrayChange c = PlanTrayChange(s, image, hint, false);
      if (c.ShowBalloon) balloons << s.BalloonKind;
      if (c.SetImage) image = s.TrayImage;
      if (c.SetHint) hint = s.Hint;
    };
    FillQueue(queue, "QQQ");
    // Three queued rows move the image from idle to uploading with an information balloon; the
    // next two updates keep image 1 and show nothing.
    update();
    queue.GetEntry(0).State = usUploading;
    update();
    queue.GetEntry(0).State = usCompleted;
    queue.GetEntry(1).State = usUploading;
    update();
    // The first problem moves the image to problem with an error balloon and makes its ErrorText
    // the hint.
    queue.GetEntry(1).State = usProblem;
    queue.GetEntry(1).ErrorText = QStringLiteral("upload failed 3 times");
    update();
    // The problem row still outranks the pending third row, so starting it changes neither image
    // nor hint and shows no balloon.
    queue.GetEntry(2).State = usUploading;
    update();
    QCOMPARE(balloons, (QList<int>{bkInformation, bkError}));
    QCOMPARE(image, int(tiProblem));
    QCOMPARE(hint, QStringLiteral("Plendo! - upload failed 3 times"));
  }

  void bottomButtons_data() {
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stopVisible");
    QTest::addColumn<bool>("stopEnabled");
    QTest::addColumn<bool>("restartVisible");

    // Any queued row gives mode 1 with stop enabled, even beside a problem; without one, any
    // stopped or problem row gives mode 2, with restart shown and stop hidden; otherwise mode 0
    // keeps stop visible but disabled, even while an entry is uploading.
    QTest::newRow("empty") << "" << 0 << true << false << false;
    QTest::newRow("stopped, queued") << "SQ" << 1 << true << true << false;
    QTest::newRow("queued after a problem") << "XCQ" << 1 << true << true << false;
    QTest::newRow("completed, problem") << "CX" << 2 << false << false << true;
    QTest::newRow("stopped only") << "S" << 2 << false << false << true;
    QTest::newRow("only completed") << "CC" << 0 << true << false << false;
    QTest::newRow("uploading alone") << "U" << 0 << true << false << false;
    QTest::newRow("processing, stopped") << "PS" << 2 << false << false << true;
    QTest::newRow("restarting, queued") << "RQ" << 1 << true << true << false;
  }
  void bottomButtons() {
    QFETCH(QString, states);
    TUploadQueue queue;
    FillQueue(queue, states);
    const TBottomMode mode = BottomButtonMode(queue);
    QTEST(int(mode), "mode");
    const TBottomButtons b = BottomButtonsFor(mode);
    QTEST(b.StopVisible, "stopVisible");
    QTEST(b.StopEnabled, "stopEnabled");
    QTEST(b.RestartVisible, "restartVisible");
  }
};

PLENDO_TEST(TestUploadStatus)
#include "TestUploadStatus.moc"
