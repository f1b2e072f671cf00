/*
 * Builds two fixed settings records and, when the test executable is started with the writer
 * switch, turns that process into a child that saves settings in an endless loop. The startup
 * function runs once the QCoreApplication exists; without the switch it returns at once and the
 * tests run as usual. The child prints "ready" before its first save and "written" after each one,
 * so the parent can tell how far the writing has got.
 */
#include "settingswriter.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

TSettingsData SettingsWriterData(int which) {
  TSettingsData data;
  data.PosX = 123;
  data.PosY = 45;
  data.Width = 640;
  data.Height = 480;
  data.Url = QStringLiteral("shop.example.com");
  data.User = QStringLiteral("writer");
  data.Password = QStringLiteral("s\u00e9cret");
  data.SavePassword = true;
  // Record 0 carries 700 files and record 1 carries 1000, so the two lists differ in length as
  // well as in content.
  const int count = which == 0 ? 700 : 1000;
  for (int i = 0; i < count; ++i) {
    // The index is zero-padded to four digits, so i = 7 gives "photo-0007.jpg" or
    // "image-0007.png".
    data.Files.append(which == 0
                          ? QStringLiteral("/data/first/photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0'))
                          : QStringLiteral("/data/zw\u00f6lf/image-%1.png").arg(i, 4, 10, QLatin1Char('0')));
  }
  return data;
}

namespace {

// Runs before the tests once the application object exists; returns at once
// unless started as the crash test's child.
void RewriteSettingsUntilKilled() {
  if (!QCoreApplication::arguments().contains(SettingsWriterSwitch)) return;
  const TSettingsData first = SettingsWriterData(0);
  const QStringList secondFiles = SettingsWriterData(1).Files;
  QElapsedTimer alive;
  alive.start();
  (void)!::write(STDOUT_FILENO, "ready\n", 6);
  const bool smallSaves = QCoreApplication::arguments().contains(SettingsWriterSmallSaves);
  // In small-save mode pass 0 saves 1 file, pass 39 saves 40, and pass 40 starts again at 1;
  // otherwise even passes save the 1000-entry list and odd passes save the whole first record.
  for (int i = 0;; ++i) {
    const bool ok = smallSaves   ? SaveFileList(secondFiles.mid(0, 1 + i % 40))
                    : i % 2 == 0 ? SaveFileList(secondFiles)
                                 : SaveSettings(first);
    // A failed save ends the child at once with exit code 3, which is kept apart from the timeout
    // exit code 4.
    if (!ok) ::_exit(3);
    (void)!::write(STDOUT_FILENO, "written\n", 8);
    if (alive.elapsed() > 30000) ::_exit(4);  // the test that started us is gone
  }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(RewriteSettingsUntilKilled)
