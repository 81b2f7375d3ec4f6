// A drawing thread draws non-stop while the GUI thread reloads the skin every 50 ms, routes
// random input and calls setters. Meant for the sanitizer builds: ThreadSanitizer sees any access
// to the tree outside the skin lock, AddressSanitizer any node used after a reload freed it.
// NORVIK_STRESS_SECONDS sets the length (2 s by default; 30 s for a sanitizer soak).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/ZBLogging.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/SkinTestSupport.h"

namespace {

// Lays twelve buttons and twelve groups on a grid of four columns, 400 apart, and three rows, 300
// apart. The variant shifts everything 20 to the right, so the two skins never put an element in
// the same place: cell 5 of variant 1 lands at x 1 * 400 + 20 = 420, y 300.
std::string stressBody(int variant)
{
    std::string body;
    for (int i = 0; i < 12; ++i) {
        const int x = (i % 4) * 400 + variant * 20;
        const int y = (i / 4) * 300;
        body += "<button action=\"deck_play_pause\" deck=\"" + std::to_string(i % 2) + "\" posx=\"" +
                std::to_string(x) + "\" posy=\"" + std::to_string(y) +
                "\" width=\"150\" height=\"100\" hint=\"Play\"/>";
        // The image's position starts from the same x and y as its group, plus 10 each way inside
        // it, and is not written as an offset from the group's corner.
        body += "<group action=\"_g" + std::to_string(i) + "\" posx=\"" + std::to_string(x) + "\" posy=\"" +
                std::to_string(y + 120) + "\" width=\"300\" height=\"150\"><image action=\"_i" +
                std::to_string(i) + "\" posx=\"" + std::to_string(x + 10) + "\" posy=\"" + std::to_string(y + 130) +
                "\" width=\"50\" height=\"50\" maskx=\"0\" masky=\"0\"/></group>";
    }
    return body;
}

// atoi gives 0 for text that is not a number, so an unset, unreadable, zero or negative setting
// ends at the default of 2.
int stressSeconds()
{
    const char* text = std::getenv("NORVIK_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

}  // namespace

TEST(SkinStressTest, DrawingNeverMeetsAHalfChangedTree)
{
    RecordingMakers makers;
    SkinFolder folder;
    const std::string skins[2] = {
        folder.writeWindow("screenwidth=\"1920\" screenheight=\"1080\"", stressBody(0), "a.xml"),
        folder.writeWindow("screenwidth=\"1920\" screenheight=\"1080\" highlightallcontrols=\"true\"",
                           stressBody(1), "b.xml")};
    // The skin keeps a pointer to the window, so the window is declared first and destroyed last.
    // The makers above both outlive the skin for the same reason.
    FakeSkinWindow window;
    ZBSkin skin(&window);
    ZBLogging::getInstance()->setDebuggerOutput(false);
    // Loaded before the drawing thread starts, so its first frame already finds a tree.
    ASSERT_TRUE(skin.loadSkin(ZBString(skins[0]), ZBString(folder.image), 1920, 1080, 1));

    std::atomic<bool> stop{false};
    std::atomic<int64_t> frames{0};
    std::thread drawing([&] {
        registerRecordingRender();
        auto context = makeRecordingContext();
        // Relaxed order is enough because the flag guards no other data; join() orders everything
        // read after the loop.
        while (!stop.load(std::memory_order_relaxed)) {
            skin.renderFrame(1.0f / 30.0f, context.get());
            // The context records each call, so without clearing after every frame the records
            // would grow for the whole run.
            context->calls.clear();
            context->texturesMade.clear();
            frames.fetch_add(1, std::memory_order_relaxed);
        }
        // The end of the drawing thread gives its textures back under the lock.
        skin.releaseGraphics();
    });

    using Clock = std::chrono::steady_clock;
    // A fixed seed repeats the sequence of random numbers, but how it falls between frames and
    // reloads still depends on timing.
    std::mt19937 random(7);
    // Both ranges reach 50 past the 1920 x 1080 skin on each side, so some events miss the window.
    std::uniform_real_distribution<float> across(-50.0f, 1970.0f);
    std::uniform_real_distribution<float> down(-50.0f, 1130.0f);
    const int32_t kinds[] = {0, 1, 5, 5, 5, 6, 7, 18, 19, 20, 21};
    const auto end = Clock::now() + std::chrono::seconds(stressSeconds());
    auto nextReload = Clock::now();
    int reloads = 0;
    int64_t routed = 0;
    Clock::duration longestEvent{};
    bool held = false;
    while (Clock::now() < end) {
        if (Clock::now() >= nextReload) {
            EXPECT_TRUE(skin.loadSkin(ZBString(skins[reloads % 2]), ZBString(folder.image), 1920, 1080, 1));
            ++reloads;
            // Counted from the end of the load, so a slow load under a sanitizer does not cause a
            // burst of overdue reloads.
            nextReload = Clock::now() + std::chrono::milliseconds(50);
        }
        const int32_t kind = kinds[random() % std::size(kinds)];
        if (kind == 0)
            held = true;
        if (kind == 1 || kind == 21)
            held = false;
        // The measured time includes any wait for the skin lock while a frame is being drawn.
        const auto start = Clock::now();
        skin.processPointerEvent(kind, across(random), down(random), int32_t(random() % 3), held,
                                 kind == 6 ? 1.5f : 0.0f, 0);
        longestEvent = std::max(longestEvent, Clock::now() - start);
        ++routed;
        switch (routed % 7) {
        case 0: skin.processKeyEvent(int32_t('a' + routed % 26), 0); break;
        // Case 1 is reached at 1, 8, 15 and so on, and modulo 14 turns that into on, off, on.
        case 1: skin.setLearnMode(routed % 14 == 1); break;
        // The control is looked up anew each time, because a reload frees the nodes; reloads run
        // on this same thread, so none can come between lookup and use.
        case 2: skin.setFocusNode(skin.getControl(1, 0)); break;
        case 3: skin.relayout(1920 - int32_t(routed % 100), 1080); break;
        case 4: skin.setImageScale(routed % 2 ? 1.0f : 1.25f); break;
        case 5: skin.setShowHints(routed % 3 != 0); break;
        default: break;
        }
    }
    stop = true;
    // The thread uses skin, stop and frames by reference, so it must end before they go out of
    // scope.
    drawing.join();
    ZBLogging::getInstance()->setDebuggerOutput(true);

    EXPECT_GT(frames.load(), 0);
    // More than one reload means that both skin files were loaded inside the loop.
    EXPECT_GT(reloads, 1);
    EXPECT_GT(routed, 100);
    const double longestMs = std::chrono::duration<double, std::milli>(longestEvent).count();
    RecordProperty("longestEventMs", std::to_string(longestMs));
    RecordProperty("frames", std::to_string(frames.load()));
    std::printf("stress: %lld frames, %d reloads, %lld events, longest event %.3f ms\n",
                static_cast<long long>(frames.load()), reloads, static_cast<long long>(routed), longestMs);
}
