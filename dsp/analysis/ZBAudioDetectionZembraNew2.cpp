#include "dsp/analysis/ZBAudioDetectionZembraNew2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ZBLogging.h"
#include "dsp/analysis/ZBGoertzel.h"
#include "dsp/effects/ZBAnalysisNumerics.h"
#include "dsp/effects/ZBLargeBuffers.h"
#include "dsp/effects/ZBVectorOps.h"
#include "dsp/effects/ZBWindowFunctions.h"

namespace {

constexpr float kEnvelopeRate = 441.0f;  // envelope values per second
constexpr double kBeatsToValues = 26460.0; // 60 × 441
constexpr int kPendingCapacity = 88200; // samples held between blocks: two seconds
constexpr int kHopSamples = 100;        // from one transform frame to the next
constexpr int kFramesAtOnce = 4;        // frames whose flux sums run side by side
constexpr int kHanning = 5;
constexpr float kMarker = 55.0f;
constexpr long kOnsetLag = 35; // envelope values between an attack and its onset-function peak
// How far a tempo's peak must rise above the highest peak chance would give the range to count
// as a beat. The peaks of noise stay near 1.1 times that; a beat, sparse or swung patterns
// included, stands at 1.8 times in a twelve-second loop and many times more in a whole track.
constexpr double kBeatMargin = 1.5;
// The score tables of the estimators have 300 BPM rows; the comb histogram is read 14 rows past
// its upper bound, so a tempo named by the range option stays at or below 284.
constexpr int kHighestNamedTempo = 284;
constexpr double kCombFeedback = 0.873;

int nextPowerOfTwo(int64_t n)
{
    int64_t size = 1;
    while (size < n)
        size <<= 1;
    return static_cast<int>(size);
}

// The autocorrelation of the window of length n at offset, at N lags at once, never reading
// past the envelope (a lag that does not fit gives 0). Each sum is a chain of dependent
// additions; the N run side by side, each adding its products in the same order as alone.
template <int N>
void windowAutocorrelations(const float* e, int count, int offset, int n, const int (&lags)[N], double (&out)[N])
{
    int terms[N];
    int common = n;
    for (int j = 0; j < N; ++j) {
        const int length = lags[j] < 0 ? 0 : std::min(n, count - offset - lags[j]);
        terms[j] = length < 1 ? 0 : length - 1;
        common = std::min(common, terms[j]);
    }
    const float* v = e + offset;
    double sums[N] = {};
    for (int i = 0; i < common; ++i)
        for (int j = 0; j < N; ++j) {
            const float product = v[i] * v[i + lags[j]];
            sums[j] += product;
        }
    for (int j = 0; j < N; ++j) {
        for (int i = common; i < terms[j]; ++i) {
            const float product = v[i] * v[i + lags[j]];
            sums[j] += product;
        }
        out[j] = sums[j];
    }
}

// For every bin: the weighted magnitude v (√(re² + im²) in single precision, times the weight in
// double), its rise over the previous frame's value (0 when it did not rise), and v kept as the
// next reference. Adding a zero rise leaves the flux as it is, so summing all rises equals adding
// only the positive ones; doing without the branch lets four bins go at a time.
void computeFluxTerms(const float* re, const float* im, const double* weights, float* previous, double* rises,
                      int from, int to)
{
    int k = from;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    for (; k + 4 <= to; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = _mm_loadu_ps(im + k);
        const __m128 magnitude = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i)));
        const __m128 prior = _mm_loadu_ps(previous + k);
        const __m128d lowValue = _mm_mul_pd(_mm_cvtps_pd(magnitude), _mm_loadu_pd(weights + k));
        const __m128d highValue = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(magnitude, magnitude)), _mm_loadu_pd(weights + k + 2));
        const __m128d lowRise = _mm_max_pd(_mm_sub_pd(lowValue, _mm_cvtps_pd(prior)), zero);
        const __m128d highRise = _mm_max_pd(_mm_sub_pd(highValue, _mm_cvtps_pd(_mm_movehl_ps(prior, prior))), zero);
        _mm_storeu_pd(rises + k, lowRise);
        _mm_storeu_pd(rises + k + 2, highRise);
        _mm_storeu_ps(previous + k, _mm_movelh_ps(_mm_cvtpd_ps(lowValue), _mm_cvtpd_ps(highValue)));
    }
#endif
    for (; k < to; ++k) {
        const float magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        const double value = magnitude * weights[k];
        const double rise = value - previous[k];
        rises[k] = rise > 0.0 ? rise : 0.0;
        previous[k] = static_cast<float>(value);
    }
}

