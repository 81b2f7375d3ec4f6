#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

// The embedded cover picture of a track file as stored (any image format); empty when the file
// does not open or has none.
std::vector<uint8_t> readCoverPicture(const ZBString& path);

// A cover picture decoded into pixels ready for a texture (red and blue swapped where the
// texture wants them so).
struct ZBDecodedCover {
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Decodes a cover picture's bytes at the size a node of width × height units shows it at `scale`,
// at least 64 units a side so that a small node still gets a sharp picture. False, with `cover`
// for an empty or undecodable picture, whose pixels are then empty. Slow: callers decode before taking the skin lock.
bool decodeCoverPicture(const std::vector<uint8_t>& picture, float scale, float width, float height,
                        ZBDecodedCover& cover);
