/*
 * Reduces audio to one root-mean-square level per 100 samples, for the unfiltered signal and four
 * filtered bands. Interleaved input is first mixed to mono; each requested band is then filtered
 * into one shared buffer, and writeLevels turns that buffer into optionally smoothed levels and
 * tracks the peak. Filter histories and smoothing levels carry over between calls, so blocks must
 * arrive in order, with reset between tracks. The sums of squares have a scalar and an AVX-512
 * version, picked by the kernel set the transforms use.
 */
#include "dsp/analysis/ZBLevelEnvelope.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/effects/ZBDenormals.h"
#include "dsp/effects/ZBOouraFFT.h"
#include "dsp/effects/ZBSectionCascade.h"

namespace {

// Numerators b1 of the second-order sections.
constexpr double kLowPass = 2.0;
constexpr double kHighPass = -2.0;
constexpr double kNotch = -1.972245064065979;

// Each design has as many coefficients per row as it has sections, and its history array in the
// class holds two floats per section (4 for two sections, 8 for four). Changing a section count
// means resizing that array too.
const ZBSectionCascadeDesign kLow = {3.971119192133862e-8, 2,
                                     {-1.977625721622097, -1.947914029072907},
                                     {0.9784288844697514, 0.9487051252654125},
                                     {kLowPass, kLowPass}};
const ZBSectionCascadeDesign kMid = {0.002398043282486446, 4,
                                     {-1.449580879051426, -1.960129826275477, -1.263316138281583, -1.882744863659882},
                                     {0.7097401944876844, 0.963451233751976, 0.4239663762525739, 0.8871407380175328},
                                     {kHighPass, kHighPass, kLowPass, kLowPass}};
const ZBSectionCascadeDesign kHigh = {0.2883147915591049, 2,
                                      {-0.9401276044325818, -0.7076623306582177},
                                      {0.5354344456250838, 0.1557676992366998},
                                      {kHighPass, kHighPass}};
const ZBSectionCascadeDesign kOuter = {0.3007448098107706, 4,
                                       {-0.9595859061192252, -1.978512628573744, -0.7566739558294412, -1.94572899209072},
                                       {0.5549624456368193, 0.9793287129141128, 0.1762460019038157, 0.9466044308089508},
                                       {kNotch, kNotch, kNotch, kNotch}};

// Indexed by band, 0 being the unfiltered signal, like smooth and level. This is the share of the
// old level kept at each new value, so 0.98 reacts far more slowly than 0.85.
const float kSmoothing[5] = {0.98f, 0.9f, 0.95f, 0.85f, 0.9f};

constexpr int kGroupSize = 100;     // samples per level value
// The AVX-512 version writes exactly sixteen sums in two registers of eight, so this number and
// the size of the sums array belong together.
constexpr int kGroupsPerCall = 16;  // groups whose sums of squares are taken together

// The sum of squares of each of count groups of 100 samples (count <= 16), each one chain of
// dependent double additions in sample order. Four groups at a time keep four chains in flight.
void sumSquaresOfGroups(const float* signal, int count, double* sums)
{
    int g = 0;
    for (; g + 4 <= count; g += 4) {
        const float* s = signal + g * kGroupSize;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int i = 0; i < kGroupSize; ++i) {
            // Samples are widened before squaring: the square of a float fits a double exactly, so
            // only the additions round.
            const double x0 = s[i], x1 = s[100 + i], x2 = s[200 + i], x3 = s[300 + i];
            s0 += x0 * x0;
            s1 += x1 * x1;
            s2 += x2 * x2;
            s3 += x3 * x3;
        }
        sums[g] = s0;
        sums[g + 1] = s1;
        sums[g + 2] = s2;
        sums[g + 3] = s3;
    }
    // Takes the up to three groups left over: a count of 6 runs four groups above and two here.
    for (; g < count; ++g) {
        double sum = 0.0;
        for (int i = 0; i < kGroupSize; ++i) {
            const double x = signal[g * kGroupSize + i];
            sum += x * x;
        }
        sums[g] = sum;
    }
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Eight rows of eight floats turned into eight columns: column j holds element j of every row.
__attribute__((target("avx512f"))) inline void transpose8x8(__m256 (&r)[8])
{
    __m256 t[8], u[8];
    // Interleaves neighbouring rows within each 128-bit half.
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
    }
    // Joins pairs into fours: 0x44 takes the low two floats of each half and 0xEE the high two.
    // Afterwards u[j] holds elements j and j + 4 of rows 0 to 3, and u[4 + j] the same of rows 4
    // to 7.
    for (int h = 0; h < 2; ++h) {
        u[4 * h] = _mm256_shuffle_ps(t[4 * h], t[4 * h + 2], 0x44);
        u[4 * h + 1] = _mm256_shuffle_ps(t[4 * h], t[4 * h + 2], 0xEE);
        u[4 * h + 2] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], 0x44);
        u[4 * h + 3] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], 0xEE);
    }
    // Brings the matching halves together: 0x20 joins the low halves into column j, 0x31 the high
    // halves into column j + 4.
    for (int j = 0; j < 4; ++j) {
        r[j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x20);
        r[4 + j] = _mm256_permute2f128_ps(u[j], u[4 + j], 0x31);
    }
}

