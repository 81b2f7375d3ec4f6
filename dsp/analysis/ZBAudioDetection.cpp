/*
 * Runs a track block by block through envelope, loudness and key analysis, then derives tempo and
 * beat positions. startAnalysis() resets the state, the feed functions mix each block to mono and
 * pass it to finishBlock(), and finishAnalysis() collects gain and key before calling detectBpm().
 * The mono mix stays at ±1 for the envelope, while a copy at 16-bit scale serves loudness and key.
 * The remaining functions work on the finished envelope: they add, find and remove beat markers
 * and look for the first downbeat.
 */
#include "dsp/analysis/ZBAudioDetection.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "database/KeyNotation.h"
#include "dsp/analysis/ZBAudioDetectionZembra.h"
#include "dsp/analysis/ZBAudioDetectionZembraNew2.h"
#include "dsp/analysis/ZBKeyDetector.h"
#include "dsp/analysis/ZBLevelEnvelope.h"
#include "dsp/effects/ZBDenormals.h"
#include "dsp/effects/ZBOouraFFT.h"

namespace {

// Per-channel-count downmix factors (2 … 8 channels), 16-bit to ±1 and float.
const float kInt16Factors[9] = {0.0f, 3.052e-5f, 1.526e-5f, 1.018e-5f, 7.63e-6f, 6.11e-6f, 5.09e-6f, 4.36e-6f, 3.82e-6f};
// The index is the channel count; the downmix functions turn 0 away before reading the tables. The
// factors are rounded, so three full-scale float channels add up to 1.00002, not exactly 1.
const float kFloatFactors[9] = {0.0f, 1.0f, 0.5f, 0.33334f, 0.25f, 0.2f, 0.16667f, 0.14286f, 0.125f};

// Title gain reported when not one loudness window was complete.
constexpr float kNoLoudnessWindow = -24601.0f;

} // namespace

namespace {

// The downmix for a channel count known at compile time, so that the loop over frames
// vectorises; the channels are added in order, as for any other count.
template <int Channels>
void downmixInt16Fixed(const int16_t* samples, int frames, float factor, float* mono)
{
    for (int i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < Channels; ++c)
            sum += samples[i * Channels + c];
        mono[i] = static_cast<float>(sum) * factor;
    }
}

#if defined(__x86_64__)
// GCC 12's AVX-512 shifts and conversion start from an undefined register, which it then reports
// as used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The stereo downmix sixteen frames at a time: each frame's two 16-bit samples are read as one
// 32-bit lane and split by shifts, added as whole numbers (exactly, as above), then converted and
// scaled with the same single rounding each.
__attribute__((target("avx512f"))) void downmixStereoInt16Avx512(const int16_t* samples, int frames, float factor,
                                                                float* mono)
{
    const __m512 scale = _mm512_set1_ps(factor);
    int i = 0;
    for (; i + 16 <= frames; i += 16) {
        const __m512i pairs = _mm512_loadu_si512(samples + 2 * i);
        // The left sample is the low half of each lane. Shifting it up and arithmetically back
        // down extends its sign: for left -2 and right 3 the lane is 0x0003FFFE, which splits into
        // -2 and 3 and sums to 1.
        const __m512i left = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
        const __m512i right = _mm512_srai_epi32(pairs, 16);
        const __m512 sum = _mm512_cvtepi32_ps(_mm512_add_epi32(left, right));
        _mm512_storeu_ps(mono + i, _mm512_mul_ps(sum, scale));
    }
    // The last 0 to 15 frames take the scalar loop, which gives the same values because sum and
    // rounding are the same.
    downmixInt16Fixed<2>(samples + 2 * i, frames - i, factor, mono + i);
}
#pragma GCC diagnostic pop
#endif

template <int Channels>
void downmixFloatFixed(const float* samples, int frames, float factor, float* mono)
{
    for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < Channels; ++c)
            sum += samples[i * Channels + c];
        mono[i] = Channels == 1 ? sum : sum * factor;
    }
}

} // namespace

