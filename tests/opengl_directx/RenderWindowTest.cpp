/*
 * Drives render windows through their frame loop, resizing, full-screen switches and closing, and
 * checks the frame timing helpers on their own. Some tests swap in a fake clock and sleep and call
 * renderThreadFunc on the test's own thread, so that event order and times are exact. Others start
 * real render threads and wait with pumpUntil, which lets GUI events run meanwhile. A render
 * callback sees the loop as numbered events and ends it by setting stopRender. A closed window may
 * live on until events are pumped, so tests look at it after Close and before they pump.
 */
#include <gtest/gtest.h>

#include <malloc.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinLayout.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "opengl_directx/ZBFramePacing.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBTextureDirect3D11.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "opengl_directx/ZBVideoMix.h"
#include "tests/opengl_directx/D3D11TestSupport.h"
#include "tests/opengl_directx/ToolkitTestSupport.h"
#include "tests/support/MixPictureDrawing.h"

extern char** environ;

using rendertest::pumpUntil;
using rendertest::toolkit;

namespace {

// One call of the render callback. In the sequences expected below, event 0 comes at the start and
// again when a frame tries to create the swap chain, 3 to 6 make up a drawn frame, and 1 ends the
// loop.
struct FrameEvent {
    int event;
    double seconds;
};

} // namespace

// --- Frame clock and pacing -------------------------------------------------------------------------

TEST(FramePacing, ClockStartsAtZeroAndSmoothsHalfWay)
{
    // The clock counts 1000 units a second, so a reading of 5040 after 5000 is 40 / 1000 = 0.04 s.
    ZBFrameClock clock(1000);
    EXPECT_DOUBLE_EQ(clock.getLastReported(), 0.1) << "before the first frame";
    EXPECT_DOUBLE_EQ(clock.tick(5000), 0.0);
    EXPECT_DOUBLE_EQ(clock.getSmoothed(), 0.0);
    EXPECT_DOUBLE_EQ(clock.tick(5040), 0.04);
    // Smoothing takes the mean of the previous smoothed value and the new frame time: (0 + 0.04) /
    // 2 = 0.02 here, and (0.02 + 0.02) / 2 = 0.02 after the next tick.
    EXPECT_DOUBLE_EQ(clock.getSmoothed(), 0.02);
    EXPECT_DOUBLE_EQ(clock.tick(5060), 0.02);
    EXPECT_DOUBLE_EQ(clock.getSmoothed(), 0.02);
    EXPECT_DOUBLE_EQ(clock.getLastReported(), 0.02);
}

TEST(FramePacing, FrameCostIsTheProcessorTimeOfAPeriodOverItsFrames)
{
    // A period lasts at least 30 s. update takes the time and the processor time used so far, both
    // in seconds, and the running frame count; it returns true when a period is complete.
    ZBFrameCost cost(30.0);
    ZBFrameCost::Period period;
    EXPECT_FALSE(cost.update(100.0, 2.0, 7, period)) << "the first call only starts a period";
    EXPECT_FALSE(cost.update(129.9, 2.5, 500, period));
    // 30.0 s after the start the period is complete: 607 - 7 = 600 frames and 3.5 - 2.0 = 1.5 s of
    // processor time, so 1500 / 600 = 2.5 ms a frame.
    ASSERT_TRUE(cost.update(130.0, 3.5, 607, period));
    EXPECT_EQ(period.frames, 600) << "frames presented before the period are not counted";
    EXPECT_DOUBLE_EQ(period.seconds, 30.0);
    EXPECT_DOUBLE_EQ(period.processorMsPerFrame, 1500.0 / 600.0);
    EXPECT_FALSE(cost.update(131.0, 3.6, 610, period)) << "the next period starts where this one ended";
    // This period began at 130.0 with 607 frames. At 165.0 it is 35 s old and the count is 607
    // again, so no frames are left to divide by. The 610 given at 131.0 plays no part, because
    // that call ended no period.
    ASSERT_TRUE(cost.update(165.0, 4.0, 607, period));
    EXPECT_EQ(period.frames, 0);
    EXPECT_DOUBLE_EQ(period.processorMsPerFrame, 0.0) << "no frame shown: no cost per frame, no division by 0";
}

TEST(FramePacing, AverageFollowsFrameTimesWithinItsBounds)
{
    float average = 1.0f / 30.0f;
    for (int frame = 0; frame < 5; ++frame) {
        const float before = average;
        // A step moves the average by a tenth of the gap between 1/30 s and the frame time: 0.1 *
        // (0.03333 - 0.010) = 0.00233. Quick frames raise the value and slow ones lower it, so it
        // follows spare time and not frame length.
        average = ZBFramePacing::nextAverage(average, 0.010);
        EXPECT_NEAR(average - before, 0.00233, 0.00001) << "10 ms frames";
    }
    // After five steps the average is 0.0333 + 5 * 0.00233 = 0.045 s. The sleep is half the
    // rounded milliseconds in whole numbers: 45 / 2 = 22.
    EXPECT_EQ(ZBFramePacing::sleepMs(average), int(std::lround(average * 1000.0)) / 2);
    // A frame time of 0 adds 0.1 / 30 = 0.0033 s a step, so a hundred steps would add 0.33 s if
    // nothing capped the value.
    for (int frame = 0; frame < 100; ++frame)
        average = ZBFramePacing::nextAverage(average, 0.0);
    EXPECT_FLOAT_EQ(average, ZBFramePacing::kMaxAverageSeconds) << "fast frames push it up to its ceiling only";
    for (int frame = 0; frame < 100; ++frame) {
        // A 50 ms frame takes off 0.1 * (0.050 - 0.0333) = 0.00167 s, and a hundred of them 0.167
        // s, so the lower bound has to hold once the value has run down.
        average = ZBFramePacing::nextAverage(average, 0.050);
        EXPECT_GE(average, 0.0f);
    }
    EXPECT_FLOAT_EQ(average, 0.0f) << "50 ms frames bring it to 0, not below";
    EXPECT_EQ(ZBFramePacing::sleepMs(average), 0);
    EXPECT_EQ(ZBFramePacing::sleepMs(-0.5f), 0) << "never a negative sleep";
}

