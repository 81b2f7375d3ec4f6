#pragma once

#include <cstdint>

// Small routines that move blocks of 32-bit pixels (4 bytes each) between images whose rows are a
// given number of pixels long. They do not care which byte is red: bytes 0 and 2 are the two
// colours that trade places when an image is red-first and the other blue-first; byte 3 is alpha.
// Any thread; the caller owns both buffers.

// Copies byteCount / 4 pixels from source to destination (distinct buffers), exchanging bytes 0
// and 2 of each and keeping bytes 1 and 3. Nothing for a count of 0 or less.
void swapRedBlue(const uint8_t* source, uint8_t* destination, int byteCount);

// Copies a width x height block from (sourceX, sourceY) of the source to (destinationX,
// destinationY) of the destination, with bytes 0 and 2 exchanged when swap is set. Rows are
// clipped against the destination's top and bottom only: above row 0 the matching source rows
// are skipped, below destinationHeight they are dropped. Columns are taken as given: the caller
// keeps them inside both images.
void copyPixelRect(const uint8_t* source, int sourceX, int sourceY, int sourceRowLength,
                   uint8_t* destination, int destinationX, int destinationY, int destinationRowLength,
                   int destinationHeight, int width, int height, bool swap);

// Blends the block over the destination, with the same clipping as copyPixelRect. With
// a = source alpha / 255, each colour byte becomes source x a + destination x (1 - a), limited to
// 0..255 and truncated; with swap the source's bytes 0 and 2 go to destination bytes 2 and 0.
// The destination alpha becomes the larger of the two alphas.
void blendPixelRect(const uint8_t* source, int sourceX, int sourceY, int sourceRowLength,
                    uint8_t* destination, int destinationX, int destinationY, int destinationRowLength,
                    int destinationHeight, int width, int height, bool swap);