__attribute__((target("avx512f"))) inline void addSquares(__m512d& sum, __m256 x)
{
    const __m512d wide = _mm512_cvtps_pd(x);
    sum = _mm512_add_pd(sum, _mm512_mul_pd(wide, wide));
}

// sumSquaresOfGroups with a lane per group, sixteen groups at a time in two registers: eight
// samples of eight groups are loaded as rows and turned so that each register holds one sample
// of every group; each lane squares and adds in double, in sample order, as the scalar chain does.
__attribute__((target("avx512f"))) void sumSquaresOfGroupsAvx512(const float* signal, int count, double* sums)
{
    // A partial round goes to the scalar version. For 441 groups, 27 rounds of sixteen run here in
    // registers and the last nine groups do not.
    if (count < kGroupsPerCall) {
        sumSquaresOfGroups(signal, count, sums);
        return;
    }
    __m512d acc[2] = {_mm512_setzero_pd(), _mm512_setzero_pd()};
    // This is 96, the part of a group that whole rows of eight cover; the last four samples are
    // handled separately.
    constexpr int kWhole = kGroupSize / 8 * 8;
    for (int i = 0; i < kWhole; i += 8) {
        __m256 rows[2][8];
        for (int h = 0; h < 2; ++h) {
            for (int r = 0; r < 8; ++r)
                rows[h][r] = _mm256_loadu_ps(signal + (8 * h + r) * kGroupSize + i);
            transpose8x8(rows[h]);
        }
        // The sample index is the outer loop, so each lane adds its group's samples in ascending
        // order. Another order could round differently from the scalar chain.
        for (int j = 0; j < 8; ++j)
            for (int h = 0; h < 2; ++h)
                addSquares(acc[h], rows[h][j]);
    }
    // Offsets, in floats, of eight group starts. Gathering picks single samples, whereas loading a
    // row of eight at sample 96 would run into the next group and, for the last group, past the
    // block.
    const __m256i starts = _mm256_setr_epi32(0, 100, 200, 300, 400, 500, 600, 700);
    for (int i = kWhole; i < kGroupSize; ++i)
        for (int h = 0; h < 2; ++h)
            addSquares(acc[h], _mm256_i32gather_ps(signal + 8 * h * kGroupSize + i, starts, 4));
    _mm512_storeu_pd(sums, acc[0]);
    _mm512_storeu_pd(sums + 8, acc[1]);
}
#pragma GCC diagnostic pop
#endif

using GroupSumsFn = void (*)(const float*, int, double*);

// The group sums for the transforms' kernel set: the widest registers the processor has, or the
// set tests choose.
GroupSumsFn groupSumsKernel()
{
#if defined(__x86_64__)
    if (ZBOouraFFT::kernelSetInUse() == ZBOouraFFT::KernelSet::Avx512)
        return sumSquaresOfGroupsAvx512;
#endif
    return sumSquaresOfGroups;
}

} // namespace

// The buffers hold at least one element even for a size of 0 or less, while capacity keeps the
// number given, and every call clamps its frames to it.
ZBLevelEnvelope::ZBLevelEnvelope(int size, bool smooth1, bool smooth2, bool smooth3, bool smooth4, bool smooth5)
    : capacity(size), mixBuffer(size > 0 ? size : 1), bandBuffer(size > 0 ? size : 1),
      smooth{smooth1, smooth2, smooth3, smooth4, smooth5}
{
}

