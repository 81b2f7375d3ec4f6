/*
 * Drives the video file layer with a recording context in place of real graphics, and checks which
 * pictures reach the texture, how the clock moves and how pool blocks come back. In most tests
 * openFile leaves a request, decodeLoop carries it out and decodes, and render advances the clock
 * by the given step and draws, so a test calls them in that order on one thread and time depends
 * only on the steps it passes. The two tests that leave out the constructor's second argument let
 * the worker run on its own thread and go by the real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "opengl_directx/ZBVideoSimpleRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/QuadrantClip.h"
#include "tests/support/VideoClips.h"

namespace {

// At 0.04 s a picture the ten second clip holds 250 pictures, the number the counts in the tests
// are measured against.
constexpr double kFrame = 1.0 / 25;   // the clips' picture interval
constexpr float kOutputWidth = 1280, kOutputHeight = 720;

// One frame of what the layer showed: the presentation time of the frame uploaded last, and
// the clock after the frame.
struct Shown {
    double time;
    double clock;
};

// All layers built in one test draw into the same context, so calls and textures pile up from
// layer to layer; a test that needs one layer's calls clears the record or compares with an
// earlier count.
struct VideoLayerTest : testing::Test {
    void SetUp() override
    {
        clip = videoClip(kClip10s);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty
        // path.
        ASSERT_FALSE(clip.empty()) << "the ffmpeg tool could not make the test clip";
    }

    // Runs the worker's body and a render call per frame of dt seconds, as the worker and the
    // render thread would, until playing stops or maxFrames passed. Returns each newly shown frame.
    std::vector<Shown> play(ZBVideoSimpleRenderer& layer, int maxFrames, double dt = kFrame)
    {
        std::vector<Shown> shown;
        // Starting from the layer's present value keeps a picture already on screen from being
        // counted again when a test calls play more than once.
        double last = layer.getLastShownTime();
        for (int frame = 0; frame < maxFrames && layer.isPlaying(); ++frame) {
            // Decoding comes first so that the render call of the same step already finds a
            // picture to show.
            layer.decodeLoop();
            layer.render(dt, context, kOutputWidth, kOutputHeight);
            // The peak is kept in the fixture, so it covers several play calls and can also be
            // raised by a test's own loop.
            maxBlocksInUse = std::max(maxBlocksInUse, layer.getBlocksInUse());
            if (layer.getLastShownTime() != last) {
                last = layer.getLastShownTime();
                shown.push_back({last, layer.getClock()});
            }
        }
        return shown;
    }

    // The texture made last belongs to the layer under test when earlier layers have left theirs
    // in the context; null until a first picture is uploaded.
    RecordingTexture* frameTexture() const
    {
        return context->texturesMade.empty() ? nullptr : context->texturesMade.back();
    }

    size_t draws() const { return context->callsNamed("drawTextureWithEffect").size(); }

    std::string clip;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    int32_t maxBlocksInUse = 0;
};

// Counts pictures from `from` up to but not including `to`, with both ends moved down a
// microsecond. A picture at 9.9999995 is then left out of 0 to 10 and counted in 10 to 20, so
// rounding at a seam neither loses it nor counts it twice.
int countIn(const std::vector<Shown>& shown, double from, double to)
{
    return int(std::count_if(shown.begin(), shown.end(),
                             [&](const Shown& s) { return s.time >= from - 1e-6 && s.time < to - 1e-6; }));
}

TEST_F(VideoLayerTest, APlayTimeLongerThanTheFileLoopsItUntilTheClockReachesTheEnd)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), 25.0, true, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    EXPECT_NEAR(layer.getFileLength(), 10.0, 1e-3);
    EXPECT_DOUBLE_EQ(layer.getEndTime(), 25.0);
    ASSERT_TRUE(layer.isPlaying());

    std::vector<uint8_t> firstPicture, pictureAtTen;
    std::vector<Shown> shown;
    // No picture has a negative time, so the first one, at 0.0, is noticed as new.
    double last = -1.0;
    // Reaching 25 s takes about 625 steps of 0.04 s; the limit of 1000 only ends the loop if
    // playing never stops.
    for (int frame = 0; frame < 1000 && layer.isPlaying(); ++frame) {
        layer.decodeLoop();
        layer.render(kFrame, context, kOutputWidth, kOutputHeight);
        if (layer.getLastShownTime() == last)
            continue;
        last = layer.getLastShownTime();
        shown.push_back({last, layer.getClock()});
        // The pixels have to be copied at the moment the picture is on show, since the next upload
        // replaces them; this is why the loop is written out here instead of calling play.
        if (std::fabs(last) < 1e-6)
            firstPicture = frameTexture()->lastPixels;
        // Presentation times run on across passes, so the first picture of the second pass appears
        // at 10.0 and not at 0.0 again.
        if (std::fabs(last - 10.0) < 1e-6)
            pictureAtTen = frameTexture()->lastPixels;
    }

    EXPECT_FALSE(layer.isPlaying());
    EXPECT_GE(layer.getClock(), 25.0);
    // The clock moves in whole steps and may pass the end by less than one of them; the 1e-9
    // allows for summed rounding.
    EXPECT_LT(layer.getClock(), 25.0 + kFrame + 1e-9);
    // Passes start at 0, 10 and 20 s, so the file is begun again twice and the third pass is cut
    // off halfway.
    EXPECT_EQ(layer.getLoopCount(), 2);
    ASSERT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(shown.front().time, 0.0);
    // The even spacing must also hold over the seams at 10 and 20 s, where a dropped or repeated
    // picture would show as a gap of 0.08 or 0.
    for (size_t i = 1; i < shown.size(); ++i)
        ASSERT_NEAR(shown[i].time - shown[i - 1].time, kFrame, 1e-3) << "frame " << i;
    // Each pass of the file runs on from where the last ended, as one presentation.
    EXPECT_GE(countIn(shown, 0, 10), 245);
    EXPECT_GE(countIn(shown, 10, 20), 245);
    EXPECT_GE(countIn(shown, 20, 25), 120);
    EXPECT_LE(shown.back().time, 25.0);
    // The second pass starts on the file's first picture again.
    ASSERT_FALSE(firstPicture.empty());
    EXPECT_EQ(pictureAtTen, firstPicture);
}

TEST_F(VideoLayerTest, ANegativePlayTimePlaysTheFileOnceAndKeepsItsLastFrame)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), -1.0, true, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // With a negative play time the end comes from the file's own length.
    EXPECT_NEAR(layer.getEndTime(), 10.0, 1e-3);

    const std::vector<Shown> shown = play(layer, 1000);
    EXPECT_FALSE(layer.isPlaying());
    EXPECT_GE(layer.getClock(), layer.getEndTime());
    EXPECT_EQ(layer.getLoopCount(), 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.back().time, 10.0);
    // The last picture of the clip starts at 9.96 s; the bound of 9.88 leaves room for two missing
    // at the end.
    EXPECT_GE(shown.back().time, 10.0 - 3 * kFrame);

    // The end of the file ends decoding; the last frame stays on screen.
    const int32_t decoded = layer.getFramesDecoded();
    EXPECT_LE(decoded, 250);
    // The context has recorded a draw for every earlier step, so the five calls after the end are
    // judged by the difference.
    const size_t drawsBefore = draws();
    for (int i = 0; i < 5; ++i) {
        // The worker's body keeps being run after the end, as its thread would, and must neither
        // decode more nor take the last picture away.
        layer.decodeLoop();
        layer.render(kFrame, context, kOutputWidth, kOutputHeight);
    }
    EXPECT_EQ(layer.getFramesDecoded(), decoded);
    EXPECT_EQ(draws(), drawsBefore + 5);
}

// Fewer render calls a second than the clip has pictures: each call shows the newest picture
// that is due, so the picture keeps up with the clock and the ones skipped go back to the worker.
TEST_F(VideoLayerTest, FewerRenderCallsThanPicturesShowThePictureOfTheClock)
{
    struct Case {
        VideoClipRecipe clip;
        double callInterval;
    };
    // The intervals include uneven ratios: 25 pictures against 10 calls a second is 2.5 pictures a
    // call, so the number skipped has to vary between calls.
    for (const Case& c : {Case{kClip60fps, 1.0 / 30}, Case{kClip60fps, 1.0 / 24}, Case{kClip10s, 1.0 / 10}}) {
        SCOPED_TRACE(std::string(c.clip.name) + " at " + std::to_string(1.0 / c.callInterval) + " calls a second");
        const std::string path = videoClip(c.clip);
        ASSERT_FALSE(path.empty()) << "the ffmpeg tool could not make the test clip";
        const double picture = 1.0 / c.clip.rate;
        ZBVideoSimpleRenderer layer(-1, false);
        layer.openFile(path.c_str(), -1.0, true, false);
        layer.decodeLoop();
        ASSERT_TRUE(layer.isOpen());

        int calls = 0;
        double furthestBehind = 0.0;
        while (layer.isPlaying() && calls < 1000) {
            // Read before render moves the clock, so that the lag does not include the step
            // itself, which at 10 calls a second would add up to 0.1 s.
            const double clockBefore = layer.getClock();
            layer.decodeLoop();
            layer.render(c.callInterval, context, kOutputWidth, kOutputHeight);
            ++calls;
            furthestBehind = std::max(furthestBehind, clockBefore - layer.getLastShownTime());
        }
        EXPECT_FALSE(layer.isPlaying());
        // The clip's ten seconds took ten seconds of render calls, not one call per picture.
        EXPECT_NEAR(calls * c.callInterval, 10.0, 2 * c.callInterval);
        // A picture is the right one until the next is due, so a lag of up to one picture interval
        // is normal and more means a due picture was passed over.
        EXPECT_LE(furthestBehind, picture + 1e-6);
        EXPECT_GE(layer.getLastShownTime(), 10.0 - 2 * picture);
        // Every picture decoded is handed back, the skipped ones included.
        layer.decodeLoop();
        EXPECT_GE(layer.getFramesRecycled(), layer.getFramesDecoded() - 1);
        // Skipped pictures must not be uploaded. For 25 pictures and 10 calls a second, about 100
        // of 250 are shown, well under the limit of 187.
        EXPECT_LT(size_t(frameTexture()->uploads), size_t(layer.getFramesDecoded()) * 3 / 4);
    }
}

TEST_F(VideoLayerTest, HoldAtStartKeepsTheFirstFrame)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), 25.0, true, true);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // Without the hold these 60 steps would move the clock on by 2.4 s and show about as many
    // pictures.
    const std::vector<Shown> shown = play(layer, 60);
    EXPECT_TRUE(layer.isPlaying());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_DOUBLE_EQ(shown[0].time, 0.0);
    EXPECT_DOUBLE_EQ(layer.getClock(), 0.0);
    ASSERT_NE(frameTexture(), nullptr);
    // The picture is drawn again on each call but uploaded once.
    EXPECT_EQ(frameTexture()->uploads, 1);

    // Freed, the clock runs on.
    EXPECT_EQ(layer.setHoldPosition(-5.0), -1);
    // The hold had kept the clock at 0, so ten free steps bring it to exactly 0.4 s.
    play(layer, 10);
    EXPECT_NEAR(layer.getClock(), 10 * kFrame, 1e-9);
    EXPECT_EQ(layer.setHoldPosition(2.0), 0);
    // One step is enough to bring the clock to the held position, and the step's own 0.04 s is not
    // added.
    play(layer, 1);
    EXPECT_DOUBLE_EQ(layer.getClock(), 2.0);
}

TEST_F(VideoLayerTest, AVideoLargerThanTheDefaultBlockGetsAPoolItsFramesFit)
{
    const std::string large = videoClip(kClip1080p);
    ASSERT_FALSE(large.empty());
    ZBVideoSimpleRenderer layer(-1, false);
    EXPECT_EQ(layer.getPoolBlockSize(), ZBVideoSimpleRenderer::kDefaultBlockSize);
    layer.openFile(large.c_str(), -1.0, true, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // Four bytes a pixel make 8,294,400 bytes; a smaller block could not take a whole picture.
    EXPECT_EQ(layer.getPoolBlockSize(), 1920 * 1080 * 4);
    EXPECT_GT(layer.getFramesDecoded(), 0);
    play(layer, 3);
    ASSERT_NE(frameTexture(), nullptr);
    EXPECT_EQ(frameTexture()->width, 1920);
    EXPECT_EQ(frameTexture()->height, 1080);
    // The whole frame arrived: the pattern's last row is not left black.
    int lit = 0;
    for (int32_t column = 0; column < 1920; ++column) {
        const auto pixel = frameTexture()->pixel(column, 1079);
        // Only the three colour channels are summed, because an opaque black pixel would count as
        // lit if alpha were included.
        lit += pixel[0] + pixel[1] + pixel[2] > 0 ? 1 : 0;
    }
    // Half the row is enough, so black parts in the pattern itself do not fail the test.
    EXPECT_GT(lit, 1920 / 2);
}

TEST_F(VideoLayerTest, TheWorkerNeverHoldsMoreThanThirtyOneBlocks)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), 25.0, true, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // A clock held far ahead of the decoded frames asks the worker for more than it may keep.
    layer.setHoldPosition(5.0);
    layer.render(kFrame, context, kOutputWidth, kOutputHeight);
    // Several runs without a render call between them show that the count stays at its limit
    // instead of growing with each run.
    for (int run = 0; run < 4; ++run) {
        layer.decodeLoop();
        maxBlocksInUse = std::max(maxBlocksInUse, layer.getBlocksInUse());
    }
    // Equality checks both sides: the worker does fill up to its limit, and it stops one block
    // above the constant.
    EXPECT_EQ(maxBlocksInUse, ZBVideoSimpleRenderer::kMaxBlocksInUse + 1);
    // Frames taken by the render thread come back and are decoded into again.
    play(layer, 100);
    EXPECT_LE(maxBlocksInUse, ZBVideoSimpleRenderer::kMaxBlocksInUse + 1);
    EXPECT_GT(layer.getFramesRecycled(), 30);
}

TEST_F(VideoLayerTest, AClockFarFromTheDecodedFramesSeeksThere)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), -1.0, true, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // Measured from the last decoded picture, so the jump is four seconds beyond what the worker
    // has, however much it decoded on opening.
    const double target = layer.getLastDecodedTime() + 4.0;
    layer.setHoldPosition(target);
    layer.render(kFrame, context, kOutputWidth, kOutputHeight);
    ASSERT_DOUBLE_EQ(layer.getClock(), target);

    testing::internal::CaptureStderr();
    layer.decodeLoop();
    const std::string log = testing::internal::GetCapturedStderr();
    char expected[96];
    // The log gives the position in samples at 44100 a second beside the seconds: a target of 4.5
    // s reads 198450 samples (4.5s).
    std::snprintf(expected, sizeof expected, "*** seeking to pos=%ld samples (%.1fs)", std::lrint(target * 44100),
                  target);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // Decoding went on from the clock, and the next frame shown is the one there.
    EXPECT_GE(layer.getLastDecodedTime(), target - 1e-6);
    layer.render(kFrame, context, kOutputWidth, kOutputHeight);
    EXPECT_NEAR(layer.getLastShownTime(), target, 2 * kFrame);
}

TEST_F(VideoLayerTest, AFileThatCannotBeOpenedIsLoggedAndDrawsNothing)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folderTemplate[] = "/tmp/norvik-video-layer-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string broken = std::string(folderTemplate) + "/broken.mp4";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // layer opens the file.
    std::ofstream(broken) << "this is no video at all, only text that pretends to be one";
    const std::string missing = std::string(folderTemplate) + "/missing.mp4";

    for (const std::string& path : {broken, missing}) {
        ZBVideoSimpleRenderer layer(-1, false);
        layer.openFile(path.c_str(), 25.0, true, false);
        // Capturing starts after openFile, so the message found must come from decodeLoop, where
        // the file is really opened.
        testing::internal::CaptureStderr();
        layer.decodeLoop();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("*** error: ZBVideoSimpleRenderer can not open video file '" + path + "'"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(layer.isOpen());
        EXPECT_FALSE(layer.isPlaying());
        for (int i = 0; i < 3; ++i) {
            layer.decodeLoop();
            layer.render(kFrame, context, kOutputWidth, kOutputHeight);
        }
        EXPECT_EQ(draws(), 0u) << path;
    }
    // The file goes first, since a folder can only be removed once it is empty.
    std::remove(broken.c_str());
    std::remove(folderTemplate);
}

TEST_F(VideoLayerTest, APathTooLongToStoreIsRefusedNotCut)
{
    ZBVideoSimpleRenderer layer(-1, false);
    // Five bytes in front and four behind put this path nine bytes over the limit.
    const std::string tooLong = "/tmp/" + std::string(ZBVideoSimpleRenderer::kMaxPathBytes, 'v') + ".mp4";
    testing::internal::CaptureStderr();
    layer.openFile(tooLong.c_str(), 25.0, true, false);
    layer.decodeLoop();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("path too long"), std::string::npos) << log;
    EXPECT_EQ(log.find("can not open"), std::string::npos) << log;   // nothing was asked of the worker
    EXPECT_TRUE(layer.getPath().isEmpty());

    // The longest path that fits is taken whole.
    const std::string longest = "/" + std::string(ZBVideoSimpleRenderer::kMaxPathBytes - 1, 'w');
    layer.openFile(longest.c_str(), 25.0, true, false);
    // Read without a decodeLoop in between: the path is stored by openFile itself, and no attempt
    // is made to open this made-up name.
    EXPECT_EQ(layer.getPath().toStdString(), longest);
}

TEST_F(VideoLayerTest, TheFrameIsDrawnAtTheGeometryItsOwnerSet)
{
    struct Case {
        const char* what;
        bool setGeometry;
        float values[6];   // x, y, width, height, rotation, alpha
    };
    const Case cases[] = {
        {"full output without a geometry", false, {0, 0, 1, 1, 0, 1}},
        {"owner's geometry", true, {0.25f, -0.5f, 0.5f, 0.25f, 30.0f, 0.8f}},
        {"turned and faint", true, {-1.0f, 1.0f, 0.1f, 2.0f, -90.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ZBVideoSimpleRenderer layer(-1, false);
        layer.openFile(clip.c_str(), 25.0, true, false);
        layer.decodeLoop();
        if (c.setGeometry)
            layer.setGeometry(c.values[0], c.values[1], c.values[2], c.values[3], c.values[4], c.values[5]);
        // Drops what earlier cases drew into the shared context, so that the single draw found
        // below is this layer's.
        context->calls.clear();
        layer.render(kFrame, context, kOutputWidth, kOutputHeight);
        const auto drawn = context->callsNamed("drawTextureWithEffect");
        ASSERT_EQ(drawn.size(), 1u) << c.what;
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(drawn[0]->value(i), c.values[i]) << c.what << " value " << i;
        EXPECT_FALSE(drawn[0]->flags[0]) << c.what;   // not flipped
        EXPECT_FALSE(drawn[0]->flags[1]) << c.what;   // no shader
        EXPECT_EQ(drawn[0]->texture, frameTexture()) << c.what;

        // A hidden layer, or one whose graphics were released, draws nothing.
        layer.setVisible(false);
        layer.render(kFrame, context, kOutputWidth, kOutputHeight);
        // Made visible again first, so that only the released graphics can be what stops the next
        // draw.
        layer.setVisible(true);
        layer.releaseGraphics();
        layer.render(kFrame, context, kOutputWidth, kOutputHeight);
        // Still the one draw from before: neither of the two later render calls added another.
        EXPECT_EQ(context->callsNamed("drawTextureWithEffect").size(), 1u) << c.what;
    }
}

TEST_F(VideoLayerTest, ClosingAndReopeningStartsOverOnTheNewFile)
{
    ZBVideoSimpleRenderer layer(-1, false);
    layer.openFile(clip.c_str(), 25.0, true, false);
    layer.decodeLoop();
    // Thirty steps take the clock to about 1.2 s, so the return to 0 after closing is a real
    // change.
    play(layer, 30);
    EXPECT_GT(layer.getClock(), 1.0);
    layer.closeFile();
    // Closing, like opening, is carried out by the worker's body, so the state is checked only
    // after this call.
    layer.decodeLoop();
    EXPECT_FALSE(layer.isOpen());
    EXPECT_DOUBLE_EQ(layer.getClock(), 0.0);
    EXPECT_TRUE(layer.getPath().isEmpty());
    EXPECT_EQ(layer.getBlocksInUse(), 0);   // every frame came back to the pool

    layer.setLoop(false);   // no file open: autoplay follows it
    layer.openFile(clip.c_str(), 5.0, false, false);
    layer.decodeLoop();
    ASSERT_TRUE(layer.isOpen());
    // The third argument was false, so the opened file waits for setPlaying.
    EXPECT_FALSE(layer.isPlaying());
    layer.setPlaying(true);
    const std::vector<Shown> shown = play(layer, 10);
    ASSERT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(shown.front().time, 0.0);
}

TEST_F(VideoLayerTest, DestructionWithoutRenderCallsWaitsAboutATenthOfASecond)
{
    auto layer = std::make_unique<ZBVideoSimpleRenderer>(-1);
    layer->openFile(clip.c_str(), 25.0, true, false);
    const auto openBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The worker opens the file in its own time, so the test polls, for ten seconds at most.
    while (!layer->isOpen() && std::chrono::steady_clock::now() < openBy)
        std::this_thread::yield();
    ASSERT_TRUE(layer->isOpen());
    // Owners that keep it as custom data delete it through that base.
    std::unique_ptr<ZBCustomDataImpl> asCustomData(layer.release());
    const auto start = std::chrono::steady_clock::now();
    // Deleting through the base pointer still has to run the layer's own destructor, which does
    // the waiting measured here.
    asCustomData.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The lower bound sits 10 ms under the expected tenth of a second, while the upper one is wide
    // enough for a busy machine.
    EXPECT_GE(took.count(), 90);
    EXPECT_LT(took.count(), 2000);
}

// The worker on its own thread and a render thread paced by the real clock, with the owner
// changing requests meanwhile (the run the thread sanitizer build checks).
TEST_F(VideoLayerTest, WorkerAndRenderThreadHandFramesOverWhileTheOwnerChangesRequests)
{
    auto layer = std::make_unique<ZBVideoSimpleRenderer>(-1);
    layer->openFile(clip.c_str(), 1.5, true, false);
    std::atomic<bool> done{false};
    std::atomic<int> uploads{0};
    std::thread renderThread([&] {
        // Made and used on the render thread alone; only the upload count leaves it, through an
        // atomic.
        auto renderContext = makeRecordingContext();
        auto last = std::chrono::steady_clock::now();
        const auto deadline = last + std::chrono::seconds(30);
        bool started = false;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto now = std::chrono::steady_clock::now();
            const double dt = std::chrono::duration<double>(now - last).count();
            last = now;
            layer->render(dt, renderContext, kOutputWidth, kOutputHeight);
            // The layer is not playing until the worker has opened the file, so a stop counts as
            // the end only after playing has been seen once.
            started = started || layer->isPlaying();
            if (started && !layer->isPlaying())
                break;
            std::this_thread::yield();
        }
        if (!renderContext->texturesMade.empty())
            uploads.store(renderContext->texturesMade.back()->uploads);
        renderContext->calls.clear();
        // Set last, so that the owner's loop ends only once the upload count has been stored.
        done.store(true);
    });
    for (int i = 0; !done.load(); ++i) {
        layer->setGeometry(0.1f * float(i % 10), 0, 1, 1, 0, 1);
        (void)layer->getClock();
        (void)layer->getPath();
        std::this_thread::yield();
    }
    renderThread.join();
    EXPECT_FALSE(layer->isPlaying());
    // 1.5 s of a clip with 25 pictures a second has about 37 to show; asking for more than five
    // leaves room for slow machines.
    EXPECT_GT(uploads.load(), 5);
    // The layer is destroyed only after the join, when the render thread can no longer call into
    // it.
    layer.reset();
}

// A phone video is drawn upright by the video file layer too: its decoder turns the pictures as
// the clip's display matrix asks.
TEST_F(VideoLayerTest, APhoneClipIsDrawnUpright)
{
    // The process id keeps test runs going on at the same time from writing each other's clips.
    const std::string folder = testing::TempDir() + "layer_rotation_" + std::to_string(getpid()) + "_";
    for (const QuarterTurnCase& c : kQuarterTurnCases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
        const std::string turned = folder + std::to_string(c.degrees) + ".mp4";
        ASSERT_TRUE(writeQuadrantClip(turned, c.degrees));
        {
            // The inner block destroys the layer before its file is removed.
            ZBVideoSimpleRenderer layer(-1, false);
            layer.openFile(turned.c_str(), -1.0, true, false);
            layer.decodeLoop();
            ASSERT_TRUE(layer.isOpen());
            ASSERT_FALSE(play(layer, 3).empty());
            int32_t width = 0, height = 0;
            ASSERT_TRUE(layer.getTextureSize(width, height));
            ASSERT_EQ(width, c.shownWidth);
            ASSERT_EQ(height, c.shownHeight);
            // Turns of 90 and 270 degrees give the same width and height; only the place of the
            // red quarter tells them apart.
            EXPECT_EQ(redQuarter(frameTexture()->lastPixels.data(), width, height), c.redQuarter);
        }
        std::remove(turned.c_str());
    }
}

} // namespace
