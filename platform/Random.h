#pragma once
#include <functional>

// The program's pseudo-random generator, seeded once at start-up.
// Random(n) yields r with 0 <= r < n; Random(0) (or less) yields 0.
int Random(int n);

// Replaces the generator (tests); an empty function restores the default.
void SetRandomSource(std::function<int(int)> source);