// --- Render windows ---------------------------------------------------------------------------------

class RenderWindowTest : public ::testing::Test {
protected:
    // Clock units a second. The fake clock counts microseconds, so a step of 33333 is a frame of
    // 0.033333 s.
    static constexpr int64_t kFrequency = 1000000;

    // The switches and hooks are static and outlast a single test, so they are set to a known
    // state here. With the automatic thread off, a new window stays idle until the test runs its
    // loop.
    void SetUp() override
    {
        ASSERT_TRUE(toolkit().started);
        ZBRenderWindow::autoStartRenderThread = false;
        ZBRenderWindow::failSwapChainCreation = false;
        stepMicroseconds = 33333;
        now = 0;
        // A reading moves the clock on by one step before returning it, so frame times follow from
        // the number of readings and not from real time. This lambda and the next hold the
        // fixture's address, so TearDown has to replace them before the fixture goes.
        ZBRenderWindow::setFrameClock([this] { return now += stepMicroseconds.load(); }, kFrequency);
        // The sleep is recorded instead of carried out, which keeps the tests quick and lets them
        // check the lengths asked for. The lock is there because the hook runs on whichever thread
        // runs a loop.
        ZBRenderWindow::setPacingSleep([this](int ms) {
            std::lock_guard<std::mutex> guard(sleepsLock);
            sleeps.push_back(ms);
        });
    }

    void TearDown() override
    {
        // Runs over a copy of the list, because closing a window can take it out of the list and
        // so break an iteration over the original.
        for (ZBRenderWindow* window : std::vector<ZBRenderWindow*>(ZBRenderWindow::getAllWindows().begin(),
                                                                   ZBRenderWindow::getAllWindows().end()))
            window->Close(true);
        // The windows get time to go before the hooks are taken away, so that a window still
        // closing does not meet hooks that change under it.
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
        ZBRenderWindow::setFrameClock({}, 0);
        ZBRenderWindow::setPacingSleep({});
        ZBRenderWindow::autoStartRenderThread = true;
        ZBRenderWindow::failSwapChainCreation = false;
        ZBRenderWindow::appHooks() = {};
    }

    // A window whose render callback records each frame event and stops the loop after frames
    // frames; answer5 is what frame event 5 returns.
    ZBRenderWindow* recordingWindow(int frames, bool answer5 = true, int kind = 0)
    {
        auto* window = new ZBRenderWindow(
            1, -1, kind, "recording", -1, false, 50, 50, 320, 200,
            [this, frames, answer5](double seconds, int event, ZBRenderWindow* w) {
                // Runs on the thread that runs the loop. recorded and framesDone have no lock, so
                // tests read them after renderThreadFunc has returned on their own thread.
                recorded.push_back({event, seconds});
                // Event 6 ends a frame even when nothing was presented, so counting it counts
                // frames. Setting stopRender here keeps the next frame from starting; the loop
                // then sends event 1.
                if (event == 6 && ++framesDone >= frames)
                    w->stopRender = true;
                // A false answer to event 5 makes the frame skip its presentation; the other
                // events get true.
                return event == 5 ? answer5 : true;
            },
            {}, nullptr, nullptr, nullptr);
        return window;
    }

    std::vector<int> eventsOf() const
    {
        std::vector<int> out;
        for (const FrameEvent& e : recorded)
            out.push_back(e.event);
        return out;
    }

    // Read by every window's render thread in the tests that run two.
    std::atomic<int64_t> now{0}, stepMicroseconds{33333};
    // Milliseconds asked of the pacing sleep, one entry for each presented frame.
    std::vector<int> sleeps;
    std::mutex sleepsLock;
    std::vector<FrameEvent> recorded;
    int framesDone = 0;
};

TEST_F(RenderWindowTest, FramesSendTheirEventsInOrderAndEndWithEventOne)
{
    ZBRenderWindow* window = recordingWindow(3);
    // Runs the whole loop on this thread and returns once the callback has set stopRender, so the
    // checks need no waiting and no lock.
    ZBRenderWindow::renderThreadFunc(window);
    EXPECT_EQ(eventsOf(), (std::vector<int>{0, 0, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 1}));
    EXPECT_DOUBLE_EQ(recorded.front().seconds, 0.1) << "the start";
    // Index 2 is the first event 3, after the two events 0. The clock's first tick has no earlier
    // reading to measure from, hence 0.
    EXPECT_DOUBLE_EQ(recorded[2].seconds, 0.0) << "the first frame's smoothed time";
    // The smoothed times of the three frames are 0, then 0.033333 / 2, then the mean of that and
    // 0.033333, which is 0.75 * 0.033333 = 0.025.
    EXPECT_NEAR(recorded.back().seconds, 0.75 * 0.033333, 1e-6) << "the last smoothed time";
    EXPECT_EQ(window->presentCount.load(), 3);
    EXPECT_TRUE(window->renderFinished.load());
}

