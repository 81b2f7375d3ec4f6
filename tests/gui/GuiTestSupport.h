#pragma once

#include <array>
#include <cstdint>

class ZBDrawContext;

// Straight R, G, B, A of one pixel of a canvas (through getPixels).
using Rgba = std::array<uint8_t, 4>;
Rgba pixelOf(ZBDrawContext& canvas, int x, int y);

// The smallest rectangle holding every pixel whose alpha is above threshold; empty when none.
struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;   // inclusive
    bool empty() const { return right < left; }
};
InkBox inkBox(ZBDrawContext& canvas, int threshold = 0);
