/*
 * Checks what a deck takes from a library record and what it works out or writes back itself:
 * grid, cues, loops, the stripe file with one level per 100 frames, and the display equaliser. The
 * stripe tests save a file first, load the track with the same record, then unload, because the
 * stripe is written at close. The automatic cues are compared with a second computation in
 * expectedCues, which must keep the deck's own constants and order of steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/ZBStripeFile.h"
#include "tests/dsp/EngineDeckFixtures.h"

using namespace deckfixtures;
namespace fs = std::filesystem;

namespace {

fs::path stripePath(const std::string& folder, const ZBString& name)
{
    // The first two characters name the subfolder, the third is skipped as the separator, and the
    // rest is the file name: "ab/cdef" becomes folder/ab/cdef. The name needs at least three
    // characters, so call this after saveStripe has run on the record.
    const std::string text = name.toStdString();
    return fs::path(folder) / text.substr(0, 2) / text.substr(3);
}

// Closes the deck's track and waits until it is gone.
bool unload(DeckUnderTest& t)
{
    // An empty name asks for an unload, which the deck reports with the same event as a failed
    // load.
    return t.deck->loadTrack(requestFor("")) == 1
           && waitUntil([&] { return t.deck->isClosed() && t.deck->getLoadEvent() == CSoundSource::kLoadFailed; });
}

// The level of an envelope value in dB the way the deck measures it for the automatic cues.
double cueLevelDb(double v)
{
    if (v <= 0.0)
        return -318.7;
    int exponent = 0;
    // Splits v into m * 2^(exponent - 1) with m from 1 up to 2. The quadratic below stands in for
    // 1 + log2(m) and is exact at both ends, and dividing by 3.3125 turns log2 roughly into log10.
    // For v = 0.5, m is 1 and exponent 0, so the result is -20 / 3.3125, about -6.04 dB. An exact
    // log10 would shift the cue points.
    const double m = 2.0 * std::frexp(v, &exponent);
    return 20.0 * ((exponent - 2) + ((2.0 - m / 3.0) * m - 2.0 / 3.0)) / 3.3125;
}

// Where the automatic cues must fall: RMS per 100 frames, smoothed with a = 0.98, first point
// above -10 dB from the start and above -12 dB from the end.
void expectedCues(const Audio& audio, int& in, int& out)
{
    const int points = int(audio.size() / 2 / 100);
    std::vector<double> envelope(static_cast<size_t>(points));
    float level = 0.0f;
    for (int p = 0; p < points; ++p) {
        double sum = 0.0;
        for (int i = 0; i < 100; ++i) {
            // Samples are interleaved stereo, and the left channel alone is measured.
            const double x = audio[2 * size_t(p * 100 + i)];
            sum += x * x;
        }
        // After a jump from silence the level has covered 1 - 0.98^n of the way in n points, about
        // half after 35 points or 3500 frames. Cues therefore fall late at both ends.
        level = level * 0.98f + float(std::sqrt(sum / 100.0)) * (1.0f - 0.98f);
        envelope[size_t(p)] = level;
    }
    in = 0;
    // The search for the cue in stays in the first half and the one for the cue out in the second,
    // so the two cannot cross. Without a hit they keep the first and the last point.
    for (int p = 0; p < points / 2; ++p) {
        if (cueLevelDb(envelope[size_t(p)]) > -10.0) {
            in = 100 * p;
            break;
        }
    }
    out = 100 * (points - 1);
    for (int p = points - 1; p > points / 2; --p) {
        if (cueLevelDb(envelope[size_t(p)]) > -12.0) {
            out = 100 * p;
            break;
        }
    }
}

Audio toneBetweenSilences(double toneSeconds)
{
    // Two floats per frame, so this is five seconds of stereo silence; the same again follows the
    // tone.
    Audio audio(size_t(5 * kRate) * 2, 0.0f);
    const Audio middle = tone(440.0, toneSeconds, 0.9f);
    audio.insert(audio.end(), middle.begin(), middle.end());
    audio.insert(audio.end(), size_t(5 * kRate) * 2, 0.0f);
    return audio;
}

}  // namespace

TEST(EngineDeckLibrary, AStoredGridAndStripeSkipTheAnalysis)
{
    DeckUnderTest t(clicks(120.0, 6.0));
    const int points = int(6.0 * kRate) / 100;
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("known.wav");
    record.bgs = {TZBGridSection{120.0, 0.0}};
    record.cue[3] = 12345;
    record.currentcue = 3;
    record.loop[1] = TZBTrackLoop{1000, 5000};
    const std::vector<float> stored(size_t(points), 0.25f);
    ASSERT_TRUE(saveStripe(&record, ZBString(t.stripes), stored.data(), points));
    const fs::path file = stripePath(t.stripes, record.stripe);
    // Taken before the load, so that a rewrite by the deck would show as a later time.
    const auto writtenAt = fs::last_write_time(file);

    ASSERT_EQ(t.deck->loadTrack(requestFor("known.wav"), &record), 1);
    ASSERT_TRUE(waitUntil([&] {
        const int event = t.deck->takeLoadEvent();
        EXPECT_NE(event, CSoundSource::kLoadAnalysing);
        return event == CSoundSource::kLoadComplete;
    }));
    EXPECT_EQ(t.deck->getSelectedCue(), 3);
    EXPECT_EQ(t.deck->getCuePosition(-1), 12345);
    EXPECT_EQ(t.deck->getSavedLoopStart(1), 1000);
    EXPECT_EQ(t.deck->getSavedLoopStart(0), -1);

    // The stripe came from the file, so closing does not write it again.
    ASSERT_TRUE(unload(t));
    EXPECT_EQ(fs::last_write_time(file), writtenAt);
    TZBDatabaseTrack reader = record;
    std::vector<float> back(static_cast<size_t>(points));
    ASSERT_TRUE(readStripe(reader, ZBString(t.stripes), back.data(), points));
    // Levels are kept as bytes: 0.25 * 255 is 63.75, stored as 64, so the value read back is
    // slightly above 0.25.
    EXPECT_FLOAT_EQ(back[100], 64.0f / 255.0f);
}

TEST(EngineDeckLibrary, AStripeOfTheWrongLengthIsRewrittenAtClose)
{
    DeckUnderTest t(clicks(120.0, 6.0));
    const int points = int(6.0 * kRate) / 100;
    TZBDatabaseTrack record;
    record.tag(TAG_FILENAME) = ZBString("stale.wav");
    record.bgs = {TZBGridSection{120.0, 0.0}};
    // Five points where the track needs 2646, so the deck cannot use this stripe and must compute
    // its own.
    const float few[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    ASSERT_TRUE(saveStripe(&record, ZBString(t.stripes), few, 5));
    const fs::path file = stripePath(t.stripes, record.stripe);
    ASSERT_TRUE(t.deck->loadTrack(requestFor("stale.wav"), &record) == 1);
    ASSERT_TRUE(waitUntil([&] { return t.deck->getLoadEvent() == CSoundSource::kLoadComplete; }));
    ASSERT_TRUE(unload(t));
    // Eight bytes come before the points, which take one byte each: 2654 bytes for six seconds.
    EXPECT_EQ(fs::file_size(file), 8u + size_t(points));
}

TEST(EngineDeckLibrary, AutomaticCuesFollowTheSmoothedLevel)
{
    const Audio audio = toneBetweenSilences(60.0);
    int in = 0, out = 0;
    expectedCues(audio, in, out);
    // Smoothing puts the points well inside the tone.
    ASSERT_GT(in, 5 * kRate + 1000);
    // The tone ends at 65 s, yet the cue out lies later still, because the smoothed level needs
    // time to decay below -12 dB.
    ASSERT_GT(out, 65 * kRate + 1000);

    DeckUnderTest t(audio);
    ASSERT_TRUE(t.loadAndDecode());
    // One envelope point, 100 frames, is the tolerance.
    EXPECT_NEAR(t.deck->getCuePosition(CSoundSource::kCueIn), in, 100);
    EXPECT_NEAR(t.deck->getCuePosition(CSoundSource::kCueOut), out, 100);
    // Stopped with auto cueing on: the deck waits at the cue in.
    t.renderFrames(1);
    EXPECT_NEAR(t.deck->getPosition(), t.deck->getCuePosition(CSoundSource::kCueIn), 1.0);

    DeckUnderTest shortTrack(toneBetweenSilences(49.0));   // 59 s in all
    ASSERT_TRUE(shortTrack.loadAndDecode());
    // At 59 s the track is too short for automatic cues, so they stay at the track's start and end
    // although the same silences surround the tone.
    EXPECT_EQ(shortTrack.deck->getCuePosition(CSoundSource::kCueIn), 0);
    EXPECT_EQ(shortTrack.deck->getCuePosition(CSoundSource::kCueOut), shortTrack.deck->getLengthSamples());
}

TEST(EngineDeckLibrary, DisplayEqIsKeptWithTheTrack)
{
    DeckUnderTest t(tone(440.0, 2.0));
    // Starting at 1 shows that a deck without a track writes zeros instead of leaving the
    // arguments alone.
    float low = 1, mid = 1, high = 1, gain = 1;
    t.deck->getDisplayEq(&low, &mid, &high, &gain);
    EXPECT_EQ(low + mid + high + gain, 0.0f);
    ASSERT_TRUE(t.loadAndDecode());
    t.deck->setDisplayEq(0.5f, -200.0f, 0.25f, -3.0f);
    // Large negative values such as -100 and -200 mean "leave this one as it is", while a gain of
    // -3 is a real value. Here mid alone changes.
    t.deck->setDisplayEq(-100.0f, 0.75f, -100.0f, -100.0f);
    t.deck->getDisplayEq(&low, &mid, &high, &gain);
    EXPECT_EQ(low, 0.5f);
    EXPECT_EQ(mid, 0.75f);
    EXPECT_EQ(high, 0.25f);
    EXPECT_EQ(gain, -3.0f);
}
