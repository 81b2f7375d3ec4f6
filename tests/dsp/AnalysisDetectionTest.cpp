#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/analysis/ZBAudioDetectionZembra.h"
#include "dsp/analysis/ZBAudioDetectionZembraNew2.h"
#include "dsp/analysis/ZBLevelEnvelope.h"
#include "dsp/effects/ZBOouraFFT.h"
#include "tests/dsp/AnalysisSignals.h"

using namespace analysis_signals;

namespace {

// What a driver gets out of one pass.
struct Analysis {
    float bpm = 0.0f;
    int firstBeat = -1;
    double downbeat = -1.0;
    float gain = 0.0f;
    bool hasGain = false;
    int key = -1;
    std::vector<float> envelope; // detector envelope after the pass
    std::vector<float> low;      // low-band stripe envelope with the beat marks
    std::vector<float> full;     // full-band stripe envelope
};

// How a pass feeds each block: to the detector and the level envelope in one call, as the deck
// player and the analysis job do, or to each on its own.
enum class Feeding { Jointly, Separately };

// Feeds a mono signal as stereo blocks of one second, the way the deck player and the analysis
// job drive the front end.
Analysis runPass(ZBAudioDetection& detector, const std::vector<float>& mono, int rangeOption = -1, int keyFrames = 0,
                 Feeding feeding = Feeding::Jointly)
{
    const std::vector<float> stereo = toStereo(mono);
    const int frames = static_cast<int>(mono.size());
    const int count = static_cast<int>(std::lround(frames * 0.01));
    Analysis result;
    result.envelope.assign(count + 1, 0.0f);
    result.low.assign(count + 1, 0.0f);
    result.full.assign(count + 1, 0.0f);
    ZBLevelEnvelope levels(44100, true, true, true, true, true);
    detector.startAnalysis(frames, keyFrames);
    levels.reset();
    for (int block = 0; block * 44100 < frames; ++block) {
        const int n = std::min(44100, frames - block * 44100);
        const float* samples = stereo.data() + static_cast<size_t>(block) * 88200;
        float* const envelope = result.envelope.data() + 441 * block;
        float* const full = result.full.data() + 441 * block;
        float* const low = result.low.data() + 441 * block;
        if (feeding == Feeding::Jointly) {
            detector.feedFloatWithLevels(samples, n, 2, envelope, keyFrames != 0, levels, full, low, nullptr, nullptr,
                                         nullptr);
        } else {
            levels.processInterleaved(samples, n, 2, full, low, nullptr, nullptr, nullptr);
            detector.feedFloat(samples, n, 2, envelope, keyFrames != 0);
        }
    }
    int first = 0;
    EXPECT_EQ(detector.finishAnalysis(result.envelope.data(), count, rangeOption, result.low.data(), &first), 1);
    result.firstBeat = first;
    result.bpm = detector.getBpm();
    result.downbeat = findDownbeatOffset(result.full.data(), count, result.bpm, first, 4);
    result.gain = detector.getGain();
    result.hasGain = detector.hasGain();
    result.key = detector.getKey();
    return result;
}

std::unique_ptr<ZBAudioDetection> defaultDetector(bool fixedBeatPeriod = true)
{
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, false, fixedBeatPeriod));
    detector->setBeatMarkerLevels(55, 65);
    return detector;
}

std::vector<int32_t> markedBeats(const std::vector<float>& low)
{
    std::vector<int32_t> beats;
    for (int i = 0; i < static_cast<int>(low.size()); ++i)
        if (low[i] >= 54.999f)
            beats.push_back(i);
    return beats;
}

// Drums at 126 BPM over two alternating chords, each held chordSeconds: rises and falls in every
// flux band.
std::vector<float> drumsOverChords(double seconds, double chordSeconds, int chordCount)
{
    std::vector<float> track = drumPattern(126.0, seconds, 0.2);
    const std::vector<float> chords = chordProgression({{0, 4, 7}, {5, 9, 12}}, chordSeconds, chordCount);
    for (size_t i = 0; i < track.size() && i < chords.size(); ++i)
        track[i] += chords[i];
    return track;
}

} // namespace

TEST(AnalysisDetection, ConstantTemposInsideTheDefaultRange)
{
    struct Case {
        double bpm;
        double offsetSeconds;
    };
    const Case cases[] = {{120.0, 0.0}, {128.0, 0.31}, {93.0, 0.12}, {140.0, 0.5}, {104.5, 0.2}, {117.3, 0.05}};
    for (const Case& c : cases) {
        auto detector = defaultDetector();
        const Analysis result = runPass(*detector, drumPattern(c.bpm, 45.0, c.offsetSeconds));
        EXPECT_NEAR(result.bpm, c.bpm, 0.05) << c.bpm;
        if (c.bpm == std::floor(c.bpm)) {
            EXPECT_EQ(result.bpm, static_cast<float>(c.bpm)) << "integer tempos snap";
        }
    }
}

TEST(AnalysisDetection, TemposOutsideTheRangeAreFoldedIn)
{
    struct Case {
        double bpm;
        double expected;
    };
    const Case cases[] = {{170.0, 85.0}, {64.0, 128.0}};
    for (const Case& c : cases) {
        auto detector = defaultDetector();
        EXPECT_NEAR(runPass(*detector, drumPattern(c.bpm, 20.0, 0.1)).bpm, c.expected, 0.05) << c.bpm;
    }
}

TEST(AnalysisDetection, BeatMarksSitOnTheOnsets)
{
    const double offsets[] = {0.0, 0.137, 0.4};
    for (double offset : offsets) {
        const double bpm = 125.0;
        auto detector = defaultDetector();
        const Analysis result = runPass(*detector, clickTrack(bpm, 20.0, offset));
        ASSERT_EQ(result.bpm, 125.0f);
        const std::vector<int32_t> beats = markedBeats(result.low);
        ASSERT_GT(beats.size(), 35u);
        EXPECT_EQ(beats.front(), result.firstBeat);
        for (int32_t beat : beats) {
            // The nearest true onset, in seconds.
            const double seconds = beat * 100.0 / kRate;
            const double k = std::round((seconds - offset) * bpm / 60.0);
            EXPECT_NEAR(seconds, offset + k * 60.0 / bpm, 0.007) << "offset " << offset << " beat " << beat;
        }
    }
}

