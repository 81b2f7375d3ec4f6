/*
 * Checks the picture comparison and the PNG helpers on tiny pictures built in memory. The first
 * test gives one hand-edited copy to both the comparison and the difference picture. The second
 * writes a picture to a temporary folder, loads it back, and then uses that same file as the
 * golden for an unchanged and a changed picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TempFolder.h"
#include "tests/support/Screenshot.h"

namespace {

RgbaPicture flat(int width, int height, uint8_t grey)
{
    RgbaPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(size_t(width) * size_t(height) * 4, grey);
    // Alpha is 255 whatever the grey, so flat(4, 3, 0) is opaque black.
    for (size_t offset = 3; offset < picture.rgba.size(); offset += 4)
        picture.rgba[offset] = 255;
    return picture;
}

} // namespace

TEST(Screenshot, ToleranceIsPerChannelAndAlphaIsLeftOut)
{
    const RgbaPicture golden = flat(10, 10, 100);
    RgbaPicture actual = golden;
    actual.rgba[0] = 108;          // red of pixel 0: at the tolerance
    actual.rgba[4 * 1 + 2] = 91;   // blue of pixel 1: one beyond
    actual.rgba[4 * 2 + 3] = 0;    // alpha of pixel 2: not compared
    const ScreenshotComparison comparison = compareScreenshots(actual, golden, 8);
    EXPECT_TRUE(comparison.sameSize);
    // Only pixel 1 counts as differing, so 99 of 100 match. The worst difference is 100 - 91 = 9;
    // a compared alpha would have made it 255.
    EXPECT_DOUBLE_EQ(comparison.matchingShare, 0.99);
    EXPECT_EQ(comparison.worstDifference, 9);

    const RgbaPicture difference = screenshotDifference(actual, golden, 8);
    EXPECT_EQ(difference.rgba[4], 255) << "the differing pixel is red";
    EXPECT_EQ(difference.rgba[5], 0);
    // 25 is a quarter of the golden's 100; a quarter of the actual 108 would be 27.
    EXPECT_EQ(difference.rgba[0], 25) << "others dimmed";

    EXPECT_FALSE(compareScreenshots(flat(10, 9, 100), golden, 8).sameSize);
}

TEST(Screenshot, PngRoundTripAndGoldenCheck)
{
    TempFolder folder;
    RgbaPicture picture = flat(4, 3, 0);
    // Red climbs to 220 and green falls to 35 at pixel 11, so nothing wraps and swapped channels
    // or rows would show.
    for (size_t pixel = 0; pixel < 12; ++pixel) {
        picture.rgba[pixel * 4] = uint8_t(pixel * 20);
        picture.rgba[pixel * 4 + 1] = uint8_t(255 - pixel * 20);
    }
    const std::string path = folder.path() + "/golden.png";
    ASSERT_TRUE(savePng(path, picture));
    RgbaPicture loaded;
    ASSERT_TRUE(loadPng(path, loaded));
    EXPECT_EQ(loaded.width, 4);
    EXPECT_EQ(loaded.height, 3);
    EXPECT_TRUE(loaded.rgba == picture.rgba);
    EXPECT_FALSE(loadPng(folder.path() + "/missing.png", loaded));

    EXPECT_EQ(checkAgainstGolden(picture, path), "");
    RgbaPicture changed = picture;
    changed.rgba[0] = 255;
    const std::string why = checkAgainstGolden(changed, path, 8, 1.0);
    EXPECT_NE(why.find("golden.actual.png"), std::string::npos) << why;
    EXPECT_NE(why.find("golden.difference.png"), std::string::npos) << why;
}