TEST_F(RenderWindowTest, AThreadStoppedBeforeItsFirstFrameEndsWithOneTenth)
{
    ZBRenderWindow* window = recordingWindow(1);
    // Set before the loop starts, so no frame ticks the clock and the closing event still carries
    // the 0.1 reported before a first frame. The second event 0 is absent as well, because it
    // belongs to a frame.
    window->stopRender = true;
    ZBRenderWindow::renderThreadFunc(window);
    ASSERT_EQ(eventsOf(), (std::vector<int>{0, 1}));
    EXPECT_DOUBLE_EQ(recorded[1].seconds, 0.1);
}

TEST_F(RenderWindowTest, AFrameThatDeclinesEventFivePresentsNothingButStillEnds)
{
    ZBRenderWindow* window = recordingWindow(2, false);
    ZBRenderWindow::renderThreadFunc(window);
    // Event 6 arrives in both frames although nothing is shown, and that is what lets the count
    // reach 2 and end the loop.
    EXPECT_EQ(eventsOf(), (std::vector<int>{0, 0, 3, 4, 5, 6, 3, 4, 5, 6, 1}));
    EXPECT_EQ(window->presentCount.load(), 0);
    EXPECT_TRUE(sleeps.empty()) << "no presentation, no pacing";
}

TEST_F(RenderWindowTest, WithoutASwapChainNothingIsDrawnOrPresented)
{
    ZBRenderWindow::failSwapChainCreation = true;
    ZBRenderWindow* window = recordingWindow(1);
    int attempts = 0;
    // Replaces the recording callback, which stops on event 6: without a swap chain that event
    // never comes, so the stop has to hang on event 0 instead.
    window->renderCallback = [&](double, int event, ZBRenderWindow* w) {
        recorded.push_back({event, 0});
        // The first event 0 is the start, so the fourth one is the attempt of the third frame.
        if (event == 0 && ++attempts == 4)
            w->stopRender = true;
        return true;
    };
    ZBRenderWindow::renderThreadFunc(window);
    EXPECT_EQ(eventsOf(), (std::vector<int>{0, 0, 0, 0, 1})) << "creation is tried again every frame";
    EXPECT_EQ(window->presentCount.load(), 0);
}

TEST_F(RenderWindowTest, QuickFramesGrowThePacingSleepAndSlowOnesNeverSleep)
{
    stepMicroseconds = 10000;
    ZBRenderWindow* window = recordingWindow(6);
    // The average starts at 0.0333, gains 0.0033 from the first frame's time of 0 and 5 * 0.00233
    // from the other five, and ends at 0.0483 s.
    ZBRenderWindow::renderThreadFunc(window);
    ASSERT_EQ(sleeps.size(), 6u);
    // The first frame's raw time is 0, then 10 ms each.
    EXPECT_NEAR(window->framePacingAverage, 1.0 / 30 + 0.1 / 30 + 5 * 0.1 * (1.0 / 30 - 0.010), 1e-5);
    for (size_t i = 1; i < sleeps.size(); ++i)
        EXPECT_GE(sleeps[i], sleeps[i - 1]);
    EXPECT_GT(sleeps.back(), sleeps.front());

    sleeps.clear();
    framesDone = 0;
    stepMicroseconds = 50000;
    // The same window runs again and keeps the average it reached. Without clearing the flag the
    // loop would end before its first frame.
    window->stopRender = false;
    window->renderCallback = [&](double, int event, ZBRenderWindow* w) {
        // A 50 ms frame takes 0.00167 s off, so an average near 0.048 needs about 30 frames to
        // reach 0. Sixty leave room to show that it stays there.
        if (event == 6 && ++framesDone >= 60)
            w->stopRender = true;
        return true;
    };
    ZBRenderWindow::renderThreadFunc(window);
    EXPECT_FLOAT_EQ(window->framePacingAverage, 0.0f);
    EXPECT_EQ(sleeps.back(), 0);
}

TEST_F(RenderWindowTest, FrameTicksReachTheGuiThreadOneAtATimeUnderTheSkinLock)
{
    // The frame callback has no captures, so what it records is kept in statics. They outlive the
    // test, hence the clear for a repeated run.
    static std::vector<float> ticks;
    static ZBSkin* tickSkin = nullptr;
    static bool lockHeld = false;
    ticks.clear();
    auto* window = new ZBRenderWindow(1, -1, 0, "ticks", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    tickSkin = window->getSkin();
    window->setFrameCallback([](float seconds) {
        ticks.push_back(seconds);
        lockHeld = tickSkin->isLockedByThisThread();
    });
    int frames = 0;
    // The callback the window set up for itself is wrapped and not replaced, so frames do their
    // normal work and the test adds just the stop.
    auto defaultCallback = window->renderCallback;
    window->renderCallback = [&](double seconds, int event, ZBRenderWindow* w) {
        if (event == 6 && ++frames == 5)
            w->stopRender = true;
        return defaultCallback(seconds, event, w);
    };
    ZBRenderWindow::renderThreadFunc(window);   // the GUI thread does not run meanwhile
    EXPECT_TRUE(ticks.empty());
    pumpUntil([] { return !ticks.empty(); });
    // Had a second tick been queued, it would be delivered here, before the count is checked.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(ticks.size(), 1u) << "five frames left one tick waiting";
    EXPECT_FLOAT_EQ(ticks[0], 0.0f) << "the first frame's smoothed time";
    EXPECT_TRUE(lockHeld);
}

TEST_F(RenderWindowTest, AConstraintSkinKeepsTheWindowAtLeastItsRootSize)
{
    auto* window = new ZBRenderWindow(1, -1, 0, "constraints", -1, false, 50, 50, 1024, 600, {}, {}, nullptr,
                                      nullptr, nullptr);
    ZBSkin* skin = window->getSkin();
    {
        // A laid-out root whose content needs 1024 x 600: holding that outweighs the window.
        ZBSkin::LockGuard guard(*skin);
        skin->useConstraints = 1;
        ZBDrawNode* root = skin->getRoot();
        root->width = root->intrinsicWidth = 1024;
        root->height = root->intrinsicHeight = 600;
        // The layout is rebuilt after the sizes are set, so that it works from 1024 x 600. The
        // lock ends with this block, before the resize below.
        skin->getLayout()->reset();
        skin->getLayout()->buildTree(root, true);
    }
    // The toolkit may report the new size at once or leave it to the handler called here.
    testing::internal::CaptureStderr();
    // 800 is below the root's 1024 while the height already fits, so the window has to grow back
    // in width alone.
    window->SetClientSize(800, 600);
    wxSizeEvent size(window->GetSize());
    window->OnSize(size);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("preventing window resizing to a smaller size than 1024 x 600"), std::string::npos)
        << logged;
    int width = 0, height = 0;
    window->GetClientSize(&width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 600);
    EXPECT_TRUE(window->resizePending.load()) << "the render thread resizes the swap chain";
    EXPECT_EQ(window->getClientWidth(), 1024) << "the size the render thread reads";
}

