#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// BT.601 YCbCr (full-range luma) to RGB in integer steps of 1/256, precomputed: red from luma and
// Cr, blue from luma and Cb, green from luma and the chroma pair. Every value is clamped to 0..255.
class ZBYCbCrTables {
public:
    ZBYCbCrTables();

    uint8_t red(uint8_t y, uint8_t cr) const { return redTable[size_t(y) << 8 | cr]; }
    uint8_t blue(uint8_t y, uint8_t cb) const { return blueTable[size_t(y) << 8 | cb]; }
    uint8_t green(uint8_t y, uint8_t cb, uint8_t cr) const
    {
        return clampTable[size_t(int32_t(y) - greenChroma[size_t(cb) << 8 | cr] + kClampOffset)];
    }

    // An 8-bit 4:2:2 frame (Cb Y0 Cr Y1 per pixel pair) into packed 3-byte pixels, red first.
    void convert2vuy(const uint8_t* source, int32_t sourceRowBytes, int32_t width, int32_t height,
                     uint8_t* destination) const;

private:
    // The chroma part of green ranges over about -135..135.
    static constexpr int32_t kClampOffset = 512;

    std::vector<uint8_t> redTable, blueTable;
    std::vector<int16_t> greenChroma;
    std::vector<uint8_t> clampTable;
};
