/*
 * Copies or blends rectangles of four-byte pixels between two images, optionally exchanging the
 * first and third byte. Both rectangle routines first clip the rows against the destination, then
 * walk row by row, using a shared offset calculation to find each row's start in either image.
 * Neither is told the source's height, so the caller must make sure that the rows read exist
 * there.
 */
#include "database/pixelRects.h"

#include <algorithm>
#include <cstring>

namespace {

// The rows of a block that land inside the destination: the first source and destination rows
// and how many rows there are (0 or less: none).
struct RowSpan {
    int sourceY;
    int destinationY;
    int rows;
};

// For height 10 at destinationY -3 in a destination 5 rows high, sourceY moves down 3, rows drops
// to 7 and destinationY becomes 0; the lower edge then limits rows to 5. A block wholly above or
// below ends with rows at 0 or less, which callers must test before looping.
RowSpan clipRows(int sourceY, int destinationY, int destinationHeight, int height)
{
    RowSpan span{sourceY, destinationY, height};
    if (destinationY < 0) {
        span.sourceY -= destinationY;
        span.rows += destinationY;
        span.destinationY = 0;
    }
    span.rows = std::min(span.rows, destinationHeight - span.destinationY);
    return span;
}

// Widens each value before multiplying, so the product is not computed in int. Negative
// coordinates would turn into huge offsets, so x and y must be 0 or more.
inline size_t pixelOffset(int x, int y, int rowLength)
{
    return (size_t(y) * size_t(rowLength) + size_t(x)) * 4;
}

// Source 200 over destination 100 with alpha 128/255 gives about 150.2, stored as 150. The clamp
// keeps the value in range before the conversion to a byte.
inline uint8_t blendByte(uint8_t source, uint8_t destination, float alpha)
{
    const float value = float(source) * alpha + float(destination) * (1.0f - alpha);
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

} // namespace

// Byte 0 of the destination is written before byte 0 of the source is read, so working in place
// would lose that colour. Bytes after the last whole pixel are left alone.
void swapRedBlue(const uint8_t* source, uint8_t* destination, int byteCount)
{
    for (int offset = 0; offset + 3 < byteCount; offset += 4) {
        destination[offset] = source[offset + 2];
        destination[offset + 1] = source[offset + 1];
        destination[offset + 2] = source[offset];
        destination[offset + 3] = source[offset + 3];
    }
}

void copyPixelRect(const uint8_t* source, int sourceX, int sourceY, int sourceRowLength,
                   uint8_t* destination, int destinationX, int destinationY, int destinationRowLength,
                   int destinationHeight, int width, int height, bool swap)
{
    const RowSpan span = clipRows(sourceY, destinationY, destinationHeight, height);
    if (span.rows <= 0 || width <= 0)
        return;
    const size_t rowBytes = size_t(width) * 4;
    for (int row = 0; row < span.rows; ++row) {
        const uint8_t* from = source + pixelOffset(sourceX, span.sourceY + row, sourceRowLength);
        uint8_t* to = destination + pixelOffset(destinationX, span.destinationY + row, destinationRowLength);
        if (swap)
            swapRedBlue(from, to, int(rowBytes));
        else
            memcpy(to, from, rowBytes);
    }
}

void blendPixelRect(const uint8_t* source, int sourceX, int sourceY, int sourceRowLength,
                    uint8_t* destination, int destinationX, int destinationY, int destinationRowLength,
                    int destinationHeight, int width, int height, bool swap)
{
    const RowSpan span = clipRows(sourceY, destinationY, destinationHeight, height);
    if (span.rows <= 0 || width <= 0)
        return;
    // Chooses the source byte for destination bytes 0 and 2 once, which spares a test of swap for
    // each pixel.
    const int first = swap ? 2 : 0;
    const int third = swap ? 0 : 2;
    for (int row = 0; row < span.rows; ++row) {
        const uint8_t* from = source + pixelOffset(sourceX, span.sourceY + row, sourceRowLength);
        uint8_t* to = destination + pixelOffset(destinationX, span.destinationY + row, destinationRowLength);
        for (int column = 0; column < width; ++column, from += 4, to += 4) {
            const float alpha = float(from[3]) / 255.0f;
            to[0] = blendByte(from[first], to[0], alpha);
            to[1] = blendByte(from[1], to[1], alpha);
            to[2] = blendByte(from[third], to[2], alpha);
            // Taking the larger alpha means that blending a transparent pixel does not make an
            // opaque destination transparent.
            to[3] = std::max(from[3], to[3]);
        }
    }
}
