#include "settings/SimpleSecurityLibrary.h"

#include <QByteArray>
#include <QStringDecoder>

#include "platform/Random.h"

namespace {
const QString Alphabet = QString::fromLatin1(ScrambleAlphabet);
const QChar FailureChar(0x0001);

// At least 16 characters, all different, all from the alphabet.
bool IsValidKey(const QString& key) {
  if (key.size() < 16) return false;
  for (qsizetype i = 0; i < key.size(); ++i) {
    if (key.indexOf(key[i], i + 1) >= 0 || !Alphabet.contains(key[i])) return false;
  }
  return true;
}

QString NoisePool(const QString& key) {
  QString pool;
  for (QChar c : Alphabet) {
    if (!key.contains(c)) pool += c;
  }
  return pool;
}

// The key rotated right by `rotations`: w[i] = key[(i - rotations) mod length].
QChar WorkingKeyAt(const QString& key, qsizetype rotations, int position) {
  const qsizetype n = key.size();
  return key[((position - rotations) % n + n) % n];
}

int WorkingKeyIndexOf(const QString& key, qsizetype rotations, QChar c) {
  return static_cast<int>((key.indexOf(c) + rotations) % key.size());
}

QString DecodeBytes(const QByteArray& bytes) {
  // Keep a leading U+FEFF: it is part of the password, not a byte-order mark.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString text = utf8.decode(bytes);
  // Passwords saved before UTF-8 was used are one byte per character.
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}
}  // namespace

QString PickNoise(const QString& pool, int count) {
  QString result;
  QString work = pool;
  for (int i = 0; i < count && !work.isEmpty(); ++i) {
    const int n = static_cast<int>(work.size());
    const int index = n - 1 - Random(n);
    result += work[index];
    work.remove(index, 1);
  }
  return result;
}

QString ScrambleText(const QString& plain, const QString& key, int minNoise, int maxNoise) {
  if (minNoise > maxNoise) std::swap(minNoise, maxNoise);
  if (minNoise < 0) minNoise = 0;
  if (maxNoise > 100) maxNoise = 100;
  // Only reachable with minNoise above 100; keeps the noise counts defined.
  if (minNoise > maxNoise) minNoise = maxNoise;
  if (!IsValidKey(key)) return QString();

  const QString pool = NoisePool(key);
  const QByteArray bytes = plain.toUtf8();
  QString body;
  qsizetype rotations = 0;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    body += WorkingKeyAt(key, rotations++, c % 16);
    body += WorkingKeyAt(key, rotations++, c / 16);
  }

  const int spread = maxNoise - minNoise;
  QString result = PickNoise(pool, minNoise + 1 + Random(spread));
  for (QChar b : body) {
    result += b;
    result += PickNoise(pool, minNoise + Random(spread));
  }
  return result;
}

QString UnscrambleText(const QString& scrambled, const QString& key) {
  const QString failure(FailureChar);
  if (!IsValidKey(key)) return failure;

  QString filtered;
  for (QChar c : scrambled) {
    if (key.contains(c)) filtered += c;
  }
  if (filtered.size() % 2 != 0) return failure;

  QByteArray bytes;
  qsizetype rotations = 0;
  for (qsizetype i = 0; i < filtered.size(); i += 2) {
    const int lo = WorkingKeyIndexOf(key, rotations++, filtered[i]);
    const int hi = WorkingKeyIndexOf(key, rotations++, filtered[i + 1]);
    // Only a key longer than 16 can point past 15, and never for a scrambled text.
    if (lo > 15 || hi > 15) return failure;
    bytes += static_cast<char>(lo + 16 * hi);
  }
  return DecodeBytes(bytes);
}