void ZBLevelEnvelope::processInterleavedInt16(const int16_t* samples, int frames, int channels, float* out1,
                                              float* out2, float* out3, float* out4, float* out5)
{
    // Frames beyond the capacity are dropped, not processed in a second round, because the mix
    // buffer holds no more.
    frames = std::min(frames, capacity);
    downmixInt16(samples, frames, channels, mixBuffer.data());
    processMono(mixBuffer.data(), frames, out1, out2, out3, out4, out5);
}

void ZBLevelEnvelope::processInterleaved(const float* samples, int frames, int channels, float* out1, float* out2,
                                         float* out3, float* out4, float* out5)
{
    frames = std::min(frames, capacity);
    downmixFloat(samples, frames, channels, mixBuffer.data());
    processMono(mixBuffer.data(), frames, out1, out2, out3, out4, out5);
}

void ZBLevelEnvelope::processMono(const float* samples, int frames, float* out1, float* out2, float* out3,
                                  float* out4, float* out5)
{
    frames = std::min(frames, capacity);
    if (frames <= 0)
        return;
    const ZBScopedDenormalsOff denormalsOff; // the band filters decay through silent stretches
    // Groups start afresh with each block. A block of 1050 frames gives ten values, and its last
    // 50 samples are not joined to the next block, so blocks other than the last should be
    // multiples of 100.
    const int groups = frames / 100;
    if (out1)
        writeLevels(samples, groups, 0, out1);
    struct Band {
        const ZBSectionCascadeDesign& design;
        float* history;
        float* out;
    };
    // The order matters: entry b uses index b + 1 for its smoothing factor, flag and level, index
    // 0 being the unfiltered signal.
    const Band bands[4] = {{kLow, lowHistory, out2}, {kMid, midHistory, out3}, {kHigh, highHistory, out4},
                           {kOuter, outerHistory, out5}};
    for (int b = 0; b < 4; ++b) {
        // A skipped band's history and level stand still, so a band should be requested for all
        // blocks of a track or for none.
        if (!bands[b].out)
            continue;
        runSectionCascade({&bands[b].design, bands[b].history, samples, bandBuffer.data()}, 0, frames);
        // Must run before the next band is filtered, since all four bands share bandBuffer.
        writeLevels(bandBuffer.data(), groups, b + 1, bands[b].out);
    }
}

ZBSectionCascadeJob ZBLevelEnvelope::lowBandJob(const float* samples)
{
    // The job points into this object, which must outlive it, and running it advances lowHistory.
    // The same block must not also go through processMono with out2 set, or the low band would be
    // filtered twice.
    return {&kLow, lowHistory, samples, bandBuffer.data()};
}

void ZBLevelEnvelope::writeLowBand(int frames, float* out2)
{
    frames = std::min(frames, capacity);
    // Reads what the job left in bandBuffer, so no other band may be filtered between the job and
    // this call.
    if (frames > 0 && out2)
        writeLevels(bandBuffer.data(), frames / 100, 1, out2);
}

void ZBLevelEnvelope::writeLevels(const float* signal, int groups, int band, float* out)
{
    const float a = kSmoothing[band];
    const GroupSumsFn sumSquares = groupSumsKernel();
    double sums[kGroupsPerCall];
    for (int first = 0; first < groups; first += kGroupsPerCall) {
        const int count = std::min(kGroupsPerCall, groups - first);
        sumSquares(signal + first * kGroupSize, count, sums);
        for (int j = 0; j < count; ++j) {
            // Root mean square of the group: a constant 0.5 sums to 25, and the root of 25 / 100
            // is 0.5 again.
            float v = static_cast<float>(std::sqrt(sums[j] / 100.0));
            if (smooth[band]) {
                // With a = 0.9 and a level starting at 0, values of 1 give 0.1, then 0.19, closing
                // a tenth of the remaining gap each time.
                level[band] = level[band] * a + v * (1.0f - a);
                v = level[band];
            }
            out[first + j] = v;
            // One peak serves all bands, taken after smoothing, so it matches the values written
            // and not the raw levels.
            peak = std::max(peak, v);
        }
    }
}

void ZBLevelEnvelope::reset()
{
    // The two buffers need no clearing, because each block overwrites them before they are read.
    std::fill(std::begin(lowHistory), std::end(lowHistory), 0.0f);
    std::fill(std::begin(midHistory), std::end(midHistory), 0.0f);
    std::fill(std::begin(highHistory), std::end(highHistory), 0.0f);
    std::fill(std::begin(outerHistory), std::end(outerHistory), 0.0f);
    std::fill(std::begin(level), std::end(level), 0.0f);
    peak = 0.0f;
}
