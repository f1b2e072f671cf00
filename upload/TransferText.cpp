#include "upload/TransferText.h"

#include <QLocale>
#include <cmath>

namespace {
const char* const SizeUnits[5] = {"Bytes", "KB", "MB", "GB", "TB"};

// Whole number with the user's thousands separator, always in groups of three
// and with plain digits, whatever the locale's own number style.
QString GroupedNumber(qint64 value) {
  const QString digits = QString::number(value < 0 ? -value : value);
  const QString separator = QLocale().groupSeparator();
  QString result;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return value < 0 ? "-" + result : result;
}

QString RemainingPhrase(double seconds) {
  // Beyond this the text says "days" anyway; the cap keeps the integer maths defined.
  const double MaxSeconds = 1e12;
  if (!(seconds > 0)) seconds = 0;  // also catches NaN
  if (seconds > MaxSeconds) seconds = MaxSeconds;
  const qint64 totalMs = std::llround(seconds * 1000);
  const qint64 totalSeconds = totalMs / 1000;
  const qint64 h = totalSeconds / 3600;
  const qint64 m = totalSeconds / 60 % 60;
  const qint64 s = totalSeconds % 60;

  if (h == 0 && m == 0) {
    if (s <= 5) return "less than 5 seconds";
    if (s <= 10) return "less than 10 seconds";
    if (s <= 20) return "less than 20 seconds";
    if (s <= 40) return "half a minute";
    return "less than a minute";
  }
  if (h == 0) return m == 1 ? QString("1 minute") : QString::number(m) + " minutes";
  if (h < 24) return QString::number(m >= 31 ? h + 1 : h) + " hours";
  // Halves go to the even neighbour: 36 hours read "2 days", 60 hours too.
  return QString::number(static_cast<qint64>(std::nearbyint(h / 24.0))) + " days";
}
}  // namespace

QString SizeText(qint64 count) {
  if (count == 0) return "0 byte";
  double v = static_cast<double>(count);
  int i = 0;
  // 999 rather than 1024: "1023 Bytes" would be wider than "1 KB" says more.
  while (v >= 999 && i < 5) {
    v = std::nearbyint(v / 1024 * 10) / 10;
    ++i;
  }
  if (i == 5) return "Error!";

  const qint64 tenths = std::llround(v * 10);
  QString number;
  if (i < 2 || tenths % 10 == 0) {
    number = QString::number(std::llround(v));
  } else {
    number = QString::number(tenths / 10) + "." + QString::number(tenths % 10);
  }
  return number + " " + SizeUnits[i];
}

QString TransferText(qint64 bytes, qint64 elapsedMs, qint64 bodySize) {
  const double elapsed = elapsedMs / 1000.0;
  const double rate = elapsed > 0 ? (bytes / 1024.0) / elapsed : 0;
  const QString rateText = "(" + GroupedNumber(std::llround(rate)) + " KB/s)";

  const double remaining = rate > 0.00001 ? (bodySize - bytes) / 1024.0 / rate : 86400;
  return rateText + " - " + RemainingPhrase(remaining) + " remaining";
}
