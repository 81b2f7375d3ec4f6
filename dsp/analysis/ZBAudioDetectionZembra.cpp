/*
 * Turns mono blocks into a band envelope of 441 values per second and, once the pass ends, turns
 * that envelope into a tempo and beat marks. processEnvelope filters and thins a block; detectBpm
 * later hands the collected values to estimateTempo, which rewrites them as an onset function,
 * picks a whole BPM, refines it to a whole-value period and passes it to placeSection.
 * placeSection runs the two walkers, first as trials and then to write marks, and calls itself for
 * stretches where a walk broke off. The walkers add their tempos to walkTempoSum and
 * walkTempoCount, which estimateTempo clears beforehand and averages afterwards.
 */
#include "dsp/analysis/ZBAudioDetectionZembra.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/analysis/ZBAudioDetectionZembraNew2.h"
#include "dsp/effects/ZBAnalysisNumerics.h"
#include "codecs/ZBSampleFormats.h"
#include "dsp/effects/ZBVectorOps.h"

namespace {

// A full block of 44100 frames is exactly five chunks.
constexpr int kChunk = 8820;
constexpr float kRate = 441.0f;
constexpr int kHighestNamedTempo = 284;

// Takes a beat (55), bar (65) or section (75) mark out of a marked value.
float removeMark(float x)
{
    // An unmarked value must stay within 5 of zero for this to work: 55.4 gives back 0.4. One
    // subtraction leaves a result between -5 and 5, so no later test can fire on it.
    if (x > 50.0f && x < 60.0f)
        x -= 55.0f;
    if (x > 60.0f && x < 70.0f)
        x -= 65.0f;
    if (x > 70.0f && x < 80.0f)
        x -= 75.0f;
    return x;
}

double autocorrelationInside(const float* e, int count, int n, int lag)
{
    if (lag < 0)
        return 0.0;
    // Values are read lag places ahead, so the window shrinks near the end: with 1000 values left
    // and a lag of 880, a window of 13230 becomes 120.
    n = std::min(n, count - lag);
    return n < 1 ? 0.0 : autocorrelationAtLag(e, n, lag);
}

} // namespace

ZBAudioDetectionZembra::ZBAudioDetectionZembra(bool smoothEnvelope) : ZBAudioDetection(smoothEnvelope)
{
    lowPassFilter.setParams(215.0f, 1, 0.5f);
    highPassFilter.setParams(132.0f, 0, 0.5f);
    makeOnsetSmoothingWeights(smoothingWeights);
}

ZBAudioDetectionZembra::~ZBAudioDetectionZembra() = default;

void ZBAudioDetectionZembra::processEnvelope(const float* mono, int frames, float* out, ZBMonoGainRunWithCascade*)
{
    // Without an output the filters are not run either, so their histories skip this block.
    if (!out)
        return;
    float* work = getWorkBuffer();
    // The filters work in place, so they get a copy and the caller's mono block stays intact.
    memcpy(work, mono, sizeof(float) * frames);
    // Whole chunks only; a remainder is left unfiltered.
    for (int chunk = 0; chunk < frames / kChunk; ++chunk) {
        lowPassFilter.processChebyshev(work + chunk * kChunk, kChunk);
        highPassFilter.processChebyshev(work + chunk * kChunk, kChunk);
    }
    // The last value is read at 100 × count − 1, up to 50 frames past a block that is not a
    // whole number of hundreds long: hold the block's last frame there instead of reading what
    // an earlier block left behind.
    const int count = static_cast<int>(std::lrint(frames * 0.01));
    if (count < 1)
        return;
    // A block of 160 frames gives 2 values and a reach of 200, so places 160 to 199 are filled
    // with frame 159. The cap keeps the fill within one block's length.
    const int reach = std::min(100 * count, maxBlockFrames);
    std::fill(work + frames, work + std::max(frames, reach), work[frames - 1]);
    resampleLinear(44100, 441, count, work, out);
}

int ZBAudioDetectionZembra::detectBpm(float* envelope, int count, int rangeOption, float* markers, int* firstBeat)
{
    *firstBeat = 0;
    const float result = estimateTempo(envelope, count, rangeOption, markers);
    // estimateTempo reports a failed search as -1, while callers see 0 for no tempo.
    bpm = result < 0.0f ? 0.0f : result;
    return 1;
}

