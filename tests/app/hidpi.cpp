/*
 * Supports the high-density screen tests with a check for detail finer than one logical pixel, a
 * main window signed in to a local development server, and two sample queue rows.
 */
#include "hidpi.h"

bool HasFineDetail(const QImage& image) {
  // Steps by two over aligned blocks; an odd last row or column is never compared.
  for (int y = 0; y + 1 < image.height(); y += 2)
    for (int x = 0; x + 1 < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c || image.pixel(x + 1, y + 1) != c)
        return true;
    }
  return false;
}

TSignedInWindow::TSignedInWindow() {
  ServerUp = Server.Start();
  Profile.SetBuildListServer(Server.HttpAddress());
  // The server must be up first because its address feeds both the build list and the account URL.
  Profile.WriteSettings(Server.HttpAddress(), QStringLiteral("demo"), QStringLiteral("demo"), {});
  // Set before the form is built so the window reads this profile.
  Environment = std::make_unique<TProfileEnvironment>(Profile);
  Form = std::make_unique<TfrmPlendo>();
  Form->OnQuit = [] {};
  Form->Start();
}

void AddUploadingAndStoppedRows(TUploadQueue& queue) {
  TIXTreeItem& uploading = queue.GetEntry(queue.AddEntry(QStringLiteral("/tmp/uploading.jpg")));
  uploading.State = usUploading;
  uploading.TotalBytes = 1000;
  uploading.ShownPosition = 600;
  queue.GetEntry(queue.AddEntry(QStringLiteral("/tmp/stopped.jpg"))).State = usStopped;
}
