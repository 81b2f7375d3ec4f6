#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <unistd.h>

#include "codecs/ZBCodecBase.h"
#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBDecoderVideo.h"
#include "dsp/engine/ZBAudioSource.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/CpuHog.h"
#include "tests/support/PlayingDeck.h"
#include "tests/support/PositionedDeck.h"
#include "tests/support/QuadrantClip.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/VideoClips.h"

namespace {


// The picture the ffmpeg tool shows at a time, RGBA.
std::vector<uint8_t> referencePicture(const std::string& clip, double seconds)
{
    const std::string out = testing::TempDir() + "reference_" + std::to_string(getpid()) + ".rgba";
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    EXPECT_TRUE(runQuietly({"ffmpeg", "-v", "error", "-y", "-ss", time, "-i", clip, "-frames:v", "1", "-f",
                            "rawvideo", "-pix_fmt", "rgba", out}));
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    return bytes;
}

// Share of colour values further apart than colour conversion and rounding explain.
double mismatch(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& reference)
{
    if (picture.size() != reference.size() || reference.empty())
        return 1.0;
    size_t off = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        if (i % 4 != 3 && std::abs(int(picture[i]) - int(reference[i])) > 24)
            ++off;
    return double(off) / double(reference.size());
}

struct DeckVideoTest : testing::Test {
    void SetUp() override
    {
        clip = videoClip(kClip30fps);
        ASSERT_FALSE(clip.empty()) << "the ffmpeg tool could not make the test clip";
    }

