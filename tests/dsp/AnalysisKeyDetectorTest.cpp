#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dsp/analysis/KeyModel.h"
#include "dsp/analysis/MultiKeyProbabilityFilter.h"
#include "dsp/analysis/SingleKeyProbabilityFilter.h"
#include "dsp/analysis/ZBKeyDetector.h"
#include "tests/dsp/AnalysisSignals.h"

using namespace analysis_signals;

namespace {

// Runs one pass the way the front end does: samples at 16-bit scale, blocks of at most 44100.
std::string detectKey(ZBKeyDetector& detector, const std::vector<float>& mono, int announced, bool verbose = false,
                      int step = 1)
{
    detector.start(announced, kRate);
    std::vector<float> scaled(mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        scaled[i] = mono[i] * 32768.0f;
    const size_t frames = mono.size() / step;
    for (size_t done = 0; done < frames;) {
        const int block = static_cast<int>(std::min<size_t>(44100, frames - done));
        detector.feed(scaled.data() + done * step, block, step);
        done += block;
    }
    char text[64];
    if (!detector.getResult(text, sizeof text, verbose))
        return "(failed)";
    return text;
}

std::string detectKey(const std::vector<float>& mono)
{
    ZBKeyDetector detector;
    return detectKey(detector, mono, static_cast<int>(mono.size()));
}

} // namespace

TEST(AnalysisKeyDetector, FindsTheKeysOfTriadProgressions)
{
    struct Case {
        const char* key;
        std::vector<std::vector<int>> chords; // semitones above A4
    };
    const Case cases[] = {
        {"C", {{-9, -5, -2}, {-4, 0, 3}, {-2, 2, 5}, {-9, -5, -2}}},  // C F G C
        {"Am", {{0, 3, 7}, {-7, -4, 0}, {-5, -1, 2}, {0, 3, 7}}},     // Am Dm E Am
        {"G", {{-2, 2, 5}, {-9, -5, -2}, {-7, -3, 0}, {-2, 2, 5}}},   // G C D G
        {"Em", {{-5, -2, 2}, {0, 3, 7}, {2, 6, 9}, {-5, -2, 2}}},     // Em Am B Em
        {"F#", {{-3, 1, 4}, {-10, -6, -3}, {-8, -4, -1}, {-3, 1, 4}}}, // F# B C# F#
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectKey(chordProgression(c.chords, 0.75, 2)), c.key);
}

TEST(AnalysisKeyDetector, InterleavedInputUsesTheFirstChannel)
{
    const auto mono = chordProgression({{-9, -5, -2}, {-4, 0, 3}, {-2, 2, 5}, {-9, -5, -2}}, 0.5, 2);
    std::vector<float> stereo(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        stereo[2 * i] = mono[i];
        stereo[2 * i + 1] = (i % 7) * 0.1f; // must be ignored
    }
    ZBKeyDetector detector;
    EXPECT_EQ(detectKey(detector, stereo, static_cast<int>(mono.size()), true, 2),
              detectKey(detector, mono, static_cast<int>(mono.size()), true, 1));
}

TEST(AnalysisKeyDetector, PassesWithoutEnoughEvidenceGiveNoKey)
{
    const auto chords = chordProgression({{0, 3, 7}}, 1.0, 1);
    ZBKeyDetector detector;
    // Less than one segment: nothing analysed.
    EXPECT_EQ(detectKey(detector, std::vector<float>(chords.begin(), chords.begin() + 8191), 441000, true),
              "[key: ->, accuracy: 0.010000]");
    // One segment, announced as a long track: analysed.
    EXPECT_EQ(detectKey(detector, std::vector<float>(chords.begin(), chords.begin() + 8192), 441000), "Am");
    // The same segment as a whole short pass passes the midpoint at once and its evidence is dropped.
    EXPECT_EQ(detectKey(detector, std::vector<float>(chords.begin(), chords.begin() + 8192), 8192), "");
    // Silence after the midpoint decides, whatever came before.
    std::vector<float> firstHalfOnly = chordProgression({{0, 3, 7}}, 2.0, 1);
    firstHalfOnly.resize(firstHalfOnly.size() * 2, 0.0f);
    EXPECT_EQ(detectKey(detector, firstHalfOnly, static_cast<int>(firstHalfOnly.size())), "");
}

TEST(AnalysisKeyDetector, ResultEndsThePass)
{
    ZBKeyDetector detector;
    char text[64] = "junk";
    EXPECT_FALSE(detector.getResult(text, sizeof text, false));
    EXPECT_STREQ(text, "");
    detector.start(44100, kRate);
    EXPECT_FALSE(detector.getResult(text, sizeof text, false)); // nothing fed
    const auto chords = chordProgression({{0, 3, 7}}, 1.0, 1);
    EXPECT_EQ(detectKey(detector, chords, 441000, false), "Am");
    EXPECT_FALSE(detector.getResult(text, sizeof text, false));
    const std::string verbose = detectKey(detector, chords, 441000, true);
    EXPECT_EQ(verbose.rfind("[key: Am->, accuracy: 0.", 0), 0u) << verbose;
}

TEST(AnalysisKeyDetector, TwoDetectorsOnTwoThreads)
{
    const auto major = chordProgression({{-2, 2, 5}, {-9, -5, -2}, {-7, -3, 0}, {-2, 2, 5}}, 0.75, 2);
    const auto minor = chordProgression({{0, 3, 7}, {-7, -4, 0}, {-5, -1, 2}, {0, 3, 7}}, 0.75, 2);
    std::string other;
    std::thread thread([&] { other = detectKey(minor); });
    EXPECT_EQ(detectKey(major), "G");
    thread.join();
    EXPECT_EQ(other, "Am");
}

TEST(AnalysisKeyModel, FiltersScoreTransposedScaleShapes)
{
    const double ionian[12] = {0.2, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0, 0.12};
    SingleKeyProbabilityFilter filter(true, "ionian", ionian, 12);
    EXPECT_TRUE(filter.isEmpty());
    double profile[12] = {};
    profile[3] = 1.0; // C only
    filter.addProfileD(profile);
    EXPECT_FALSE(filter.isEmpty());
    // C is the tonic of C (0.2), the fifth of F (0.16), the fourth of G (0.12) …
    EXPECT_DOUBLE_EQ(filter.getScores()[3], 0.2);
    EXPECT_DOUBLE_EQ(filter.getScores()[8], 0.16);
    EXPECT_DOUBLE_EQ(filter.getScores()[10], 0.12);
    EXPECT_DOUBLE_EQ(filter.getScores()[5], 0.0); // C is no tone of D major
    const auto set = filter.getProbabilitySet();
    double total = 0.0;
    for (double p : set->probabilities)
        total += p;
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_TRUE(set->major);
    EXPECT_EQ(set->modeName, "ionian");

    // A multi-shape filter adds, per tonic, the better of its shapes.
    const double shapes[24] = {0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0,
                               0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0, 0.12};
    MultiKeyProbabilityFilter minor(false, "aeolian", shapes, 2, 12);
    double leading[12] = {};
    leading[11] = 1.0; // G#: the leading tone of A harmonic minor only
    minor.addProfileD(leading);
    minor.addProfileD(leading);
    const auto minorSet = minor.getProbabilitySet();
    EXPECT_FALSE(minorSet->major);
    EXPECT_GT(minorSet->probabilities[0], 0.0);

    KeyModel model;
    EXPECT_TRUE(model.isEmpty());
    model.accumulate(profile, 0.05); // below 0.1 s: gathered, not yet scored
    EXPECT_TRUE(model.isEmpty());
    model.accumulate(profile, 0.06);
    EXPECT_FALSE(model.isEmpty());
    EXPECT_EQ(model.getElapsed(), 0.0);
    const auto scores = debugKeyScores(&model);
    ASSERT_NE(scores, nullptr);
    EXPECT_GE(scores->accuracy, 0.0);
    EXPECT_LE(scores->accuracy, 1.0);
}
