#pragma once
#include <QString>

// Reversible scrambling of the stored password with a key built into the
// program. Not encryption: it only keeps the password out of plain sight.

inline constexpr char ScrambleAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
inline constexpr char PasswordKey[] = "Hb4tRk9WzeLq2MvY";

// The plain text's UTF-8 bytes, two key characters per byte, mixed with
// random noise from the non-key characters. Empty when the key is invalid.
QString ScrambleText(const QString& plain, const QString& key, int minNoise, int maxNoise);

// The inverse of ScrambleText; characters outside the key are ignored. The
// bytes are read as UTF-8, or as Latin-1 when they are not valid UTF-8.
// Returns the one-character text U+0001 for an invalid key or malformed input.
QString UnscrambleText(const QString& scrambled, const QString& key);

// count characters drawn at random from pool, none twice (at most all of pool).
QString PickNoise(const QString& pool, int count);
