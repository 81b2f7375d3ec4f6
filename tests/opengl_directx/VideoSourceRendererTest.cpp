#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/ZBVideoFrameSource.h"
#include "dsp/engine/ZBAudioSource.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/PositionedDeck.h"

namespace {

constexpr int kRate = 48000;          // the fake file's sample rate: seeks count in it
constexpr double kFps = 25.0;

// A video of `seconds` at 25 pictures a second. Each picture carries its index in its first and
// last four bytes and its time stamp after the first, so a test can tell which picture it sees
// and whether it is whole.
class FakeVideo : public ZBVideoFrameSource {
public:
    void setPositionCallback(PositionCallback callback, void* userData) override
    {
        positionCallback = callback;
        callbackData = userData;
    }
    void setOutputSize(int w, int h, int) override
    {
        outWidth = w;
        outHeight = h;
    }
    int getVideoWidth() override { return outWidth > 0 ? outWidth : width; }
    int getVideoHeight() override { return outHeight > 0 ? outHeight : height; }
    double getVideoStartTime() override { return startTime; }
    int getSampleRate() const override { return kRate; }
    bool isCdg() override { return cdg; }
    int32_t getRendererFlags() const override { return flags; }
    int32_t clearRendererFlags(int32_t bits) override
    {
        if (onClear)
            onClear();
        const int32_t was = flags & bits;
        flags &= ~bits;
        return was;
    }
    void setRendererGone() override { gone = true; }

    int getVideoFrame(void* dst, double* seconds, int position) override
    {
        EXPECT_NE(dst, nullptr);
        ++decodes;
        if (position >= 0) {
            seeks.push_back(position);
            next = int(std::ceil(position / double(kRate) * kFps - 1e-9));
        }
        if (next >= int(this->seconds * kFps))
            return 0;
        const uint32_t index = uint32_t(next++);
        const double time = index / kFps + startTime;
        auto* bytes = static_cast<uint8_t*>(dst);
        const size_t size = size_t(getVideoWidth()) * size_t(getVideoHeight()) * 4;
        std::memcpy(bytes, &index, 4);
        std::memcpy(bytes + 4, &time, 8);
        if (midDecode)
            midDecode();   // what another thread does while the picture is half written
        std::memcpy(bytes + size - 4, &index, 4);
        *seconds = time;
        return 1;
    }

    int width = 16, height = 8;
    int outWidth = -1, outHeight = -1;
    double seconds = 200.0;
    double startTime = 0.0;
    bool cdg = false;
    int32_t flags = 0;
    bool gone = false;
    int decodes = 0;
    int next = 0;
    std::vector<int> seeks;
    std::function<void()> onClear;
    std::function<void()> midDecode;
    PositionCallback positionCallback = nullptr;
    void* callbackData = nullptr;
};

uint32_t pictureIndex(const RecordingTexture& texture)
{
    uint32_t index = 0;
    std::memcpy(&index, texture.lastPixels.data(), 4);
    return index;
}

struct VideoSourceRendererTest : testing::Test {
    std::unique_ptr<ZBVideoSourceRenderer> makeRenderer(int32_t sourceIndex = 0)
    {
        auto renderer = std::make_unique<ZBVideoSourceRenderer>(
            sourceIndex, 1, &deck, [this](ZBVideoSourceRenderer*) { ++texturesCreated; }, &video);
        renderer->setStartWorker(false);
        return renderer;
    }

    // The decoder announces an open video and the render thread takes note.
    void open(ZBVideoSourceRenderer& renderer)
    {
        video.flags = ZBVideoFrameSource::kFlagOpened;
        renderer.update(context);
        ASSERT_TRUE(renderer.isRunning());
    }

    // Worker runs at the deck position, as the worker thread would make them.
    void settle(ZBVideoSourceRenderer& renderer, double seconds, int runs = 8)
    {
        deck.seconds = seconds;
        for (int i = 0; i < runs; ++i)
            renderer.fillRing();
    }