float ZBAudioDetectionZembra::estimateTempo(float* envelope, int count, int rangeOption, float* markers)
{
    if (!envelope || count < 1)
        return 0.0f;
    normalizeToPeak(envelope, count, 0.75f);
    const int seconds = getTrackFrames() / 44100;
    if (seconds < 2)
        return 0.0f;
    // computeOnsetFunction also reads the value just past the n it rewrites, hence count - 1. This
    // happens before the ten-second test, so a shorter track still has its envelope rewritten.
    computeOnsetFunction(envelope, std::min((seconds - 1) * 441, count - 1), smoothingWeights);
    if (seconds < 10)
        return 0.0f;

    int minBpm = 76;
    int maxBpm = 150;
    if (rangeOption == -2) {
        minBpm = 56;
        maxBpm = 100;
    } else if (rangeOption == -3) {
        minBpm = 101;
        maxBpm = 195;
    } else if (rangeOption != -1) {
        // A named tempo is searched one BPM to either side: 120 gives 119 to 121, and 400 is first
        // lowered to 284.
        rangeOption = std::min(rangeOption, kHighestNamedTempo);
        minBpm = rangeOption - 1;
        maxBpm = rangeOption + 1;
    }
    if (minBpm > maxBpm)
        return -1.0f;

    // Windowed autocorrelation over the integer tempos (the lag of one beat counted twice, plus
    // four and eight beats), keeping the per-multiple sums of the winner.
    const int windowSeconds = seconds >= 30 ? 30 : 10;
    // A 180-second track gives 5 windows of 13230 values. The nine seconds held back leave room
    // for the longest lag of the preset ranges: eight beats at 56 BPM last about 8.6 seconds.
    const int windows = (seconds - 9) / windowSeconds;
    const int windowValues = windowSeconds * 441;
    int best = -1;
    double bestScore = -1.0;
    double multipleSums[3] = {};
    const int multiples[3] = {1, 4, 8};
    for (int b = minBpm; b <= maxBpm; ++b) {
        const int lag = static_cast<int>(lrintf(bpmToPeriod(static_cast<float>(b), kRate)));
        double sums[3] = {};
        for (int v = 0; v < windows; ++v) {
            const int offset = v * windowValues;
            for (int m = 0; m < 3; ++m)
                sums[m] += autocorrelationInside(envelope + offset, count - offset, windowValues, multiples[m] * lag);
        }
        const double score = 2.0 * sums[0] + sums[1] + sums[2];
        // Equal scores go to the higher tempo, since the loop runs upwards.
        if (score >= bestScore) {
            bestScore = score;
            best = b;
            std::copy(sums, sums + 3, multipleSums);
        }
    }
    if (best < 10)
        return -1.0f;

    // The multiple whose lag correlates best decides the lag of the period search; an onset
    // function without energy has none and searches at one beat.
    int multiple = 1;
    double bestMultiple = 0.0;
    for (int m = 0; m < 3; ++m)
        if (multipleSums[m] > bestMultiple) {
            bestMultiple = multipleSums[m];
            multiple = multiples[m];
        }

    // For best = 120 the start is 220 and the loop tries 219, 220 and 221, about half a BPM apart.
    // Where rounding leaves nothing to try, as at 285 (93 up to but excluding 93), this start
    // value stands.
    long period = lrintf(26460.0f / best);
    double bestCorrelation = 0.0;
    const int searched = (seconds - 9) * 441;
    for (long k = lrintf(26460.0f / (best + 1)); k < lrintf(26460.0f / (best - 1)); ++k) {
        const double r = autocorrelationInside(envelope, count, searched, static_cast<int>(multiple * k));
        if (r >= bestCorrelation) {
            bestCorrelation = r;
            period = k;
        }
    }
    float tempo = periodToBpm(static_cast<float>(period), kRate);

    // Walks of more than 20 beats add to these, trial walks and nested sections included, so they
    // must be cleared before placeSection runs. Without markers no walk takes place and the
    // searched tempo is returned.
    walkTempoSum = 0.0;
    walkTempoCount = 0;
    float sectionTempo = -1.0f;
    if (markers)
        placeSection(envelope, count, tempo, 5.0f, static_cast<float>(count - 5), &sectionTempo, markers);
    if (walkTempoSum > 10.0 && walkTempoCount > 0)
        tempo = static_cast<float>(walkTempoSum / walkTempoCount);

    // The onset function peaks 33 values (the kernel's centre) after the attack.
    if (markers)
        for (int i = 33; i < count; ++i)
            if (markers[i] > 50.0f) {
                // Going upwards, a moved mark lands on an index already passed and so moves once:
                // one at 133 ends at 100, which takes over the whole marked value. Marks below 33
                // stay where they are.
                markers[i - 33] = markers[i];
                markers[i] = removeMark(markers[i]);
            }
    return tempo;
}