void downmixInt16(const int16_t* samples, int frames, int channels, float* mono)
{
    // An unsupported channel count produces silence of the full length, so mono holds defined
    // values for every frame.
    if (channels < 1 || channels > 8) {
        for (int i = 0; i < frames; ++i)
            mono[i] = 0.0f;
        return;
    }
    const float factor = kInt16Factors[channels];
    if (channels == 2) {
#if defined(__x86_64__)
        // The AVX-512 variant is compiled for that instruction set whatever the rest is built for,
        // so it may run only when the FFT has chosen its AVX-512 kernels.
        if (ZBOouraFFT::kernelSetInUse() == ZBOouraFFT::KernelSet::Avx512) {
            downmixStereoInt16Avx512(samples, frames, factor, mono);
            return;
        }
#endif
        downmixInt16Fixed<2>(samples, frames, factor, mono);
        return;
    }
    if (channels == 1) {
        downmixInt16Fixed<1>(samples, frames, factor, mono);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += samples[i * channels + c];
        mono[i] = static_cast<float>(sum) * factor;
    }
}

void downmixFloat(const float* samples, int frames, int channels, float* mono)
{
    if (channels < 1 || channels > 8) {
        for (int i = 0; i < frames; ++i)
            mono[i] = 0.0f;
        return;
    }
    const float factor = kFloatFactors[channels];
    if (channels == 2) {
        downmixFloatFixed<2>(samples, frames, factor, mono);
        return;
    }
    if (channels == 1) {
        downmixFloatFixed<1>(samples, frames, factor, mono);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += samples[i * channels + c];
        mono[i] = sum * factor;
    }
}

ZBAudioDetection::ZBAudioDetection(bool smooth)
    : mixBuffer(maxBlockFrames), workBuffer(maxBlockFrames),
      loudnessBuffer(maxBlockFrames), smoothEnvelope(smooth),
      gainAnalysis{}, keyDetector(std::make_unique<ZBKeyDetector>())
{
}

ZBAudioDetection::~ZBAudioDetection() = default;

void ZBAudioDetection::startAnalysis(int frames, int framesForKey)
{
    // A negative framesForKey means the whole track, and 0 turns key detection off: the key
    // detector is then neither started, fed nor asked for a result.
    if (framesForKey < 0)
        framesForKey = frames;
    keyEnabled = framesForKey > 0;
    trackFrames = frames;
    keyFrames = framesForKey;
    envelopeLevel = 0.0f;
    samplesFed = false;
    gainDb = 0.0f;
    gainMeasured = false;
    gainInit(&gainAnalysis, 44100);
    gainTaken = false;
    keyTaken = false;
    key = -1;
    if (keyEnabled)
        keyDetector->start(keyFrames, 44100);
    resetDetector();
}

void ZBAudioDetection::feedInt16(const int16_t* samples, int frames, int channels, float* envelopeOut, bool keyFlag)
{
    // The buffers hold maxBlockFrames values, so a larger block is dropped whole: envelopeOut is
    // not written and no detector sees it.
    if (frames > maxBlockFrames || frames < 0 || !samples)
        return;
    downmixInt16(samples, frames, channels, mixBuffer.data());
    finishBlock(frames, envelopeOut, keyFlag, nullptr);
}

void ZBAudioDetection::feedFloat(const float* samples, int frames, int channels, float* envelopeOut, bool keyFlag)
{
    if (frames > maxBlockFrames || frames < 0 || !samples)
        return;
    downmixFloat(samples, frames, channels, mixBuffer.data());
    finishBlock(frames, envelopeOut, keyFlag, nullptr);
}

void ZBAudioDetection::feedInt16WithLevels(const int16_t* samples, int frames, int channels, float* envelopeOut,
                                           bool keyFlag, ZBLevelEnvelope& levels, float* out1, float* out2,
                                           float* out3, float* out4, float* out5)
{
    feedWithLevels(samples, frames, channels, envelopeOut, keyFlag, {&levels, {out1, out2, out3, out4, out5}});
}

void ZBAudioDetection::feedFloatWithLevels(const float* samples, int frames, int channels, float* envelopeOut,
                                           bool keyFlag, ZBLevelEnvelope& levels, float* out1, float* out2,
                                           float* out3, float* out4, float* out5)
{
    feedWithLevels(samples, frames, channels, envelopeOut, keyFlag, {&levels, {out1, out2, out3, out4, out5}});
}