#if defined(__x86_64__)
// GCC 12's AVX-512 conversions and max start from an undefined register, which it then reports
// as used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// computeFluxTerms eight bins at a time, each lane doing the same operations in the same order
// (max returns its second operand, 0, for a rise that is not above 0, as the scalar test does).
__attribute__((target("avx512f"))) void computeFluxTermsAvx512(const float* re, const float* im,
                                                               const double* weights, float* previous,
                                                               double* rises, int from, int to)
{
    int k = from;
    const __m512d zero = _mm512_setzero_pd();
    for (; k + 8 <= to; k += 8) {
        const __m256 r = _mm256_loadu_ps(re + k);
        const __m256 i = _mm256_loadu_ps(im + k);
        const __m256 magnitude = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(r, r), _mm256_mul_ps(i, i)));
        const __m512d value = _mm512_mul_pd(_mm512_cvtps_pd(magnitude), _mm512_loadu_pd(weights + k));
        const __m512d prior = _mm512_cvtps_pd(_mm256_loadu_ps(previous + k));
        _mm512_storeu_pd(rises + k, _mm512_max_pd(_mm512_sub_pd(value, prior), zero));
        _mm256_storeu_ps(previous + k, _mm512_cvtpd_ps(value));
    }
    computeFluxTerms(re, im, weights, previous, rises, k, to);
}
#pragma GCC diagnostic pop
#endif

using FluxTermsFn = void (*)(const float*, const float*, const double*, float*, double*, int, int);

// The flux terms for the transforms' kernel set: the widest registers the processor has, or the
// set tests choose.
FluxTermsFn fluxTermsKernel()
{
#if defined(__x86_64__)
    if (ZBOouraFFT::kernelSetInUse() == ZBOouraFFT::KernelSet::Avx512)
        return computeFluxTermsAvx512;
#endif
    return computeFluxTerms;
}

void sumFluxOfFourFramesPlain(const double* rises, int stride, int from, int to, double* flux)
{
    for (int k = from; k < to; ++k)
        for (int f = 0; f < kFramesAtOnce; ++f)
            flux[f] += rises[f * stride + k];
}

#if defined(__x86_64__)
// sumFluxOfFourFramesPlain with a lane per frame: four bins of each frame are loaded as rows and
// turned so that each register holds one bin of every frame, added in bin order.
__attribute__((target("avx2"))) void sumFluxOfFourFramesAvx2(const double* rises, int stride, int from, int to,
                                                             double* flux)
{
    static_assert(kFramesAtOnce == 4, "one lane per frame");
    const double* row[4] = {rises, rises + stride, rises + 2 * stride, rises + 3 * stride};
    __m256d sums = _mm256_loadu_pd(flux);
    int k = from;
    for (; k + 4 <= to; k += 4) {
        const __m256d r0 = _mm256_loadu_pd(row[0] + k), r1 = _mm256_loadu_pd(row[1] + k);
        const __m256d r2 = _mm256_loadu_pd(row[2] + k), r3 = _mm256_loadu_pd(row[3] + k);
        const __m256d low01 = _mm256_unpacklo_pd(r0, r1), high01 = _mm256_unpackhi_pd(r0, r1);
        const __m256d low23 = _mm256_unpacklo_pd(r2, r3), high23 = _mm256_unpackhi_pd(r2, r3);
        sums = _mm256_add_pd(sums, _mm256_permute2f128_pd(low01, low23, 0x20));
        sums = _mm256_add_pd(sums, _mm256_permute2f128_pd(high01, high23, 0x20));
        sums = _mm256_add_pd(sums, _mm256_permute2f128_pd(low01, low23, 0x31));
        sums = _mm256_add_pd(sums, _mm256_permute2f128_pd(high01, high23, 0x31));
    }
    for (; k < to; ++k)
        sums = _mm256_add_pd(sums, _mm256_setr_pd(row[0][k], row[1][k], row[2][k], row[3][k]));
    _mm256_storeu_pd(flux, sums);
}
#endif

