#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>
#include <memory>

#include "net/SslContext.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/Random.h"
#include "platform/Shell.h"
#include "support/DevServer.h"
#include "support/TestFiles.h"
#include "support/TestRegistry.h"
#include "upload/PendingFiles.h"
#include "upload/Post.h"
#include "upload/Scheduler.h"

namespace {

// The main window as the tests see it: records what the scheduler asks of it.
class TTestHost : public TSchedulerHost {
 public:
  TUploadQueue* Queue = nullptr;
  TScheduler* Scheduler = nullptr;
  TDevServer* Server = nullptr;
  TSslContext Ssl;
  QString Password = QStringLiteral("demo");
  QString Address;  // the account address when not the devserver's
  // The account's state as the scheduler reads it.
  bool SignedIn = true;
  qint64 Space = 0;
  bool SetUp = true;
  QStringList Errors;  // reported by posted starts

  // Sign-in stand-in: succeeds or fails as told, as the real one does.
  bool SignInSucceeds = true;
  qint64 AccountFreeSpace = qint64(10) << 30;
  QList<bool> Refreshes;  // withUser of each refresh
  QList<bool> RestartEnabledAtRefresh;
  int Attempts = 0;  // uploads prepared
  std::function<void()> OnRepaint;
  // What the settings file would hold after each save of the pending list.
  QList<QStringList> Saved;

  bool Visible = true;
  int Image = 0;
  QString Hint = QStringLiteral("Plendo!");
  QList<QPair<int, QString>> Balloons;  // kind, text
  TBottomButtons Buttons;
  int ButtonUpdates = 0;

  // Errors the stand-in raises: the next so many refreshes / writes before a
  // start raise as an unreadable answer or a settings folder that cannot be
  // written would.
  int RefreshesRaising = 0;
  int SavesRaising = 0;
  int RefreshPauseMs = 0;  // blocks the thread, as a slow sign-in's parsing would
  int Ticks = 0;           // timer ticks (each refreshes the hover states)

  void RefreshAccount(bool withUser) override {
    Refreshes << withUser;
    RestartEnabledAtRefresh << Buttons.RestartEnabled;
    if (RefreshPauseMs > 0) QThread::msleep(RefreshPauseMs);
    if (RefreshesRaising > 0) {
      --RefreshesRaising;
      throw EPlendoError(QStringLiteral("Invalid file format"));
    }
    SignedIn = SignInSucceeds;
    if (SignInSucceeds)
      Space = AccountFreeSpace;
    else
      Queue->MarkNotConnected();
  }
  bool Connected() const override { return SignedIn; }
  qint64 FreeSpace() const override { return Space; }
  bool SetupDone() const override { return SetUp; }
  void ReportError(const QString& message) override { Errors << message; }
  // The write before a start raises as a settings folder that cannot be written would.
  void SaveAddedFiles() override {
    if (SavesRaising > 0) {
      --SavesRaising;
      throw EPlendoError(QStringLiteral("cannot write the settings file"));
    }
  }
  // The pending list as it would be written whenever it has lost a file.
  void SaveFileList() { Saved << PendingFiles(*Queue); }
  void RefreshHover() override { ++Ticks; }
  void PrepareUpload(TPost& post) override {
    ++Attempts;
    const QString address = Address.isEmpty() ? Server->HttpAddress() : Address;
    post.PrepareClient(&Ssl, {QStringLiteral("http://") + address + QStringLiteral("/api/assets"),
                              QStringLiteral("demo"), Password, QStringLiteral("Plendo!(test) pc")});
  }
  QList<int> TickIntervals;  // the timer's interval at every progress tick
  int LastOffset = 0;
  std::function<void()> OnTick;
  void ProgressTick(int animationOffset) override {
    QCOMPARE(animationOffset, LastOffset + 3);
    LastOffset = animationOffset;
    TickIntervals << Scheduler->Timer().interval();
    if (OnTick) OnTick();
  }
  bool WindowVisible() const override { return Visible; }
  int TrayImage() const override { return Image; }
  void SetTrayImage(int image) override { Image = image; }
  QString TrayHint() const override { return Hint; }
  void SetTrayHint(const QString& hint) override { Hint = hint; }
  void ShowBalloon(const QString& title, const QString& text, TBalloonKind kind, int timeoutMs) override {
    QCOMPARE(title, QStringLiteral("Plendo!"));
    QCOMPARE(timeoutMs, 10000);
    Balloons << qMakePair(int(kind), text);
  }
  void ApplyBottomButtons(const TBottomButtons& buttons) override {
    Buttons = buttons;
    ++ButtonUpdates;
  }
};

// Short pauses and ticks; stall limits long enough that only the stalls a
// test arms are noticed.
TSchedulerLimits CalmLimits() {
  TSchedulerLimits limits;
  limits.UploadingStallMs = 10000;
  limits.ProcessingStallMs = 10000;
  limits.RetryPauseBaseMs = 100;
  limits.RetryPauseSpreadMs = 100;
  limits.RetryRoundMs = 20;
  limits.BusyIntervalMs = 20;
  limits.IdleIntervalMs = 50;
  return limits;
}

// A watchdog that notices a stall within a few hundred milliseconds.
TSchedulerLimits FastLimits() {
  TSchedulerLimits limits = CalmLimits();
  limits.UploadingStallMs = 400;
  limits.ProcessingStallMs = 400;
  return limits;
}

}  // namespace

