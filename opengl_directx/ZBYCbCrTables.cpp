/*
 * Fills its lookup tables once, in the constructor, so that converting a frame takes table reads
 * and one subtraction for green instead of colour multiplications per pixel. The conversion only
 * reads the tables, so one object serves any number of frames.
 */
#include "opengl_directx/ZBYCbCrTables.h"

#include <algorithm>

namespace {

// Coefficients of 1.402, 0.344, 0.714 and 1.772 in 1/256 steps.
constexpr int32_t kCrToRed = 359, kCbToGreen = 88, kCrToGreen = 183, kCbToBlue = 454;

uint8_t clampToByte(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

}  // namespace

ZBYCbCrTables::ZBYCbCrTables()
    : redTable(256 * 256), blueTable(256 * 256), greenChroma(256 * 256), clampTable(2 * kClampOffset + 256)
{
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            const size_t at = size_t(a) << 8 | size_t(b);
            // Arithmetic shifts round towards minus infinity on both sides of 128.
            redTable[at] = clampToByte(a + ((kCrToRed * (b - 128)) >> 8));
            blueTable[at] = clampToByte(a + ((kCbToBlue * (b - 128)) >> 8));
            // Green depends on luma and both chroma values, so only its chroma part is stored,
            // unclamped. With both at 255 it is (88 * 127 + 183 * 127) >> 8 = 134; with both at 0
            // it is -136.
            greenChroma[at] = int16_t((kCbToGreen * (a - 128) + kCrToGreen * (b - 128)) >> 8);
        }
    }
    for (size_t i = 0; i < clampTable.size(); ++i)
        clampTable[i] = clampToByte(int32_t(i) - kClampOffset);
}

void ZBYCbCrTables::convert2vuy(const uint8_t* source, int32_t sourceRowBytes, int32_t width, int32_t height,
                                uint8_t* destination) const
{
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = source + size_t(row) * size_t(sourceRowBytes);
        uint8_t* out = destination + size_t(row) * size_t(width) * 3;
        for (int32_t x = 0; x < width; x += 2, in += 4) {
            const uint8_t cb = in[0], cr = in[2];
            // An odd width ends on half a pair: only Y0 is written.
            for (int32_t half = 0; half < 2 && x + half < width; ++half, out += 3) {
                const uint8_t y = in[1 + 2 * half];
                out[0] = red(y, cr);
                out[1] = green(y, cb, cr);
                out[2] = blue(y, cb);
            }
        }
    }
}
