#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class ZBDrawContext;
class ZBString;

// The colour a rasterised text is given, one byte a channel.
struct ZBTextColourBytes {
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;
};

// Draws one text at the top-left corner of `canvas` (whose text colour is white, on a cleared, black
// background) and reads it back into `pixels` as width × height × 4 bytes R, G, B, A: every pixel has
// `colour`, and its alpha is the text's grey level, so the anti-aliasing survives over any background.
// A text larger than the canvas is cut to it; `onClipped` is told the size measured before the cut.
// False when the canvas has no pixels, the text measures nothing, or the pixels cannot be read back
// (`pixels` is then left empty, or untouched when nothing was allocated). Growing `pixels` may throw
// std::bad_alloc. The caller keeps the canvas to itself for the call.
bool rasterizeTextPixels(ZBDrawContext& canvas, const ZBString& text, const ZBString& face, float size, int style,
                         ZBTextColourBytes colour, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                         const std::function<void(int32_t measuredWidth, int32_t measuredHeight)>& onClipped);