TEST(AnalysisDetection, DownbeatOnTheAccentedBeat)
{
    // Accents on every fourth beat, the first one on the third beat of the track.
    const double bpm = 120.0;
    const double offset = 0.25;
    std::vector<float> pattern(static_cast<size_t>(20.0 * kRate), 0.0f);
    for (int b = 0; beatSample(bpm, offset, b) < static_cast<int64_t>(pattern.size()); ++b)
        addKick(pattern, beatSample(bpm, offset, b), b % 4 == 2 ? 0.95f : 0.3f);
    auto detector = defaultDetector();
    const Analysis result = runPass(*detector, pattern);
    ASSERT_EQ(result.bpm, 120.0f);
    const double accented = static_cast<double>(beatSample(bpm, offset, 2));
    const double bar = 4 * 60.0 / bpm * kRate;
    // The downbeat is an accented beat: the third beat or a whole number of bars later.
    const double bars = (result.downbeat - accented) / bar;
    EXPECT_NEAR(bars, std::round(bars), 0.007 * kRate / bar) << result.downbeat;
    EXPECT_GE(result.downbeat, 0.0);
}

TEST(AnalysisDetection, ShortTracksGiveNoTempoAndNothingDividesByIt)
{
    for (double seconds : {1.0, 3.0, 9.0}) {
        auto detector = defaultDetector();
        const Analysis result = runPass(*detector, clickTrack(120.0, seconds, 0.1));
        EXPECT_EQ(result.bpm, 0.0f) << seconds;
        EXPECT_EQ(result.firstBeat, 0);
        EXPECT_TRUE(markedBeats(result.low).empty());
        EXPECT_TRUE(std::isfinite(result.downbeat));
        EXPECT_EQ(result.downbeat, 0.0);
    }
    EXPECT_EQ(findDownbeatOffset(nullptr, 0, 0.0, 3, 4), 300.0);
    EXPECT_EQ(findDownbeatOffset(nullptr, 0, -5.0, 0, 4), 0.0);
    EXPECT_EQ(findDownbeatOffset(nullptr, 0, std::nan(""), 0, 4), 0.0);
}

TEST(AnalysisDetection, RangeOptions)
{
    const auto track = drumPattern(120.0, 20.0, 0.1);
    struct Case {
        int option;
        float expected;
    };
    // A named tempo is taken as it is; values up to 49 mean the default range; a tempo past the
    // score tables is clamped to 284 instead of overrunning them.
    const Case cases[] = {{128, 128.0f}, {40, 120.0f}, {-2, 60.0f}, {-3, 120.0f}, {300, 284.0f}, {-7, 120.0f}};
    for (const Case& c : cases) {
        auto detector = defaultDetector();
        EXPECT_NEAR(runPass(*detector, track, c.option).bpm, c.expected, 0.05) << c.option;
    }
}

TEST(AnalysisDetection, GainAndKeyOfAPass)
{
    const auto chords = chordProgression({{-9, -5, -2}, {-4, 0, 3}, {-2, 2, 5}, {-9, -5, -2}}, 0.75, 2);
    auto detector = defaultDetector();
    Analysis result = runPass(*detector, chords, -1, -1);
    EXPECT_EQ(result.key, 4); // C
    EXPECT_TRUE(result.hasGain);
    EXPECT_GT(result.gain, -30.0f);
    EXPECT_LT(result.gain, 30.0f);

    result = runPass(*detector, chords, -1, 0);
    EXPECT_EQ(result.key, -1); // key analysis off

    // A pass without blocks: gain 0, no key, no measured gain, and the tempo stage still runs.
    detector->startAnalysis(44100 * 12, -1);
    std::vector<float> envelope(1324, 0.0f);
    std::vector<float> markers(1324, 0.0f);
    int first = 7;
    EXPECT_EQ(detector->finishAnalysis(envelope.data(), 1323, -1, markers.data(), &first), 1);
    EXPECT_EQ(detector->getGain(), 0.0f);
    EXPECT_EQ(detector->getKey(), -1);
    EXPECT_FALSE(detector->hasGain());
}

TEST(AnalysisDetection, OversizedBlocksAreIgnored)
{
    auto detector = defaultDetector();
    detector->startAnalysis(44101, 0);
    std::vector<int16_t> samples(44101 * 2, 1000);
    std::vector<float> envelope(500, -1.0f);
    detector->feedInt16(samples.data(), 44101, 2, envelope.data(), false);
    EXPECT_EQ(envelope[0], -1.0f);
    std::vector<float> markers(500, 0.0f);
    int first = 0;
    detector->finishAnalysis(envelope.data(), 441, -1, markers.data(), &first);
    EXPECT_FALSE(detector->hasGain());
    EXPECT_EQ(detector->getGain(), 0.0f);
}

TEST(AnalysisDetection, Downmix)
{
    const int16_t mono[1] = {16384};
    const int16_t stereo[2] = {16384, 16384};
    float out[1];
    downmixInt16(mono, 1, 1, out);
    EXPECT_FLOAT_EQ(out[0], 0.5000397f);
    downmixInt16(stereo, 1, 2, out);
    EXPECT_FLOAT_EQ(out[0], 0.5000397f);
    const float three[3] = {0.3f, 0.6f, 0.9f};
    downmixFloat(three, 1, 3, out);
    EXPECT_FLOAT_EQ(out[0], 1.8f * 0.33334f);
    downmixFloat(three, 1, 9, out);
    EXPECT_EQ(out[0], 0.0f); // unsupported channel count: silence

    // Stereo blocks of every kernel set give the plain loop's bits, the extremes and a block
    // that is not a whole number of vector widths included.
    std::vector<int16_t> frames(2 * 87);
    std::mt19937 rng(3);
    for (int16_t& sample : frames)
        sample = static_cast<int16_t>(rng());
    frames[0] = frames[1] = -32768;
    frames[2] = frames[3] = 32767;
    frames[4] = -32768, frames[5] = 32767;
    std::vector<float> plain(87), wide(87);
    ZBOouraFFT::useKernelSetForTesting(ZBOouraFFT::KernelSet::TwoLanes);
    downmixInt16(frames.data(), 87, 2, plain.data());
    for (const auto set : {ZBOouraFFT::KernelSet::Avx2, ZBOouraFFT::KernelSet::Avx512}) {
        if (!ZBOouraFFT::kernelSetRunsHere(set))
            continue;
        ZBOouraFFT::useKernelSetForTesting(set);
        downmixInt16(frames.data(), 87, 2, wide.data());
        EXPECT_EQ(std::memcmp(plain.data(), wide.data(), plain.size() * sizeof(float)), 0) << static_cast<int>(set);
    }
    ZBOouraFFT::useKernelSetForTesting(ZBOouraFFT::KernelSet::Widest);
}