// Starts from the strongest value of the range and, for each direction, tries eight starting
// phases an eighth of a beat apart without marking. The phase with the highest total is then
// walked again with marking on.
void ZBAudioDetectionZembra::placeSection(const float* e, int count, float tempo, float start, float end,
                                          float* tempoOut, float* markers)
{
    const float period = bpmToPeriod(tempo, kRate);
    float peak = 0.0f;
    int32_t peakPosition = 0;
    findPeakInRange(e, static_cast<int>(start), static_cast<int>(end), &peak, &peakPosition);
    const float origin = static_cast<float>(peakPosition);

    int forwardTrial = 0;
    float forwardTempo = -1.0f;
    // Starting below zero lets a walk that returned at once with a total of 0 still be chosen;
    // ties keep the earlier phase.
    double bestTotal = -1.0;
    for (int i = 0; i < 8; ++i) {
        const Walk walk = walkForward(e, count, tempo, origin + i * period / 8, end, peak, false, markers);
        if (walk.total > bestTotal) {
            bestTotal = walk.total;
            forwardTrial = i;
            forwardTempo = walk.tempo;
        }
    }
    // A trial of 20 beats or fewer reports no tempo, so the section's own is used.
    if (forwardTempo < 10.0f)
        forwardTempo = tempo;
    const float forwardFrom = origin + forwardTrial * period / 8;
    const Walk forward = walkForward(e, count, forwardTempo, forwardFrom, end, peak, true, markers);
    if (start < 10.0f && forward.tempo > 10.0f) {
        *tempoOut = forward.tempo;
        // The backward trials start from this refined tempo, but period keeps its first value for
        // the phase steps and the split tests below.
        tempo = forward.tempo;
    }

    int backwardTrial = 0;
    float backwardTempo = -1.0f;
    bestTotal = -1.0;
    for (int i = 0; i < 8; ++i) {
        const Walk walk = walkBackward(e, count, tempo, origin + i * period / 8, start, peak, false, markers);
        if (walk.total > bestTotal) {
            bestTotal = walk.total;
            backwardTrial = i;
            backwardTempo = walk.tempo;
        }
    }
    if (backwardTempo < 10.0f)
        backwardTempo = tempo;
    const float backwardFrom = origin + backwardTrial * period / 8;
    const Walk backward = walkBackward(e, count, backwardTempo, backwardFrom, start, peak, true, markers);
    if (start < 10.0f && backward.tempo > 10.0f) {
        *tempoOut = backward.tempo;
        tempo = backward.tempo;
    }

    // Where a walk lost the beat, the rest of the track is a section of its own.
    if (forward.split >= 0) {
        const float split = static_cast<float>(forward.split);
        // Both distances must exceed two beats, 440 values at a period of 220, so that short
        // remainders and splits close to the starting point do not start another section.
        if (end - split > 2 * period && std::fabs(forwardFrom - split) > 2 * period) {
            float ownTempo = -1.0f;
            placeSection(e, count, tempo, split, end, &ownTempo, markers);
        }
    }
    if (backward.split >= 0) {
        const float split = static_cast<float>(backward.split);
        if (split - start > 2 * period && std::fabs(backwardFrom - split) > 2 * period) {
            float ownTempo = -1.0f;
            placeSection(e, count, tempo, start, split, &ownTempo, markers);
        }
    }
}

