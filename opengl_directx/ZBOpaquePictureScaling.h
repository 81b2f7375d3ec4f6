#pragma once

#include <cstdint>
#include <vector>

// Scales a decoded picture without alpha (its buffer begins with width × height × 3 bytes of
// R, G, B, as the picture loader leaves it) down to maxWidth, keeping its aspect with
// high-quality resampling. The new buffer again holds four bytes a pixel with the R, G, B rows
// first and zeros after them. Pictures no wider than maxWidth are left alone. False (logged) when
// the smaller picture cannot be made; the picture is then unchanged.
bool scaleOpaquePictureToWidth(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height, uint32_t maxWidth);