void combTempoPlain(const float* e, int count, int feedbackFrom, int delay, int tempo, double* y, double* bestOut,
                    int* bestTempo, int from)
{
    for (int i = from; i < count; ++i) {
        y[i] = i < feedbackFrom ? e[i] : e[i] + kCombFeedback * y[i - delay];
        if (y[i] > bestOut[i]) {
            bestOut[i] = y[i];
            bestTempo[i] = tempo;
        }
    }
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Eight outputs: stored, and kept where above the best so far (an ordered comparison, false for
// a NaN, as the scalar test is).
__attribute__((target("avx512f"))) inline void keepCombOutputs(int i, __m512d value, __m512i tempos, double* y,
                                                              double* bestOut, int* bestTempo)
{
    const __mmask8 higher = _mm512_cmp_pd_mask(value, _mm512_loadu_pd(bestOut + i), _CMP_GT_OQ);
    _mm512_storeu_pd(y + i, value);
    _mm512_mask_storeu_pd(bestOut + i, higher, value);
    _mm512_mask_storeu_epi32(bestTempo + i, static_cast<__mmask16>(higher), tempos);
}

// combTempoPlain eight outputs at a time: a delay of eight or more puts every output a group
// feeds back from in an earlier group. Each lane multiplies and adds as the scalar loop does.
__attribute__((target("avx512f"))) void combTempoAvx512(const float* e, int count, int feedbackFrom, int delay,
                                                        int tempo, double* y, double* bestOut, int* bestTempo,
                                                        int from)
{
    if (delay < 8) {
        combTempoPlain(e, count, feedbackFrom, delay, tempo, y, bestOut, bestTempo, from);
        return;
    }
    const __m512d feedback = _mm512_set1_pd(kCombFeedback);
    const __m512i tempos = _mm512_set1_epi32(tempo);
    const int direct = std::min(feedbackFrom, count);
    int i = from;
    for (; i + 8 <= direct; i += 8)
        keepCombOutputs(i, _mm512_cvtps_pd(_mm256_loadu_ps(e + i)), tempos, y, bestOut, bestTempo);
    if (i < direct) {
        combTempoPlain(e, direct, feedbackFrom, delay, tempo, y, bestOut, bestTempo, i);
        i = direct;
    }
    for (; i + 8 <= count; i += 8) {
        const __m512d echo = _mm512_mul_pd(feedback, _mm512_loadu_pd(y + i - delay));
        keepCombOutputs(i, _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(e + i)), echo), tempos, y, bestOut,
                        bestTempo);
    }
    combTempoPlain(e, count, feedbackFrom, delay, tempo, y, bestOut, bestTempo, i);
}
#pragma GCC diagnostic pop
#endif

} // namespace

void sumFluxOfFourFrames(const double* rises, int stride, int from, int to, double flux[4])
{
#if defined(__x86_64__)
    const ZBOouraFFT::KernelSet set = ZBOouraFFT::kernelSetInUse();
    if (set == ZBOouraFFT::KernelSet::Avx512 || set == ZBOouraFFT::KernelSet::Avx2) {
        sumFluxOfFourFramesAvx2(rises, stride, from, to, flux);
        return;
    }
#endif
    sumFluxOfFourFramesPlain(rises, stride, from, to, flux);
}

void combTempoResponse(const float* e, int count, int feedbackFrom, int delay, int tempo, double* y,
                       double* bestOut, int* bestTempo)
{
#if defined(__x86_64__)
    if (ZBOouraFFT::kernelSetInUse() == ZBOouraFFT::KernelSet::Avx512) {
        combTempoAvx512(e, count, feedbackFrom, delay, tempo, y, bestOut, bestTempo, 0);
        return;
    }
#endif
    combTempoPlain(e, count, feedbackFrom, delay, tempo, y, bestOut, bestTempo, 0);
}

void makeOnsetSmoothingWeights(double weights[66])
{
    for (int k = 0; k < 66; ++k)
        weights[k] = std::pow(1.145, 33 - std::abs(33 - k));
}

void computeOnsetFunction(float* e, int n, const double weights[66], float* scratch)
{
    if (n < 1)
        return;
    std::vector<float> own(scratch ? 0 : 2 * size_t(n));
    float* const d = scratch ? scratch : own.data();
    float* const s = d + n;
    for (int i = 0; i < n; ++i)
        d[i] = std::fabs(e[i]);
    const auto smoothed = [&d, weights](int i) {
        float sum = 0.0f;
        const int last = std::min(i, 65);
        for (int k = 0; k <= last; ++k)
            sum += static_cast<float>(static_cast<double>(d[i - k]) * weights[k]);
        return sum;
    };
    // Each value is a chain of up to 66 dependent additions: from the 66th value on, four chains
    // run side by side, each adding its terms in the same order as alone.
    constexpr int kTogether = 4;
    int v = 0;
    for (; v < std::min(n, 65); ++v)
        s[v] = smoothed(v);
    for (; v + kTogether <= n; v += kTogether) {
        float sums[kTogether] = {};
        for (int k = 0; k <= 65; ++k)
            for (int j = 0; j < kTogether; ++j)
                sums[j] += static_cast<float>(static_cast<double>(d[v + j - k]) * weights[k]);
        std::copy_n(sums, kTogether, s + v);
    }
    for (; v < n; ++v)
        s[v] = smoothed(v);
    for (int i = 0; i < n - 1; ++i)
        e[i] = s[i + 1] - s[i];
    e[n - 1] = e[n] - s[n - 1];
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (e[i] < 0.0f)
            e[i] = 0.0f;
        largest = std::max(largest, e[i]);
    }
    if (largest > 0.5f)
        for (int i = 0; i < n; ++i)
            e[i] /= largest;
}