TEST(AnalysisDetection, BeatMarkers)
{
    auto detector = defaultDetector();
    std::vector<float> values = {120.3f, 65.2f, 55.1f, 54.9f, 54.9995f, 54.998f};
    std::vector<int32_t> found;
    EXPECT_EQ(detector->findBeatMarkers(values.data(), 6, found), 4);
    EXPECT_EQ(found, (std::vector<int32_t>{0, 1, 2, 4}));
    detector->removeBeatMarkers(values.data(), 6);
    const float expected[] = {0.3f, 0.2f, 0.1f, 54.9f, 54.9995f, 54.998f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-4) << i;

    std::vector<float> stripe(40, 0.0f);
    const std::vector<int32_t> beats = {2, 6, 10, 14, 18, 22, 26, 30, 34, 38};
    detector->addBeatMarkers(stripe.data(), 40, 9, 35, beats, 1, 4);
    for (int i = 0; i < 40; ++i) {
        float mark = 0.0f;
        if (i == 18 || i == 34)
            mark = 65.0f; // beats 4 and 8 of the list start bars, even though from skipped beats 0 and 1
        else if (i == 10 || i == 14 || i == 22 || i == 26 || i == 30)
            mark = 55.0f;
        EXPECT_EQ(stripe[i], mark) << i;
    }
}

TEST(AnalysisDetection, DownbeatSearchEdges)
{
    std::vector<float> envelope(2000, 0.1f);
    EXPECT_EQ(findDownbeatOffset(envelope.data(), 2000, 120.0, 5, 17), 500.0);
    // Fewer beats than one bar: start + best slot × beat length, the first slot on ties.
    EXPECT_EQ(findDownbeatOffset(envelope.data(), 600, 120.0, 5, 4), 500.0);
    // A strong second beat in both bars wins: at 120 BPM a beat is 220.5 values, and the window
    // after the second beat of each bar starts one value past it.
    for (int i = 227; i < 436; ++i)
        envelope[i] = 1.0f;
    for (int i = 1109; i < 1318; ++i)
        envelope[i] = 1.0f;
    const double downbeat = findDownbeatOffset(envelope.data(), 2000, 120.0, 5, 4);
    EXPECT_NEAR(downbeat, 500.0 + 22050.0, 1.0);
}

TEST(AnalysisLevelEnvelope, BandsAndSmoothing)
{
    ZBLevelEnvelope levels(44100, false, false, true, true, true);
    std::vector<float> ones(44100, 1.0f);
    std::vector<float> full(441), low(441), high(441);
    levels.processMono(ones.data(), 44100, full.data(), low.data(), nullptr, high.data(), nullptr);
    EXPECT_FLOAT_EQ(full[0], 1.0f);
    EXPECT_FLOAT_EQ(full[440], 1.0f);
    EXPECT_NEAR(low[440], 1.0f, 0.001f); // the low-pass has settled on the constant
    EXPECT_LT(high[440], 0.001f);        // and the high-pass rejects it

    ZBLevelEnvelope smoothed(44100, true, true, true, true, true);
    smoothed.processMono(ones.data(), 1000, full.data(), nullptr, nullptr, nullptr, nullptr);
    for (int n = 1; n <= 10; ++n)
        EXPECT_NEAR(full[n - 1], 1.0 - std::pow(0.98, n), 1e-5) << n;
    EXPECT_FLOAT_EQ(smoothed.getPeak(), full[9]);
    smoothed.reset();
    EXPECT_EQ(smoothed.getPeak(), 0.0f);
}

TEST(AnalysisLevelEnvelope, PartialGroupsAreFilteredButGiveNoValue)
{
    // 250 samples give two values, and the filter has seen all 250: the same as one call of 300.
    const auto signal = clickTrack(120.0, 1.0, 0.0);
    ZBLevelEnvelope split(44100, false, false, false, false, false);
    ZBLevelEnvelope whole(44100, false, false, false, false, false);
    std::vector<float> a(10, -1.0f), b(10, -1.0f);
    split.processMono(signal.data(), 250, nullptr, a.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(a[2], -1.0f);
    split.processMono(signal.data() + 250, 50, nullptr, a.data() + 2, nullptr, nullptr, nullptr);
    whole.processMono(signal.data(), 300, nullptr, b.data(), nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(a[0], b[0]);
    EXPECT_FLOAT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], -1.0f); // 50 samples make no group of their own
}

TEST(AnalysisDetection, SampleRingCarriesIntoTheNextPass)
{
    Noise noise;
    std::vector<float> track(static_cast<size_t>(2.5 * kRate));
    for (float& x : track)
        x = 0.3f * noise.next();
    auto fresh = defaultDetector();
    auto carried = defaultDetector();
    std::vector<float> a(1000, 0.0f), b(1000, 0.0f), scratch(1000, 0.0f);
    const auto stereo = toStereo(track);
    fresh->startAnalysis(44100, 0);
    fresh->feedFloat(stereo.data(), 44100, 2, a.data(), false);
    carried->startAnalysis(44100, 0);
    carried->feedFloat(stereo.data() + 88200, 44100, 2, scratch.data(), false); // leaves 2000 samples
    carried->startAnalysis(44100, 0);
    carried->feedFloat(stereo.data(), 44100, 2, b.data(), false);
    // The second second of a first pass: positions 421..440 stay empty, since its first block
    // gives 421 frames and every later one 441, each starting 2000 samples before its position.
    fresh->feedFloat(stereo.data() + 88200, 44100, 2, a.data() + 441, false);
    for (int p = 421; p <= 440; ++p)
        EXPECT_EQ(a[p], 0.0f) << p;
    EXPECT_GT(a[441], 0.0f);
    // A later pass starts with the previous track's last 2000 samples in the ring: no gap, and
    // its first second is the first pass's shifted by 20 positions.
    for (int p = 1; p <= 400; ++p)
        ASSERT_EQ(b[p + 20], a[p]) << p;
    for (int p = 0; p <= 440; ++p)
        EXPECT_GT(b[p], 0.0f) << p;
    EXPECT_NE(b[0], a[0]);
}

