#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/ZBDecoderManager.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "tests/dsp/FakeDecoders.h"

namespace {

struct NextFiles {
    std::vector<std::string> files;  // handed out in order; an empty list never answers
    size_t next = 0;
    int asked = 0;
    float gainDb = 0.0f;

    ZBSimpleMixZone::NextFileFunction function()
    {
        return [this](char* path, int capacity, float& gain, double&, double&, ZBSimpleMixZone&) {
            ++asked;
            if (next < files.size()) {
                std::strncpy(path, files[next++].c_str(), size_t(capacity) - 1);
                gain = gainDb;
            }
        };
    }
};

struct Events {
    std::vector<int> seen;
};
void recordEvent(int event, int, void* user) { static_cast<Events*>(user)->seen.push_back(event); }

// A zone whose players stream only when the test says so.
struct ZoneUnderTest {
    explicit ZoneUnderTest(float fadeSeconds, int fileFrames = 20 * 44100)
        : zone(names.function(), fadeSeconds, false, -1, 1.5f, 0.5f, true)
    {
        for (int i = 0; i < 2; ++i)
            zone.getPlayer(i).decoderManager().addDecoder(new FakeRampDecoder(fileFrames, fileFrames));
        zone.setNotifyFunction(&recordEvent, &events);
    }
    // One periodic update of 1470 frames (1/30 s): stream, render, tick.
    void step()
    {
        zone.getPlayer(0).streamOnce();
        zone.getPlayer(1).streamOnce();
        zone.render(block.data(), 1470);
        zone.tick(1470.0f / 44100.0f);
    }
    NextFiles names;
    Events events;
    ZBSimpleMixZone zone;
    std::vector<float> block = std::vector<float>(1470 * 2);
};

} // namespace

TEST(MixZone, FadesInOverOneAndAHalfSecondsAndOutOverHalfASecondThenStops)
{
    ZoneUnderTest t(1.0f);
    t.names.files = {"first$"};
    t.zone.setAutomix(true, true);
    float elapsed = 0;
    while (elapsed < 1.45f) {
        t.zone.tick(0.05f);
        elapsed += 0.05f;
    }
    EXPECT_LT(t.zone.getZoneLevel(), 127.0f);
    EXPECT_GT(t.zone.getZoneLevel(), 120.0f);
    t.zone.tick(0.1f);
    EXPECT_EQ(t.zone.getZoneLevel(), 127.0f);
    EXPECT_EQ(t.zone.getActivePlayerIndex(), 1);  // the first file went to side B
    EXPECT_TRUE(t.zone.isLoaded());

    t.zone.setAutomix(false, false);
    for (int i = 0; i < 9; ++i)
        t.zone.tick(0.05f);  // 0.45 s
    EXPECT_GT(t.zone.getZoneLevel(), 0.0f);
    EXPECT_TRUE(t.zone.isLoaded());
    t.zone.tick(0.1f);
    EXPECT_EQ(t.zone.getZoneLevel(), 0.0f);
    EXPECT_FALSE(t.zone.isLoaded());
    ASSERT_FALSE(t.events.seen.empty());
    EXPECT_EQ(t.events.seen.back(), 0);
}

TEST(MixZone, SilentNextFileFunctionIsAskedFiveTimesPerCrossfade)
{
    ZoneUnderTest t(1.0f);
    t.zone.setAutomix(true, true);
    t.step();
    EXPECT_EQ(t.names.asked, 5);
    // With nothing loaded the next crossfade follows at once, and each one asks five times.
    for (int i = 0; i < 30; ++i)
        t.step();
    EXPECT_EQ(t.names.asked % 5, 0);
    EXPECT_FALSE(t.zone.getPlayer(1).isLoaded());
    std::vector<float> out(256, 1.0f);
    t.zone.render(out.data(), 128);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    const int asked = t.names.asked;
    t.zone.startNext();
    t.step();
    EXPECT_EQ(t.names.asked, asked + 5);
}

TEST(MixZone, TwoTwentySecondFilesCrossOverInTime)
{
    ZoneUnderTest t(2.0f);
    t.names.files = {"one$", "two$"};
    t.names.gainDb = -6.0f;
    t.zone.setFadeTime(2.0f);
    t.zone.setAutomix(true, true);
    int secondStartStep = -1;
    double firstPositionAtSecondStart = -1;
    for (int i = 0; i < 30 * 21 && secondStartStep < 0; ++i) {
        const size_t before = t.events.seen.size();
        t.step();
        for (size_t e = before; e < t.events.seen.size(); ++e)
            if (t.events.seen[e] == 2 && t.names.next == 2) {
                secondStartStep = i;
                firstPositionAtSecondStart = t.zone.getPlayer(1).getPosition();
            }
    }
    ASSERT_GE(secondStartStep, 0);
    // The second file starts 2 s before the first ends, on side A.
    EXPECT_NEAR(firstPositionAtSecondStart, 18.0 * 44100, 1470 * 2);
    EXPECT_EQ(t.zone.getActivePlayerIndex(), 0);
    EXPECT_TRUE(t.zone.getPlayer(0).isLoaded());
    // The crossfade reaches side A while the first file still plays.
    int steps = 0;
    while (t.zone.getPlayer(1).isPlaying() && steps < 30 * 3) {
        t.step();
        ++steps;
    }
    EXPECT_LE(steps * 1470, 2 * 44100 + 3 * 1470);
    for (int i = 0; i < 5; ++i)
        t.step();
    float peak = 0;
    for (float v : t.block)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.0f);  // the second file is heard
    EXPECT_NEAR(t.zone.getProgress(), double(t.zone.getPlayer(0).getPosition()) / (20 * 44100), 1e-9);
}

// The fade-time setting reaches a zone that is not playing: it must wait for its start, not pull
// files meanwhile; once started, it uses the new fade time.
TEST(MixZone, ANewFadeTimeLeavesAStoppedZoneStoppedAndAPlayingOnePlaying)
{
    ZoneUnderTest t(1.0f);
    t.names.files = {"one$", "two$"};
    t.zone.setFadeTime(2.0f);
    for (int i = 0; i < 60; ++i)
        t.step();
    EXPECT_EQ(t.names.asked, 0) << "a stopped zone asked for files";
    EXPECT_FALSE(t.zone.isLoaded());

    t.zone.setAutomix(true, true);
    t.step();
    ASSERT_EQ(t.names.next, 1u);
    t.zone.setFadeTime(3.0f);
    EXPECT_FLOAT_EQ(t.zone.getFadeTime(), 3.0f);
    for (int i = 0; i < 5; ++i)
        t.step();
    EXPECT_TRUE(t.zone.isLoaded()) << "the playing zone stopped";
}