ZBAudioDetectionZembraNew2::ZBAudioDetectionZembraNew2(bool smoothEnvelope, bool fixedPeriod)
    : ZBAudioDetection(smoothEnvelope), re(kBinCount), im(kBinCount),
      prevMagnitude(kBinCount), pending(kPendingCapacity), window(kFftSize), bandWeights(kBinCount),
      fluxTerms(kFramesAtOnce * kFluxRowStride),
      fixedBeatPeriod(fixedPeriod)
{
    makeOnsetSmoothingWeights(smoothingWeights);
    // The frame transforms run in single precision, about twice as fast as in double: the tempo
    // and the beats come from the flux through choices between candidates (the strongest bin,
    // phase or peak), which noise a thousand times a float transform's rounding leaves as they
    // are.
    fft.setup(kFftSize, ZBOouraFFT::Precision::Single);
    generateWindow(window.data(), kFftSize, kHanning);
}

ZBAudioDetectionZembraNew2::~ZBAudioDetectionZembraNew2() = default;

void ZBAudioDetectionZembraNew2::resetDetector()
{
    std::fill(prevMagnitude.data(), prevMagnitude.data() + binCount, 0.0f);
}

void ZBAudioDetectionZembraNew2::appendSamples(const float* mono, int frames)
{
    const int32_t held = pendingEnd - pendingStart;
    if (frames < 1 || frames > kPendingCapacity - held)
        return;
    std::memmove(pending.data(), pending.data() + pendingStart, size_t(held) * sizeof(float));
    std::memcpy(pending.data() + held, mono, size_t(frames) * sizeof(float));
    pendingStart = 0;
    pendingEnd = held + frames;
}

void ZBAudioDetectionZembraNew2::processEnvelope(const float* mono, int frames, float* out,
                                                 ZBMonoGainRunWithCascade* loudness)
{
    if (!out)
        return;
    appendSamples(mono, frames);
    if (stopBin < 1) {
        // Flux bands: 90–450 Hz full weight, 450–4500 Hz 0.1, 4500–8000 Hz 0.15.
        startBin = lrintf(4.1795917f);
        const int32_t b1 = lrintf(20.897959f);
        const int32_t b2 = lrintf(208.9796f);
        stopBin = lrintf(371.5193f);
        for (int k = 0; k < binCount; ++k) {
            double weight = 0.0;
            if (k >= startBin && k < b1)
                weight = 1.0;
            else if (k >= b1 && k < b2)
                weight = 0.1;
            else if (k >= b2 && k < stopBin)
                weight = 0.15;
            bandWeights[k] = weight;
        }
    }
    const float* const windowData = window.data();
    float* const reData = re.data();
    float* const imData = im.data();
    float* const previous = prevMagnitude.data();
    const double* const weights = bandWeights.data();
    // Frames go in fours where they can: each frame's rises are summed in bin order as one
    // running double sum, a chain of dependent additions; four frames' chains side by side take
    // hardly longer than one.
    double* const rises = fluxTerms.data();
    const FluxTermsFn computeTerms = fluxTermsKernel();
    while (pendingEnd - pendingStart >= fftSize) {
        int frames = 0;
        for (; frames < kFramesAtOnce && pendingEnd - pendingStart >= fftSize; ++frames) {
            // The window is applied as the transform reads the samples.
            const float* frame = pending.data() + pendingStart;
            if (loudness)
                std::visit([&](auto& run) { fft.forwardWindowedBins(frame, windowData, reData, imData, startBin, stopBin - 1, run); },
                           *loudness);
            else
                fft.forwardWindowedBins(frame, windowData, reData, imData, startBin, stopBin - 1);
            pendingStart += kHopSamples;
            computeTerms(reData, imData, weights, previous, rises + frames * kFluxRowStride, startBin, stopBin);
        }
        double flux[kFramesAtOnce] = {};
        if (frames == kFramesAtOnce) {
            sumFluxOfFourFrames(rises, kFluxRowStride, startBin, stopBin, flux);
        } else {
            for (int f = 0; f < frames; ++f)
                for (int k = startBin; k < stopBin; ++k)
                    flux[f] += rises[f * kFluxRowStride + k];
        }
        for (int f = 0; f < frames; ++f)
            *out++ = static_cast<float>(flux[f] * 0.00048828125);
    }
}