class TestScheduler : public QObject {
  Q_OBJECT

  std::unique_ptr<TDevServer> FServer;
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TUploadQueue> FQueue;
  std::unique_ptr<TTestHost> FHost;
  std::unique_ptr<TScheduler> FScheduler;
  std::unique_ptr<TPendingListWatch> FWatch;

  TUploadQueue& Queue() { return *FQueue; }
  TScheduler& Sched() { return *FScheduler; }
  TTestHost& Host() { return *FHost; }
  TIXTreeItem& Entry(int i) { return FQueue->GetEntry(i); }

  QString MakeFile(const QString& name, qint64 size) {
    const QString path = FDir->filePath(name);
    return WriteBytes(path, QByteArray(size, 'p')) ? path : QString();
  }
  int Add(const QString& path) { return FQueue->AddEntry(path); }
  QString Missing(const QString& name) { return FDir->filePath(name); }
  QStringList Pending() { return PendingFiles(*FQueue); }
  QList<QJsonObject> Posts() { return FServer->Requests(QStringLiteral("/api/assets")); }
  // The server has taken a whole file of this size (its log entry may come a
  // moment after the answer).
  bool Received(qint64 size) {
    for (const QJsonObject& post : Posts())
      if (post["status"].toInt() == 201 && post["file_size"].toInteger() == size) return true;
    return false;
  }