TEST_F(RenderWindowTest, AScaledSkinSizesTheWindowToItsScaledSize)
{
    // A 1280 x 720 skin with one button, cut from a small picture, in a folder of its own.
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs that run side by side out of each other's
    // folder.
    const fs::path folder = fs::temp_directory_path() / ("norvik-render-window-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string image = (folder / "skin.png").string(), xml = (folder / "skin.xml").string();
    // wxWidgets cannot write a PNG until a handler for it is registered. Asking first avoids
    // registering the whole set again.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    wxImage picture(64, 64);
    picture.SetRGB(wxRect(0, 0, 64, 64), 40, 80, 120);
    ASSERT_TRUE(picture.SaveFile(image, wxBITMAP_TYPE_PNG));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before loadSkin reads it.
    std::ofstream(xml) << "<skin screenwidth=\"1280\" screenheight=\"720\">\n<window action=\"w\">\n"
                          "<button action=\"_b\" posx=\"10\" posy=\"10\" width=\"40\" height=\"40\" upx=\"0\""
                          " upy=\"0\"/>\n</window>\n</skin>\n";

    // As in the program, the skin is loaded while the render thread draws the window.
    ZBRenderWindow::autoStartRenderThread = true;
    // Undoes the hooks of SetUp, so that the render thread runs on real time with real pacing
    // sleeps.
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    auto* window = new ZBRenderWindow(1, -1, 0, "scaled", -1, false, 0, 0, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    window->setFrameCallback([](float) {});
    // Waits until frames are being presented, so that the load below really overlaps with drawing.
    pumpUntil([&] { return window->presentCount > 3; });
    const bool loaded = window->loadSkin(ZBString(xml), ZBString(image), 1280, 720, 1, 0.9f);
    std::error_code ignored;
    // Removed before the check, because a failing ASSERT leaves the test at once. With the error
    // code argument a failed removal is not thrown as an exception.
    fs::remove_all(folder, ignored);
    ASSERT_TRUE(loaded);
    int width = 0, height = 0;
    window->GetClientSize(&width, &height);
    // 1280 * 0.9 = 1152 and 720 * 0.9 = 648, which replace the 320 x 200 given to the constructor.
    EXPECT_EQ(width, 1152);
    EXPECT_EQ(height, 648);
    EXPECT_EQ(window->getClientWidth(), 1152) << "the size the render thread reads";
    EXPECT_EQ(window->getClientHeight(), 648);
}

TEST_F(RenderWindowTest, FullScreenEntersOnceAndTogglesBack)
{
    auto* window = new ZBRenderWindow(1, -1, 0, "full", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    window->setFullScreenState(1);
    EXPECT_TRUE(window->getFullScreenState());
    // A repeated 1 must keep full screen and not act as a toggle; -1 is the value that flips the
    // state.
    window->setFullScreenState(1);
    EXPECT_TRUE(window->getFullScreenState());
    window->setFullScreenState(-1);
    EXPECT_FALSE(window->getFullScreenState());
    // From the windowed state the first -1 enters full screen and the second leaves it.
    window->setFullScreenState(-1);
    window->setFullScreenState(-1);
    EXPECT_FALSE(window->getFullScreenState()) << "-1 twice returns to the start";
    window->setFullScreenState(7);
    EXPECT_FALSE(window->getFullScreenState());
}

TEST_F(RenderWindowTest, MaximisingGoesFullScreenAndRestoringDoesNotBounce)
{
    auto* window = new ZBRenderWindow(1, -1, 0, "maximise", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    // Maximising waits for the window to be on screen, because the switch to full screen depends
    // on the window manager's report.
    pumpUntil([&] { return window->IsShownOnScreen(); });
    window->Maximize(true);
    ASSERT_TRUE(pumpUntil([&] { return window->getFullScreenState(); })) << "the window manager reports maximise";
    window->setFullScreenState(0);
    EXPECT_FALSE(window->getFullScreenState());
    // Give the manager's restore time to come back; the window must stay out of full screen.
    pumpUntil([] { return false; });
    // The predicate above never holds, so that call pumps events for its whole default limit, and
    // this check sees the state after any late report.
    EXPECT_FALSE(window->IsFullScreen());
}

TEST_F(RenderWindowTest, TheVideoWindowOpensWithinItsLimitsAndItsCloseBoxOnlyTurnsVideoOff)
{
    std::vector<bool> videoEnabled;
    ZBRenderWindow::appHooks().setVideoEnabledPreference = [&](bool on) { videoEnabled.push_back(on); };
    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr, nullptr);
    // The size asked for is beyond the window's limit: the width is cut to 600 and the height
    // keeps the shape, 600 * 1080 / 1920 = 337.5, rounded to 338.
    main->openVideoWindow(true, 100, 100, 1920, 1080, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    ASSERT_NE(video, nullptr);
    int width = 0, height = 0;
    video->GetClientSize(&width, &height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 338);
    EXPECT_EQ(video->getWindowId(), 1);
    EXPECT_EQ(video->getSkin(), nullptr);
    EXPECT_EQ(ZBRenderWindow::findByTitle("Video (double-click/ESC for full-screen)"), video);

    // Close(false) allows a window to refuse, and the false result says that it did. What remains
    // of the request is the one call of the preference hook.
    EXPECT_FALSE(video->Close(false));
    EXPECT_EQ(main->getVideoRenderWindow(), video) << "the window stays";
    EXPECT_EQ(videoEnabled, std::vector<bool>{false});
}

TEST_F(RenderWindowTest, ClosingAsksFirstThenClosesOwnedWindowsAndStopsTheThreadBetweenTheShutdownSteps)
{
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    static std::vector<std::string> steps;
    // The shutdown callback has no captures and reaches the main window through this static. It is
    // assigned after the constructor returns, which is early enough because the callback is used
    // at closing.
    static ZBRenderWindow* mainWindow = nullptr;
    steps.clear();
    rendertest::AnswerHandler dialogs;
    dialogs.answer = false;
    dialogs.onQuestion = [] { steps.push_back("confirm"); };
    mainWindow = new ZBRenderWindow(1, -1, 0, "main", -1, false, 50, 50, 320, 200, {}, {}, nullptr,
                                    [](ZBMainWindow*, bool before) {
                                        // Noting the thread's state with both calls shows that the
                                        // render thread still runs at the first and is gone by the
                                        // second.
                                        steps.push_back(before ? "shutdown true" : "shutdown false");
                                        steps.push_back(mainWindow->hasRenderThread() ? "thread" : "no thread");
                                    },
                                    nullptr);
    // The last argument names the main window as owner, so this window has to close along with it.
    auto* extra = new ZBRenderWindow(1, -1, 1, "extra", -1, false, 80, 80, 200, 100, {}, {}, nullptr, nullptr,
                                     mainWindow);
    mainWindow->openVideoWindow(true, 100, 100, 320, 180, false);
    ASSERT_TRUE(mainWindow->hasRenderThread());

    // The dialog answers no. The question has to come before anything starts to close, or the
    // owned windows would already be affected by a cancelled close.
    EXPECT_FALSE(mainWindow->Close(false));
    EXPECT_EQ(steps, std::vector<std::string>{"confirm"});
    EXPECT_EQ(ZBRenderWindow::getAllWindows().size(), 3u) << "Cancel keeps every window";
    EXPECT_FALSE(extra->isClosing());

    dialogs.answer = true;
    steps.clear();
    EXPECT_TRUE(mainWindow->Close(false));
    EXPECT_EQ(steps, (std::vector<std::string>{"confirm", "shutdown true", "thread", "shutdown false", "no thread"}));
    // The toolkit may already have deleted the extra window while the shutdown ran.
    const auto& windows = ZBRenderWindow::getAllWindows();
    // The pointer may be dangling by now, so it is looked up in the list by value before isClosing
    // is called through it.
    const bool extraLives = std::find(windows.begin(), windows.end(), extra) != windows.end();
    EXPECT_TRUE(!extraLives || extra->isClosing());
    EXPECT_EQ(mainWindow->getVideoRenderWindow(), nullptr);
    ASSERT_TRUE(pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); }));
}

TEST_F(RenderWindowTest, ActivationWhileClosingStartsNoThread)
{
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    // Both start with the failing value, so a callback that never runs cannot pass the test.
    bool activatedDuringClose = false, threadDuringClose = true;
    ZBRenderWindow* window = nullptr;
    window = new ZBRenderWindow(1, -1, 0, "activate", -1, false, 50, 50, 320, 200, {},
                                [&](ZBWindowEvent event, ZBRenderWindow* w) {
                                    // The event of kind 18 with flag 0 reaches the callback while
                                    // the window closes. An activation fed in at this moment must
                                    // not bring the render thread back for a window that is about
                                    // to go.
                                    if (event.kind == 18 && event.flag == 0) {
                                        wxActivateEvent activate(wxEVT_ACTIVATE, true);
                                        w->OnActivate(activate);
                                        activatedDuringClose = true;
                                        threadDuringClose = w->hasRenderThread();
                                    }
                                    return false;
                                },
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(window->hasRenderThread());
    window->Close(true);
    EXPECT_TRUE(activatedDuringClose);
    EXPECT_FALSE(threadDuringClose);
}

TEST_F(RenderWindowTest, OpenDrawCloseCyclesLeaveNoNodeTexture)
{
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    for (int cycle = 0; cycle < 20; ++cycle) {
        auto* window = new ZBRenderWindow(1, -1, 0, "cycle", -1, false, 50, 50, 160, 120, {}, {}, nullptr, nullptr,
                                          nullptr);
        ZBDrawNode* root = window->getSkin()->getRoot();
        int presented = 0;
        ASSERT_TRUE(pumpUntil([&] { return (presented = int(window->presentCount.load())) >= 2; }));
        window->Close(true);
        // Checked between Close and the pumping: the render thread has ended, so the texture must
        // be gone, while the node can still be read because the toolkit deletes the window as
        // events run.
        EXPECT_EQ(root->texture, nullptr) << "cycle " << cycle;
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); });
    }
}