int ZBAudioDetectionZembraNew2::detectBpm(float* envelope, int count, int rangeOption, float* markers, int* firstBeat)
{
    const float result = estimateTempo(envelope, count, rangeOption, markers, firstBeat);
    bpm = result < 0.0f ? 0.0f : result;
    return 1;
}

float ZBAudioDetectionZembraNew2::estimateTempo(float* envelope, int count, int rangeOption, float* markers,
                                                int* firstBeat)
{
    *firstBeat = 0;
    if (!envelope || count < 1)
        return 0.0f;
    normalizeToPeak(envelope, count, 0.75f);
    const int seconds = getTrackFrames() / 44100;
    if (seconds < 2)
        return 0.0f;

    float minBpm = 76.0f;
    float maxBpm = 150.0f;
    if ((rangeOption >= 0 && rangeOption <= 49) || rangeOption == -1 || rangeOption < -3) {
        // Values below -3 would name negative tempos; they get the default range.
        rangeOption = -1;
    } else if (rangeOption == -2) {
        minBpm = 56.0f;
        maxBpm = 100.0f;
    } else if (rangeOption == -3) {
        minBpm = 101.0f;
        maxBpm = 195.0f;
    } else {
        rangeOption = std::min(rangeOption, kHighestNamedTempo);
        minBpm = static_cast<float>(rangeOption - 1);
        maxBpm = static_cast<float>(rangeOption + 1);
    }

    // The onset function covers whole seconds but the last; the value just past it must exist.
    // The onset function and the two long transforms run one after another in one buffer, and
    // the transforms share one transform's memory: fresh memory for each would cost a page
    // fault per 4 KB touched, which on virtual machines costs more than their work.
    ZBLargeVector<float> floats(Work::floatsFor(count));
    const int n = std::min((seconds - 1) * 441, count - 1);
    computeOnsetFunction(envelope, n, smoothingWeights, floats.data());
    if (seconds < 10)
        return 0.0f;

    const float classic = autocorrelationClassicAdaptive(envelope, count, kEnvelopeRate, minBpm, maxBpm);
    double chancePeak = 0.0;
    float periodicity = 0.0f;
    float spectral = 0.0f;
    {
        // Released before the comb filter runs: the transforms' memory is the largest.
        ZBOouraFFT transform;
        const Work work{floats.data(), &transform};
        periodicity = autocorrelationFFT(envelope, count, kEnvelopeRate, minBpm, maxBpm, &work);
        if (count >= 128)
            spectral = simpleFFT(envelope, count, minBpm, maxBpm, &chancePeak, &work);
    }
    combBpm = combFilter(envelope, count, kEnvelopeRate, minBpm, maxBpm);
    const float candidate = std::fabs(periodicity - spectral) < 2.0f ? periodicity : classic;

    // Refinement: a bin is a frequency in cycles per count envelope values. Eight stages of
    // eight trial bins, each stage narrowing around its best.
    const auto binOf = [count](double tempo) { return tempo / 60.0 * count / 441.0; };
    double lo = binOf(candidate - 1.2);
    double hi = binOf(candidate + 1.2);
    double best = 0.0;
    double bestBin = 0.0;
    for (int stage = 0; stage < 8; ++stage) {
        const double step = (hi - lo) / 7.0;
        double stageBest = 0.0;
        double stageBin = 0.0;
        double bins[8];
        double magnitudes[8];
        for (int j = 0; j < 8; ++j)
            bins[j] = static_cast<float>(lo + j * step);
        goertzelMagnitudes(envelope, count, bins, 8, magnitudes);
        for (int j = 0; j < 8; ++j) {
            const double bin = bins[j];
            const double magnitude = magnitudes[j];
            if (magnitude > stageBest) {
                stageBest = magnitude;
                stageBin = bin;
            }
        }
        if (stageBest > best) {
            best = stageBest;
            bestBin = stageBin;
        }
        lo = stageBin - step;
        hi = stageBin + step;
    }
    double tempo = bestBin * kBeatsToValues / count;
    // Whole tempos are tried exactly: the refined one's and those of the three estimators. On a
    // long, steady track the peak at the true tempo is far narrower than the first stage's step
    // (a fifth of a BPM for five minutes), so the stages can settle on a side lobe a BPM away,
    // or search around a candidate two BPM off, while an estimator had the tempo right.
    const double wholeTempos[4] = {std::round(tempo), std::round(static_cast<double>(classic)),
                                   std::round(static_cast<double>(periodicity)),
                                   std::round(static_cast<double>(spectral))};
    for (int w = 0; w < 4; ++w) {
        const double whole = wholeTempos[w];
        if (w > 0 && (whole < minBpm || whole > maxBpm || std::find(wholeTempos, wholeTempos + w, whole) != wholeTempos + w))
            continue;
        const double bin = whole * count / kBeatsToValues;
        double phase = 0.0;
        const double magnitude = goertzelBin(envelope, count, bin, &phase, false);
        if (magnitude > best) {
            best = magnitude;
            tempo = bin * kBeatsToValues / count;
        }
    }

    // A tempo needs a beat. Without a single onset, or when the tempo's peak stands no higher
    // than chance would put the highest peak of the range (a steady tone, noise, a sweep), there
    // is none, and a grid would only mislead. A tempo the caller named is taken as given.
    const bool namedTempo = rangeOption > 55;
    if (!(best > 0.0) || (!namedTempo && best < kBeatMargin * chancePeak))
        return 0.0f;

    if (!fixedBeatPeriod) {
        trackBeats(envelope, count, static_cast<float>(tempo), markers);
        for (int j = 0; markers && j < count; ++j)
            if (markers[j] >= kMarker) {
                *firstBeat = j;
                break;
            }
        return static_cast<float>(tempo);
    }

    if (rangeOption > 55)
        tempo = rangeOption;
    if (std::fabs(tempo - std::round(tempo)) < 0.15)
        tempo = std::round(tempo);
    if (tempo < 1.0)
        return static_cast<float>(tempo);

    // Fixed period: the phase whose beats land on the most onset energy.
    const double period = 60.0 / tempo * 441.0;
    const long periodValues = std::lrint(period);
    long bestPhase = 0;
    double bestScore = 0.0;
    for (long j = 1; j <= periodValues; ++j) {
        double score = 0.0;
        for (double y = static_cast<double>(j); y < count - 2; y += period) {
            const long i = std::lrint(y);
            score += 0.5 * envelope[i - 1] + envelope[i] + 0.5 * envelope[i + 1];
        }
        if (score > bestScore) {
            bestScore = score;
            bestPhase = j;
        }
    }
    // The onset function peaks about 35 values (80 ms) after the attack that causes it: the
    // flux of an onset is largest when it sits some 1700 samples into the transform frame, and
    // the smoothing kernel's rising slope adds 32 values. Beats go where the attacks are.
    if (markers != envelope) {
        bestPhase -= kOnsetLag;
        if (bestPhase < 0)
            bestPhase += periodValues;
    }
    if (bestPhase >= periodValues)
        bestPhase -= periodValues;
    if (markers)
        for (double y = static_cast<double>(bestPhase); y < count - 1; y += period)
            markers[std::lrint(y)] += kMarker;
    *firstBeat = static_cast<int>(bestPhase);
    return static_cast<float>(tempo);
}

