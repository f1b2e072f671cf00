#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Creates or truncates the file at path with exactly these bytes.
bool WriteBytes(const QString& path, const QByteArray& bytes);

// Creates or truncates the file at path and gives it `size` bytes without
// writing them: sparse, so large sizes cost no disk.
bool MakeSparseFile(const QString& path, qint64 size);