// --- Lifetimes across the GUI and render threads -----------------------------------------------------

namespace {

// Frames with a skin take long in the sanitizer builds.
constexpr std::chrono::seconds kDrawLimit{60};

// The default skin (real widgets: labelled buttons, sliders, texts, track lists) for windows of
// these tests; the node classes are registered for the test's length.
class DefaultSkin {
public:
    DefaultSkin() { registerNodeClasses(); }
    ~DefaultSkin() { ZBNodeMakers::clear(); }
    // At scale 0.5 the 1280 x 720 skin comes to 640 x 360, the size of the windows these tests
    // load it into.
    bool loadInto(ZBRenderWindow* window) const
    {
        return window->loadSkin(ZBString(folder + "NorvikDecks.xml"), ZBString(folder + "NorvikDecks_1280x720.png"),
                                1280, 720, 1, 0.5f);
    }
    // The macro stands for a string literal that the compiler joins to the path, so the skin is
    // read from the source tree.
    const std::string folder = NORVIK_SOURCE_DIR "/resources/skins/";
};

// Every node of a skin engine: its controls, the nodes its file named, the root's tree and the hint.
std::vector<ZBDrawNode*> everyNode(ZBSkin& skin)
{
    std::vector<ZBDrawNode*> nodes;
    // A std::function, because a plain lambda has no name by which to call itself for the
    // children.
    std::function<void(ZBDrawNode*)> walk = [&](ZBDrawNode* node) {
        nodes.push_back(node);
        for (ZBDrawNode* child : node->children)
            walk(child);
    };
    walk(skin.getRoot());
    nodes.push_back(skin.getHint());
    for (int32_t index = 0; index < ZBSkin::kControlTableSize; ++index)
        if (ZBDrawNode* control = skin.getControlAt(index))
            nodes.push_back(control);
    for (const auto& named : skin.getNamedNodes())
        nodes.push_back(named.get());
    // A node can be reached by more than one route, for example as a control and through the tree.
    // Sorting puts equal pointers side by side, as unique needs, so texturesHeld counts a node
    // once. The result is in address order, not tree order.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

// What a node still holds on the device: its own texture and, for a track list, its row cache.
int texturesHeld(ZBSkin& skin)
{
    // Nodes must not change during the count: a caller holds the skin lock or has closed the
    // window first.
    int held = 0;
    for (ZBDrawNode* node : everyNode(skin)) {
        held += node->texture != nullptr;
        // A track list can count twice, once for its texture and once for its cached rows, since
        // the conditions add 0 or 1. For other node types the cast gives null.
        if (auto* list = dynamic_cast<ZBNodePlaylist*>(node))
            held += list->getTableView() && !list->getTableView()->getVisibleCells().empty();
    }
    return held;
}

// Linux's statm gives sizes in pages, the total first and the resident part second, hence the page
// size factor. If the file cannot be read, the result is 0.
size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// What the C heap holds for the program now, in all its arenas: unlike the resident size, not
// raised by the arenas that more threads on a busy machine make, nor by the free room they keep.
size_t heapBytesInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    // uordblks counts the blocks in use inside the arenas. Large blocks that are mapped on their
    // own are missing from it and come in through hblkhd.
    return heap.uordblks + heap.hblkhd;
}

// Ends the test program when a step that must not hang takes longer than the limit, so a
// deadlock fails the test instead of stopping the whole run.
class Watchdog {
public:
    // The step's text is kept as a pointer and must outlive the watchdog, as a string literal
    // does.
    explicit Watchdog(const char* step, std::chrono::seconds limit)
        : thread([this, step, limit] {
              std::unique_lock lock(mutex);
              // wait_for returns the predicate's value, so false means that the limit passed with
              // the step unfinished. The predicate is tested before waiting, so a step that ends
              // before this thread gets here is not missed.
              if (!done.wait_for(lock, limit, [this] { return finished; })) {
                  std::fprintf(stderr, "hung: %s\n", step);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            // The flag changes under the mutex, so the notification cannot fall between the
            // thread's test of it and its wait. The join then keeps the members alive until the
            // thread has finished with them.
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Declared last, because members are constructed in order of declaration and the thread uses
    // the mutex, the condition and the flag as soon as it starts.
    std::thread thread;
};

} // namespace

TEST_F(RenderWindowTest, ClosingAWindowWithASkinLetsEveryNodesTextureGoOnTheRenderThread)
{
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    DefaultSkin skin;
    for (int cycle = 0; cycle < 3; ++cycle) {
        auto* window = new ZBRenderWindow(1, -1, 0, "textures", -1, false, 50, 50, 640, 360, {}, {}, nullptr,
                                          nullptr, nullptr);
        ASSERT_TRUE(skin.loadInto(window));
        ZBSkin& engine = *window->getSkin();
        // Counted from after the load, so the wait is for frames drawn with the skin and not for
        // earlier ones of the empty window.
        const int64_t shown = window->presentCount.load();
        ASSERT_TRUE(pumpUntil([&] { return window->presentCount.load() >= shown + 3; }, kDrawLimit));
        int before = 0;
        {
            // The render thread is still drawing here, so the nodes are read under the lock.
            ZBSkin::LockGuard guard(engine);
            before = texturesHeld(engine);
        }
        EXPECT_GT(before, 10) << "the labels and texts were drawn";
        window->Close(true);
        // Close has ended the render thread, so no lock is taken. The engine is still there
        // because no events have run yet to delete the window.
        EXPECT_EQ(texturesHeld(engine), 0) << "cycle " << cycle;
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); }, kDrawLimit);
    }
}

