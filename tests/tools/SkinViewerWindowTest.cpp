#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/support/Screenshot.h"
#include "tests/tools/ViewerTestSupport.h"
#include "tools/skinviewer/SkinViewer.h"

namespace {

const std::string kSkinFolder = NORVIK_SOURCE_DIR "/resources/skins";
const std::string kSkinFile = kSkinFolder + "/NorvikDecks.xml";

RgbaPicture pictureOf(const SkinViewer::Frame& frame)
{
    RgbaPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgba = frame.rgba;
    return picture;
}

// The share of a rectangle of the frame at (x, y) whose pixels match the skin picture's
// rectangle at (sheetX, sheetY) within 8 per channel; transparent corners of the picture are left out.
double shareLike(const RgbaPicture& frame, int x, int y, const RgbaPicture& sheet, int sheetX, int sheetY, int width,
                 int height)
{
    int compared = 0, matching = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint8_t* want = &sheet.rgba[(size_t(sheetY + row) * size_t(sheet.width) + size_t(sheetX + column)) * 4];
            if (want[3] < 255)
                continue;
            const uint8_t* got = &frame.rgba[(size_t(y + row) * size_t(frame.width) + size_t(x + column)) * 4];
            int worst = 0;
            for (int channel = 0; channel < 3; ++channel)
                worst = std::max(worst, std::abs(int(got[channel]) - int(want[channel])));
            ++compared;
            matching += worst <= 8 ? 1 : 0;
        }
    return compared ? double(matching) / compared : 0.0;
}

} // namespace

// The viewer in this process, so that the test sees its frames and its skin, driven by the real
// pointer of the test's X server.
class SkinViewerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(viewerDisplayError(), "");
        // Fixed 1/30 s frame steps, and no pacing sleep: frames come as fast as they draw.
        ZBRenderWindow::setFrameClock([step = int64_t(0)]() mutable { return ++step; }, 30);
        ZBRenderWindow::setPacingSleep([](int) {});
        SkinViewer::Options options;
        options.skinFile = kSkinFile;
        options.keepFrames = true;
        options.log = [this](const std::string& line) { log.push_back(line); };
        std::string error;
        viewer = SkinViewer::open(options, error);
        ASSERT_TRUE(viewer) << error;
        ASSERT_TRUE(pumpUntil([this] { return viewer->getFirstFrame(first); })) << "no first frame";
        skin = viewer->getWindow()->getSkin();
    }

    void TearDown() override
    {
        viewer.reset();
        ZBRenderWindow::setFrameClock({}, 0);
        ZBRenderWindow::setPacingSleep({});
    }

    // Moves the real pointer to the skin position (and clicks there) with xdotool, then lets the
    // window handle what the X server sends.
    void pointer(int x, int y, bool click)
    {
        const wxPoint screen = viewer->getWindow()->ClientToScreen(wxPoint(x, y));
        std::vector<std::string> command = {"xdotool", "mousemove", "--sync", std::to_string(screen.x),
                                            std::to_string(screen.y)};
        if (click)
            command.insert(command.end(), {"click", "1"});
        ASSERT_EQ(runPumping(command), 0) << "xdotool (package xdotool) did not run";
    }

    // A frame drawn after everything that happened so far.
    RgbaPicture nextFrame()
    {
        const int64_t after = viewer->getFramesDrawn() + 1;
        SkinViewer::Frame frame;
        EXPECT_TRUE(pumpUntil([&] { return viewer->getLatestFrame(frame) && frame.number > after; }));
        return pictureOf(frame);
    }

    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    std::unique_ptr<SkinViewer> viewer;
    SkinViewer::Frame first;
    ZBSkin* skin = nullptr;
    std::vector<std::string> log;
};

TEST_F(SkinViewerWindow, ARealClickOnPlayTurnsItsAreaIntoTheSelPicture)
{
    RgbaPicture sheet;
    ASSERT_TRUE(loadPng(kSkinFolder + "/NorvikDecks_1280x720.png", sheet));
    // deck_play_pause of deck 0 (table index 853) at (170, 276), 72 x 36: up at (10, 730), sel at (250, 730).
    auto* play = dynamic_cast<ZBNodeButton*>(skin->getControlAt(853));
    ASSERT_NE(play, nullptr);
    const RgbaPicture before = pictureOf(first);
    EXPECT_GT(shareLike(before, 170, 276, sheet, 10, 730, 72, 36), 0.8) << "the paused deck shows the up picture";

    pointer(206, 294, true);
    ASSERT_TRUE(pumpUntil([this] { return logged("deck_play_pause (deck 0): release 1"); }))
        << "log: " << ::testing::PrintToString(log);
    EXPECT_TRUE(logged("deck_play_pause (deck 0): press 1"));
    // Away from the button it shows the plain sel picture.
    pointer(640, 20, false);
    const RgbaPicture after = nextFrame();
    EXPECT_GT(shareLike(after, 170, 276, sheet, 250, 730, 72, 36), 0.8);
    EXPECT_LT(shareLike(after, 170, 276, sheet, 10, 730, 72, 36), 0.2);
    {
        ZBSkin::LockGuard guard(*skin);
        EXPECT_TRUE(play->getSwitchState());
    }
    // The deck now plays: its elapsed time moves with the frames.
    const double start = viewer->getDecks().deck(0).positionSeconds;
    ASSERT_TRUE(pumpUntil([&] { return viewer->getDecks().deck(0).positionSeconds > start + 0.3; }));
}

TEST_F(SkinViewerWindow, AHintStaysInsideTheWindowAndHidesAfterThreeSecondsOfFrames)
{
    ZBDrawNode* hint = skin->getHint();
    ASSERT_NE(hint, nullptr);
    // The learn button sits at the right edge (1190..1262): a hint placed at the pointer would overflow.
    pointer(1258, 20, false);
    int64_t shownAt = -1;
    ASSERT_TRUE(pumpUntil([&] {
        ZBSkin::LockGuard guard(*skin);
        if (hint->visible)
            shownAt = viewer->getFramesDrawn();
        return hint->visible;
    })) << "no hint over the learn button";
    {
        ZBSkin::LockGuard guard(*skin);
        EXPECT_GE(hint->x, 0.0f);
        EXPECT_GE(hint->y, 0.0f);
        EXPECT_LE(hint->x + hint->width, 1280.0f);
        EXPECT_LE(hint->y + hint->height, 720.0f);
        EXPECT_LT(hint->x, 1258.0f) << "moved left of the pointer to fit";
    }
    // Frames on llvmpipe slow down on a loaded machine: the bounds leave room for 90 slow frames.
    ASSERT_TRUE(pumpUntil([&] { return viewer->getFramesDrawn() >= shownAt + 75; }, 60.0));
    {
        ZBSkin::LockGuard guard(*skin);
        EXPECT_TRUE(hint->visible) << "2.5 s of frames";
    }
    ASSERT_TRUE(pumpUntil(
        [&] {
            ZBSkin::LockGuard guard(*skin);
            return !hint->visible;
        },
        60.0));
    EXPECT_NEAR(double(viewer->getFramesDrawn() - shownAt), 90.0, 4.0) << "3 s at 1/30 s a frame";
}