    std::string clip;
    std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    PositionedDeck deck;
};

TEST_F(DeckVideoTest, TheUploadedPictureIsTheOneAtTheDeckPosition)
{
    ZBDecoderManager manager(0);
    {
        ZBVideoSourceRenderer renderer(0, 1, &deck, {});
        renderer.setStartWorker(false);
        ZBCodecParams request = videoRequestFor(clip);
        ASSERT_TRUE(manager.open(request, 1.0f));
        renderer.update(context);
        ASSERT_TRUE(renderer.isRunning());
        EXPECT_EQ(renderer.getVideoWidth(), 320);
        EXPECT_EQ(renderer.getVideoHeight(), 180);
        for (double seconds : {1.0, 2.5, 0.2}) {
            SCOPED_TRACE(seconds);
            deck.seconds.store(seconds);
            for (int run = 0; run < 6; ++run)
                renderer.fillRing();
            renderer.update(context);
            EXPECT_NEAR(renderer.getLastShownTime(), seconds, 1.0 / 30 + 1e-6);
            auto* texture = static_cast<RecordingTexture*>(renderer.getEffectTexture());
            ASSERT_NE(texture, nullptr);
            EXPECT_LT(mismatch(texture->lastPixels, referencePicture(clip, renderer.getLastShownTime())), 0.01);
        }
        // The renderer goes first: the close then does not wait for it.
    }
    manager.close();
}

// The render thread, the worker and a moving deck together; meant for the ThreadSanitizer build.
TEST_F(DeckVideoTest, RenderThreadWorkerAndDeckRunTogetherCleanly)
{
    ZBDecoderManager manager(0);
    {
        ZBVideoSourceRenderer renderer(0, 1, &deck, {});
        ZBCodecParams request = videoRequestFor(clip);
        ASSERT_TRUE(manager.open(request, 1.0f));
        std::atomic<bool> done{false};
        // The deck plays at four times speed and jumps now and then.
        std::thread player([&] {
            const auto start = std::chrono::steady_clock::now();
            while (!done.load()) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double position = std::fmod(elapsed * 4.0, 9.5);
                deck.seconds.store(int(elapsed) % 3 == 2 ? 9.5 - position : position);
                std::this_thread::yield();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        int shown = 0;
        double last = -1.0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            renderer.update(context);
            if (renderer.getLastShownTime() != last) {
                last = renderer.getLastShownTime();
                ++shown;
            }
            std::this_thread::yield();
        }
        done.store(true);
        player.join();
        EXPECT_GT(shown, 10);
    }
    manager.close();
}

// A phone video is shown upright: the deck's pictures come turned as the clip's display matrix
// asks, into the effect texture the mix draws and into the copies the recorder takes.
TEST(DeckVideoRotation, APhoneClipIsShownUpright)
{
    const std::string folder = testing::TempDir() + "deck_rotation_" + std::to_string(getpid()) + "/";
    mkdir(folder.c_str(), 0755);
    for (const QuarterTurnCase& c : kQuarterTurnCases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
        const std::string clip = folder + "turned" + std::to_string(c.degrees) + ".mp4";
        ASSERT_TRUE(writeQuadrantClip(clip, c.degrees));
        auto context = makeRecordingContext();
        PositionedDeck deck(1.0);
        ZBDecoderManager manager(0);
        {
            ZBVideoSourceRenderer renderer(0, 1, &deck, {});
            renderer.setStartWorker(false);
            ZBCodecParams request = videoRequestFor(clip);
            ASSERT_TRUE(manager.open(request, 1.0f));
            renderer.update(context);
            ASSERT_TRUE(renderer.isRunning());
            EXPECT_EQ(renderer.getVideoWidth(), c.shownWidth);
            EXPECT_EQ(renderer.getVideoHeight(), c.shownHeight);
            deck.seconds.store(0.4);
            for (int run = 0; run < 6; ++run)
                renderer.fillRing();
            renderer.update(context);
            auto* texture = static_cast<RecordingTexture*>(renderer.getEffectTexture());
            ASSERT_NE(texture, nullptr);
            ASSERT_EQ(texture->width, c.shownWidth);
            ASSERT_EQ(texture->height, c.shownHeight);
            EXPECT_EQ(redQuarter(texture->lastPixels.data(), c.shownWidth, c.shownHeight), c.redQuarter);
            std::vector<uint8_t> copy(size_t(c.shownWidth) * size_t(c.shownHeight) * 4);
            ASSERT_EQ(renderer.copyCurrentFrame(copy.data()), 1);
            EXPECT_EQ(redQuarter(copy.data(), c.shownWidth, c.shownHeight), c.redQuarter);
        }
        manager.close();
        std::remove(clip.c_str());
    }
    rmdir(folder.c_str());
}

// A 720p deck at 60 pictures a second keeps its picture within three pictures of its position
// while every processor is busy with work of normal priority: the worker outranks that work, and
// skips what is already late when it falls behind. The suite's name makes it run with no other
// test beside it: the hog is the load it is held to, and a machine already running dozens of
// test programs would leave the worker less than real time needs, whatever its priority.
TEST(RealTimeDeckVideo, A720p60DeckStaysWithinThreeFramesOfItsPositionUnderACpuHog)
{
    const std::string clip = videoClip(kClip720p60);
    ASSERT_FALSE(clip.empty()) << "the ffmpeg tool could not make the test clip";
    auto context = makeRecordingContext();
    PlayingDeck deck(kClip720p60.seconds);
    ZBDecoderManager manager(0);
    std::vector<double> lags;   // in pictures, one per render frame
    {
        ZBVideoSourceRenderer renderer(0, 1, &deck, {});
        ZBCodecParams request = videoRequestFor(clip);
        ASSERT_TRUE(manager.open(request, 1.0f));
        renderer.update(context);
        ASSERT_TRUE(renderer.isRunning());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The deck starts once its first half second is decoded, as a loaded deck would.
        while (renderer.getWriteIndex() < 0 || renderer.getEntryTime(renderer.getWriteIndex()) < 0.25) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker decoded nothing";
            std::this_thread::yield();
        }
        CpuHog hog;
        deck.play();
        constexpr double kPlayedSeconds = 8.0;
        while (deck.playedSeconds() < kPlayedSeconds) {
            const double position = deck.playedSeconds();
            renderer.update(context);
            if (renderer.getLastShownTime() >= 0.0)
                lags.push_back((position - renderer.getLastShownTime()) * kClip720p60.rate);
            std::this_thread::yield();
        }
    }
    manager.close();
    ASSERT_GT(lags.size(), 100u);
    const auto late = std::count_if(lags.begin(), lags.end(), [](double lag) { return lag >= 3.0; });
    // One render frame in a hundred may find the picture late (the 99th percentile).
    EXPECT_LE(double(late), 0.01 * double(lags.size()))
        << late << " of " << lags.size() << " render frames showed a picture 3 or more pictures late; the latest "
        << *std::max_element(lags.begin(), lags.end());
}

} // namespace