template <typename Sample>
void ZBAudioDetection::feedWithLevels(const Sample* samples, int frames, int channels, float* envelopeOut,
                                      bool keyFlag, const LevelOutputs& outputs)
{
    constexpr bool int16 = std::is_same_v<Sample, int16_t>;
    ZBLevelEnvelope& levels = *outputs.levels;
    // A block that does not suit the shared path goes through levels and analysis separately. If
    // it only exceeds the capacity of levels, feedInt16() or feedFloat() still analyses it; if it
    // fails their own checks, only the level envelope is given it.
    if (frames > maxBlockFrames || frames < 0 || !samples || frames > levels.getCapacity()) {
        const auto* out = outputs.out;
        if constexpr (int16) {
            levels.processInterleavedInt16(samples, frames, channels, out[0], out[1], out[2], out[3], out[4]);
            feedInt16(samples, frames, channels, envelopeOut, keyFlag);
        } else {
            levels.processInterleaved(samples, frames, channels, out[0], out[1], out[2], out[3], out[4]);
            feedFloat(samples, frames, channels, envelopeOut, keyFlag);
        }
        return;
    }
    // Mixed once here, so that the level envelope and the detectors read the same mono samples.
    if constexpr (int16)
        downmixInt16(samples, frames, channels, mixBuffer.data());
    else
        downmixFloat(samples, frames, channels, mixBuffer.data());
    finishBlock(frames, envelopeOut, keyFlag, &outputs);
}

void ZBAudioDetection::finishBlock(int frames, float* envelopeOut, bool keyFlag, const LevelOutputs* levelOutputs)
{
    // The detectors' and the loudness filters' recursions decay through silent stretches.
    const ZBScopedDenormalsOff denormalsOff;
    const float* mono = mixBuffer.data();
    if (!levelOutputs) {
        feedEnvelopeLoudnessAndKey(mono, frames, envelopeOut, keyFlag, nullptr);
        return;
    }
    // Every band but the low one as the level envelope runs them; the low one beside loudness.
    ZBLevelEnvelope& levels = *levelOutputs->levels;
    float* const* out = levelOutputs->out;
    // The null second output leaves the low band out of this pass. If the caller wants it, it is
    // computed below together with loudness.
    levels.processMono(mono, frames, out[0], nullptr, out[2], out[3], out[4]);
    if (!out[1]) {
        feedEnvelopeLoudnessAndKey(mono, frames, envelopeOut, keyFlag, nullptr);
        return;
    }
    // The job only describes the low band's filtering, which is carried out inside
    // feedEnvelopeLoudnessAndKey(). writeLowBand() therefore has to come after that call.
    const ZBSectionCascadeJob lowBand = levels.lowBandJob(mono);
    feedEnvelopeLoudnessAndKey(mono, frames, envelopeOut, keyFlag, &lowBand);
    levels.writeLowBand(frames, out[1]);
}

void ZBAudioDetection::feedEnvelopeLoudnessAndKey(const float* mono, int frames, float* envelopeOut, bool keyFlag,
                                                  const ZBSectionCascadeJob* lowBand)
{
    samplesFed = true;
    // Loudness and key work at 16-bit scale.
    float* const scaled = loudnessBuffer.data();
    // The scaled copy goes to its own buffer because the envelope still needs the samples at ±1:
    // 0.5 stays 0.5 there and becomes 16384 here.
    std::transform(mono, mono + frames, scaled, [](float x) { return x * 32768.0f; });
    bool loudnessDone = false;
    if (lowBand && frames > 0) {
        ZBGainBlockWalk walk(&gainAnalysis, scaled, scaled, static_cast<uint64_t>(frames));
        // Loudness and low band can share one run only if the walk accepts the channel layout. The
        // run type is fixed at compile time by the number of filter sections: 2 has its own
        // version, any other count takes the one for 4.
        if (walk.channelsMatch()) {
            ZBMonoGainRunWithCascade loudness = lowBand->design->sectionCount == 2
                                                    ? ZBMonoGainRunWithCascade(ZBMonoGainRun<2>(walk, lowBand))
                                                    : ZBMonoGainRunWithCascade(ZBMonoGainRun<4>(walk, lowBand));
            processEnvelope(mono, frames, envelopeOut, &loudness);
            // finish() has to follow the envelope, which was handed the same run. loudnessDone
            // then keeps the block from being measured a second time below.
            std::visit([](auto& run) { run.finish(); }, loudness);
            loudnessDone = true;
        }
    }
    if (!loudnessDone) {
        processEnvelope(mono, frames, envelopeOut, nullptr);
        // lowBand is passed on here as well, so a low band requested by finishBlock() is still
        // computed when the shared run was not possible.
        gainAnalyzeSamples(&gainAnalysis, scaled, nullptr, static_cast<uint64_t>(frames), 1, lowBand);
    }
    if (keyEnabled && keyFlag)
        keyDetector->feed(scaled, frames, 1);
}

