/*
 * Writes test files: one with given bytes, which fails on a short write, and one stretched to a
 * size by resizing without writing any data.
 */
#include "support/TestFiles.h"

#include <QFile>

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool MakeSparseFile(const QString& path, qint64 size) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}