TEST(AnalysisDetection, PeriodicityFunctionSquaresRealAndImaginaryPartsApart)
{
    // An onset-like envelope with beats every 190 values and some ghost notes.
    const int count = 1500;
    std::vector<float> e(count, 0.0f);
    Noise noise;
    for (int i = 0; i < count; ++i) {
        if (i % 190 < 3)
            e[i] = 1.0f - 0.3f * (i % 190);
        if (i % 97 == 5)
            e[i] += 0.6f;
        e[i] += 0.05f * std::fabs(noise.next());
    }
    // Reference: the same periodicity function by a plain DFT, for both readings.
    const int size = 4096;
    std::vector<double> re(size / 2 + 1), im(size / 2 + 1);
    for (int k = 0; k <= size / 2; ++k)
        for (int j = 0; j < count; ++j) {
            re[k] += e[j] * std::cos(2 * kPi * j * k / size);
            im[k] -= e[j] * std::sin(2 * kPi * j * k / size);
        }
    auto estimate = [&](bool quirk) {
        const int shortest = 176;
        const int longest = 348;
        double best = 0.0;
        int bestLag = 8 * shortest;
        int bestMultiple = 1;
        for (int multiple : {1, 4, 8})
            for (int lag = multiple * shortest; lag < multiple * longest && lag < size; ++lag) {
                double r = 0.0;
                for (int k = 0; k <= size / 2; ++k) {
                    const double yr = quirk ? re[k] * re[k] : re[k] * re[k] + im[k] * im[k];
                    const double yi = quirk ? im[k] * im[k] : 0.0;
                    const double weight = (k == 0 || k == size / 2) ? 1.0 : 2.0;
                    const double angle = 2 * kPi * lag * k / size;
                    r += weight * (yr * std::cos(angle) - (k == 0 || k == size / 2 ? 0.0 : yi * std::sin(angle)));
                }
                if (r > best) {
                    best = r;
                    bestLag = lag;
                    bestMultiple = multiple;
                }
            }
        return 60.0f * 441.0f / static_cast<float>(bestLag / bestMultiple);
    };
    const float quirky = estimate(true);
    EXPECT_NE(quirky, estimate(false)) << "the fixture must tell the two readings apart";
    EXPECT_EQ(ZBAudioDetectionZembraNew2::autocorrelationFFT(e.data(), count, 441.0f, 76.0f, 150.0f), quirky);
}

TEST(AnalysisDetection, BeatTrackerFollowsTheBeats)
{
    auto detector = defaultDetector(false);
    EXPECT_FALSE(detector->usesFixedBeatPeriod());
    const Analysis result = runPass(*detector, drumPattern(120.0, 20.0, 0.2));
    EXPECT_NEAR(result.bpm, 120.0f, 0.1f); // not snapped to a whole tempo
    const std::vector<int32_t> beats = markedBeats(result.low);
    ASSERT_GT(beats.size(), 30u);
    EXPECT_EQ(beats.front(), result.firstBeat);
    int regular = 0;
    for (size_t i = 1; i < beats.size(); ++i)
        regular += std::abs((beats[i] - beats[i - 1]) - 220.5) <= 3.0 ? 1 : 0;
    EXPECT_GE(regular, static_cast<int>(beats.size()) - 3);
}

TEST(AnalysisDetection, NamedTempoPlacesBeatsAtExactlyThatTempo)
{
    auto detector = defaultDetector();
    const Analysis result = runPass(*detector, drumPattern(127.6, 20.0, 0.1), 128);
    EXPECT_EQ(result.bpm, 128.0f);
    const std::vector<int32_t> beats = markedBeats(result.low);
    ASSERT_GT(beats.size(), 10u);
    const double period = 26460.0 / 128.0;
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_EQ(beats[i], std::lrint(beats[0] + i * period)) << i;
}

TEST(AnalysisBandEnvelopeDetector, IsSelectableAndFindsTheTempo)
{
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, true, true));
    detector->setBeatMarkerLevels(55, 65);
    ASSERT_NE(dynamic_cast<ZBAudioDetectionZembra*>(detector.get()), nullptr);
    EXPECT_FALSE(detector->usesFixedBeatPeriod());
    EXPECT_EQ(detector->getAlternativeBpm(), -1.0f);
    for (double tempo : {120.0, 97.0, 134.0}) {
        const Analysis result = runPass(*detector, drumPattern(tempo, 25.0, 0.15));
        EXPECT_NEAR(result.bpm, tempo, 0.5) << tempo;
        EXPECT_EQ(result.firstBeat, 0);
        EXPECT_GT(markedBeats(result.low).size(), 20u);
    }

    const Analysis tooShort = runPass(*detector, drumPattern(120.0, 9.0, 0.15));
    EXPECT_EQ(tooShort.bpm, 0.0f);
    EXPECT_TRUE(markedBeats(tooShort.low).empty());
}

TEST(AnalysisBandEnvelopeDetector, FiltersWholeChunksOnly)
{
    std::vector<float> ramp(8821);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::sin(static_cast<double>(i) * 0.37);
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, true, true));
    detector->startAnalysis(8821, 0);
    std::vector<float> out(100, -9.0f);
    detector->feedFloat(ramp.data(), 8819, 1, out.data(), false); // no whole chunk: raw samples
    EXPECT_EQ(out[1], ramp[100]);
    EXPECT_EQ(out[86], ramp[8600]);
    EXPECT_EQ(out[87], ramp[8799]);
    EXPECT_EQ(out[88], -9.0f);
    std::unique_ptr<ZBAudioDetection> other(createBpmDetector(true, true, true));
    other->startAnalysis(8821, 0);
    other->feedFloat(ramp.data(), 8821, 1, out.data(), false); // one chunk filtered
    EXPECT_NE(out[1], ramp[100]);
}

TEST(AnalysisDetection, LongSteadyTrackKeepsItsWholeTempo)
{
    // Five minutes of a kick at 124 BPM over chords that change every two seconds. The tempo's
    // peak is narrower than the refinement's first step here; the detector must still say 124.
    const double bpm = 124.0;
    const double beat = 60.0 / bpm * kRate;
    std::vector<float> track(static_cast<size_t>(300 * kRate));
    for (size_t i = 0; i < track.size(); ++i) {
        const double t = std::fmod(static_cast<double>(i), beat) / kRate;
        double x = 0.6 * std::sin(2 * kPi * (50 + 100 * std::exp(-t * 40)) * t) * std::exp(-t * 18);
        const int chord = static_cast<int>(i / (kRate * 2)) % 4;
        const double root = 220.0 * std::pow(2.0, (chord * 5 % 12) / 12.0);
        x += 0.08 * (std::sin(2 * kPi * root * i / kRate) + std::sin(2 * kPi * root * 1.26 * i / kRate));
        track[i] = static_cast<float>(x);
    }
    auto detector = defaultDetector();
    EXPECT_EQ(runPass(*detector, track).bpm, 124.0f);
}