TEST_F(RenderWindowTest, TwentyOpenDrawCloseCyclesKeepTheResidentMemoryBounded)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow of every allocation grows the resident memory by itself";
#endif
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    DefaultSkin skin;
    // One whole life of a window. It ends by waiting for the window list to empty, so that cycles
    // do not overlap and the memory of one is not measured during the next.
    const auto cycle = [&] {
        auto* window = new ZBRenderWindow(1, -1, 0, "memory", -1, false, 50, 50, 640, 360, {}, {}, nullptr, nullptr,
                                          nullptr);
        EXPECT_TRUE(skin.loadInto(window));
        const int64_t shown = window->presentCount.load();
        EXPECT_TRUE(pumpUntil([&] { return window->presentCount.load() >= shown + 3; }, kDrawLimit));
        window->Close(true);
        pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); }, kDrawLimit);
    };
    // The first windows fill the caches that stay (fonts, shaders, the toolkit's own).
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        cycle();
    const size_t before = residentBytes();
    const size_t heapBefore = heapBytesInUse();
    for (int n = 0; n < 20; ++n)
        cycle();
    constexpr double kMiB = 1024.0 * 1024.0;
    // Converted before the subtraction: the sizes are unsigned, and memory that shrank by 2 MiB
    // would otherwise wrap round to a huge growth.
    const double grownMiB = (double(residentBytes()) - double(before)) / kMiB;
    const double heapGrownMiB = (double(heapBytesInUse()) - double(heapBefore)) / kMiB;
    RecordProperty("grownMiB", std::to_string(grownMiB));
    RecordProperty("heapGrownMiB", std::to_string(heapGrownMiB));
    std::printf("after 20 cycles: resident memory %+.1f MiB, heap in use %+.1f MiB\n", grownMiB, heapGrownMiB);
    // The driver keeps a window's back buffer (0.8 MiB at this size) on the C heap: one left in
    // the share group by each closed window adds 16 MiB here, while the heap in use stays within
    // a few MiB of where it was (under 1 MiB seen, quiet or loaded). The sanitizers' allocators
    // report nothing here.
    EXPECT_LT(heapGrownMiB, 6.0);
    // A GL context left behind by each render thread costs more than 10 MiB a window, 200 MiB
    // over the cycles; the bound leaves room for the allocator's per-thread arenas on a busy
    // machine (up to 42 MiB seen). The sanitizers' shadow memory and quarantine grow with every
    // allocation on top of that.