int ZBAudioDetection::finishAnalysis(float* envelope, int count, int rangeOption, float* markers, int* firstBeat)
{
    gainDb = 0.0f;
    gainMeasured = false;
    // The taken flags let gain and key be read from their analysers once per startAnalysis(), and
    // samplesFed keeps them from being asked before any block has arrived.
    if (samplesFed && !gainTaken) {
        gainDb = gainGetTitleGain(&gainAnalysis);
        // Without a complete loudness window gainDb holds the marker -24601, so gainMeasured has
        // to be checked before the gain is used.
        gainMeasured = gainDb != kNoLoudnessWindow;
    }
    if (keyEnabled && samplesFed && !keyTaken) {
        char text[32];
        key = keyDetector->getResult(text, sizeof text, false) ? getKeyFromText(text) : -1;
    }
    gainTaken = true;
    keyTaken = true;
    return detectBpm(envelope, count, rangeOption, markers, firstBeat);
}

void ZBAudioDetection::setBeatMarkerLevels(float beat, float bar)
{
    beatMarkerLevel = beat;
    barMarkerLevel = bar;
}

void ZBAudioDetection::removeBeatMarkers(float* values, int count)
{
    const float larger = std::fmax(beatMarkerLevel, barMarkerLevel);
    const float smaller = std::fmin(beatMarkerLevel, barMarkerLevel);
    // The larger level has to go first. With levels 4 and 2, a value of 4.3 drops to 0.3, whereas
    // taking 2 off first would leave 2.3. A value carrying both, 6.3, also ends at 0.3. This holds
    // while the envelope itself stays below the smaller level.
    for (int i = 0; i < count; ++i) {
        if (values[i] >= larger)
            values[i] -= larger;
        if (values[i] >= smaller)
            values[i] -= smaller;
    }
}

void ZBAudioDetection::addBeatMarkers(float* values, int count, int from, int to, const std::vector<int32_t>& beats,
                                      int barBeat, int beatsPerBar)
{
    if (beatsPerBar < 1)
        beatsPerBar = 1;
    size_t i = 0;
    // beats must be in ascending order. i keeps counting from the start of the list, so the bar
    // pattern does not depend on where the range begins.
    while (i < beats.size() && beats[i] < from)
        ++i;
    for (; i < beats.size() && beats[i] < to; ++i) {
        const int position = beats[i];
        if (position < 0 || position >= count)
            continue;
        // barBeat counts from 1: with 4 beats per bar and barBeat 1, beats 0, 4 and 8 of the list
        // get the bar level.
        const bool barStart = static_cast<int>(i % beatsPerBar) + 1 == barBeat;
        values[position] += barStart ? barMarkerLevel : beatMarkerLevel;
    }
}

int ZBAudioDetection::findBeatMarkers(const float* values, int count, std::vector<int32_t>& out)
{
    // The small margin still catches a marker whose value came out slightly low through float
    // rounding. Positions are appended to out, and the return value counts only the new ones.
    const float threshold = std::fmin(beatMarkerLevel, barMarkerLevel) - 0.001f;
    int found = 0;
    for (int i = 0; i < count; ++i)
        if (values[i] >= threshold) {
            out.push_back(i);
            ++found;
        }
    return found;
}

