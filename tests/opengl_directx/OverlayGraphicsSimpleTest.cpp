/*
 * Tests the overlay layer and the page loader that fills it, with a recording render context in
 * place of a graphics device. Items gather in a pending list, a commit queues that list, and the
 * next rendered frame takes it, anchors its items and draws them, so most tests add, commit,
 * render and then read the recorded calls. The loader tests add a page thread that builds whole
 * pages into the layer while the test's own thread plays the render thread. Video workers are
 * counted by thread name through /proc, which ties these tests to Linux.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayList.h"
#include "opengl_directx/ZBOverlayPageLoader.h"
#include "opengl_directx/ZBVideoSimpleRenderer.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/VideoClips.h"

namespace {

constexpr float kOutputWidth = 1280, kOutputHeight = 720;
constexpr double kFrame = 1.0 / 60.0;

// Threads of this process with that name (as the kernel keeps it: at most 15 characters).
int threadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        // A thread that ends between the listing and this read leaves comm empty, so it does not
        // match the name.
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name;
    }
    return count;
}

// Each test gets its own folder, context and layer. The test's thread is both the caller that adds
// and commits and the render thread that draws, except where a test starts a second one.
struct OverlayLayerTest : testing::Test {
    std::string writePng(const std::string& name, int width, int height)
    {
        return folder.write(name,
                            encodeImage(makeImage(width, height, solid(10, 200, 30, 255), true), wxBITMAP_TYPE_PNG));
    }

    // One frame of the layer; answers the draws of that frame.
    std::vector<const RecordedCall*> frame(float width = kOutputWidth, float height = kOutputHeight)
    {
        // Clearing first limits the recorded calls to this one frame. Read the draws of an earlier
        // frame before calling this again.
        context->calls.clear();
        layer.render(kFrame, context, width, height);
        return context->callsNamed("drawTextureWithEffect");
    }

    // Counts what was recorded since frame() last cleared the context, so it has to be asked
    // before the next frame.
    size_t texturesMadeThisFrame() const { return context->callsNamed("createTexture").size(); }

    bool addWord(const char* word, int align = -1)
    {
        // The numbers after the text are x, y, width, height and font size; after the font come
        // the colour, opacity, rotation, font style and anchor. The default anchor of -1 leaves
        // the word at 0.3, 0.4.
        return layer.addText(word, 0.3f, 0.4f, 0.5f, 0.1f, 36, "Arial", 1, 1, 1, 1, 0, -1, align);
    }

    TempFolder folder;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBOverlayGraphicsSimple layer{renderOverlayItem, nullptr};
};

TEST_F(OverlayLayerTest, AnchorsPlaceItemsAtTheMarginOfTheReferenceSide)
{
    // A 2:1 picture, 0.2 wide and 0.1 high. The four edges (left, right, bottom, top) where
    // its centre may go on each output shape, with the width or the height as reference.
    const struct {
        // Each edge is the margin plus half the drawn size. In the first row left is 0.01125 +
        // 0.1125 / 2 = 0.0675, right is 1 - 0.0675 = 0.9325, and bottom is 0.02 + 0.1 / 2 = 0.07.
        // The margin is 2 % of the reference side, and the aspect converts it for the other axis
        // so that both gaps look equally wide.
        const char* what;
        float aspect;
        bool useHeight;
        float left, right, bottom, top;
    } shapes[] = {
        // w = 2 × 0.1 / (16/9) = 0.1125, mx = 0.02 / (16/9) = 0.01125
        {"16:9 height", 16.0f / 9.0f, true, 0.0675f, 0.9325f, 0.07f, 0.93f},
        // w = 0.2 / (4/3) = 0.15, mx = 0.015
        {"4:3 height", 4.0f / 3.0f, true, 0.09f, 0.91f, 0.07f, 0.93f},
        // h = 0.2 / 2 × (16/9) = 0.177778, my = 0.02 × (16/9) = 0.035556
        {"16:9 width", 16.0f / 9.0f, false, 0.12f, 0.88f, 0.124444f, 0.875556f},
        // h = 0.1 × (4/3) = 0.133333, my = 0.026667
        {"4:3 width", 4.0f / 3.0f, false, 0.12f, 0.88f, 0.093333f, 0.906667f},
    };
    // y grows upwards here, so Low is the left or the bottom edge and High the right or the top
    // one. Anchor 0 is the centre, and 1 to 8 run clockwise from the top centre to the top left.
    enum Place { Centre, Low, High };
    const struct {
        int align;
        Place x, y;
    } anchors[] = {{0, Centre, Centre}, {1, Centre, High}, {2, High, High},  {3, High, Centre}, {4, High, Low},
                   {5, Centre, Low},    {6, Low, Low},     {7, Low, Centre}, {8, Low, High}};
    for (const auto& shape : shapes)
        for (const auto& anchor : anchors) {
            SCOPED_TRACE(std::string(shape.what) + " align " + std::to_string(anchor.align));
            ZBOverlayItem item;
            item.align = anchor.align;
            // The starting place matches none of the expected values, so an axis that the anchor
            // failed to set would show up.
            item.x = 0.3;
            item.y = 0.4;
            item.width = 0.2;
            item.height = 0.1;
            item.keepAspectRatio = true;
            item.useHeightAsReference = shape.useHeight;
            item.pixelWidth = 200;
            item.pixelHeight = 100;
            ZBOverlayGraphicsSimple::applyAnchor(item, shape.aspect);
            const auto pick = [](Place place, float low, float high) {
                return place == Centre ? 0.5f : place == Low ? low : high;
            };
            EXPECT_NEAR(item.x, pick(anchor.x, shape.left, shape.right), 1e-5);
            EXPECT_NEAR(item.y, pick(anchor.y, shape.bottom, shape.top), 1e-5);
            EXPECT_EQ(item.width, 0.2) << "the item's size stays";
            EXPECT_EQ(item.height, 0.1);
        }
}

TEST_F(OverlayLayerTest, ItemsWithoutAnAnchorOrWithoutAShapeKeepTheirPlace)
{
    // 9 lies just past the last anchor, 8. In the last row both pixel sizes are 0, so there is no
    // aspect ratio from which to work out the item's drawn size, and the anchor has to wait.
    const struct {
        const char* what;
        int align;
        int32_t pixelWidth;
    } cases[] = {{"align -1", -1, 200}, {"align 9", 9, 200}, {"size not known yet", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZBOverlayItem item;
        item.align = c.align;
        item.x = 0.3;
        item.y = 0.4;
        item.width = item.height = 0.1;
        item.keepAspectRatio = true;
        item.pixelWidth = c.pixelWidth;
        item.pixelHeight = c.pixelWidth / 2;
        ZBOverlayGraphicsSimple::applyAnchor(item, 16.0f / 9.0f);
        // The comparison is exact because the values must not be touched at all, not even
        // recomputed.
        EXPECT_EQ(item.x, 0.3);
        EXPECT_EQ(item.y, 0.4);
    }
}

TEST_F(OverlayLayerTest, ACommittedListIsDrawnFromTheNextFrameOnAndAnchoredEveryFrame)
{
    ASSERT_TRUE(addWord("Top right", 2));
    ASSERT_TRUE(addWord("Free"));
    EXPECT_TRUE(frame().empty()) << "nothing is shown before a commit";
    ASSERT_TRUE(layer.commit());
    EXPECT_EQ(layer.getPendingCount(), 0u);
    auto draws = frame();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_GT(draws[0]->value(0), 0.5f) << "anchored right";
    // Draw positions run from -1 to 1 across the output, so x 0.3 becomes -0.4 and y 0.4 becomes
    // -0.2.
    EXPECT_NEAR(draws[1]->value(0), 2 * (0.3 - 0.5), 1e-6) << "the free item stays at its x";
    EXPECT_NEAR(draws[1]->value(1), 2 * (0.4 - 0.5), 1e-6);
    // The value is copied because the next frame moves the item in place. At 960 by 720 the aspect
    // drops from 16:9 to 4:3, and the margin and drawn width, as fractions of the output width,
    // change with it.
    const float wideX = float(layer.getShownItems()[0].x);
    frame(960, 720);
    EXPECT_NE(float(layer.getShownItems()[0].x), wideX) << "the anchor follows the window's shape";
}

TEST_F(OverlayLayerTest, AnEmptyCommitClearsTheScreenOnTheNextFrame)
{
    ASSERT_TRUE(addWord("Hello"));
    ASSERT_TRUE(layer.commit());
    ASSERT_EQ(frame().size(), 1u);
    // A commit with nothing pending still succeeds and queues an empty list; that is how a caller
    // removes what is on screen.
    ASSERT_TRUE(layer.commit());
    EXPECT_TRUE(frame().empty());
    EXPECT_TRUE(layer.getShownItems().empty());
    // isCommitted() is true only while a list waits to be taken, so the frame that took the empty
    // list has also made room for the next commit.
    EXPECT_FALSE(layer.isCommitted());
}

TEST_F(OverlayLayerTest, ASecondCommitWaitsForTheFrameThatTakesTheFirst)
{
    ASSERT_TRUE(addWord("First"));
    ASSERT_TRUE(layer.commit());
    // Two words against one let the draw counts below tell the second list from the first.
    ASSERT_TRUE(addWord("Second"));
    ASSERT_TRUE(addWord("Second too"));
    // The caller thread commits again while the first list still waits; the render thread then
    // takes it, so the second goes through.
    auto second = std::async(std::launch::async, [&] { return layer.commit(); });
    // The second list counts as pending until it is handed over, which cannot happen while the
    // first still waits. The frame that follows therefore draws one word, not two.
    ASSERT_TRUE(awaitCondition([&] { return layer.getPendingCount() == 2u; }));
    EXPECT_EQ(frame().size(), 1u);
    // The result is fetched before the next frame because only then is the second list sure to be
    // queued for it.
    EXPECT_TRUE(second.get());
    EXPECT_EQ(frame().size(), 2u);
}

TEST_F(OverlayLayerTest, ACommitThatNoFrameTakesIsDiscardedAfterAHundredMilliseconds)
{
    ASSERT_TRUE(addWord("First"));
    ASSERT_TRUE(layer.commit());
    ASSERT_TRUE(addWord("Lost"));
    bool committed = true;
    const auto start = std::chrono::steady_clock::now();
    // The commit blocks the very thread that would render, so nothing can take the first list and
    // the wait has to run out.
    const std::string log = capturedLog([&] { committed = layer.commit(); });
    EXPECT_FALSE(committed);
    EXPECT_GE(msSince(start), 95.0);
    EXPECT_TRUE(logContains(log, "error: graphics layer cannot commit changes - discarding all items")) << log;
    // A failed commit drops its items instead of keeping them for a retry, so the caller has to
    // add them again.
    EXPECT_EQ(layer.getPendingCount(), 0u);
    const auto draws = frame();
    ASSERT_EQ(draws.size(), 1u) << "the first list is shown";
    EXPECT_EQ(layer.getShownItems()[0].text, std::string("First"));
}

TEST_F(OverlayLayerTest, AnInvisibleLayerStillTakesAndReleasesLists)
{
    // Rendering a hidden layer must still take the queued list. If it did not, the second commit
    // below would find the first list waiting, time out and lose its two words.
    layer.setVisible(false);
    ASSERT_TRUE(addWord("One"));
    ASSERT_TRUE(layer.commit());
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(layer.getShownItems().size(), 1u);
    EXPECT_FALSE(layer.isCommitted());
    ASSERT_TRUE(addWord("Two"));
    ASSERT_TRUE(addWord("Three"));
    ASSERT_TRUE(layer.commit());
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(layer.getShownItems().size(), 2u);
    layer.setVisible(true);
    EXPECT_EQ(frame().size(), 2u);
}

TEST_F(OverlayLayerTest, AfterADeviceResetTheItemsComeBackWithNewTextures)
{
    ASSERT_TRUE(addWord("Hello"));
    ASSERT_TRUE(layer.addImageOrVideo(writePng("logo.png", 64, 32).c_str(), 0.5f, 0.5f, 0.2f, 0.2f, 1, 0, 8));
    ASSERT_TRUE(layer.commit());
    ASSERT_EQ(frame().size(), 2u);
    // The text and the picture need one texture each. The second frame makes none, which shows
    // that textures are kept between frames.
    EXPECT_EQ(texturesMadeThisFrame(), 2u);
    EXPECT_EQ(frame().size(), 2u);
    EXPECT_EQ(texturesMadeThisFrame(), 0u);
    // The reset drops the textures but keeps the shown items and their pixels. The next frame can
    // then build both again without a new commit and without the caller adding anything.
    layer.resetAllGraphicsResourcesInUse();
    EXPECT_EQ(layer.getShownItems()[0].textures[0], nullptr);
    const auto draws = frame();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(texturesMadeThisFrame(), 2u);
    for (const RecordedCall* draw : draws)
        EXPECT_EQ(static_cast<RecordingTexture*>(draw->texture)->uploads, 1) << "uploaded from the kept pixels";
}

TEST_F(OverlayLayerTest, AddingNothingUsableReturnsFalse)
{
    const std::string missing = folder / "missing.png";
    EXPECT_FALSE(layer.addText(nullptr, 0, 0, 1, 1, 20, nullptr, 1, 1, 1, 1, 0, -1, -1));
    EXPECT_FALSE(layer.addText("", 0, 0, 1, 1, 20, nullptr, 1, 1, 1, 1, 0, -1, -1));
    EXPECT_FALSE(layer.addImageOrVideo(nullptr, 0, 0, 1, 1, 1, 0, -1));
    EXPECT_FALSE(layer.addImageOrVideo(missing.c_str(), 0, 0, 1, 1, 1, 0, -1));
    // Refused input leaves nothing behind in the pending list, so a caller that gets false has
    // nothing to undo.
    EXPECT_EQ(layer.getPendingCount(), 0u);
}

TEST_F(OverlayLayerTest, AddedItemsCarryTheLayersDefaults)
{
    // With its final two-byte character the text is 1022 + 2 = 1024 bytes long and the font name
    // 129 + 2 = 131. Both must lose that whole character: keeping only its first byte would leave
    // invalid UTF-8 in the item.
    const std::string longText = std::string(1022, 'x') + "\xc3\xa9";
    const std::string longFont = std::string(129, 'F') + "\xc3\xa9";
    ASSERT_TRUE(layer.addText(longText.c_str(), 0.1f, 0.2f, 0.3f, 0.4f, 30, longFont.c_str(), 0.25f, 0.5f, 1, 0.75f,
                              10, 0, 4));
    ASSERT_TRUE(layer.addText("Default font", 0, 0, 1, 1, 30, nullptr, 1, 1, 1, 1, 0, -1, -1));
    ASSERT_TRUE(layer.addImageOrVideo(writePng("logo.png", 8, 8).c_str(), 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 20, 6));
    ASSERT_TRUE(layer.commit());
    // The shown list is filled only when a frame takes the commit, so the items cannot be
    // inspected before this call.
    frame();
    const std::vector<ZBOverlayItem>& shown = layer.getShownItems();
    ASSERT_EQ(shown.size(), 3u);
    const ZBOverlayItem& text = shown[0];
    EXPECT_EQ(text.type, kOverlayItemText);
    EXPECT_EQ(std::string(text.text), longText.substr(0, 1022)) << "cut before the two-byte character";
    EXPECT_EQ(std::string(text.fontName), longFont.substr(0, 129));
    EXPECT_EQ(std::string(shown[1].fontName), "Arial");
    // addText() has no argument for the duration or for the two aspect flags, so these values come
    // from the layer itself.
    EXPECT_EQ(text.duration, -1.0f);
    EXPECT_EQ(text.align, 4);
    EXPECT_EQ(text.fontStyle, 0);
    EXPECT_FLOAT_EQ(text.fontGreen, 0.5f);
    EXPECT_TRUE(text.keepAspectRatio);
    EXPECT_TRUE(text.useHeightAsReference);
    const ZBOverlayItem& picture = shown[2];
    EXPECT_EQ(picture.type, kOverlayItemImage);
    // A picture has no text, yet its font fields still get fixed values, and a still image gets no
    // video renderer.
    EXPECT_EQ(picture.fontStyle, -1);
    EXPECT_EQ(picture.fontSize, 0);
    EXPECT_EQ(picture.videoRenderer, nullptr);
    EXPECT_FLOAT_EQ(float(picture.opacity), 0.5f);
    EXPECT_FLOAT_EQ(float(picture.rotation), 20.0f);
}

TEST_F(OverlayLayerTest, AVideoItemPlaysInALoopAndIsShownOnceItsSizeIsKnown)
{
    const std::string clip = videoClip(kClip10s);
    ASSERT_FALSE(clip.empty());
    ASSERT_TRUE(layer.addImageOrVideo(clip.c_str(), 0.5f, 0.5f, 0.5f, 0.25f, 1, 0, 2));
    ASSERT_TRUE(layer.commit());
    frame();
    // The reference stays usable over the many frames below because no further list is committed,
    // so the shown list is not replaced.
    const ZBOverlayItem& item = layer.getShownItems()[0];
    EXPECT_EQ(item.type, kOverlayItemVideo);
    EXPECT_EQ(item.duration, 2147483648.0f);
    ASSERT_NE(item.videoRenderer, nullptr);
    // Until the first frame gives the video its shape, nothing of it is seen.
    std::vector<const RecordedCall*> draws;
    ASSERT_TRUE(awaitCondition([&] {
        draws = frame();
        // value(2) is the drawn width checked further down. A draw with both this and value(5) at
        // zero covers no area, which is how a video without a known size appears, so the loop
        // renders on until each draw has an extent.
        for (const RecordedCall* draw : draws)
            if (draw->value(2) == 0.0f && draw->value(5) == 0.0f)
                return false;
        return !draws.empty();
    }));
    EXPECT_EQ(item.pixelWidth, 320);
    EXPECT_EQ(item.pixelHeight, 180);
    EXPECT_TRUE(item.videoRenderer->isPlaying());
    EXPECT_GT(item.videoRenderer->getEndTime(), item.videoRenderer->getFileLength()) << "it loops";
    draws = frame();
    ASSERT_EQ(draws.size(), 1u);
    // 16:9 video with height 0.25 on a 16:9 output: width 0.25, top right at the 2 % margin.
    EXPECT_NEAR(draws[0]->value(2), 0.25f, 1e-5);
    // The requested width of 0.5 has no effect, as the height is the reference. x is 1 - 0.01125 -
    // 0.125 = 0.86375 and y is 1 - 0.02 - 0.125 = 0.855.
    EXPECT_NEAR(item.x, 1 - 0.02 / (16.0 / 9.0) - 0.125, 1e-5);
    EXPECT_NEAR(item.y, 1 - 0.02 - 0.125, 1e-5);
}

TEST_F(OverlayLayerTest, DeletingTheLayerStopsTheVideosOfEveryList)
{
    const std::string clip = videoClip(kClip10s);
    ASSERT_FALSE(clip.empty());
    // The kernel cuts thread names to 15 characters, so the worker is listed as "videoSimpleRend"
    // and the full name would never match.
    const std::string workerName = std::string("videoSimpleRenderer").substr(0, 15);
    // Later counts are compared with this one, so workers that were already running do not disturb
    // the test.
    const int before = threadsNamed(workerName);
    const struct {
        const char* what;
        // A video's worker starts when the item is added, before any commit. The layer therefore
        // has to stop workers in each of the three places a list can be: pending, queued or shown.
        bool commit, render;
    } cases[] = {{"pending", false, false}, {"queued", true, false}, {"shown", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<ZBOverlayGraphicsSimple>(renderOverlayItem, nullptr);
        ASSERT_TRUE(owned->addImageOrVideo(clip.c_str(), 0.5f, 0.5f, 0.5f, 0.5f, 1, 0, -1));
        // The worker names itself once it runs.
        EXPECT_TRUE(awaitCondition([&] { return threadsNamed(workerName) == before + 1; }));
        if (c.commit) {
            ASSERT_TRUE(owned->commit());
        }
        if (c.render)
            owned->render(kFrame, context, kOutputWidth, kOutputHeight);
        // The count is checked right after this without waiting, so the layer's destructor has to
        // finish the worker before it returns.
        owned.reset();
        EXPECT_EQ(threadsNamed(workerName), before) << "the video's worker is gone with the layer";
    }
}

TEST_F(OverlayLayerTest, APixelBudgetKeepsOutTheItemsThatWouldPassIt)
{
    const std::string logo = writePng("logo.png", 64, 32);   // 8 KiB as decoded frames
    // One logo takes 64 × 32 × 4 = 8192 bytes, so the budget is 24576. The third logo fills it
    // exactly and is still accepted, while the fourth would reach 32768. The same file is charged
    // again each time it is added.
    layer.setPixelBudget(3 * 64 * 32 * 4);
    std::vector<bool> added;
    for (int n = 0; n < 5; ++n)
        added.push_back(layer.addImageOrVideo(logo.c_str(), 0.5f, 0.5f, 0.1f, 0.1f, 1, 0, -1));
    EXPECT_EQ(added, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(layer.getPendingCount(), 3u);
    // Refused items are counted apart from the accepted ones, and the count belongs to the pending
    // list: the commit below starts it again at zero.
    EXPECT_EQ(layer.getPendingOverBudget(), 2u);
    ASSERT_TRUE(layer.commit());
    EXPECT_EQ(layer.getPendingOverBudget(), 0u) << "counted per list";
    EXPECT_EQ(frame().size(), 3u);
    EXPECT_TRUE(layer.addImageOrVideo(logo.c_str(), 0.5f, 0.5f, 0.1f, 0.1f, 1, 0, -1)) << "each list has the whole budget";
}

// Holds the page thread at one point until the test lets it go.
class Gate {
public:
    // Runs on the page thread. Neither flag is ever set back, so a release that comes before the
    // wait is not lost, and a later wait at an opened gate passes straight through.
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        reached = true;
        // Both sides share one condition variable, so each change wakes all waiters and each
        // waiter checks its own flag.
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    // Answers false when the page thread does not arrive in time, so a test fails instead of
    // hanging here.
    bool awaitReached()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30) * kSanitizerSlowdown, [this] { return reached; });
    }
    // May be called more than once: a test opens the gate itself and TearDown() opens it again.
    void release()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
};

// The user's overlay page, built into its layer on the page thread.
struct OverlayPageLoaderTest : testing::Test {
    void TearDown() override { gate.release(); }   // a failed test must not leave the page thread held

    // Builds a page with one entry per word, in the given order; entries with only nametext set
    // come out as text items.
    static ZBOverlayList textPage(const std::vector<std::string>& words)
    {
        ZBOverlayList page;
        for (const std::string& word : words)
            page.getItem(page.addNewItem(true, -1))->nametext = ZBString(word);
        return page;
    }
    // Frames as the render thread draws them until the page thread is idle and its last page is
    // on screen; every text drawn on the way is kept in seen.
    bool awaitPageShown()
    {
        return awaitCondition(
            [&] {
                // Idle is read before rendering. Once it is true the page thread has no commit
                // left to make, so this render takes the last page and its texts reach seen. The
                // frames also have to keep coming while it is busy, because a commit waits for a
                // frame to take the list before it.
                const bool idle = loader.isIdle();
                layer->render(kFrame, context, kOutputWidth, kOutputHeight);
                for (const ZBOverlayItem& item : layer->getShownItems())
                    seen.insert(item.text);
                return idle && !layer->isCommitted();
            },
            std::chrono::seconds(60));
    }
    std::vector<std::string> shownTexts() const
    {
        std::vector<std::string> texts;
        for (const ZBOverlayItem& item : layer->getShownItems())
            texts.emplace_back(item.text);
        return texts;
    }

    // Declared before the loader and so destroyed after it, because the page thread may still be
    // using the gate until the loader is gone.
    Gate gate;
    std::set<std::string> seen;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    std::shared_ptr<ZBOverlayGraphicsSimple> layer = std::make_shared<ZBOverlayGraphicsSimple>(renderOverlayItem, nullptr);
    ZBOverlayPageLoader loader{layer};   // last: it goes first
};

TEST_F(OverlayPageLoaderTest, TheCallerReturnsWhileThePageIsRasterisedAndThePageShowsWhole)
{
    // Entries count from 0, so the page thread stops with "One" already added and "Two" still to
    // come. That makes the check for an empty screen meaningful: part of the page exists by then.
    loader.setBeforeEntry([&](size_t entry) {
        if (entry == 1)
            gate.wait();
    });
    // show() runs on a thread of its own so that its return can be timed while the page thread is
    // held.
    auto call = std::async(std::launch::async,
                           [&] { loader.show(textPage({"One", "Two", "Three"}), ZBString("held.xml"), true); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the GUI thread never waits";
    ASSERT_TRUE(gate.awaitReached());
    EXPECT_FALSE(loader.isIdle());
    layer->render(kFrame, context, kOutputWidth, kOutputHeight);
    EXPECT_TRUE(layer->getShownItems().empty()) << "nothing of a page being built is drawn";
    // Nothing is queued either: the loader commits once for the whole page, not entry by entry.
    EXPECT_FALSE(layer->isCommitted());
    gate.release();
    ASSERT_TRUE(awaitPageShown());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"One", "Two", "Three"}));
}

TEST_F(OverlayPageLoaderTest, ANewerPageSupersedesOneBeingBuiltAndNothingOfItStays)
{
    const std::string clip = videoClip(kClip10s);
    ASSERT_FALSE(clip.empty());
    const std::string workerName = std::string("videoSimpleRenderer").substr(0, 15);
    const int before = threadsNamed(workerName);
    ZBOverlayList first = textPage({"Old words", "More old words"});
    // Position 0 puts the video ahead of both texts, while -1 in textPage() appends. The hook
    // holds before entry 1, so the video has been made by the time the page thread stops.
    ZBOverlayListEntry& video = *first.getItem(first.addNewItem(true, 0));
    video.type = 1;
    video.file = ZBString(clip);
    loader.setBeforeEntry([&](size_t entry) {
        if (entry == 1)
            gate.wait();
    });
    loader.show(first, ZBString("first.xml"), true);
    ASSERT_TRUE(gate.awaitReached());
    EXPECT_TRUE(awaitCondition([&] { return threadsNamed(workerName) == before + 1; })) << "its video was made";
    loader.show(textPage({"Second"}), ZBString("second.xml"), true);
    // Both newer pages arrive while the first is held, so the second is replaced before any of it
    // is built, and only the third may reach the screen. Its own entry 1 calls the hook too, but
    // finds the gate already open.
    loader.show(textPage({"Third", "page"}), ZBString("third.xml"), true);
    gate.release();
    ASSERT_TRUE(awaitPageShown());
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Third", "page"}));
    EXPECT_EQ(seen, (std::set<std::string>{"Third", "page"})) << "the superseded pages were never drawn";
    // The worker has to go while both the loader and the layer live on, so dropping an abandoned
    // page must release its items and not leave that to a destructor.
    EXPECT_TRUE(awaitCondition([&] { return threadsNamed(workerName) == before; }))
        << "the abandoned page's video is gone";
}

TEST_F(OverlayPageLoaderTest, WhatACapLeavesOutIsLoggedOncePerPageLoadNotAtEveryEdit)
{
    std::vector<std::string> words;
    // The loop includes the cap itself, which gives 301 words, w0 to w300, exactly one too many.
    for (int n = 0; n <= ZBOverlayPageLoader::kMaxEntries; ++n)
        words.push_back("w" + std::to_string(n));
    const ZBOverlayList page = textPage(words);
    // Both runs pass the same page under the same name and both leave one entry out. Only the flag
    // differs, so it alone decides whether the line is logged.
    const struct {
        bool newlyLoaded;
        size_t lines;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newlyLoaded);
        bool shown = false;
        // The capture also covers the wait, since the page is built on the page thread and may
        // finish after show() has returned.
        const std::string log = capturedLog([&] {
            loader.show(page, ZBString("big.xml"), c.newlyLoaded);
            shown = awaitPageShown();
        });
        ASSERT_TRUE(shown);
        EXPECT_EQ(layer->getShownItems().size(), size_t(ZBOverlayPageLoader::kMaxEntries));
        // The expected line spells out 301, 300 and 256 MiB, so a change to kMaxEntries or to the
        // loader's pixel budget needs the same change here.
        EXPECT_EQ(logCount(log, "overlay page 'big.xml': of 301 enabled entries, 1 left out over the cap of 300 "
                                "entries and 0 over the pixel budget of 256 MiB"),
                  c.lines)
            << log;
    }
}

}  // namespace
