// Cost of rewriting the pending list of the settings file with 10,000 entries,
// against the ceiling of the same bytes written the same safe way (temporary
// file, fsync, rename, folder fsync) by plain system calls in the same run.
// Prints medians; the ratio is what to compare between versions.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "settings/SettingsFile.h"

namespace {

double MedianMillis(std::vector<qint64>& nanos) {
  std::sort(nanos.begin(), nanos.end());
  return nanos[nanos.size() / 2] / 1e6;
}

// The sink: the bytes written atomically and durably, nothing else.
void WriteLikeTheSettingsFile(const QByteArray& path, const QByteArray& folder, const QByteArray& bytes) {
  const QByteArray temp = path + ".tmp";
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
    qFatal("sink write failed");
  ::close(fd);
  if (::rename(temp.constData(), path.constData()) != 0) qFatal("sink rename failed");
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dirFd);
  ::close(dirFd);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path()));
  const int entries = argc > 1 ? atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 15;

  TSettingsData data;
  LoadSettings(data);
  data.Url = QStringLiteral("shop.example.com");
  data.User = QStringLiteral("bench");
  for (int i = 0; i < entries; ++i)
    data.Files.append(
        QStringLiteral("/home/bench/Pictures/2026/holiday/IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
  if (!SaveSettings(data)) qFatal("first save failed");

  std::vector<qint64> save, sink, batch;
  QElapsedTimer timer;
  for (int r = 0; r < rounds; ++r) {
    // One entry less each round, as after an upload completed.
    const QStringList files = data.Files.mid(r % 2);
    timer.start();
    if (!SaveFileList(files)) qFatal("save failed");
    save.push_back(timer.nsecsElapsed());
  }
  QFile written(SettingsFileName());
  written.open(QIODevice::ReadOnly);
  const QByteArray bytes = written.readAll();
  const QByteArray path = QFile::encodeName(SettingsFileName()) + ".sink";
  const QByteArray folder = QFile::encodeName(temp.path());
  for (int r = 0; r < rounds; ++r) {
    timer.start();
    WriteLikeTheSettingsFile(path, folder, bytes);
    sink.push_back(timer.nsecsElapsed());
  }
  const double saveMs = MedianMillis(save), sinkMs = MedianMillis(sink);
  std::printf("entries %d, file %lld bytes\n", entries, qlonglong(bytes.size()));
  std::printf("SaveFileList   median %9.2f ms\n", saveMs);
  std::printf("sink (ceiling) median %9.2f ms\n", sinkMs);
  std::printf("ratio save/sink       %9.2f\n", saveMs / sinkMs);
  return 0;
}