#ifdef NORVIK_SANITIZED
    constexpr double kLimitMiB = 120.0;
#else
    constexpr double kLimitMiB = 80.0;
#endif
    EXPECT_LT(grownMiB, kLimitMiB);
}

TEST_F(RenderWindowTest, AForcedCloseUnderTheSkinLockClosesOnceTheLockIsFree)
{
    ZBRenderWindow::autoStartRenderThread = true;
    ZBRenderWindow::setFrameClock({}, 0);
    ZBRenderWindow::setPacingSleep({});
    auto* window = new ZBRenderWindow(1, -1, 0, "forced", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr,
                                      nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window->presentCount.load() >= 2; }, kDrawLimit));
    // Runs to the end of the test, so its 20 s also limit the pumping in the last check.
    Watchdog watchdog("a forced close under the skin lock", std::chrono::seconds(20));
    {
        // As a control callback holds it: the render thread's next frame waits for this lock.
        ZBSkin::LockGuard guard(*window->getSkin());
        // Closing right here would wait for the render thread to stop while that thread waits for
        // the lock held by this one, and neither could go on. The request has to be put off
        // instead.
        window->Close(true);
        EXPECT_FALSE(window->isClosing()) << "nothing waits for the render thread under the lock";
        EXPECT_TRUE(window->hasRenderThread());
    }
    // No events are pumped after the block, so the closing must come from the release of the lock
    // itself.
    EXPECT_TRUE(window->isClosing()) << "closed as soon as the lock was free";
    EXPECT_FALSE(window->hasRenderThread());
    EXPECT_TRUE(pumpUntil([] { return ZBRenderWindow::getAllWindows().empty(); }, kDrawLimit));
}