TEST(AnalysisDetection, ASilentTailLeavesTempoFirstBeatAndGainAsTheyWere)
{
    // A minute of drums, then two minutes of digital silence. The filters decay through the
    // silence; the values are those the analysis gave before it kept them out of the denormal
    // range, bit for bit.
    std::vector<float> track = drumPattern(124.0, 60.0, 0.1);
    track.resize(track.size() + 120 * static_cast<size_t>(kRate), 0.0f);
    auto detector = defaultDetector();
    const Analysis result = runPass(*detector, track);
    EXPECT_EQ(result.bpm, 124.0f);
    EXPECT_EQ(result.firstBeat, 44);
    EXPECT_EQ(std::bit_cast<uint32_t>(result.gain), 0x4178a3d8u) << result.gain; // 15.54 dB
    EXPECT_TRUE(result.hasGain);
}

TEST(AnalysisDetection, TracksWithoutABeatGetNoTempoAndNoBeats)
{
    struct Case {
        const char* what;
        std::vector<float> track;
    };
    const size_t seconds30 = 30 * static_cast<size_t>(kRate);
    std::vector<Case> cases;
    cases.push_back({"digital silence", std::vector<float>(seconds30, 0.0f)});
    std::vector<float> tone(seconds30), sweep(seconds30), noise(seconds30), longNoise(150 * static_cast<size_t>(kRate));
    double phase = 0.0;
    for (size_t i = 0; i < seconds30; ++i) {
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / kRate));
        phase += 2 * kPi * (100.0 + 4000.0 * static_cast<double>(i) / seconds30) / kRate;
        sweep[i] = 0.4f * static_cast<float>(std::sin(phase));
    }
    Noise generator;
    for (float& x : noise)
        x = 0.5f * generator.next();
    for (float& x : longNoise)
        x = 0.5f * generator.next();
    cases.push_back({"steady 1 kHz tone", tone});
    cases.push_back({"sweep", sweep});
    cases.push_back({"white noise", noise});
    cases.push_back({"two and a half minutes of white noise", longNoise});
    for (const Case& c : cases) {
        auto detector = defaultDetector();
        const Analysis result = runPass(*detector, c.track);
        EXPECT_EQ(result.bpm, 0.0f) << c.what;
        EXPECT_EQ(result.firstBeat, 0) << c.what;
        EXPECT_TRUE(markedBeats(result.low).empty()) << c.what;
        EXPECT_EQ(result.downbeat, 0.0) << c.what;
        EXPECT_TRUE(result.hasGain) << c.what; // the loudness is measured all the same
    }
}

TEST(AnalysisDetection, SparseSwungAndLateStartingBeatsKeepTheirTempo)
{
    struct Case {
        const char* what;
        std::vector<float> track;
        float expected;
        float tolerance;
    };
    const auto withSilentIntro = [](std::vector<float> track) {
        track.insert(track.begin(), 4 * static_cast<size_t>(kRate), 0.0f);
        return track;
    };
    const Case cases[] = {
        {"click track 90", clickTrack(90.0, 20.0, 0.1), 90.0f, 0.0f},
        {"click track 125", clickTrack(125.0, 20.0, 0.3), 125.0f, 0.0f},
        {"sparse 90", sparsePattern(90.0, 40.0, 0.2), 90.0f, 0.0f},
        {"sparse 120", sparsePattern(120.0, 40.0, 0.2), 120.0f, 0.0f},
        {"sparse 140", sparsePattern(140.0, 40.0, 0.2), 140.0f, 0.0f},
        {"swung 90", swungPattern(90.0, 40.0, 0.1), 90.0f, 0.0f},
        {"swung 120", swungPattern(120.0, 40.0, 0.1), 120.0f, 0.0f},
        {"swung 140", swungPattern(140.0, 40.0, 0.1), 140.0f, 0.0f},
        {"silent intro 122", withSilentIntro(drumPattern(122.0, 40.0, 0.0)), 122.0f, 0.0f},
        {"silent intro 96", withSilentIntro(drumPattern(96.0, 40.0, 0.0)), 96.0f, 0.0f},
        {"twelve-second loop at 170, folded", drumPattern(170.0, 12.0, 0.1), 85.0f, 0.5f},
    };
    for (const Case& c : cases) {
        auto detector = defaultDetector();
        const Analysis result = runPass(*detector, c.track);
        EXPECT_NEAR(result.bpm, c.expected, c.tolerance) << c.what;
        EXPECT_FALSE(markedBeats(result.low).empty()) << c.what;
    }
}

TEST(AnalysisDetection, NineSecondTrackGetsItsOnsetFunctionButNoTempo)
{
    const auto stereo = toStereo(drumPattern(120.0, 9.0, 0.1));
    auto detector = defaultDetector();
    const int count = 9 * 441;
    std::vector<float> envelope(count + 1, 0.0f), markers(count + 1, 0.0f);
    detector->startAnalysis(9 * 44100, 0);
    for (int block = 0; block < 9; ++block)
        detector->feedFloat(stereo.data() + block * 88200, 44100, 2, envelope.data() + 441 * block, false);
    std::vector<float> raw = envelope;
    int first = 5;
    detector->finishAnalysis(envelope.data(), count, -1, markers.data(), &first);
    EXPECT_EQ(detector->getBpm(), 0.0f);
    EXPECT_EQ(first, 0);
    // The last second keeps the envelope scaled to a peak of 0.75; the first eight hold the
    // onset function (rectified rises, at most 1).
    const float peak = *std::max_element(raw.begin(), raw.begin() + count);
    for (int i = 8 * 441; i < count; ++i)
        EXPECT_FLOAT_EQ(envelope[i], raw[i] * (0.75f / peak)) << i;
    int changed = 0;
    for (int i = 0; i < 8 * 441; ++i) {
        EXPECT_GE(envelope[i], 0.0f);
        EXPECT_LE(envelope[i], 1.0f);
        changed += envelope[i] != raw[i] * (0.75f / peak) ? 1 : 0;
    }
    EXPECT_GT(changed, 8 * 441 / 2);
    for (float mark : markers)
        EXPECT_EQ(mark, 0.0f);
}

