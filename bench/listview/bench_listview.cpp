// Paint cost of the upload list: a full 689 x 440 client of rows, one
// progress tick (the current row only), and adding 400 entries at once; and
// of the main window's header gradient. Prints medians over many rounds, each
// also as a ratio to the floor measured in the same run: copying a finished
// picture of the same size, which no paint can beat. Then the memory of a
// listed entry (queue and shown list, heap bytes per entry) and the time per
// entry added, at the list's 400 entries and at 10,000 (beyond what the
// program lets the list hold, to show that nothing grows faster than the
// count); the reference is the bytes of the file names themselves. Run with
// QT_QPA_PLATFORM=offscreen.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "ui/GradientPanel.h"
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
  const UploadState states[] = {usCompleted, usUploading, usQueued, usProblem, usStopped,
                                usQueued,    usQueued,    usQueued, usQueued,  usQueued};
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

  // The floor: the finished client copied once.
  const QImage finished = target.copy();
  std::vector<qint64> floorList;
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&target);
    timer.start();
    p.drawImage(0, 0, finished);
    floorList.push_back(timer.nsecsElapsed());
  }

  // The header band (689 x 73): the panel's paint, and the same gradient
  // drawn line by line on every paint as a reference.
  TGradientPanel header;
  header.SetHorizontal(true);
  header.SetStartColor(QColor(0x1F, 0x4E, 0x79));
  header.SetEndColor(QColor(0x2E, 0x75, 0xB6));
  header.resize(689, 73);
  QImage band(header.size(), QImage::Format_RGB32);
  std::vector<qint64> headerPaint, headerLines, floorBand;
  for (int r = 0; r < rounds; ++r) {
    timer.start();
    header.render(&band);
    headerPaint.push_back(timer.nsecsElapsed());
  }
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&band);
    timer.start();
    header.PaintGradient(p, header.rect(), 0, 0);
    headerLines.push_back(timer.nsecsElapsed());
  }
  // The same band with vertical lines (one per column, 689 of them).
  std::vector<qint64> headerColumns;
  header.SetHorizontal(false);
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&band);
    timer.start();
    header.PaintGradient(p, header.rect(), 0, 0);
    headerColumns.push_back(timer.nsecsElapsed());
  }
  header.SetHorizontal(true);
  const QImage bandPicture = band.copy();
  for (int r = 0; r < rounds; ++r) {
    QPainter p(&band);
    timer.start();
    p.drawImage(0, 0, bandPicture);
    floorBand.push_back(timer.nsecsElapsed());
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

  // Heap per listed entry: the queue and the shown list, after a paint.
  struct TGrowth {
    double BytesPerEntry, NameBytesPerEntry, MicrosPerEntry;
  };
  auto grow = [&](int count) {
    qint64 nameBytes = 0;
    TGrowth growth{};
    {
      auto big = std::make_unique<TUploadQueue>();
      auto list = std::make_unique<TiXCustomTree>(big.get());
      HandPictures(*list);
      list->resize(689, 440);
      list->show();
      QApplication::processEvents();
      const size_t shown = mallinfo2().uordblks;
      timer.start();
      list->BeginUpdate();
      for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("/home/user/Pictures/holiday/IMG_%1.JPG").arg(100000 + i);
        nameBytes += (name.size() + 1) * qint64(sizeof(QChar));
        big->AddEntry(name);
      }
      list->EndUpdate();
      list->viewport()->repaint();
      growth.MicrosPerEntry = timer.nsecsElapsed() / 1000.0 / count;
      growth.BytesPerEntry = double(mallinfo2().uordblks - shown) / count;
      growth.NameBytesPerEntry = double(nameBytes) / count;
    }
    return growth;
  };
  const TGrowth at400 = grow(400);
  const TGrowth at10k = grow(10'000);

  const double floorClient = MedianMicros(floorList);
  const double floorHeader = MedianMicros(floorBand);
  const double fullUs = MedianMicros(full);
  const double tickUs = MedianMicros(tick);
  std::printf("floor: copy a finished 689 x 440 client: %8.1f us\n", floorClient);
  std::printf("full repaint of 689 x 440 (9 rows):      %8.1f us  %6.1f x floor (target < 4000 us)\n", fullUs,
              fullUs / floorClient);
  std::printf("one progress tick (current row):         %8.1f us  %6.1f x floor (target < 1000 us)\n", tickUs,
              tickUs / floorClient);
  std::printf("add 400 entries and repaint:             %8.1f us\n", MedianMicros(adding));
  const double headerUs = MedianMicros(headerPaint);
  const double linesUs = MedianMicros(headerLines);
  std::printf("floor: copy a finished 689 x 73 header:  %8.1f us\n", floorHeader);
  std::printf("header panel paint:                      %8.1f us  %6.1f x floor\n", headerUs,
              headerUs / floorHeader);
  std::printf("header drawn line by line (reference):   %8.1f us  %6.1f x floor\n", linesUs,
              linesUs / floorHeader);
  const double columnsUs = MedianMicros(headerColumns);
  std::printf("header drawn column by column (ref.):    %8.1f us  %6.1f x floor\n", columnsUs,
              columnsUs / floorHeader);
  std::printf("heap per listed entry, 400 entries:      %8.0f B  (its file name: %.0f B; target < 1024)\n",
              at400.BytesPerEntry, at400.NameBytesPerEntry);
  std::printf("heap per listed entry, 10,000 entries:   %8.0f B  (its file name: %.0f B)\n",
              at10k.BytesPerEntry, at10k.NameBytesPerEntry);
  std::printf("time per entry added, 10,000 / 400:      %8.2f   (%.2f us against %.2f us; target <= 1.3)\n",
              at10k.MicrosPerEntry / at400.MicrosPerEntry, at10k.MicrosPerEntry, at400.MicrosPerEntry);
  return 0;
}
