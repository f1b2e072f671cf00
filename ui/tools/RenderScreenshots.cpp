// Renders the program's pictures, a skinned frame and each dialog into PNG files
// for review by eye (scripts/screenshots runs it under Xvfb).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>

#include "ui/Pictures.h"

namespace {

QDir OutDir;

void Save(const QImage& img, const QString& name) {
  const QString path = OutDir.filePath(name + QStringLiteral(".png"));
  if (!img.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

using TRows = QList<QList<QImage>>;

TRows FrameRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  rows << QList<QImage>{CaptionLeft(dpr), CaptionMiddle(dpr), CaptionMiddle(dpr), CaptionRight(dpr)};
  QList<QImage> strips;
  for (auto g : {cgClose, cgMinimize, cgMaximize}) strips << CaptionButtonStrip(g);
  rows << strips;
  return rows;
}

TRows BottomRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  for (auto b : {bbAdd, bbStop, bbRestart}) {
    QList<QImage> r;
    for (auto l : {blIdle, blHot, blDown, blDisabled}) r << BottomButton(b, l, dpr);
    rows << r;
  }
  rows << QList<QImage>{FooterTile(dpr)};
  return rows;
}

TRows ListRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  for (auto a : {abOpen, abStop, abClear, abRetry}) rows << ActionButtonImages(a, dpr);
  const QList<QImage> icons = FileIconImages(dpr);
  for (int g = 0; g < 4; ++g) rows << icons.mid(g * 3, 3);
  rows << QList<QImage>{ProgressStripe(dpr), ProgressStripe(dpr), ProgressStripe(dpr)};
  return rows;
}

TRows OtherRows(qreal dpr) {
  using namespace Pictures;
  TRows rows;
  rows << TrayImages(true, dpr) + TrayImages(false, dpr);
  rows << QList<QImage>{ErrorPicture(dpr), WarningPicture(dpr), AboutPicture(dpr)};
  rows << QList<QImage>{StdLogo(dpr)};
  return rows;
}

// Pictures laid out in rows on a dark sheet, magnified by zoom; rows of one
// repeated picture are laid edge to edge to show the tiling.
QImage Sheet(const TRows& rows, qreal dpr, int zoom) {
  const int gap = 6;
  int w = 0, h = gap;
  for (const auto& r : rows) {
    int rw = gap, rh = 0;
    for (const auto& i : r) {
      rw += i.deviceIndependentSize().width() * zoom + gap;
      rh = qMax<int>(rh, i.deviceIndependentSize().height() * zoom);
    }
    w = qMax(w, rw);
    h += rh + gap;
  }
  QImage sheet(w * dpr, h * dpr, QImage::Format_RGB32);
  sheet.setDevicePixelRatio(dpr);
  sheet.fill(QColor(0x55, 0x55, 0x55));
  QPainter p(&sheet);
  int y = gap;
  for (const auto& r : rows) {
    int x = gap, rh = 0;
    bool tileRow = r.size() > 1 && r[0].size() == r[1].size() && r[0] == r[1];
    for (const auto& i : r) {
      const QSizeF s = i.deviceIndependentSize() * zoom;
      p.drawImage(QRectF(QPointF(x, y), s), i);
      x += s.width() + (tileRow ? 0 : gap);
      rh = qMax<int>(rh, s.height());
    }
    y += rh + gap;
  }
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  OutDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  OutDir.mkpath(QStringLiteral("."));
  const QList<QPair<QString, TRows (*)(qreal)>> groups = {{QStringLiteral("frame"), FrameRows},
                                                          {QStringLiteral("bottom"), BottomRows},
                                                          {QStringLiteral("list"), ListRows},
                                                          {QStringLiteral("other"), OtherRows}};
  for (const auto& [name, rows] : groups) {
    Save(Sheet(rows(1), 1, 1), QStringLiteral("pictures-%1").arg(name));
    Save(Sheet(rows(1), 1, 8), QStringLiteral("pictures-%1-zoom8").arg(name));
    Save(Sheet(rows(2), 2, 1), QStringLiteral("pictures-%1-dpr2").arg(name));
  }
  return 0;
}