// A short last block is read up to its own last frame and no further: what lies beyond it in
// the detector's buffers is left over from the block before.
TEST(AnalysisBandEnvelopeDetector, AShortBlockEndsItsEnvelopeOnItsOwnLastFrame)
{
    std::unique_ptr<ZBAudioDetection> detector(createBpmDetector(true, true, true));
    detector->startAnalysis(44100 + 150, 0);
    std::vector<float> loud(44100 * 2, 0.9f);
    std::vector<float> envelope(441 + 2, -1.0f);
    detector->feedFloat(loud.data(), 44100, 2, envelope.data(), false);
    std::vector<float> quiet(150 * 2, 0.0f);
    quiet[2 * 149] = quiet[2 * 149 + 1] = 0.25f;  // the block's last frame
    std::fill(envelope.begin(), envelope.end(), -1.0f);
    detector->feedFloat(quiet.data(), 150, 2, envelope.data(), false);
    // lrint(1.5) = 2 values: the block's first frame and its last one.
    EXPECT_EQ(envelope[0], 0.0f);
    EXPECT_FLOAT_EQ(envelope[1], 0.25f);
    EXPECT_EQ(envelope[2], -1.0f);
}

// Faster or leaner analysis must not move a result by one bit: tempo, first beat, downbeat and
// gain of a set of fixtures, exactly as they were before such work (the values in hexadecimal,
// so none is rounded in the writing). A failure prints the line the table would need.
TEST(AnalysisDetection, ResultsOfTheFixturesStayBitForBitTheSame)
{
    struct Case {
        const char* what;
        std::vector<float> (*track)();
        bool fixedBeatPeriod;
        float bpm;
        int firstBeat;
        double downbeat;
        float gain;
    };
    const auto drumsWithChords = [] {
        std::vector<float> track = drumPattern(126.0, 96.0, 0.2);
        const std::vector<float> chords = chordProgression({{0, 4, 7}, {5, 9, 12}, {-2, 2, 5}, {7, 11, 14}}, 3.0, 8);
        for (size_t i = 0; i < track.size() && i < chords.size(); ++i)
            track[i] += chords[i];
        return track;
    };
    const auto drumsThenSilence = [] {
        std::vector<float> track = drumPattern(124.0, 60.0, 0.1);
        track.resize(track.size() * 3, 0.0f);
        return track;
    };
    const auto fiveMinutes = [] { return drumPattern(118.0, 300.0, 0.05); };
    const Case cases[] = {
        {"drums 120", [] { return drumPattern(120.0, 45.0, 0.0); }, true, 0x1.ep+6f, 219, 0x1.57f2p+16, 0x1.f851ep+1f},
        {"drums 128", [] { return drumPattern(128.0, 45.0, 0.31); }, true, 0x1p+7f, 136, 0x1.a9p+13, 0x1.fc29p+1f},
        {"drums 104.5", [] { return drumPattern(104.5, 45.0, 0.2); }, true, 0x1.a1f386p+6f, 86, 0x1.0ccp+13, 0x1.fc29p+1f},
        {"clicks 90", [] { return clickTrack(90.0, 20.0, 0.1); }, true, 0x1.68p+6f, 44, 0x1.69b8p+16, 0x1.3851fp+2f},
        {"accented clicks 140", [] { return clickTrack(140.0, 40.0, 0.25, true); }, true, 0x1.18p+7f, 110, 0x1.57cp+13, 0x1.370a4p+2f},
        {"sparse 100", [] { return sparsePattern(100.0, 60.0, 0.4); }, true, 0x1.9p+6f, 176, 0x1.13p+14, 0x1.62e148p+4f},
        {"swung 96", [] { return swungPattern(96.0, 60.0, 0.1); }, true, 0x1.8p+6f, 44, 0x1.13p+12, 0x1.e851fp+2f},
        {"drums over chords 126", drumsWithChords, true, 0x1.f8p+6f, 88, 0x1.13p+13, -0x1.9ae14p+1f},
        {"drums over chords 126, beat tracker", drumsWithChords, false, 0x1.f7fe2p+6f, 313, 0x1.705cea60df37bp+16, -0x1.9ae14p+1f},
        {"a minute of drums, two of silence", drumsThenSilence, true, 0x1.fp+6f, 44, 0x1.13p+12, 0x1.f147bp+3f},
        {"five minutes of drums 118", fiveMinutes, true, 0x1.d8p+6f, 22, 0x1.13p+11, 0x1.fc29p+1f},
    };
    for (const Case& c : cases) {
        auto detector = defaultDetector(c.fixedBeatPeriod);
        const Analysis result = runPass(*detector, c.track());
        const bool same = std::bit_cast<uint32_t>(result.bpm) == std::bit_cast<uint32_t>(c.bpm) &&
                          result.firstBeat == c.firstBeat &&
                          std::bit_cast<uint64_t>(result.downbeat) == std::bit_cast<uint64_t>(c.downbeat) &&
                          std::bit_cast<uint32_t>(result.gain) == std::bit_cast<uint32_t>(c.gain);
        char line[256];
        std::snprintf(line, sizeof line, "%af, %d, %a, %af", double(result.bpm), result.firstBeat, result.downbeat,
                      double(result.gain));
        EXPECT_TRUE(same) << c.what << ": " << line;
    }
}