TEST_F(RenderWindowTest, TheVideoWindowPresentsNothingDrawnUntilTheMixSharesItsPictureThenShowsIt)
{
    // The video mix's output, made and filled green on a render thread of its own (the main
    // window's, in the program).
    std::mutex mutex;
    std::condition_variable changed;
    bool made = false, finished = false;
    std::unique_ptr<ZBTextureDirect3D11> output;
    std::thread producer([&] {
        d3dtest::Frame frame(4, 4);
        auto texture = std::make_unique<ZBTextureDirect3D11>(false, frame.context);
        // The picture is filled while this thread holds the texture's sync. It is then released
        // and flushed, so the drawing is submitted before the test thread learns of the texture.
        if (texture->initDrawToTexture(64, 36, ZBTexture::kFormatRGBA, true) && texture->acquireSync(nullptr, 0, 50)) {
            frame.context->setDrawToTexture(texture.get(), true);
            const float green[4] = {0, 1, 0, 1};
            frame.context->getDeviceContext()->clearRenderTargetView(*texture->renderTargetView, green);
            frame.context->setDrawToTexture(texture.get(), false);
            texture->releaseSync(nullptr, 0);
            frame.context->getDeviceContext()->flush();
        }
        // Keeps a reference of its own to the device, because releaseThread is called after the
        // context has been dropped.
        const std::shared_ptr<platform::gfx::Device> device = frame.context->getDevice();
        std::unique_lock lock(mutex);
        output = std::move(texture);
        made = true;
        changed.notify_all();
        // The wait gives up the mutex, so the test can go on while this thread stays alive to
        // destroy the texture at the end.
        changed.wait(lock, [&] { return finished; });
        output.reset();   // on the thread whose device made it
        frame.context.reset();
        device->releaseThread();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return made; });
    }
    ASSERT_TRUE(output && output->isShared());

    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr, nullptr);
    main->openVideoWindow(true, 100, 100, 64, 36, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    ASSERT_NE(video, nullptr);
    std::vector<std::vector<uint8_t>> pictures;
    int width = 0, height = 0, frames = 0;
    const auto videoCallback = video->renderCallback;
    video->renderCallback = [&](double seconds, int event, ZBRenderWindow* w) {
        auto* context = dynamic_cast<ZBRenderContextD3D11*>(w->getRenderContext().get());
        // The swap chain exists by event 3 of the first frame, so the hook also catches that
        // frame's presentation. The frame count keeps it from being set again later.
        if (event == 3 && context && context->swapChain && pictures.empty() && frames == 0)
            context->swapChain->setPresentHook([&](const std::vector<uint8_t>& rgba, int pw, int ph) {
                pictures.push_back(rgba);
                width = pw;
                height = ph;
            });
        const bool answer = videoCallback(seconds, event, w);
        // The counter goes up in this condition and the next one reads it. Storing the texture
        // after the third frame leaves pictures 0 to 2 without it and 3 to 5 with it.
        if (event == 6 && ++frames == 3)
            videoMixOutputTexture().store(output.get());   // the mix starts sharing its picture
        if (event == 6 && frames == 6)
            w->stopRender = true;
        return answer;
    };
    ZBRenderWindow::renderThreadFunc(video);
    // The stored pointer does not own the texture, so it is cleared before the producer is told to
    // destroy it.
    videoMixOutputTexture().store(nullptr);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    producer.join();

    EXPECT_EQ(video->presentCount.load(), 6);
    ASSERT_EQ(pictures.size(), 6u);
    ASSERT_GT(width * height, 0);
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<uint8_t>& picture = pictures[size_t(frame)];
        bool uniform = true;
        // Compares a byte with the same channel of the first pixel, for example byte 9 with byte
        // 1, so any single colour passes and any drawn shape fails.
        for (size_t i = 4; i < picture.size(); ++i)
            uniform = uniform && picture[i] == picture[i % 4];
        EXPECT_TRUE(uniform) << "frame " << frame << ": nothing is drawn without the mix's picture";
    }
    // Rows follow each other at four bytes a pixel: in a 64 x 36 picture the centre starts at (18
    // * 64 + 32) * 4 = 4736. The clear colour 0, 1, 0 comes back as 0, 255, 0.
    const uint8_t* centre = &pictures[5][(size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4];
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2]}), (std::vector<int>{0, 255, 0}))
        << "the shared picture fills the window";
}

TEST_F(RenderWindowTest, TheMainWindowDrawingAndReadingItsPictureWhileTheVideoWindowShowsItKeepsBothRunning)
{
    // A video recording with the video window open: every frame the main window's render thread
    // draws the shared picture and reads it back for the recorder, while the video window's
    // thread draws that picture and reads its own frame back to show it. The software rasterizer
    // must never see the two threads' drawing at once, or it crashes inside the driver.
    constexpr int kFrames = 150;
    constexpr int kDrawsPerFrame = 400;
    auto* main = new ZBRenderWindow(1, -1, 0, "main", -1, false, 50, 50, 320, 200, {}, {}, nullptr, nullptr, nullptr);
    main->openVideoWindow(true, 400, 50, 480, 270, false);
    ZBRenderWindow* video = main->getVideoRenderWindow();
    ASSERT_NE(video, nullptr);

    std::atomic<int> videoFrames{0};
    MixPictureDrawing mix(*main, kDrawsPerFrame);
    // Both counts have to reach 150, so the quicker loop goes on until the slower one has caught
    // up and the two keep overlapping.
    mix.done = [&] { return mix.readBacks.load() >= kFrames && videoFrames.load() >= kFrames; };
    const auto videoCallback = video->renderCallback;
    video->renderCallback = [&](double seconds, int event, ZBRenderWindow* w) {
        const bool answer = videoCallback(seconds, event, w);
        // The increment comes before the test of the other counter, so finished frames are counted
        // while the main window is still behind. The total can pass 150, which is why the checks
        // below ask for at least that many.
        if (event == 6 && ++videoFrames >= kFrames && mix.readBacks.load() >= kFrames)
            w->stopRender = true;
        return answer;
    };
    // The main window's loop gets its own thread and the video window's runs on this one, so the
    // two draw side by side. The join comes before mix and the captured counters go out of scope.
    std::thread mainThread([main] { ZBRenderWindow::renderThreadFunc(main); });
    ZBRenderWindow::renderThreadFunc(video);
    mainThread.join();

    EXPECT_GE(mix.readBacks.load(), kFrames);
    EXPECT_GE(videoFrames.load(), kFrames);
    EXPECT_GE(video->presentCount.load(), kFrames);
}
