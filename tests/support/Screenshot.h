#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Screenshots against golden pictures. A golden picture is made once by the program under test,
// looked at by eye and committed; tests compare what they see with it, allowing small differences
// per channel because llvmpipe and font versions may move single pixels.

struct RgbaPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;   // 4 bytes a pixel, red first, top row first
};

// PNG files through Cairo. A loaded picture has straight (not premultiplied) alpha.
bool loadPng(const std::string& path, RgbaPicture& picture);
bool savePng(const std::string& path, const RgbaPicture& picture);

struct ScreenshotComparison {
    bool sameSize = false;
    double matchingShare = 0;   // pixels whose red, green and blue each differ by at most the tolerance
    int worstDifference = 0;    // the largest difference of one channel
};

// Compares red, green and blue; alpha is left out (a screen shows none).
ScreenshotComparison compareScreenshots(const RgbaPicture& actual, const RgbaPicture& golden, int tolerance);

// The golden picture dimmed, with every pixel beyond the tolerance in red: where to look.
RgbaPicture screenshotDifference(const RgbaPicture& actual, const RgbaPicture& golden, int tolerance);

// Empty when the picture matches the golden file (per channel at most tolerance on at least
// minimumShare of the pixels); otherwise why, after writing the picture and its difference
// picture beside each other in the temporary folder, named after the golden file.
std::string checkAgainstGolden(const RgbaPicture& actual, const std::string& goldenPath, int tolerance = 8,
                               double minimumShare = 0.995);