// The joint feeding call downmixes once, runs the low band's filter in the loudness filter's loop
// and steps the two inside the frame transforms' loops: everything it gives must equal what
// feeding the two on their own gives, bit for bit, with every kernel set the transforms have, for
// blocks of every length (the last one here is 12345 frames) and with the key detector on.
TEST(AnalysisDetection, FeedingDetectorAndLevelsJointlyGivesWhatFeedingEachGives)
{
    using Set = ZBOouraFFT::KernelSet;
    std::vector<float> track = drumsOverChords(20.0, 3.0, 4);
    track.resize(track.size() + 12345 - track.size() % 44100, 0.25f);
    auto separateDetector = defaultDetector();
    const Analysis separate = runPass(*separateDetector, track, -1, -1, Feeding::Separately);
    const auto sameBits = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (const Set set : {Set::TwoLanes, Set::Avx2, Set::Avx512}) {
        if (!ZBOouraFFT::kernelSetRunsHere(set))
            continue;
        ZBOouraFFT::useKernelSetForTesting(set);
        auto jointDetector = defaultDetector();
        const Analysis joint = runPass(*jointDetector, track, -1, -1, Feeding::Jointly);
        ZBOouraFFT::useKernelSetForTesting(Set::Widest);
        SCOPED_TRACE("kernel set " + std::to_string(static_cast<int>(set)));
        EXPECT_TRUE(sameBits(joint.envelope, separate.envelope));
        EXPECT_TRUE(sameBits(joint.full, separate.full));
        EXPECT_TRUE(sameBits(joint.low, separate.low));
        EXPECT_EQ(std::bit_cast<uint32_t>(joint.gain), std::bit_cast<uint32_t>(separate.gain));
        EXPECT_EQ(std::bit_cast<uint32_t>(joint.bpm), std::bit_cast<uint32_t>(separate.bpm));
        EXPECT_EQ(joint.key, separate.key);
        EXPECT_GT(joint.bpm, 0.0f);
    }
}

// A block the detector does not take (more than a second) still reaches the level envelope
// through the joint call, and one without a low band output leaves the low band's filter alone.
TEST(AnalysisDetection, JointFeedingOfBlocksTheDetectorRefusesOrWithoutALowBand)
{
    const std::vector<float> stereo = toStereo(drumPattern(120.0, 3.0, 0.0));
    auto detector = defaultDetector();
    ZBLevelEnvelope joint(88200, false, false, false, false, false);
    ZBLevelEnvelope alone(88200, false, false, false, false, false);
    std::vector<float> envelope(1000, -1.0f), jointFull(1000, -1.0f), aloneFull(1000, -1.0f);
    std::vector<float> jointLow(1000, -1.0f), aloneLow(1000, -1.0f);
    detector->startAnalysis(88200, 0);
    detector->feedFloatWithLevels(stereo.data(), 88200, 2, envelope.data(), false, joint, jointFull.data(),
                                  jointLow.data(), nullptr, nullptr, nullptr);
    alone.processInterleaved(stereo.data(), 88200, 2, aloneFull.data(), aloneLow.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(jointFull, aloneFull);
    EXPECT_EQ(jointLow, aloneLow);
    EXPECT_EQ(envelope[0], -1.0f); // the detector ignored the block

    // Half a second without the low band: its filter keeps its state for the next block.
    detector->feedFloatWithLevels(stereo.data() + 88200, 22050, 2, envelope.data(), false, joint, jointFull.data(),
                                  nullptr, nullptr, nullptr, nullptr);
    detector->feedFloatWithLevels(stereo.data(), 22050, 2, envelope.data(), false, joint, jointFull.data(),
                                  jointLow.data(), nullptr, nullptr, nullptr);
    alone.processInterleaved(stereo.data(), 22050, 2, aloneFull.data(), aloneLow.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(jointLow, aloneLow);
}

// The transforms and the flux terms have kernels for several register widths: every set this
// processor runs must give the envelope the two-lane set gives, bit for bit. Drums over chords
// give rises and falls in every band; the track's length leaves a last group of fewer than four
// frames.
TEST(AnalysisDetection, EveryKernelSetGivesTheSameEnvelope)
{
    using Set = ZBOouraFFT::KernelSet;
    std::vector<float> track = drumsOverChords(5.0, 1.0, 3);
    track.resize(track.size() + 12345, 0.0f);
    const std::vector<float> stereo = toStereo(track);
    const int frames = static_cast<int>(track.size());
    const auto envelopeWith = [&](Set set) {
        ZBOouraFFT::useKernelSetForTesting(set);
        auto detector = defaultDetector();
        std::vector<float> envelope(std::lround(frames * 0.01) + 1, 0.0f);
        detector->startAnalysis(frames, 0);
        for (int block = 0; block * 44100 < frames; ++block)
            detector->feedFloat(stereo.data() + static_cast<size_t>(block) * 88200,
                                std::min(44100, frames - block * 44100), 2, envelope.data() + 441 * block, false);
        ZBOouraFFT::useKernelSetForTesting(Set::Widest);
        return envelope;
    };
    const std::vector<float> twoLanes = envelopeWith(Set::TwoLanes);
    ASSERT_GT(*std::max_element(twoLanes.begin(), twoLanes.end()), 0.0f);
    for (const Set set : {Set::Avx2, Set::Avx512}) {
        if (!ZBOouraFFT::kernelSetRunsHere(set))
            continue;
        const std::vector<float> envelope = envelopeWith(set);
        for (size_t i = 0; i < envelope.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(envelope[i]), std::bit_cast<uint32_t>(twoLanes[i]))
                << "set " << static_cast<int>(set) << ", value " << i;
    }
}

// The onset function smooths several values side by side once its kernel fits: every value must
// still be the plain definition's, bit for bit, for lengths around where the kernel starts to
// fit and where a last group of values is short.
TEST(AnalysisDetection, OnsetFunctionEqualsItsPlainDefinition)
{
    double weights[66];
    makeOnsetSmoothingWeights(weights);
    const auto plain = [&weights](std::vector<float> e, int n) {
        std::vector<float> d(n), s(n);
        for (int i = 0; i < n; ++i)
            d[i] = std::fabs(e[i]);
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int k = 0; k <= std::min(i, 65); ++k)
                sum += static_cast<float>(static_cast<double>(d[i - k]) * weights[k]);
            s[i] = sum;
        }
        for (int i = 0; i < n - 1; ++i)
            e[i] = s[i + 1] - s[i];
        e[n - 1] = e[n] - s[n - 1];
        float largest = 0.0f;
        for (int i = 0; i < n; ++i) {
            e[i] = std::max(e[i], 0.0f);
            largest = std::max(largest, e[i]);
        }
        if (largest > 0.5f)
            for (int i = 0; i < n; ++i)
                e[i] /= largest;
        return e;
    };
    const std::vector<float> track = drumPattern(120.0, 4.0, 0.1);
    for (const int n : {1, 7, 65, 66, 67, 69, 70, 1001}) {
        std::vector<float> envelope(n + 1);
        for (int i = 0; i <= n; ++i)
            envelope[i] = track[static_cast<size_t>(i) * 97] - 0.25f;
        const std::vector<float> expected = plain(envelope, n);
        computeOnsetFunction(envelope.data(), n, weights);
        EXPECT_EQ(std::memcmp(envelope.data(), expected.data(), n * sizeof(float)), 0) << "length " << n;
    }
}