float ZBAudioDetectionZembraNew2::autocorrelationClassicAdaptive(const float* e, int count, float rate, float minBpm,
                                                                 float maxBpm)
{
    if (minBpm > maxBpm)
        return 0.0f;
    const int seconds = count / 441;
    const int windowSeconds = seconds >= 30 ? 30 : 10;
    const int windows = (seconds - 9) / windowSeconds;
    const int windowValues = windowSeconds * 441;
    int best = -1;
    double bestScore = -1.0;
    const int first = static_cast<int>(minBpm), last = static_cast<int>(maxBpm);
    // Two tempos at a time: six chains of additions side by side rather than three.
    for (int b = first; b <= last; b += 2) {
        const int pair = b < last ? 2 : 1;
        int lag[2];
        for (int t = 0; t < pair; ++t)
            lag[t] = static_cast<int>(lrintf(bpmToPeriod(static_cast<float>(b + t), rate)));
        double score[2] = {0.0, 0.0};
        for (int v = 0; v < windows; ++v) {
            if (pair == 2) {
                double at[6];
                windowAutocorrelations(e, count, v * windowValues, windowValues,
                                       {lag[0], 4 * lag[0], 8 * lag[0], lag[1], 4 * lag[1], 8 * lag[1]}, at);
                score[0] += 2.0 * at[0] + at[1] + at[2];
                score[1] += 2.0 * at[3] + at[4] + at[5];
            } else {
                double at[3];
                windowAutocorrelations(e, count, v * windowValues, windowValues, {lag[0], 4 * lag[0], 8 * lag[0]}, at);
                score[0] += 2.0 * at[0] + at[1] + at[2];
            }
        }
        for (int t = 0; t < pair; ++t)
            if (score[t] >= bestScore) { // ties go to the higher tempo
                bestScore = score[t];
                best = b + t;
            }
    }
    return static_cast<float>(best);
}

