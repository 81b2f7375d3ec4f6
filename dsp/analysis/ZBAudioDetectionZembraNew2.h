#pragma once

#include "dsp/analysis/ZBAudioDetection.h"
#include "dsp/effects/ZBOouraFFT.h"

// The default BPM detector. While the track is fed it turns the mono signal into a band-weighted
// spectral flux (one 2048-point transform per 100 samples); at the end of the pass it smooths
// that into an onset function, estimates the tempo with autocorrelation and transform methods,
// refines it with single-bin transforms to a fraction of a BPM, and places the beats on a fixed
// period with the best phase (or with a beat tracker). A track whose onsets repeat no more than
// chance would have them (silence, a steady tone, noise) gets no tempo: 0, and no beats.
//
// The pending samples are not emptied between passes: the last partial frame of one track
// (fewer than 2048 samples) starts the next pass. Results depend on it, so it stays.
class ZBAudioDetectionZembraNew2 : public ZBAudioDetection {
public:
    ZBAudioDetectionZembraNew2(bool smoothEnvelope, bool fixedBeatPeriod);
    ~ZBAudioDetectionZembraNew2() override;

    void emptyHook() override {}
    float getBpm() const override { return bpm; }
    float getAlternativeBpm() const override { return combBpm; }
    float getDetectedBpm() const override { return bpm; }
    bool usesFixedBeatPeriod() const override { return fixedBeatPeriod; }

    // Memory that the two long transforms below borrow when they run one after the other over
    // the same envelope (see estimateTempo): a buffer of at least floatsFor(count) floats and a
    // transform, used in turn. Without it each takes memory of its own.
    struct Work {
        float* floats;
        ZBOouraFFT* transform;
        static size_t floatsFor(int count);
    };

    // The tempo estimators over an onset envelope of count values at rate values per second.
    static float autocorrelationClassicAdaptive(const float* e, int count, float rate, float minBpm, float maxBpm);
    // The long transforms of these two hold their memory only while they run: over a 20-minute
    // track they take tens of megabytes, and the two never run at once.
    static float autocorrelationFFT(const float* e, int count, float rate, float minBpm, float maxBpm,
                                    const Work* work = nullptr);
    // chancePeak, when given, receives the height that the highest peak of the range would reach
    // by chance alone, were the envelope noise: from the median magnitude of the range and its
    // number of bins.
    static float simpleFFT(const float* e, int count, float minBpm, float maxBpm, double* chancePeak = nullptr,
                           const Work* work = nullptr);
    static float combFilter(const float* e, int count, float rate, float minBpm, float maxBpm);
    // Marks beats (+55) along the best-scoring chain of onsets about one beat apart.
    static void trackBeats(const float* e, int count, float bpm, float* markers);

protected:
    void resetDetector() override;
    void processEnvelope(const float* mono, int frames, float* envelopeOut,
                         ZBMonoGainRunWithCascade* loudness) override;
    int detectBpm(float* envelope, int count, int rangeOption, float* markers, int* firstBeat) override;

private:
    static constexpr int kFftSize = 2048;
    static constexpr int kBinCount = kFftSize / 2 + 1;
    // Each frame's row of flux terms starts on a cache line.
    static constexpr int kFluxRowStride = (kBinCount + 7) / 8 * 8;

    float estimateTempo(float* envelope, int count, int rangeOption, float* markers, int* firstBeat);
    // Appends a block to the pending samples, or drops it whole when it does not fit.
    void appendSamples(const float* mono, int frames);

    ZBOouraFFT fft;
    int32_t fftSize = kFftSize;
    int32_t binCount = kBinCount;
    ZBLargeVector<float> re;
    ZBLargeVector<float> im;
    ZBLargeVector<float> prevMagnitude;
    // Samples no frame has moved past yet: pending[pendingStart, pendingEnd). They lie in one
    // run of memory, so each frame is windowed straight from them rather than copied out first.
    ZBLargeVector<float> pending;
    int32_t pendingStart = 0;
    int32_t pendingEnd = 0;
    ZBLargeVector<float> window;
    float bpm = 0.0f;
    float combBpm = 0.0f;
    int32_t stopBin = -1;
    int32_t startBin = 0;
    ZBLargeVector<double> bandWeights;
    ZBLargeVector<double> fluxTerms; // per-bin rises of the frames whose sums run together
    double smoothingWeights[66];
    bool fixedBeatPeriod;
};

// The onset function shared by both detectors: over the first n envelope values, rectify, smooth
// with the 66-tap kernel, take the forward difference, drop negative values and divide by the
// maximum when it exceeds 0.5. e[n] must exist. scratch, when given, holds at least 2n floats.
void computeOnsetFunction(float* e, int n, const double weights[66], float* scratch = nullptr);

// The onset smoothing kernel w[k] = 1.145^(33 − |33 − k|).
void makeOnsetSmoothingWeights(double weights[66]);

// The spectral flux of four frames whose per-bin rises lie stride apart: frame f's rises from
// bins from to to - 1 added in bin order to its running sum flux[f].
void sumFluxOfFourFrames(const double* rises, int stride, int from, int to, double flux[4]);

// One tempo's row of the comb filter: y[i] = e[i] before feedbackFrom, e[i] + 0.873·y[i − delay]
// from there (feedbackFrom ≥ delay); where y[i] is above bestOut[i] it replaces it and
// bestTempo[i] becomes tempo.
void combTempoResponse(const float* e, int count, int feedbackFrom, int delay, int tempo, double* y,
                       double* bestOut, int* bestTempo);
