#pragma once
#include <QString>
#include <QtGlobal>

// Short texts the user reads for byte counts and for the running transfer.

// A byte count with a unit, e.g. "1.5 MB". Decimal separator is always ".".
QString SizeText(qint64 count);

// Rate and estimated time remaining, e.g. "(15 KB/s) - 1 minute remaining".
// bytes: body bytes sent so far; elapsedMs: time since the transfer started
// (the last progress time minus the start, in Clock() milliseconds);
// bodySize: size of the whole request body.
QString TransferText(qint64 bytes, qint64 elapsedMs, qint64 bodySize);
