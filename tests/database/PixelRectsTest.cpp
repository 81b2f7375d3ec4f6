/*
 * Checks the routines that swap colour bytes and copy or blend pixel blocks between images of four
 * bytes per pixel. Source images are numbered so that a copied pixel reveals its origin, and
 * destinations start with a fixed marker so that stray writes show up. The main concern is
 * clipping: a block may begin above the destination or run past its bottom, and only the rows that
 * overlap may be written.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "database/pixelRects.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// An image of width x height pixels whose pixel (x, y) is {x, y, 10 * x + y, 200 + y}, so every
// copied pixel tells where it came from.
std::vector<uint8_t> numberedImage(int width, int height)
{
    std::vector<uint8_t> image(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &image[(size_t(y) * width + x) * 4];
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = uint8_t(10 * x + y);
            pixel[3] = uint8_t(200 + y);
        }
    return image;
}

// Needs the width of the image to find the row, and x and y must lie inside it, as nothing is
// checked.
Pixel pixelAt(const std::vector<uint8_t>& image, int width, int x, int y)
{
    const uint8_t* pixel = &image[(size_t(y) * width + x) * 4];
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// Cannot be mistaken for a copied pixel: numbered images have a last byte of 200 or more, here it
// is 4.
constexpr Pixel kUntouched{1, 2, 3, 4};

std::vector<uint8_t> filledImage(int width, int height, Pixel value)
{
    std::vector<uint8_t> image(size_t(width) * height * 4);
    for (size_t offset = 0; offset < image.size(); offset += 4)
        std::copy(value.begin(), value.end(), image.begin() + offset);
    return image;
}

} // namespace

TEST(PixelRects, SwapRedBlueExchangesBytesZeroAndTwoAndIgnoresEmptyCounts)
{
    const std::vector<uint8_t> source{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> destination(8, 0);
    // The count is in bytes, not pixels: 8 covers two pixels. Counts of zero or below leave the
    // destination as it was.
    swapRedBlue(source.data(), destination.data(), 8);
    EXPECT_EQ(destination, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));

    std::vector<uint8_t> untouched(8, 9);
    swapRedBlue(source.data(), untouched.data(), 0);
    swapRedBlue(source.data(), untouched.data(), -4);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 9));
}

TEST(PixelRects, CopySkipsRowsAboveTheDestinationAndDropsRowsBelowIt)
{
    const int sourceWidth = 6, sourceHeight = 12;
    const std::vector<uint8_t> source = numberedImage(sourceWidth, sourceHeight);

    // A block 10 rows high placed 3 rows above the top: block rows 3..9 land on rows 0..6.
    const int width = 5, height = 20;
    std::vector<uint8_t> destination = filledImage(width, height, kUntouched);
    // The arguments are source, x, y and width, then destination, x, y, width and height, then
    // block width, block height and the swap flag.
    copyPixelRect(source.data(), 1, 1, sourceWidth, destination.data(), 2, -3, width, height, 2, 10, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = y <= 6 && x >= 2 && x < 4;
            // The source row is the block's start 1, plus the 3 rows cut off at the top, plus y.
            // Destination (2, 0) thus receives source (1, 4), which is {1, 4, 14, 204}.
            const Pixel expected = inside ? pixelAt(source, sourceWidth, 1 + (x - 2), 1 + 3 + y) : kUntouched;
            EXPECT_EQ(pixelAt(destination, width, x, y), expected) << x << "," << y;
        }

    // A block that runs past the bottom is cut at the last destination row.
    std::vector<uint8_t> shortImage = filledImage(3, 4, kUntouched);
    // Starting at row 2 of 4, only two of the ten block rows fit. The swap is on: source (1, 1),
    // {1, 1, 11, 201}, arrives at (1, 3) as {11, 1, 1, 201}.
    copyPixelRect(source.data(), 0, 0, sourceWidth, shortImage.data(), 0, 2, 3, 4, 3, 10, true);
    for (int y = 0; y < 4; ++y) {
        Pixel expected = kUntouched;
        if (y >= 2) {
            const Pixel from = pixelAt(source, sourceWidth, 1, y - 2);
            expected = {from[2], from[1], from[0], from[3]};
        }
        EXPECT_EQ(pixelAt(shortImage, 3, 1, y), expected) << y;
    }

    // Blocks wholly above or below copy nothing.
    std::vector<uint8_t> spared = filledImage(3, 4, kUntouched);
    // Both blocks miss by the least possible distance: five rows from -5 end at row -1, and row 4
    // is the first one past the bottom.
    copyPixelRect(source.data(), 0, 0, sourceWidth, spared.data(), 0, -5, 3, 4, 3, 5, false);
    copyPixelRect(source.data(), 0, 0, sourceWidth, spared.data(), 0, 4, 3, 4, 3, 5, false);
    EXPECT_EQ(spared, filledImage(3, 4, kUntouched));
}

TEST(PixelRects, BlendMixesByTheSourceAlphaTruncatesAndKeepsTheLargerAlpha)
{
    struct Case {
        const char* what;
        Pixel source;
        Pixel destination;
        bool swap;
        Pixel expected;
    };
    // Each colour is (source * alpha + destination * (255 - alpha)) / 255 with the fraction
    // dropped. For alpha 64 over 200 that is 200 * 191 / 255 = 149.8, cut to 149. The resulting
    // alpha is the larger of the two and is not blended.
    const Case cases[] = {
        {"transparent source keeps the destination", {200, 10, 30, 0}, {100, 50, 60, 90}, false, {100, 50, 60, 90}},
        {"opaque source replaces the colours", {200, 10, 30, 255}, {100, 50, 60, 90}, false, {200, 10, 30, 255}},
        {"half alpha: 150.196 is cut to 150", {200, 200, 200, 128}, {100, 100, 100, 255}, false, {150, 150, 150, 255}},
        {"destination alpha wins when larger", {0, 0, 0, 64}, {200, 200, 200, 200}, false, {149, 149, 149, 200}},
        {"swap takes the source's colours crosswise", {200, 10, 30, 255}, {0, 0, 0, 0}, true, {30, 10, 200, 255}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> source(c.source.begin(), c.source.end());
        std::vector<uint8_t> destination(c.destination.begin(), c.destination.end());
        // Images of a single pixel keep position and clipping out of the arithmetic.
        blendPixelRect(source.data(), 0, 0, 1, destination.data(), 0, 0, 1, 1, 1, 1, c.swap);
        EXPECT_EQ(pixelAt(destination, 1, 0, 0), c.expected) << c.what;
    }
}

TEST(PixelRects, BlendClipsRowsLikeCopy)
{
    // Opaque white replaces what it covers, so a row that was written cannot be confused with the
    // marker.
    const std::vector<uint8_t> source = filledImage(2, 6, {255, 255, 255, 255});
    std::vector<uint8_t> destination = filledImage(2, 3, kUntouched);
    blendPixelRect(source.data(), 0, 0, 2, destination.data(), 0, -4, 2, 3, 2, 6, false);
    // Rows 4 and 5 of the block land on rows 0 and 1; row 2 stays.
    EXPECT_EQ(pixelAt(destination, 2, 1, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(destination, 2, 1, 1), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(destination, 2, 1, 2), kUntouched);
}
