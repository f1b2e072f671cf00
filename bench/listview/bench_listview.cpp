// Paint cost of the upload list: a full 689 x 440 client of rows, one
// progress tick (the current row only), and adding 400 entries at once.
// Prints medians over many rounds; run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/Pictures.h"
#include "ui/ixCustomTree.h"

namespace {

double MedianMicros(std::vector<qint64>& nanos) {
  std::sort(nanos.begin(), nanos.end());
  return nanos[nanos.size() / 2] / 1000.0;
}

void HandPictures(TiXCustomTree& tree) {
  const Pictures::TActionButton buttons[4] = {Pictures::abOpen, Pictures::abStop, Pictures::abClear,
                                              Pictures::abRetry};
  for (int a = 0; a < 4; ++a) {
    const QList<QImage> images = Pictures::ActionButtonImages(buttons[a]);
    tree.SetActionPictures(EntryAction(a), QVector<QImage>(images.begin(), images.end()));
  }
  const QList<QImage> icons = Pictures::FileIconImages();
  tree.SetFilePictures(QVector<QImage>(icons.begin(), icons.end()));
  tree.SetProgressPicture(Pictures::ProgressStripe());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = 300;

  TUploadQueue queue;
  TiXCustomTree tree(&queue);
  HandPictures(tree);
  tree.resize(689, 440);
  tree.show();
  const UploadState states[] = {usCompleted, usUploading, usQueued, usProblem, usStopped, usQueued,
                                usQueued,    usQueued,    usQueued, usQueued};
  for (int i = 0; i < 40; ++i) {
    const int index = queue.AddEntry(QStringLiteral("/home/user/Pictures/holiday/IMG_%1.JPG").arg(1000 + i));
    TIXTreeItem& e = queue.GetEntry(index);
    e.State = states[i % 10];
    e.FileSize = 3'500'000 + i;
    e.ErrorText = QStringLiteral("file not found!");
  }
  queue.SetCurrentIndex(1);
  TIXTreeItem& current = queue.CurrentEntry();
  current.TotalBytes = 3'500'200;
  current.ProgressText = QStringLiteral("(1,234 KB/s) - 2 minutes remaining");
  queue.SetSelected(3, true);

  QImage target(tree.viewport()->size(), QImage::Format_RGB32);
  QElapsedTimer timer;
  std::vector<qint64> full, tick;
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&target);
    timer.start();
    tree.PaintClient(p, tree.viewport()->rect());
    full.push_back(timer.nsecsElapsed());
  }
  for (int r = 0; r < rounds; ++r) {
    SetPosition(current, current.Position + 7000);
    QPainter p(&target);
    timer.start();
    tree.ProgressTick(tree.AnimationOffset() + 3);
    tree.PaintClient(p, tree.RowRect(1));
    tick.push_back(timer.nsecsElapsed());
  }

  std::vector<qint64> adding;
  for (int r = 0; r < 20; ++r) {
    TUploadQueue big;
    TiXCustomTree list(&big);
    HandPictures(list);
    list.resize(689, 440);
    list.show();
    QApplication::processEvents();
    timer.start();
    list.BeginUpdate();
    for (int i = 0; i < 400; ++i) big.AddEntry(QStringLiteral("/home/user/Pictures/IMG_%1.JPG").arg(i));
    list.EndUpdate();
    list.viewport()->repaint();
    adding.push_back(timer.nsecsElapsed());
  }

  std::printf("full repaint of 689 x 440 (9 rows): %8.1f us (target < 4000)\n", MedianMicros(full));
  std::printf("one progress tick (current row):    %8.1f us (target < 1000)\n", MedianMicros(tick));
  std::printf("add 400 entries and repaint:        %8.1f us\n", MedianMicros(adding));
  return 0;
}
