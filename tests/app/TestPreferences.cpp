// The preferences flow of the main window while an upload runs: opening the
// login dialog stops the upload; after OK or Cancel the same entry is queued
// again and sent from its first byte before the entries behind it.
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/Plendo.h"
#include "fixtures.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "ui/LoginDlg.h"

namespace {

struct TObserved {
  bool Opened = false;
  UploadState StateWhileOpen = usQueued;
  int CurrentWhileOpen = -2;
  bool FlagWhileOpen = false;
  UploadState StateAfter = usUploading;
  bool FlagAfter = true;
};

}  // namespace

class TestPreferences : public QObject {
  Q_OBJECT

 private slots:
  void interruptedUploadIsQueuedAgain_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
  }
  void interruptedUploadIsQueuedAgain() {
    QFETCH(bool, accept);
    TDevServer server;
    QVERIFY(server.Start());
    // The server reads the first body slowly, so the upload is still being
    // sent when the preferences open; it reads at full speed again once the
    // dialog is up.
    QVERIFY(server.Control(QStringLiteral("slow"), {{QStringLiteral("path"), QStringLiteral("/api/assets")},
                                                    {QStringLiteral("bytes_per_second"), 1'000'000}}));
    TPlendoProfile profile;
    profile.SetBuildListServer(server.HttpAddress());
    const QString big = profile.Root() + QStringLiteral("/data/big.bin");
    const QString small = profile.Root() + QStringLiteral("/data/small.bin");
    const QByteArray bigSha = WriteTestFile(big, 24'000'000, 1);
    const QByteArray smallSha = WriteTestFile(small, 3000, 2);
    profile.WriteSettings(server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {big, small});
    TProfileEnvironment environment(profile);
    TRecordingDialogs dialogs;
    TRecordingShell shell;

    TfrmPlendo form;
    TObserved seen;
    bool preferencesStarted = false;
    // Runs inside the upload's own event loop, as a click on "Preferences" would.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      if (preferencesStarted || form.Session.Queue.CurrentIndex() != 0 ||
          form.Session.Queue.GetEntry(0).State != usUploading)
        return;
      preferencesStarted = true;
      QTimer::singleShot(200, &form, [&] {
        QTimer::singleShot(300, &form, [&] {
          QVERIFY(form.LoginDlg);
          seen.Opened = form.LoginDlg->isVisible();
          seen.StateWhileOpen = form.Session.Queue.GetEntry(0).State;
          seen.CurrentWhileOpen = form.Session.Queue.CurrentIndex();
          seen.FlagWhileOpen = form.Session.LoginDialogOpen();
          QVERIFY(server.Control(QStringLiteral("reset")));
          if (accept)
            form.LoginDlg->btnOkClick();
          else
            form.LoginDlg->SetModalResult(mrCancel);
        });
        form.PreferencesClick();
        seen.StateAfter = form.Session.Queue.GetEntry(0).State;
        seen.FlagAfter = form.Session.LoginDialogOpen();
      });
    });
    driver.start(20);
    form.Start();

    QTRY_VERIFY_WITH_TIMEOUT(form.Session.Queue.EntryCount() == 2 &&
                                 form.Session.Queue.GetEntry(0).State == usCompleted &&
                                 form.Session.Queue.GetEntry(1).State == usCompleted,
                             60000);
    driver.stop();
    QVERIFY2(dialogs.Shown.isEmpty(), qPrintable(dialogs.Titles().join(QLatin1Char(','))));
    QVERIFY(seen.Opened);
    QCOMPARE(seen.StateWhileOpen, usStopped);
    QCOMPARE(seen.CurrentWhileOpen, -1);
    QVERIFY(seen.FlagWhileOpen);
    QCOMPARE(seen.StateAfter, usQueued);
    QVERIFY(!seen.FlagAfter);

    // The interrupted file went again, whole, before the one behind it.
    QList<QJsonObject> taken;
    QTRY_COMPARE(([&] {
                   taken.clear();
                   for (const QJsonObject& r : server.Requests(QStringLiteral("/api/assets")))
                     if (r.value(QStringLiteral("status")).toInt() / 100 == 2) taken << r;
                   return taken.size();
                 }()),
                 2);
    QCOMPARE(taken[0].value(QStringLiteral("filename")).toString(), big);
    QCOMPARE(taken[0].value(QStringLiteral("file_sha256")).toString().toLatin1(), bigSha);
    QCOMPARE(taken[1].value(QStringLiteral("filename")).toString(), small);
    QCOMPARE(taken[1].value(QStringLiteral("file_sha256")).toString().toLatin1(), smallSha);
  }
};

PLENDO_TEST(TestPreferences)
#include "TestPreferences.moc"
