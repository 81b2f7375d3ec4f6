#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/ZBTexture.h"

// What a ticker is asked to show: a text, or a picture file. Types other than 0 and 1, and
// entries with an empty text, are ignored.
struct ZBTickerItemSource {
    int32_t type = 0;    // 0 text, 1 image
    std::string text;    // UTF-8: the text of a text item, the file path of an image item
};

// One prepared entry of a ticker: its pixels (made on the ticker's worker), its texture (made on
// the render thread) and its place in the scrolling row. Owned by whichever queue or list holds
// it at the time.
//
// Pixel layout: with fourBytesPerPixel each pixel is R, G, B, A (upload format 1); without it the
// first width × height × 3 bytes are R, G, B (upload format 2, which every back end reads red
// first) and the rest of the buffer is zero.
struct ZBTickerItem {
    int32_t type = 0;                    // 0 text, 1 image
    std::unique_ptr<ZBTexture> texture;  // null until the render thread makes it
    int32_t pixelWidth = -1;             // -1 until prepared
    int32_t pixelHeight = -1;
    std::vector<uint8_t> pixels;         // width × height × 4 bytes; kept after upload for a device reset
    bool fourBytesPerPixel = false;
    bool placed = false;                 // the placement below is valid
    float centreX = 0.0f;                // draw coordinates, -1..1 across the target, -1 left and bottom
    float centreY = 0.0f;
    float width = 0.0f;                  // fraction of the target width
    float height = 0.0f;                 // fraction of the target height
    ZBTickerItem* next = nullptr;        // the render thread's row, left to right
};
