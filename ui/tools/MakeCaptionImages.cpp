// Writes the caption button strips (imgs/closeimg.bmp, minimg.bmp, maximg.bmp)
// into the folder given on the command line; the build turns them into the
// program's resources (":/imgs/...").
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "ui/Pictures.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <imgs folder>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  for (auto glyph : {Pictures::cgClose, Pictures::cgMinimize, Pictures::cgMaximize}) {
    const QString path = dir.filePath(Pictures::CaptionButtonFileName(glyph));
    if (!Pictures::CaptionButtonStrip(glyph).save(path, "BMP")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