void ZBAudioDetection::computeEnvelope(const float* samples, int count, float* out)
{
    if (!samples || !out)
        return;
    // Each full group of 100 samples gives one value, or 441 per second at 44100 Hz. A shorter
    // rest is left out: 250 samples give 2 values.
    for (int group = 0; group < count / 100; ++group) {
        float sum = 0.0f;
        for (int i = 0; i < 100; ++i) {
            const float x = samples[group * 100 + i];
            sum += x * x;
        }
        const float rms = std::sqrt(sum / 100.0f);
        if (smoothEnvelope) {
            // The level carries over from block to block until startAnalysis() clears it. A jump
            // from 0 to 1 gives 0.05, then 0.0975.
            envelopeLevel = envelopeLevel * 0.95f + rms * 0.05f;
            out[group] = envelopeLevel;
        } else {
            out[group] = rms;
        }
    }
}

// The caller owns the returned detector. fixedBeatPeriod has no effect when the first detector is
// chosen.
ZBAudioDetection* createBpmDetector(bool smoothEnvelope, bool useFirstDetector, bool fixedBeatPeriod)
{
    if (useFirstDetector)
        return new ZBAudioDetectionZembra(smoothEnvelope);
    return new ZBAudioDetectionZembraNew2(smoothEnvelope, fixedBeatPeriod);
}

namespace {

// The integer nearest to x, halves away from zero.
long nearest(double x)
{
    return std::lround(x);
}

// Sum of w envelope values from index i, reading only inside the envelope.
double windowSum(const float* envelope, int count, long i, int w)
{
    double sum = 0.0;
    for (long k = i; k < i + w; ++k)
        if (k >= 0 && k < count)
            sum += envelope[k];
    return sum;
}

} // namespace

double findDownbeatOffset(const float* envelope, int count, double bpm, int firstBeat, int beatsPerBar)
{
    // firstBeat is an envelope index, and one envelope value covers 100 samples, so index 50
    // becomes sample 5000. Positions and the result are in samples.
    const double start = firstBeat / 0.01;
    if (beatsPerBar > 16 || beatsPerBar < 1)
        return start;
    if (!(bpm > 0.0) || !envelope) // no tempo: nothing to divide by
        return start;
    // 2646000 is 60 seconds at 44100 Hz. At 120 bpm a beat is 22050 samples and a window 209
    // envelope values, 95 % of the beat's 220.5, so that neighbouring beats stay apart.
    const double beat = 2646000.0 / bpm;
    const double bar = beatsPerBar * beat;
    // One beat is held back and the rest cut to whole bars. For 60 seconds at 120 bpm in 4/4 that
    // leaves 29 bars, 2557800 samples.
    const double span = std::floor((count / 0.01 - beat) / bar) * bar;
    const int w = static_cast<int>(std::floor(beat * 0.01 * 0.95));

    double sums[16] = {};
    double pos = start;
    int slot = 0;
    int beats = 0;
    // Each beat's energy goes to the slot of its place in the bar, counted from firstBeat. The
    // strongest slot is taken as the downbeat, and a tie goes to the earlier one.
    while (pos < span) {
        sums[slot] += windowSum(envelope, count, nearest(pos * 0.01) + 1, w);
        slot = (slot + 1) % beatsPerBar;
        pos += beat;
        ++beats;
    }
    int best = 0;
    for (int s = 1; s < beatsPerBar; ++s)
        if (sums[s] > sums[best])
            best = s;
    const int bars = beats / beatsPerBar;
    // With less than one full bar there is no average to form, and dividing by bars would fail.
    if (bars == 0)
        return start + best * beat;
    // A quarter of the average downbeat energy is the bar for "clearly there", so a quiet intro is
    // passed over. If no candidate exceeds it, the first position of the best slot is returned.
    const double threshold = sums[best] / bars * 0.25;
    // The first bar whose downbeat is clearly there, within the first quarter of the track.
    for (double candidate = start + best * beat; candidate < span * 0.25; candidate += bar)
        if (windowSum(envelope, count, nearest(candidate * 0.01) + 1, w) > threshold)
            return candidate;
    return start + best * beat;
}