ZBAudioDetectionZembra::Walk ZBAudioDetectionZembra::walkForward(const float* e, int count, float tempo, float from,
                                                                 float end, float peak, bool mark, float* markers)
{
    Walk walk;
    float period = bpmToPeriod(tempo, kRate);
    // Onsets are looked for within an eighteenth of a beat: a period of 220 gives w = 12, so 12
    // values before the predicted place to 11 after it.
    const long w = lrintf(period / 18);
    const float limit = end - w - 1;
    if (from >= limit)
        return walk;
    float pos = from;
    int hits = 0;
    int misses = 0;
    int beats = 0;
    do {
        const long c = lrintf(pos);
        float t = pos;
        bool found = false;
        // An onset must exceed 30% of the section's peak. The bar then rises to each larger value
        // found, so the strongest in the window wins.
        float largest = 0.3f * peak;
        for (long k = std::max(0L, c - w); k < c + w && k < count; ++k) {
            const float value = std::fabs(e[k]);
            if (value <= largest)
                continue;
            if (!found && misses > 3 && hits > 3 && mark) {
                // The beat comes back after a gap: close this section at the first missed beat.
                const long g = std::clamp<long>(lrintf(pos - misses * period), 0, count - 1);
                for (long i = g; i < lrintf(pos) && i < count; ++i)
                    markers[i] = removeMark(markers[i]);
                markers[g] += 65.0f;
                walk.split = g + 1;
                // No tempo is reported for a broken walk, and returning here also keeps it out of
                // the average.
                walk.tempo = -1.0f;
                return walk;
            }
            largest = value;
            t = static_cast<float>(k);
            found = true;
        }
        if (found) {
            misses = 0;
            // The average step since the start replaces the period once 11 steps are behind: from
            // 100 to 2525 that is 2426 / 11, about 220.5.
            if (beats > 10)
                period = (pos - from + 1) / beats;
            ++hits;
        } else {
            ++misses;
        }
        // A beat within three values of the start is neither scored nor marked.
        if (t > from + 3) {
            const long i = lrintf(t);
            walk.total += std::fabs(e[i - 2]) + std::fabs(e[i - 1]);
            if (t < end - 3 && i + 2 < count) {
                walk.total += std::fabs(e[i]) + std::fabs(e[i + 1]) + std::fabs(e[i + 2]);
                if (mark)
                    markers[i] += 55.0f; // predicted beats without an onset are marked too
            }
        }
        // A found onset pulls the next prediction along with it; after a miss t is still pos, so
        // the walk simply goes on by one period.
        pos = t + period;
        ++beats;
    } while (pos < limit);
    if (beats > 20) {
        walk.tempo = periodToBpm(period, kRate);
        ++walkTempoCount;
        walkTempoSum += walk.tempo;
    }
    return walk;
}

// Follows beats towards start, predicting each one a period earlier. Its total and tempo are built
// as in walkForward, but a split here is the end of the section still to be placed.
ZBAudioDetectionZembra::Walk ZBAudioDetectionZembra::walkBackward(const float* e, int count, float tempo, float from,
                                                                  float start, float peak, bool mark, float* markers)
{
    Walk walk;
    float period = bpmToPeriod(tempo, kRate);
    const long w = lrintf(period / 18);
    const float limit = start + w + 1;
    if (from <= limit)
        return walk;
    float pos = from;
    int hits = 0;
    int misses = 0;
    int beats = 0;
    do {
        const long c = lrintf(pos);
        float t = pos;
        bool found = false;
        float largest = 0.3f * peak;
        for (long k = std::max(0L, c - w); k < c + w && k < count; ++k) {
            const float value = std::fabs(e[k]);
            if (value <= largest)
                continue;
            if (!found && misses > 3 && hits > 3 && mark) {
                // Time runs the other way, so the first missed beat lies later than pos, by one
                // period for each miss.
                const long g = std::clamp<long>(lrintf(misses * period + pos), 0, count - 1);
                for (long i = std::max(0L, lrintf(pos)); i < g; ++i)
                    markers[i] = removeMark(markers[i]);
                markers[g] += 65.0f;
                walk.split = g - 1;
                walk.tempo = -1.0f;
                return walk;
            }
            largest = value;
            t = static_cast<float>(k);
            found = true;
        }
        if (found) {
            misses = 0;
            if (beats > 10)
                period = (from - pos + 1) / beats;
            ++hits;
        } else {
            ++misses;
        }
        if (t > start + 3) {
            const long i = lrintf(t);
            if (i >= 2 && i < count)
                walk.total += std::fabs(e[i - 2]) + std::fabs(e[i - 1]);
            // Close to the starting point the two values before the beat still count towards the
            // total, but the beat is not marked.
            if (t < from - 3 && i + 2 < count) {
                walk.total += std::fabs(e[i]) + std::fabs(e[i + 1]) + std::fabs(e[i + 2]);
                if (mark)
                    markers[i] += 55.0f;
            }
        }
        pos = t - period;
        ++beats;
    } while (pos > limit);
    if (beats > 20) {
        walk.tempo = periodToBpm(period, kRate);
        ++walkTempoCount;
        walkTempoSum += walk.tempo;
    }
    return walk;
}
