#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QUrl;

// File names are bytes; the program carries them as text. Valid UTF-8 becomes
// the text it spells. Every byte of a sequence that is not valid UTF-8 becomes
// the lone surrogate U+DC00 + byte, which no valid text contains, so
// EncodeFileName(DecodeFileName(b)) == b for every b, whatever the locale.
QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(QStringView name);

// True when name holds a byte that is not valid UTF-8 (an escaped byte).
bool HasRawBytes(QStringView name);

// The local file a file: URL names, from the URL's own bytes (toLocalFile
// would turn bytes that are not UTF-8 into U+FFFD); empty for other URLs.
QString LocalFileNameOf(const QUrl& url);

// The file: URL of a local path, made from the path's bytes (fromLocalFile
// would lose bytes that are not UTF-8); LocalFileNameOf reads it back.
QUrl LocalFileUrlOf(const QString& path);