namespace {

// A long transform's buffer, holding the envelope padded with zeros to size + 2 values, and its
// transform set up for size: the borrowed work's memory when there is one, or its own.
struct LongTransform {
    LongTransform(const ZBAudioDetectionZembraNew2::Work* work, const float* e, int count, int size)
        : own(work ? 0 : size_t(size) + 2), x(work ? work->floats : own.data()),
          transform(work ? *work->transform : ownTransform)
    {
        std::fill(std::copy(e, e + count, x), x + size + 2, 0.0f);
        transform.setup(static_cast<uint64_t>(size));
    }

    ZBLargeVector<float> own;
    ZBOouraFFT ownTransform;
    float* const x;
    ZBOouraFFT& transform;
};

} // namespace

size_t ZBAudioDetectionZembraNew2::Work::floatsFor(int count)
{
    // The autocorrelation's transform is the longer one: at least twice the envelope.
    return static_cast<size_t>(nextPowerOfTwo(2 * static_cast<int64_t>(std::max(count, 1)) - 1)) + 2;
}

float ZBAudioDetectionZembraNew2::autocorrelationFFT(const float* e, int count, float rate, float minBpm, float maxBpm,
                                                     const Work* work)
{
    const int shortest = static_cast<int>(lrintf(bpmToPeriod(maxBpm, rate)));
    const int longest = static_cast<int>(lrintf(bpmToPeriod(minBpm, rate)));
    const int size = nextPowerOfTwo(2 * static_cast<int64_t>(count) - 1);
    // One buffer holds the envelope, then its spectrum, then the autocorrelation.
    LongTransform memory(work, e, count, size);
    float* const x = memory.x;
    ZBOouraFFT& transform = memory.transform;
    float* const spectrumRe = x;
    float* const spectrumIm = x + size / 2 + 1;
    transform.forward(x, spectrumRe, spectrumIm);
    // Real and imaginary parts are squared each by itself, not into the power spectrum; the
    // tempo choices depend on it.
    for (int k = 0; k <= size / 2; ++k) {
        spectrumRe[k] = spectrumRe[k] * spectrumRe[k];
        spectrumIm[k] = spectrumIm[k] * spectrumIm[k];
    }
    transform.inverse(x, spectrumRe, spectrumIm);

    float best = 0.0f;
    int bestLag = 8 * shortest;
    int bestMultiple = 1;
    for (int multiple : {1, 4, 8})
        for (int lag = multiple * shortest; lag < multiple * longest; ++lag) {
            if (lag < 0 || lag >= size)
                continue;
            if (x[lag] > best) {
                best = x[lag];
                bestLag = lag;
                bestMultiple = multiple;
            }
        }
    const int period = bestLag / bestMultiple;
    if (period == 0)
        return 0.0f;
    return 60.0f * rate / static_cast<float>(period);
}

float ZBAudioDetectionZembraNew2::simpleFFT(const float* e, int count, float minBpm, float maxBpm,
                                            double* chancePeak, const Work* work)
{
    const int size = nextPowerOfTwo(count);
    const int binLo = static_cast<int>(std::ceil(minBpm / 60.0 * size / 441.0));
    const int binHi = std::min(static_cast<int>(std::ceil(maxBpm / 60.0 * size / 441.0)), size / 2);
    // One buffer holds the envelope, then its spectrum.
    LongTransform memory(work, e, count, size);
    float* const x = memory.x;
    const float* const spectrumRe = x;
    const float* const spectrumIm = x + size / 2 + 1;
    memory.transform.forward(x, x, x + size / 2 + 1);
    float best = 0.0f;
    int bestBin = -1;
    std::vector<float> magnitudes;
    for (int k = std::max(binLo, 0); k <= binHi; ++k) {
        const float magnitude = std::sqrt(spectrumRe[k] * spectrumRe[k] + spectrumIm[k] * spectrumIm[k]);
        if (chancePeak)
            magnitudes.push_back(magnitude);
        if (magnitude > best) {
            best = magnitude;
            bestBin = k;
        }
    }
    if (chancePeak) {
        // The magnitudes of noise follow a Rayleigh law: the largest of n bins lies near
        // sigma * sqrt(2 ln n), the median at sigma * sqrt(2 ln 2).
        *chancePeak = 0.0;
        if (magnitudes.size() >= 2) {
            const auto middle = magnitudes.begin() + magnitudes.size() / 2;
            std::nth_element(magnitudes.begin(), middle, magnitudes.end());
            const double bins = static_cast<double>(magnitudes.size());
            *chancePeak = *middle * std::sqrt(std::log(bins) / std::log(2.0));
        }
    }
    return static_cast<float>((bestBin + 0.5) * 60.0 * 441.0 / size);
}