    RecordingTexture* effect(ZBVideoSourceRenderer& renderer)
    {
        return static_cast<RecordingTexture*>(renderer.getEffectTexture());
    }

    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    FakeVideo video;
    PositionedDeck deck{200.0};
    int texturesCreated = 0;
};

TEST_F(VideoSourceRendererTest, WithoutAVideoTheTransparentPlaceholderIsShown)
{
    auto renderer = makeRenderer();
    EXPECT_EQ(video.callbackData, renderer.get());
    renderer->update(context);
    EXPECT_FALSE(renderer->isRunning());
    EXPECT_TRUE(renderer->isShowingPlaceholder());
    RecordingTexture* texture = effect(*renderer);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 64);
    EXPECT_EQ(texture->height, 36);
    EXPECT_EQ(texture->lastPixels, std::vector<uint8_t>(64 * 36 * 4, 0));

    // Without any decoder it does the same.
    ZBVideoSourceRenderer orphan(1, 1, &deck, {}, nullptr);
    orphan.update(context);
    EXPECT_TRUE(orphan.isShowingPlaceholder());
}

TEST_F(VideoSourceRendererTest, RingSizeFollowsTheSourceAndTheMemoryCap)
{
    struct Case {
        int32_t sourceIndex;
        int width, height;
        int expectedWidth, expectedHeight, expectedEntries;
    };
    const Case cases[] = {
        {0, 1280, 720, 1280, 720, 128},
        {1, 1920, 1080, 1920, 1080, 64},
        {0, 3840, 2160, 1920, 1080, 64},     // scaled to fit, aspect kept
        {0, 2560, 1440, 1920, 1080, 64},
        {1, 4096, 1716, 1920, 804, 86},      // wide: the width limits
        {3, 320, 180, 320, 180, 20},
    };
    // The buffers are real; the pages the test never writes are never touched.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " source " << c.sourceIndex);
        video.width = c.width;
        video.height = c.height;
        video.outWidth = video.outHeight = -1;
        ZBVideoSourceRenderer renderer(c.sourceIndex, 1, &deck, {}, &video);
        renderer.setStartWorker(false);
        renderer.start();
        EXPECT_EQ(renderer.getVideoWidth(), c.expectedWidth);
        EXPECT_EQ(renderer.getVideoHeight(), c.expectedHeight);
        EXPECT_EQ(renderer.getRingSize(), c.expectedEntries);
        EXPECT_EQ(renderer.getAllocatedEntries(), c.expectedEntries);
        EXPECT_LE(renderer.getRingBytes(), ZBVideoSourceRenderer::kMaxRingBytes);
    }
}