  // Runs action once condition holds, checked from inside whatever event loop
  // runs (the nested loop of a running upload included).
  void When(std::function<bool()> condition, std::function<void()> action) {
    auto* timer = new QTimer(this);
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, this, [timer, condition, action] {
      if (!condition()) return;
      timer->stop();
      timer->deleteLater();
      action();
    });
    timer->start();
  }
  // Records the states an entry shows at every repaint and every few ms.
  std::shared_ptr<QList<UploadState>> Trace(int index) {
    auto states = std::make_shared<QList<UploadState>>();
    auto record = [this, states, index] {
      if (index >= FQueue->EntryCount()) return;
      const UploadState s = FQueue->GetEntry(index).State;
      if (states->isEmpty() || states->last() != s) states->append(s);
    };
    FHost->OnRepaint = record;
    auto* timer = new QTimer(FScheduler.get());
    timer->setInterval(2);
    connect(timer, &QTimer::timeout, this, record);
    timer->start();
    return states;
  }
  bool Idle() { return !FScheduler->TransferRunning() && FQueue->CurrentIndex() == -1; }

 private slots:
  void initTestCase() {
    FServer = std::make_unique<TDevServer>(QStringList{QStringLiteral("--discard")});
    QVERIFY(FServer->Start());
    SetRandomSource([](int n) { return n / 2; });
  }
  void cleanupTestCase() {
    SetRandomSource({});
    FServer.reset();
  }
  void init() {
    QVERIFY(FServer->Control(QStringLiteral("reset")));
    FDir = std::make_unique<QTemporaryDir>();
    FQueue = std::make_unique<TUploadQueue>();
    FHost = std::make_unique<TTestHost>();
    FScheduler = std::make_unique<TScheduler>(*FQueue, *FHost);
    FHost->Queue = FQueue.get();
    FHost->Scheduler = FScheduler.get();
    FHost->Server = FServer.get();
    FWatch = std::make_unique<TPendingListWatch>(*FQueue);
    connect(FWatch.get(), &TPendingListWatch::FilesLeft, FScheduler.get(),
            [host = FHost.get()] { host->SaveFileList(); });
    // What a list view would repaint: every change the queue announces.
    connect(FQueue.get(), &TUploadQueue::EntryChanged, FScheduler.get(), [host = FHost.get()] {
      if (host->OnRepaint) host->OnRepaint();
    });
    FScheduler->SetLimits(CalmLimits());
    FHost->SignedIn = true;
    FHost->Space = FHost->AccountFreeSpace;
    FHost->SetUp = true;
    FScheduler->RestartTimer(FastLimits().IdleIntervalMs);
  }
  void cleanup() {
    SetClock(nullptr);
    // Let a chained start run out before the next test.
    FHost->SignedIn = false;
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), 10000);
    FWatch.reset();
    FScheduler.reset();
    FHost.reset();
    FQueue.reset();
    FDir.reset();
  }

  // One start marks the missing file and sends the next one.
  void missingFileThenGoodFile() {
    const QString missing = Missing("gone.jpg");
    Add(missing);
    const QString good = MakeFile("good.jpg", 3000);
    Add(good);
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usProblem);
    QCOMPARE(Entry(0).ErrorText, QStringLiteral("file not found!"));
    QCOMPARE(Entry(1).State, usCompleted);
    QCOMPARE(Entry(1).FileSize, 3000);
    QCOMPARE(Entry(1).Position, Entry(1).TotalBytes);
    QCOMPARE(Host().Attempts, 1);
    QTRY_VERIFY(!Posts().isEmpty());
    const auto posts = Posts();
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0]["filename"].toString(), good);
    QCOMPARE(posts[0]["file_size"].toInteger(), 3000);
    QCOMPARE(posts[0]["status"].toInt(), 201);
    // Saved once, after the confirmed upload: only the missing file is left.
    QCOMPARE(Host().Saved, (QList<QStringList>{{missing}}));
    QCOMPARE(Host().Refreshes, (QList<bool>{false}));
    QCOMPARE(Queue().CurrentIndex(), -1);
    // Idle pace once the posted start has found nothing more to send.
    QTRY_COMPARE(Sched().Timer().interval(), FastLimits().IdleIntervalMs);
  }

  void freeSpace_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("freeSpace");
    QTest::addColumn<bool>("sent");
    QTest::newRow("exactly the free space") << qint64(5000) << qint64(5000) << true;
    QTest::newRow("one byte more") << qint64(5001) << qint64(5000) << false;
    QTest::newRow("no free space, one byte") << qint64(1) << qint64(0) << false;
    QTest::newRow("no free space, empty file") << qint64(0) << qint64(0) << true;
  }
  void freeSpace() {
    QFETCH(qint64, size);
    QFETCH(qint64, freeSpace);
    QFETCH(bool, sent);
    Host().Space = freeSpace;
    Host().AccountFreeSpace = freeSpace;
    const QString path = MakeFile("file.bin", size);
    Add(path);
    Sched().StartNextUpload();
    QCOMPARE(Host().Attempts, sent ? 1 : 0);
    if (sent) {
      QCOMPARE(Entry(0).State, usCompleted);
      QTRY_VERIFY(Received(size));
      QCOMPARE(Host().Saved, (QList<QStringList>{{}}));
    } else {
      QCOMPARE(Entry(0).State, usProblem);
      QCOMPARE(Entry(0).ErrorText, QStringLiteral("file exeedes your Corvana storage"));
      QVERIFY(Host().Saved.isEmpty());
      QCOMPARE(Pending(), QStringList{path});
    }
    // The next start is chained either way.
    QTRY_VERIFY(Host().ButtonUpdates >= 2);
  }

  // Only a completed exchange below 400 confirms an upload.
  void failedAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("500") << 500 << "500 Internal Server Error";
    QTest::newRow("413") << 413 << "413 Payload Too Large";
    QTest::newRow("401") << 401 << "401 Unauthorized";
    QTest::newRow("407") << 407 << "407 Proxy Authentication Required";
    QTest::newRow("404") << 404 << "404 Not Found";
  }
  void failedAnswers() {
    QFETCH(int, status);
    QVERIFY(FServer->Control(QStringLiteral("fault"),
                             {{"path", "/api/assets"}, {"status", status}, {"count", 1}}));
    const QString a = MakeFile("a.jpg", 20000);
    const QString b = MakeFile("b.jpg", 100);
    Add(a);
    Add(b);
    Sched().ErrorCount = 2;
    Sched().StartNextUpload();
    // One upload per call: the next one waits for the posted start.
    QCOMPARE(Entry(1).State, usQueued);
    QCOMPARE(Entry(0).State, usProblem);
    QTEST(Entry(0).ErrorText, "text");
    QCOMPARE(Host().Attempts, 1);
    QVERIFY(Host().Saved.isEmpty());
    QCOMPARE(Pending(), (QStringList{a, b}));
    QCOMPARE(Sched().ErrorCount, 2);
    // The chained start sends the next one, which the server accepts.
    QTRY_COMPARE(Entry(1).State, usCompleted);
    QCOMPARE(Host().Saved.last(), QStringList{a});
    QCOMPARE(Sched().ErrorCount, 0);
  }

  // Past the client's limit of five redirections the last answer is a 302:
  // the server stored nothing, so the file stays pending.
  void endlessRedirectIsAProblem() {
    QVERIFY(FServer->Control(QStringLiteral("redirect"),
                             {{"path", "/api/assets"}, {"to", "chain"}, {"hops", 6}, {"count", -1}}));
    const QString a = MakeFile("a.jpg", 100);
    Add(a);
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usProblem);
    QCOMPARE(Entry(0).ErrorText, QStringLiteral("302 Found"));
    QCOMPARE(Pending(), QStringList{a});
    QVERIFY(Host().Saved.isEmpty());
  }

  void wrongPasswordIsAProblem() {
    Host().Password = QStringLiteral("not the password");
    const QString a = MakeFile("a.jpg", 100);
    Add(a);
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usProblem);
    QCOMPARE(Entry(0).ErrorText, QStringLiteral("401 Unauthorized"));
    QCOMPARE(Pending(), QStringList{a});
  }

  // A call that ends with an error leaves its entry a problem with the
  // client's message, never in Uploading and never completed.
  void lostConnection() {
    QVERIFY(FServer->Control(QStringLiteral("drop"), {{"path", "/api/assets"}, {"after_bytes", 1000}}));
    const QString a = MakeFile("a.jpg", 200000);
    Add(a);
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usProblem);
    QVERIFY(!Entry(0).ErrorText.isEmpty());
    QVERIFY(!Entry(0).ErrorText.startsWith(QLatin1String("2")));
    QCOMPARE(Pending(), QStringList{a});
    QVERIFY(Host().Saved.isEmpty());
  }

  void nothingListens() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    Host().Address = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();  // nothing listens there any more
    const QString a = MakeFile("a.bin", 100);
    Add(a);
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usProblem);
    QVERIFY2(Entry(0).ErrorText.contains(QLatin1String("connect")), qPrintable(Entry(0).ErrorText));
    QCOMPARE(Pending(), QStringList{a});
    QVERIFY(Host().Saved.isEmpty());
  }

  // A stall while sending or while waiting for the answer: the watchdog
  // aborts the transfer, shows the entry restarting, queues it again after
  // the pause and the chained start sends it again (here with success).
  void stallRestartsTheEntry_data() {
    QTest::addColumn<QJsonObject>("stall");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("stalledState");
    QTest::newRow("while sending") << QJsonObject{{"path", "/api/assets"},
                                                  {"after_bytes", 65536},
                                                  {"seconds", 3},
                                                  {"count", 1}}
                                   << qint64(16) * 1024 * 1024 << int(usUploading);
    QTest::newRow("while waiting") << QJsonObject{{"path", "/api/assets"}, {"answer_delay", 3}, {"count", 1}}
                                   << qint64(5000) << int(usProcessing);
  }
  void stallRestartsTheEntry() {
    QFETCH(QJsonObject, stall);
    QFETCH(qint64, size);
    QFETCH(int, stalledState);
    Sched().SetLimits(FastLimits());
    QVERIFY(FServer->Control(QStringLiteral("stall"), stall));
    const QString a = MakeFile("a.bin", size);
    Add(a);
    Sched().ErrorCount = 6;
    const auto states = Trace(0);
    Sched().StartNextUpload();  // the stalled call; the retry is chained
    QCOMPARE(Queue().CurrentIndex(), -1);
    QCOMPARE(Entry(0).State, usQueued);
    QCOMPARE(Sched().ErrorCount, 7);
    QTRY_COMPARE_WITH_TIMEOUT(Entry(0).State, usCompleted, 20000);
    QList<UploadState> expected{usUploading};
    if (stalledState == usProcessing) expected << usProcessing;
    expected << usRestarting << usQueued << usUploading << usProcessing << usCompleted;
    QCOMPARE(*states, expected);
    QCOMPARE(Entry(0).Retries, 1);
    QCOMPARE(Host().Attempts, 2);
    QCOMPARE(Sched().ErrorCount, 0);  // reset by the completed upload
    // The timer ran fast while the entry was current, and only then.
    QVERIFY(!Host().TickIntervals.isEmpty());
    QCOMPARE(Host().TickIntervals.count(FastLimits().BusyIntervalMs), Host().TickIntervals.size());
    QCOMPARE(Sched().Timer().interval(), FastLimits().IdleIntervalMs);
    QTRY_VERIFY(Received(size));
    QCOMPARE(Host().Saved, (QList<QStringList>{{}}));
  }

  // The program's own limits, on a clock the test moves: silence of exactly
  // the limit is no stall yet, one millisecond more is.
  void stallLimits_data() {
    QTest::addColumn<QJsonObject>("stall");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("stalledState");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("30 s while sending")
        << QJsonObject{{"path", "/api/assets"}, {"after_bytes", 65536}, {"seconds", 3}, {"count", 1}}
        << qint64(16) * 1024 * 1024 << int(usUploading) << qint64(30000);
    QTest::newRow("90 s while waiting")
        << QJsonObject{{"path", "/api/assets"}, {"answer_delay", 3}, {"count", 1}} << qint64(5000)
        << int(usProcessing) << qint64(90000);
  }
  void stallLimits() {
    QFETCH(QJsonObject, stall);
    QFETCH(qint64, size);
    QFETCH(int, stalledState);
    QFETCH(qint64, limit);
    TSchedulerLimits limits;  // the program's, with short ticks
    limits.BusyIntervalMs = 20;
    Sched().SetLimits(limits);
    TManualClock clock;
    SetClock(&clock);
    QVERIFY(FServer->Control(QStringLiteral("stall"), stall));
    Add(MakeFile("a.bin", size));
    // Once the entry has stood still for a few ticks: move the clock to the
    // limit, wait a few ticks, then one millisecond past it.
    int phase = 0, still = 0;
    qint64 lastPosition = -1;
    bool heldAtLimit = false;
    int clientTimeout = 0;
    Host().OnTick = [&] {
      const TIXTreeItem& e = Entry(0);
      if (Sched().Transfer().ActivePost) clientTimeout = Sched().Transfer().ActivePost->Client()->Timeout;
      if (phase == 0 && e.State == UploadState(stalledState)) {
        still = e.Position == lastPosition ? still + 1 : 0;
        lastPosition = e.Position;
        if (still >= 3) {
          clock.Advance(limit);
          phase = 1;
          still = 0;
        }
      } else if (phase == 1 && ++still >= 3) {
        heldAtLimit = e.State == UploadState(stalledState);
        clock.Advance(1);
        phase = 2;
      }
    };
    Sched().StartNextUpload();
    QCOMPARE(phase, 2);
    QVERIFY(heldAtLimit);
    // The client would give up only after the watchdog's longest limit.
    QVERIFY(clientTimeout * 1000 > limits.ProcessingStallMs);
    QCOMPARE(Entry(0).Retries, 1);
    QCOMPARE(Entry(0).State, usQueued);
    // The pause ran on the test's clock; the retry then goes through.
    QTRY_COMPARE_WITH_TIMEOUT(Entry(0).State, usCompleted, 20000);
    QCOMPARE(Host().Attempts, 2);
  }

  // The third stall of one entry fails it and the next entry starts.
  void thirdStallFailsTheEntry() {
    Sched().SetLimits(FastLimits());
    QVERIFY(FServer->Control(QStringLiteral("stall"),
                             {{"path", "/api/assets"}, {"answer_delay", 2}, {"count", 3}}));
    const QString a = MakeFile("a.bin", 1000);
    const QString b = MakeFile("b.bin", 1000);
    Add(a);
    Add(b);
    Sched().StartNextUpload();
    QTRY_COMPARE_WITH_TIMEOUT(Entry(1).State, usCompleted, 20000);
    QCOMPARE(Entry(0).State, usProblem);
    QCOMPARE(Entry(0).ErrorText, QStringLiteral("upload failed 3 times"));
    QCOMPARE(Entry(0).Retries, 3);
    QCOMPARE(Entry(1).Retries, 0);
    QCOMPARE(Host().Attempts, 4);
    QCOMPARE(Pending(), QStringList{a});
    QCOMPARE(Host().Saved, (QList<QStringList>{{a}}));
  }

  // The eighth stall in all fails the current entry and everything still
  // waiting; stopped, completed and failed entries keep state and text.
  void eighthStallFailsAll() {
    Sched().SetLimits(FastLimits());
    QVERIFY(FServer->Control(QStringLiteral("stall"), {{"path", "/api/assets"}, {"answer_delay", 2}}));
    const QString a = MakeFile("a.bin", 1000);
    const QString b = MakeFile("b.bin", 1000);
    const QString c = MakeFile("c.bin", 1000);
    const QString d = MakeFile("d.bin", 1000);
    const QString stopped = MakeFile("stopped.bin", 10);
    const QString done = MakeFile("done.bin", 10);
    const QString failed = MakeFile("failed.bin", 10);
    Add(done);
    Entry(0).State = usCompleted;
    Add(a);
    Add(stopped);
    Entry(2).State = usStopped;
    Add(b);
    Add(failed);
    Entry(4).State = usProblem;
    Entry(4).ErrorText = QStringLiteral("not connected");
    Add(c);
    Add(d);
    Sched().StartNextUpload();
    QTRY_COMPARE_WITH_TIMEOUT(Entry(6).State, usProblem, 30000);
    QCOMPARE(Entry(1).ErrorText, QStringLiteral("upload failed 3 times"));
    QCOMPARE(Entry(3).ErrorText, QStringLiteral("upload failed 3 times"));
    QCOMPARE(Entry(5).State, usProblem);
    QCOMPARE(Entry(5).ErrorText, QStringLiteral("too many upload errors"));
    QCOMPARE(Entry(5).Retries, 1);
    QCOMPARE(Entry(6).ErrorText, QStringLiteral("too many upload errors"));
    QCOMPARE(Entry(6).Retries, 0);
    QCOMPARE(Entry(0).State, usCompleted);
    QCOMPARE(Entry(2).State, usStopped);
    QCOMPARE(Entry(4).ErrorText, QStringLiteral("not connected"));
    QCOMPARE(Sched().ErrorCount, 8);
    QCOMPARE(Host().Attempts, 8);
    QCOMPARE(Host().Image, 2);
    QCOMPARE(Host().Hint, QStringLiteral("Plendo! - upload failed 3 times"));
    QVERIFY(Host().Buttons.RestartVisible);
    // Nothing more starts.
    QTest::qWait(300);
    QCOMPARE(Host().Attempts, 8);
    QCOMPARE(Pending(), (QStringList{a, stopped, b, failed, c, d}));
    QVERIFY(Host().Saved.isEmpty());

    // Restart all forgets the stalls; every entry goes again.
    QVERIFY(FServer->Control(QStringLiteral("reset")));
    Sched().btnRestartallClick();
    QCOMPARE(Sched().ErrorCount, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Entry(6).State, usCompleted, 10000);
    QCOMPARE(Entry(1).Retries, 3);  // kept by Restart all
    QCOMPARE(Pending(), QStringList{});
    QCOMPARE(Host().Saved.last(), QStringList{});
    QVERIFY(Host().Buttons.StopVisible && !Host().Buttons.StopEnabled);
  }

  // Stop all while the answer is awaited: the entry is stopped, not
  // completed, and stays pending with the queued ones.
  void stopAllWhileWaiting() {
    QVERIFY(FServer->Control(QStringLiteral("stall"), {{"path", "/api/assets"}, {"answer_delay", 2}}));
    const QString a = MakeFile("a.bin", 1000);
    const QString b = MakeFile("b.bin", 1000);
    const QString gone = Missing("gone.bin");
    Add(a);
    Add(b);
    Add(gone);
    When([&] { return Entry(0).State == usProcessing; }, [&] { Sched().btnStopAllClick(); });
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usStopped);
    QCOMPARE(Entry(1).State, usStopped);
    QVERIFY(Entry(1).ErrorText.isEmpty());
    QCOMPARE(Entry(2).State, usStopped);
    QVERIFY(!Host().Buttons.StopVisible);
    QVERIFY(Host().Buttons.RestartVisible);
    QCOMPARE(Pending(), (QStringList{a, b, gone}));
    QVERIFY(Host().Saved.isEmpty());
    QTest::qWait(200);
    QCOMPARE(Host().Attempts, 1);

    // Restart all: the missing file fails, the others go.
    QVERIFY(FServer->Control(QStringLiteral("reset")));
    Sched().btnRestartallClick();
    QCOMPARE(Entry(2).State, usProblem);
    QCOMPARE(Entry(2).ErrorText, QStringLiteral("file not found!"));
    QTRY_COMPARE_WITH_TIMEOUT(Entry(1).State, usCompleted, 10000);
    QCOMPARE(Entry(0).State, usCompleted);
    QCOMPARE(Host().Saved, (QList<QStringList>{{b, gone}, {gone}}));
    QVERIFY(Host().Buttons.RestartVisible);
  }

  // Cancel of the current entry stops it whatever its state; the next one starts.
  void cancelCurrent_data() {
    QTest::addColumn<int>("when");
    QTest::newRow("sending") << int(usUploading);
    QTest::newRow("waiting") << int(usProcessing);
  }
  void cancelCurrent() {
    QFETCH(int, when);
    if (when == usUploading)
      QVERIFY(
          FServer->Control(QStringLiteral("stall"),
                           {{"path", "/api/assets"}, {"after_bytes", 65536}, {"seconds", 2}, {"count", 1}}));
    else
      QVERIFY(FServer->Control(QStringLiteral("stall"),
                               {{"path", "/api/assets"}, {"answer_delay", 2}, {"count", 1}}));
    const QString a = MakeFile("a.bin", 16 * 1024 * 1024);
    const QString b = MakeFile("b.bin", 10);
    Add(a);
    Add(b);
    When([&] { return Entry(0).State == UploadState(when) && Entry(0).Position > 0; },
         [&] { Sched().HandleEntryAction(0, eaCancel); });
    Sched().StartNextUpload();
    QCOMPARE(Entry(0).State, usStopped);
    QCOMPARE(Queue().CurrentIndex(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(Entry(1).State, usCompleted, 10000);
    QCOMPARE(Entry(0).State, usStopped);
    QCOMPARE(Pending(), QStringList{a});
    QCOMPARE(Host().Saved, (QList<QStringList>{{a}}));
  }

  // Removing an entry above the current one keeps the same entry current.
  void removeAboveCurrent() {
    QVERIFY(FServer->Control(QStringLiteral("slow"),
                             {{"path", "/api/assets"}, {"bytes_per_second", 4000000}, {"count", 1}}));
    const QString s = MakeFile("stopped.bin", 10);
    const QString a = MakeFile("a.bin", 8 * 1024 * 1024);
    const QString b = MakeFile("b.bin", 1000);
    Add(s);
    Entry(0).State = usStopped;
    Add(a);
    Add(b);
    int currentAfterRemoval = -2;
    When([&] { return Entry(1).State == usUploading && Entry(1).Position > 0; },
         [&] {
           Sched().HandleEntryAction(0, eaRemove);
           currentAfterRemoval = Queue().CurrentIndex();
         });
    Sched().StartNextUpload();
    QCOMPARE(currentAfterRemoval, 0);
    QCOMPARE(Queue().EntryCount(), 2);
    QCOMPARE(Entry(0).FileName, a);
    QCOMPARE(Entry(0).State, usCompleted);
    QTRY_COMPARE_WITH_TIMEOUT(Entry(1).State, usCompleted, 10000);
    // Saved at the removal (the running file stays pending), then after each upload.
    QCOMPARE(Host().Saved, (QList<QStringList>{{a, b}, {b}, {}}));
  }

  // Every file not yet confirmed stays on the pending list, also while its
  // answer is awaited and while the watchdog restarts it.
  void runningFileStaysPending() {
    Sched().SetLimits(FastLimits());
    QVERIFY(FServer->Control(QStringLiteral("stall"),
                             {{"path", "/api/assets"}, {"answer_delay", 2}, {"count", 1}}));
    const QString a = MakeFile("a.bin", 1000);
    Add(a);
    QMap<UploadState, QStringList> pendingIn;
    Host().OnRepaint = [&] { pendingIn.insert(Entry(0).State, Pending()); };
    Sched().StartNextUpload();
    QTRY_COMPARE_WITH_TIMEOUT(Entry(0).State, usCompleted, 10000);
    QVERIFY(pendingIn.contains(usProcessing) && pendingIn.contains(usRestarting));
    QCOMPARE(pendingIn.value(usUploading), QStringList{a});
    QCOMPARE(pendingIn.value(usProcessing), QStringList{a});
    QCOMPARE(pendingIn.value(usRestarting), QStringList{a});
    QCOMPARE(pendingIn.value(usCompleted), QStringList{});
  }

  void removeCurrent() {
    QVERIFY(FServer->Control(QStringLiteral("stall"), {{"path", "/api/assets"}, {"answer_delay", 1}}));
    const QString a = MakeFile("a.bin", 1000);
    const QString b = MakeFile("b.bin", 1000);
    Add(a);
    Add(b);
    When([&] { return Entry(0).State == usProcessing; },
         [&] {
           FServer->Control(QStringLiteral("reset"));
           Sched().HandleEntryAction(0, eaRemove);
         });
    Sched().StartNextUpload();
    QCOMPARE(Queue().EntryCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(Entry(0).State, usCompleted, 10000);
    QCOMPARE(Host().Saved, (QList<QStringList>{{b}, {}}));
  }

  // Restart of a failed entry while not connected signs in and leaves the
  // entry failed; the next restart queues and sends it.
  void restartWhileNotConnected() {
    const QString a = MakeFile("a.bin", 100);
    Add(a);
    Entry(0).State = usProblem;
    Entry(0).ErrorText = QStringLiteral("not connected");
    Entry(0).Retries = 2;
    Host().SignedIn = false;
    Host().SignInSucceeds = false;
    Sched().HandleEntryAction(0, eaRestart);
    QCOMPARE(Host().Refreshes, (QList<bool>{false}));
    QCOMPARE(Entry(0).State, usProblem);
    QCOMPARE(Host().Image, 2);
    QCOMPARE(Host().Hint, QStringLiteral("Plendo! - Plendo! not connected!"));

    Host().SignInSucceeds = true;
    Sched().HandleEntryAction(0, eaRestart);
    QCOMPARE(Host().Refreshes, (QList<bool>{false, false}));
    QCOMPARE(Entry(0).State, usProblem);
    QVERIFY(Host().SignedIn);
    QCOMPARE(Host().Attempts, 0);

    Sched().HandleEntryAction(0, eaRestart);
    QCOMPARE(Entry(0).State, usCompleted);
    QCOMPARE(Entry(0).Retries, 0);
    QCOMPARE(Host().Attempts, 1);
    QCOMPARE(Host().Saved, (QList<QStringList>{{}}));
  }

  // Restart all while the sign-in fails changes nothing; the button is
  // disabled while the sign-in runs and usable again afterwards, also when
  // the sign-in raised (an unreadable answer).
  void restartAllWhileSignInFails_data() {
    QTest::addColumn<bool>("raises");
    QTest::newRow("sign-in fails") << false;
    QTest::newRow("sign-in raises") << true;
  }
  void restartAllWhileSignInFails() {
    QFETCH(bool, raises);
    const QString a = MakeFile("a.bin", 100);
    Add(a);
    Entry(0).State = usStopped;
    Host().SignedIn = false;
    Sched().ErrorCount = 5;
    Host().SignInSucceeds = false;
    for (int click = 1; click <= 2; ++click) {
      Host().RefreshesRaising = raises ? 1 : 0;
      if (raises)
        QVERIFY_THROWS_EXCEPTION(EPlendoError, Sched().btnRestartallClick());
      else
        Sched().btnRestartallClick();
      // Every click reaches the sign-in: nothing swallows the second one.
      QCOMPARE(Host().Refreshes.size(), click);
      QCOMPARE(Host().RestartEnabledAtRefresh.last(), false);
      QVERIFY(Host().Buttons.RestartVisible);
      QVERIFY(Host().Buttons.RestartEnabled);
    }
    QCOMPARE(Entry(0).State, usStopped);
    QCOMPARE(Sched().ErrorCount, 5);
    QCOMPARE(Host().Attempts, 0);
  }

  // An error of a start (the pending list cannot be written before it, or
  // the refresh after the upload raises) still reaches the caller once the
  // server has taken the file,
  // but the file is done with: it is no longer current, a later Stop all
  // cannot put it back on the list, and the next file goes up.
  void errorAfterAnUploadKeepsTheQueueGoing_data() {
    QTest::addColumn<bool>("saveRaises");
    QTest::newRow("writing the pending list before it fails") << true;
    QTest::newRow("the refresh after the upload raises") << false;
  }
  void errorAfterAnUploadKeepsTheQueueGoing() {
    QFETCH(bool, saveRaises);
    const QString a = MakeFile("a.bin", 100);
    const QString b = MakeFile("b.bin", 200);
    Add(a);
    Add(b);
    (saveRaises ? Host().SavesRaising : Host().RefreshesRaising) = 1;
    QVERIFY_THROWS_EXCEPTION(EPlendoError, Sched().StartNextUpload());
    QCOMPARE(Entry(0).State, usCompleted);
    QCOMPARE(Queue().CurrentIndex(), -1);
    QVERIFY(!Sched().TransferRunning());
    Sched().btnStopAllClick();
    QCOMPARE(Entry(0).State, usCompleted);
    QCOMPARE(Pending(), QStringList{b});
    // Stop all stopped b; the next start was posted all the same.
    Entry(1).State = usQueued;
    QTRY_COMPARE(Entry(1).State, usCompleted);
    QTRY_VERIFY(Idle());
    QTRY_COMPARE(Sched().Timer().interval(), CalmLimits().IdleIntervalMs);
    QCOMPARE(Posts().size(), 2);
  }

  // A start the scheduler posted itself has nobody to raise an error to: it is
  // reported, and the queue goes on.
  void errorOfAPostedStartIsReported() {
    const QString a = MakeFile("a.bin", 100);
    const QString b = MakeFile("b.bin", 200);
    const QString c = MakeFile("c.bin", 300);
    Add(a);
    Add(b);
    Add(c);
    Host().SavesRaising = 2;  // before a (raised to the caller) and before b (posted)
    QVERIFY_THROWS_EXCEPTION(EPlendoError, Sched().StartNextUpload());
    QTRY_COMPARE_WITH_TIMEOUT(Entry(2).State, usCompleted, 10000);
    QCOMPARE(Entry(1).State, usCompleted);
    QCOMPARE(Host().Errors, QStringList{"cannot write the settings file"});
    QTRY_VERIFY(Idle());
  }

  // The timer keeps its pace from one file to the next, so a batch of quick
  // uploads still gets its ticks (watchdog, animation, hover). Between two
  // files the refresh blocks longer than one interval: a timer that kept
  // running is due by then, one started anew with every file never is.
  void timerTicksThroughABatch() {
    TSchedulerLimits limits = CalmLimits();
    limits.BusyIntervalMs = 100;
    limits.IdleIntervalMs = 1000;
    Sched().SetLimits(limits);
    Sched().RestartTimer(limits.IdleIntervalMs);
    const int files = 5;
    for (int i = 0; i < files; ++i) Add(MakeFile(QStringLiteral("f%1.bin").arg(i), 100));
    Host().RefreshPauseMs = limits.BusyIntervalMs + 40;
    Sched().StartNextUpload();
    QTRY_VERIFY_WITH_TIMEOUT(Entry(files - 1).State == usCompleted, 20000);
    const int ticks = Host().Ticks;
    QVERIFY2(ticks >= files - 1, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
    // After the batch the timer goes back to its idle pace.
    QTRY_COMPARE(Sched().Timer().interval(), limits.IdleIntervalMs);
  }

  // Row actions on an entry that is not running.
  void entryActions_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("newState");
    QTest::addColumn<int>("attempts");
    QTest::newRow("cancel queued") << int(usQueued) << int(eaCancel) << int(usStopped) << 0;
    QTest::newRow("cancel failed") << int(usProblem) << int(eaCancel) << int(usStopped) << 0;
    QTest::newRow("cancel completed") << int(usCompleted) << int(eaCancel) << int(usCompleted) << 0;
    QTest::newRow("restart stopped") << int(usStopped) << int(eaRestart) << int(usCompleted) << 1;
    QTest::newRow("restart failed") << int(usProblem) << int(eaRestart) << int(usCompleted) << 1;
    QTest::newRow("restart completed") << int(usCompleted) << int(eaRestart) << int(usCompleted) << 0;
    // Space: queued again with the stall count kept; the caller starts it.
    QTest::newRow("queue again stopped") << int(usStopped) << int(eaQueueAgain) << int(usQueued) << 0;
    QTest::newRow("queue again failed") << int(usProblem) << int(eaQueueAgain) << int(usQueued) << 0;
    QTest::newRow("queue again completed") << int(usCompleted) << int(eaQueueAgain) << int(usCompleted) << 0;
    QTest::newRow("no action") << int(usStopped) << int(eaNone) << int(usStopped) << 0;
  }
  void entryActions() {
    QFETCH(int, state);
    QFETCH(int, action);
    const QString a = MakeFile("a.bin", 100);
    Add(a);
    Entry(0).State = UploadState(state);
    Entry(0).Retries = 2;
    Sched().HandleEntryAction(0, EntryAction(action));
    Sched().HandleEntryAction(1, EntryAction(action));  // past the end: nothing
    Sched().HandleEntryAction(-1, EntryAction(action));
    QTEST(int(Entry(0).State), "newState");
    QTEST(Host().Attempts, "attempts");
    QCOMPARE(Entry(0).Retries, Host().Attempts ? 0 : 2);
    QCOMPARE(Host().Saved.size(), Host().Attempts);
    // The buttons and the status follow every action.
    QCOMPARE(Host().Buttons.RestartVisible, Entry(0).State == usStopped);
    QCOMPARE(Host().Image, Entry(0).State == usQueued ? 1 : 0);
  }

  void revealOpensTheFolder() {
    QStringList opened;
    SetShellHandler([&](const QString& text) { opened << text; });
    Add(QStringLiteral("/data/photos/a b.jpg"));
    Entry(0).State = usCompleted;
    Sched().HandleEntryAction(0, eaReveal);
    Sched().HandleEntryAction(-1, eaReveal);
    SetShellHandler({});
    QCOMPARE(opened, QStringList{"/data/photos/"});
  }

  // From a hidden window: one information balloon when uploading starts,
  // none while it goes on, an error balloon for the first problem.
  void trayDuringARun() {
    Host().Visible = false;
    const QString a = MakeFile("a.bin", 100);
    const QString b = MakeFile("b.bin", 100);
    Add(a);
    Add(b);
    Add(Missing("gone.bin"));
    Sched().StartNextUpload();
    QCOMPARE(Host().Image, 1);
    QCOMPARE(Host().Hint, QStringLiteral("Plendo! - uploading ..."));
    QTRY_COMPARE(Entry(2).State, usProblem);
    QCOMPARE(Entry(1).State, usCompleted);
    const QList<QPair<int, QString>> expected{{bkInformation, "uploading ..."}, {bkError, "file not found!"}};
    QCOMPARE(Host().Balloons, expected);
    QCOMPARE(Host().Image, 2);
    QCOMPARE(Host().Hint, QStringLiteral("Plendo! - file not found!"));
    QVERIFY(Host().Buttons.RestartVisible);
    // The problem entry removed: idle, no balloon.
    Sched().HandleEntryAction(2, eaRemove);
    QCOMPARE(Host().Image, 0);
    QCOMPARE(Host().Hint, QStringLiteral("Plendo! - idle"));
    QCOMPARE(Host().Balloons, expected);
    QVERIFY(Host().Buttons.StopVisible);
    QVERIFY(!Host().Buttons.StopEnabled);
  }

  void clientTimeoutAboveWatchdog() {
    const TSchedulerLimits defaults;
    QCOMPARE(defaults.UploadingStallMs, 30000);
    QCOMPARE(defaults.ProcessingStallMs, 90000);
    QVERIFY(UploadClientTimeoutSeconds(defaults) * 1000 > defaults.ProcessingStallMs);
    QVERIFY(UploadClientTimeoutSeconds(FastLimits()) * 1000 > FastLimits().ProcessingStallMs);
  }
};

PLENDO_TEST(TestScheduler)
#include "TestScheduler.moc"
