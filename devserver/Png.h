#pragma once
#include <string>

// The account logo the server serves: a small PNG drawn at start-up
// (a two-colour gradient with a light frame), `width` x `height` pixels.
std::string DrawLogoPng(int width, int height, unsigned topRgb, unsigned bottomRgb);
