/*
 * Picks a number uniformly from 0 to n-1, from the installed source when one is set, else from a
 * Mersenne Twister seeded once from random_device.
 */
#include "platform/Random.h"

#include <random>

namespace {
std::function<int(int)> gSource;

int DefaultRandom(int n) {
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, n - 1);
  return pick(engine);
}
}  // namespace

int Random(int n) {
  if (n <= 0) return 0;
  return gSource ? gSource(n) : DefaultRandom(n);
}

void SetRandomSource(std::function<int(int)> source) { gSource = std::move(source); }