TEST_F(VideoSourceRendererTest, JumpsSeekOrAreServedFromTheRing)
{
    struct Case {
        const char* name;
        double from, to;
        double expectedSeekSeconds;   // below 0: no seek
    };
    const Case cases[] = {
        {"30 s forward", 10.0, 40.0, 40.0 - 0.1},
        {"5 s back", 20.0, 15.0, 15.0 - 1.0},
        {"0.4 s back", 20.0, 19.6, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video = FakeVideo();
        auto renderer = makeRenderer();
        open(*renderer);
        // The deck has played for a while up to `from`.
        for (double t = c.from - 1.0; t <= c.from + 1e-9; t += 0.025)
            settle(*renderer, t, 1);
        renderer->update(context);
        video.seeks.clear();

        deck.seconds = c.to;
        renderer->fillRing();
        if (c.expectedSeekSeconds < 0) {
            EXPECT_TRUE(video.seeks.empty());
        } else {
            ASSERT_EQ(video.seeks.size(), 1u);
            EXPECT_NEAR(video.seeks[0], c.expectedSeekSeconds * kRate, 1.0);
            // The ring was emptied: nothing from before the jump is left.
            for (int32_t i = 0; i < renderer->getRingSize(); ++i) {
                const double time = renderer->getEntryTime(i);
                EXPECT_TRUE(time < 0 || std::fabs(time - c.to) < 1.5) << time;
            }
        }
        if (c.expectedSeekSeconds >= 0)
            settle(*renderer, c.to);
        renderer->update(context);
        EXPECT_NEAR(renderer->getLastShownTime(), c.to, 1.0 / kFps);
        EXPECT_NEAR(pictureIndex(*effect(*renderer)), c.to * kFps, 1.0);
    }
}

TEST_F(VideoSourceRendererTest, TheTargetWrapsPastTheEndOfALoopingTrack)
{
    video.seconds = deck.lengthSeconds = 200.0;
    auto renderer = makeRenderer();
    open(*renderer);
    settle(*renderer, 199.8);
    // The ring runs to the end of the video; 199.8 + 0.5 wraps to 0.3, which the span covers.
    const int decodes = video.decodes;
    renderer->fillRing();
    EXPECT_EQ(video.decodes, decodes);
}

// A worker that fell behind (the machine was busy) does not decode the pictures that are already
// late: it asks for the one at the deck's position and goes on from there, keeping the ring.
TEST_F(VideoSourceRendererTest, AWorkerBehindTheDeckSkipsThePicturesAlreadyLate)
{
    auto renderer = makeRenderer();
    open(*renderer);
    settle(*renderer, 5.0);
    const double newest = renderer->getEntryTime(renderer->getWriteIndex());
    ASSERT_LT(newest, 5.7);
    video.seeks.clear();

    deck.seconds = 5.9;   // behind by less than the distance that empties the ring
    renderer->fillRing();
    ASSERT_EQ(video.seeks.size(), 1u);
    EXPECT_NEAR(video.seeks[0], 5.9 * kRate, 1.0);
    for (int32_t i = 0; i < renderer->getRingSize(); ++i) {
        const double time = renderer->getEntryTime(i);
        EXPECT_FALSE(time > newest + 1e-9 && time < 5.9 - 1e-9) << "a late picture was decoded: " << time;
    }
    EXPECT_GE(renderer->getEntryTime(renderer->getWriteIndex()), 5.9 + 0.25);
    renderer->update(context);
    EXPECT_NEAR(renderer->getLastShownTime(), 5.9, 1.0 / kFps);
    // The pictures from before are still there for a step back.
    double distance = 0.0;
    int32_t index = -1;
    ASSERT_TRUE(renderer->findNearestFrame(5.0, index, distance));
    EXPECT_LT(distance, 1.0 / kFps);
}

TEST_F(VideoSourceRendererTest, CdgKeepsAShortLeadShowsDistantPicturesAndSeeksOnlyWhenAsked)
{
    video.cdg = true;
    auto renderer = makeRenderer();
    open(*renderer);
    // Far from every decoded picture, CD+G decodes on from where it is: it seeks only on request.
    settle(*renderer, 40.0, 2);
    EXPECT_TRUE(video.seeks.empty());

    video.positionCallback(video.callbackData, 40.0f, false);
    settle(*renderer, 40.0);
    ASSERT_EQ(video.seeks.size(), 1u);
    EXPECT_NEAR(video.seeks[0], (40.0 - 1.0) * kRate, 1.0);
    // Decoding stops one picture past the short lead (a video's lead is 0.5 s).
    const double newest = renderer->getEntryTime(renderer->getWriteIndex());
    EXPECT_GE(newest, 40.0 + 0.15 - 1e-9);
    EXPECT_LT(newest, 40.0 + 0.15 + 1.0 / kFps);

    // A picture 3 s away is still the one to show.
    deck.seconds = 43.0;
    renderer->update(context);
    EXPECT_NEAR(renderer->getLastShownTime(), newest, 1e-9);
    EXPECT_FALSE(renderer->isShowingPlaceholder());
    EXPECT_TRUE(effect(*renderer)->nearestFilter);
}

TEST_F(VideoSourceRendererTest, FarPicturesOfAVideoAreNotShown)
{
    auto renderer = makeRenderer();
    open(*renderer);
    settle(*renderer, 10.0);
    renderer->update(context);
    const double shown = renderer->getLastShownTime();
    deck.seconds = 13.0;   // the worker has not caught up yet
    renderer->update(context);
    EXPECT_EQ(renderer->getLastShownTime(), shown);
}

TEST_F(VideoSourceRendererTest, TheFlagHandshakeStartsAndStopsBeforeClearing)
{
    auto renderer = makeRenderer();
    bool runningAtClear = true;
    video.onClear = [&] { runningAtClear = renderer->isRunning() && renderer->getAllocatedEntries() > 0; };
    video.flags = ZBVideoFrameSource::kFlagOpened;
    renderer->update(context);
    EXPECT_TRUE(runningAtClear);   // started before the flags were cleared
    EXPECT_EQ(video.flags, 0);

    settle(*renderer, 5.0);
    video.flags = ZBVideoFrameSource::kFlagClosing;
    const int decodes = video.decodes;
    renderer->fillRing();   // the worker asks for nothing while a flag is set
    EXPECT_EQ(video.decodes, decodes);
    renderer->update(context);
    EXPECT_FALSE(runningAtClear);   // stopped and freed before the flags were cleared
    EXPECT_EQ(video.flags, 0);
    EXPECT_TRUE(renderer->isShowingPlaceholder());

    renderer.reset();
    EXPECT_TRUE(video.gone);
    EXPECT_EQ(video.positionCallback, nullptr);
}

// With render frames slower than the decoder's waits, a close and the next open reach the
// render thread together; neither may be lost.
TEST_F(VideoSourceRendererTest, FlagsThatCameTogetherAreEachHandled)
{
    struct Case {
        const char* name;
        bool runningBefore;
        std::vector<int32_t> flagWords;   // what each render frame finds, one after the other
    };
    constexpr int32_t kOpened = ZBVideoFrameSource::kFlagOpened, kClosing = ZBVideoFrameSource::kFlagClosing;
    const Case cases[] = {
        {"the old video closed and the new one opened", true, {kClosing | kOpened}},
        {"a video opened and closed again, then the next opened", false, {kOpened | kClosing, kOpened}},
        {"both while stopped", false, {kClosing | kOpened}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video = FakeVideo();
        auto renderer = makeRenderer();
        if (c.runningBefore) {
            open(*renderer);
            settle(*renderer, 5.0);
        }
        for (const int32_t word : c.flagWords) {
            video.width += 16;   // each open brings a video of its own size
            video.flags = word;
            renderer->update(context);
            EXPECT_EQ(video.flags, 0);
        }
        ASSERT_TRUE(renderer->isRunning());
        EXPECT_EQ(renderer->getVideoWidth(), video.width);
        settle(*renderer, 2.0);
        renderer->update(context);
        EXPECT_FALSE(renderer->isShowingPlaceholder());
        EXPECT_NEAR(renderer->getLastShownTime(), 2.0, 1.0 / kFps);
    }
}

TEST_F(VideoSourceRendererTest, EntriesWithoutABufferAreNeverDecodedInto)
{
    static int calls;
    calls = 0;
    // Every other allocation fails.
    auto everyOther = [](size_t alignment, size_t bytes) -> void* {
        return (calls++ % 2) ? nullptr : std::aligned_alloc(alignment, bytes);
    };
    auto renderer = makeRenderer();
    renderer->setAllocator(everyOther);
    open(*renderer);
    EXPECT_EQ(renderer->getAllocatedEntries(), renderer->getRingSize() / 2);
    settle(*renderer, 3.0, 40);   // the fake fails the test on a null buffer
    for (int32_t i = 1; i < renderer->getRingSize(); i += 2)
        EXPECT_LT(renderer->getEntryTime(i), 0.0);
    renderer->update(context);
    EXPECT_NEAR(renderer->getLastShownTime(), 3.0, 1.0 / kFps);

    // No buffer at all: the placeholder stays and nothing is decoded.
    auto none = makeRenderer();
    none->setAllocator([](size_t, size_t) -> void* { return nullptr; });
    video.flags = ZBVideoFrameSource::kFlagOpened;
    none->update(context);
    const int decodes = video.decodes;
    none->fillRing();
    none->update(context);
    EXPECT_EQ(video.decodes, decodes);
    EXPECT_TRUE(none->isShowingPlaceholder());
}

TEST_F(VideoSourceRendererTest, TexturesAreMadeAtTheSkinScaleAndAnnouncedOncePerCreation)
{
    video.width = 32;
    video.height = 18;
    video.cdg = true;
    auto renderer = makeRenderer();
    renderer->setSkinScale(2.0f);
    open(*renderer);
    settle(*renderer, 1.0);
    renderer->update(context);
    deck.seconds = 1.2;
    renderer->update(context);
    EXPECT_EQ(texturesCreated, 1);

    ZBTexture* effectTexture = renderer->getEffectTexture();
    ZBTexture* transition = renderer->getTransitionTexture();
    ASSERT_NE(effectTexture, nullptr);
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(effectTexture->getTag(), 1);
    EXPECT_EQ(transition->getTag(), 2);
    EXPECT_EQ(effectTexture->scale, 2.0f);
    EXPECT_TRUE(effectTexture->nearestFilter);
    EXPECT_EQ(transition->getWidth(), 32);
    EXPECT_EQ(transition->getHeight(), 18);
    EXPECT_FALSE(static_cast<RecordingTexture*>(transition)->shared);

    renderer->releaseTextures();
    EXPECT_EQ(renderer->getEffectTexture(), nullptr);
    renderer->update(context);   // the same picture is uploaded again into new textures
    EXPECT_EQ(texturesCreated, 2);
    EXPECT_NE(renderer->getEffectTexture(), nullptr);
}

TEST_F(VideoSourceRendererTest, APictureBeingWrittenIsNeverUploaded)
{
    auto renderer = makeRenderer();
    open(*renderer);
    settle(*renderer, 2.0);
    renderer->update(context);
    int checks = 0;
    // The render thread runs while the worker is halfway through a picture.
    video.midDecode = [&] {
        deck.seconds += 1.0 / kFps;
        renderer->update(context);
        const RecordingTexture* texture = effect(*renderer);
        const std::vector<uint8_t>& pixels = texture->lastPixels;
        EXPECT_EQ(std::memcmp(pixels.data(), pixels.data() + pixels.size() - 4, 4), 0) << "torn picture";
        ++checks;
    };
    for (int i = 0; i < 30; ++i) {
        deck.seconds += 1.0 / kFps;
        renderer->fillRing();
    }
    EXPECT_GT(checks, 0);
}

TEST_F(VideoSourceRendererTest, PreviewSourcesSubtractTheVideoStartTime)
{
    video.startTime = 2.0;
    auto renderer = makeRenderer(2);
    open(*renderer);
    settle(*renderer, 0.0, 1);
    EXPECT_NEAR(renderer->getEntryTime(0), 0.0, 1e-9);   // the first picture, stamped 2 s in the file
}

TEST_F(VideoSourceRendererTest, CopyCurrentFrameHandsOverTheShownPicture)
{
    auto renderer = makeRenderer();
    std::vector<uint8_t> copy(size_t(video.width) * size_t(video.height) * 4);
    EXPECT_EQ(renderer->copyCurrentFrame(copy.data()), 0);
    open(*renderer);
    settle(*renderer, 4.0);
    ASSERT_EQ(renderer->copyCurrentFrame(copy.data()), 1);
    uint32_t index = 0;
    std::memcpy(&index, copy.data(), 4);
    EXPECT_EQ(index, 100u);
}

} // namespace
