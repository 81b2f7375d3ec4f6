/*
 * Starts the viewer as a separate process and judges it by what it leaves behind, a screenshot
 * file and an exit code.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/common/TempFolder.h"
#include "tests/support/Screenshot.h"
#include "tests/tools/ViewerTestSupport.h"

namespace {

const std::string kSkinFile = NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml";
const std::string kGolden = NORVIK_TEST_DATA_DIR "/NorvikDecks_first_frame.png";

} // namespace

// The program as a user starts it, on the test's display with the tests' fonts.
TEST(SkinViewerProgram, FirstFrameMatchesTheGoldenScreenshot)
{
    ASSERT_EQ(viewerDisplayError(), "");
    TempFolder folder;
    const std::string shot = folder.path() + "/first.png";
    // runPumping returns only after the program has ended, so the file can be loaded right away.
    ASSERT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--screenshot", shot}), 0);
    RgbaPicture picture;
    ASSERT_TRUE(loadPng(shot, picture));
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    // A share of 0.995 lets 4608 of the 921600 pixels differ by more than 8 in a channel.
    EXPECT_EQ(checkAgainstGolden(picture, kGolden, 8, 0.995), "")
        << "if the change is wanted, run scripts/update-golden.sh --write and look at the picture before committing it";
}

TEST(SkinViewerProgram, RefusesBadArgumentsAndMissingSkins)
{
    ASSERT_EQ(viewerDisplayError(), "");
    EXPECT_EQ(runPumping({NORVIK_SKINVIEWER}), 2);
    EXPECT_EQ(runPumping({NORVIK_SKINVIEWER, kSkinFile, "--shot"}), 2);
    // A missing skin only has to fail; code 2 is expected just for bad arguments.
    EXPECT_NE(runPumping({NORVIK_SKINVIEWER, NORVIK_SOURCE_DIR "/resources/no-such-skin.xml"}), 0);
}