// The level envelope sums its groups' squares sixteen groups at a time where the registers allow:
// every kernel set must give the two-lane set's five envelopes bit for bit, for a second's block
// (441 groups, the last nine not a whole sixteen) and a block of fewer than sixteen groups.
TEST(AnalysisDetection, EveryKernelSetGivesTheSameLevels)
{
    using Set = ZBOouraFFT::KernelSet;
    const std::vector<float> track = drumsOverChords(2.0, 1.0, 2);
    const auto levelsWith = [&track](Set set, bool smooth) {
        ZBOouraFFT::useKernelSetForTesting(set);
        ZBLevelEnvelope levels(44100, smooth, smooth, smooth, smooth, smooth);
        std::vector<std::vector<float>> out(5, std::vector<float>(441 + 15));
        levels.processMono(track.data(), 44100, out[0].data(), out[1].data(), out[2].data(), out[3].data(),
                           out[4].data());
        levels.processMono(track.data() + 44100, 1550, out[0].data() + 441, out[1].data() + 441,
                           out[2].data() + 441, out[3].data() + 441, out[4].data() + 441);
        ZBOouraFFT::useKernelSetForTesting(Set::Widest);
        return out;
    };
    for (const bool smooth : {false, true}) {
        const auto twoLanes = levelsWith(Set::TwoLanes, smooth);
        ASSERT_GT(*std::max_element(twoLanes[0].begin(), twoLanes[0].end()), 0.0f);
        for (const Set set : {Set::Avx2, Set::Avx512}) {
            if (!ZBOouraFFT::kernelSetRunsHere(set))
                continue;
            const auto levels = levelsWith(set, smooth);
            for (int band = 0; band < 5; ++band)
                EXPECT_EQ(std::memcmp(levels[band].data(), twoLanes[band].data(), levels[band].size() * sizeof(float)), 0)
                    << "set " << static_cast<int>(set) << ", band " << band << ", smoothed " << smooth;
        }
    }
}

// Four frames' flux sums run in one register where the processor allows: each frame's sum must
// still add its rises in bin order. Rises of very different sizes make any other order round
// otherwise; the ranges start and end inside groups of four bins.
TEST(AnalysisDetection, FluxSumsAddEachFramesRisesInBinOrder)
{
    using Set = ZBOouraFFT::KernelSet;
    constexpr int kStride = 37;
    std::vector<double> rises(4 * kStride);
    for (int i = 0; i < 4 * kStride; ++i)
        rises[i] = (i % 5 == 0 ? 1e16 : 1.0) * (1.0 + (i * 7919 % 13) / 8.0);
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 37}, {3, 34}, {5, 6}, {2, 2}}) {
        double plain[4] = {0.5, 0.0, 3.0, 1e17};
        for (int k = from; k < to; ++k)
            for (int f = 0; f < 4; ++f)
                plain[f] += rises[f * kStride + k];
        for (const Set set : {Set::TwoLanes, Set::Avx2, Set::Avx512}) {
            if (!ZBOouraFFT::kernelSetRunsHere(set))
                continue;
            ZBOouraFFT::useKernelSetForTesting(set);
            double flux[4] = {0.5, 0.0, 3.0, 1e17};
            sumFluxOfFourFrames(rises.data(), kStride, from, to, flux);
            ZBOouraFFT::useKernelSetForTesting(Set::Widest);
            for (int f = 0; f < 4; ++f)
                EXPECT_EQ(std::bit_cast<uint64_t>(flux[f]), std::bit_cast<uint64_t>(plain[f]))
                    << "bins " << from << " to " << to << ", frame " << f << ", set " << static_cast<int>(set);
        }
    }
}

// The comb filter's rows run eight outputs at a time where the registers allow: with every
// kernel set, rows of several tempos in turn must leave the outputs, the best outputs and their
// tempos of the plain definition bit for bit. Lengths and feedback starts fall inside groups of
// eight; delays below eight, at eight and long ones; an envelope repeating every 48 values gives
// equal outputs, which keep the earlier tempo.
TEST(AnalysisDetection, CombRowsEqualTheirPlainDefinition)
{
    using Set = ZBOouraFFT::KernelSet;
    struct Row {
        int feedbackFrom, delay;
    };
    const std::vector<Row> rows = {{3, 3}, {8, 8}, {13, 9}, {160, 160}, {171, 48}, {2000, 96}};
    const std::vector<float> track = drumPattern(120.0, 4.0, 0.1);
    for (const int count : {5, 37, 1001}) {
        std::vector<float> e(count);
        for (int i = 0; i < count; ++i)
            e[i] = track[static_cast<size_t>(i % 48) * 211] - 0.125f;
        std::vector<double> plainY(count), plainBest(count, 0.0);
        std::vector<int> plainTempo(count, 0);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int i = 0; i < count; ++i) {
                plainY[i] = i < rows[r].feedbackFrom ? e[i] : e[i] + 0.873 * plainY[i - rows[r].delay];
                if (plainY[i] > plainBest[i]) {
                    plainBest[i] = plainY[i];
                    plainTempo[i] = static_cast<int>(r) + 60;
                }
            }
        for (const Set set : {Set::TwoLanes, Set::Avx2, Set::Avx512}) {
            if (!ZBOouraFFT::kernelSetRunsHere(set))
                continue;
            ZBOouraFFT::useKernelSetForTesting(set);
            std::vector<double> y(count), best(count, 0.0);
            std::vector<int> tempo(count, 0);
            for (size_t r = 0; r < rows.size(); ++r)
                combTempoResponse(e.data(), count, rows[r].feedbackFrom, rows[r].delay, static_cast<int>(r) + 60,
                                  y.data(), best.data(), tempo.data());
            ZBOouraFFT::useKernelSetForTesting(Set::Widest);
            SCOPED_TRACE("count " + std::to_string(count) + ", kernel set " + std::to_string(static_cast<int>(set)));
            EXPECT_EQ(std::memcmp(y.data(), plainY.data(), count * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(best.data(), plainBest.data(), count * sizeof(double)), 0);
            EXPECT_EQ(tempo, plainTempo);
        }
    }
}
