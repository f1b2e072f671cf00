// Writes the program's icon for installing: <folder>/<size>x<size>/<name>.png
// for every size the desktop looks for, and <folder>/scalable/<name>.svg.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "ui/AppIcon.h"

// Exits with 2 when either argument is missing, with 1 at the first file that cannot be written
// (earlier sizes stay written), and with 0 once every PNG and the SVG exist.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <icons folder> <icon name>\n", argv[0]);
    return 2;
  }
  // Set before the QGuiApplication is built so the offscreen platform is picked, letting the tool
  // run with no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int size : AppIconSizes) {
    const QString folder = QStringLiteral("%1x%1").arg(size);
    const QString path = dir.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    // mkpath is taken relative to dir and also succeeds when the folder already exists.
    if (!dir.mkpath(folder) || !AppIconImage(size).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  QFile svg(dir.filePath(QStringLiteral("scalable/") + name + QStringLiteral(".svg")));
  // QFile::write returns -1 on failure, so any negative count ends the run.
  if (!dir.mkpath(QStringLiteral("scalable")) || !svg.open(QIODevice::WriteOnly) ||
      svg.write(AppIconSvg()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
    return 1;
  }
  return 0;
}