float ZBAudioDetectionZembraNew2::combFilter(const float* e, int count, float rate, float minBpm, float maxBpm)
{
    if (minBpm < 0.0f)
        return -1.0f;
    const float lo = std::min(minBpm, 65.0f);
    const float hi = std::max(maxBpm, 165.0f);
    const int longest = static_cast<int>(lrintf(bpmToPeriod(lo, rate)));
    // The best output so far and the row's output in one block: from 2 MB on, large buffers
    // take huge pages, a page fault per 2 MB rather than per 4 KB.
    ZBLargeVector<double> rows(2 * size_t(count), 0.0);
    double* const bestOut = rows.data();
    double* const y = bestOut + count;
    std::vector<int> bestTempo(count, 0);
    for (int j = static_cast<int>(lo); j <= static_cast<int>(hi); ++j) {
        const int delay = static_cast<int>(lrintf(bpmToPeriod(static_cast<float>(j), rate)));
        // A fractional lowest tempo gives its whole-number row a delay past the longest period;
        // its feedback starts once there is an output that far back.
        combTempoResponse(e, count, std::max(longest, delay), delay, j, y, bestOut, bestTempo.data());
    }
    double histogram[300] = {};
    for (int i = std::max(longest, 0); i < count; ++i)
        if (bestTempo[i] >= 0 && bestTempo[i] < 300)
            histogram[bestTempo[i]] += 1.0;
    const auto h = [&histogram](int k) { return k >= 0 && k < 300 ? histogram[k] : 0.0; };
    double best = 0.0;
    int bestK = -1;
    for (int k = static_cast<int>(lo); k <= static_cast<int>(hi); ++k) {
        const double smoothed = 0.15 * h(k - 4) + 0.3 * h(k - 3) + 0.65 * h(k - 2) + 0.9 * h(k - 1) + h(k)
                                + 0.9 * h(k + 1) + 0.65 * h(k + 2) + 0.3 * h(k + 3) + 0.15 * h(k + 4);
        if (smoothed > best) {
            best = smoothed;
            bestK = k;
        }
    }
    return static_cast<float>(bestK);
}

void ZBAudioDetectionZembraNew2::trackBeats(const float* e, int count, float tempo, float* markers)
{
    if (tempo < 1.0f || !markers || count < 1) {
        if (tempo >= 1.0f)
            ZBLogging::getInstance()->log(nullptr, 0, nullptr, "ERROR: totalBeats is 0 !");
        return;
    }
    const double tau = 60.0 / tempo * 441.0;
    const long period = std::lrint(tau);
    if (period < 2)
        return;
    std::vector<double> score(count);
    std::vector<long> back(count, -1);
    for (int t = 0; t < count; ++t)
        score[t] = e[t];
    // Predecessors between two periods and half a period back, weighted by how far their
    // distance is from one beat (log-Gaussian, 0 at exactly one beat).
    std::vector<long> offsets;
    std::vector<double> weights;
    for (long k = -2 * period; k <= -(period / 2); ++k) {
        const double l = std::log(static_cast<double>(k) / -tau);
        offsets.push_back(k);
        weights.push_back(std::exp(-0.5 * (3.8 * l) * (3.8 * l)) - 1.0);
    }
    for (long t = 2 * period; t < count; ++t) {
        double best = 0.0;
        long chosen = -1;
        for (size_t o = 0; o < offsets.size(); ++o) {
            const double value = weights[o] + score[t + offsets[o]];
            if (value > best) {
                best = value;
                chosen = static_cast<long>(o);
            }
        }
        score[t] = best + e[t];
        back[t] = chosen >= 0 ? t + offsets[chosen] : t - 2 * period - 1;
    }
    long last = -1;
    double bestScore = 0.0;
    for (int t = 0; t < count; ++t)
        if (score[t] > bestScore) {
            bestScore = score[t];
            last = t;
        }
    if (last < 0) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "ERROR: totalBeats is 0 !");
        return;
    }
    for (long index = last; index >= 0; index = back[index]) {
        markers[index] += kMarker;
        if (back[index] < 0)
            break;
    }
}
