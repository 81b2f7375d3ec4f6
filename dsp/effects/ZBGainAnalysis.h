#pragma once

#include <cstdint>

struct ZBSectionCascadeJob;

// Loudness of a whole title as a gain in dB, by the ReplayGain 1.0 analysis: equal-loudness
// filter (tenth-order Yule-Walker, then a second-order Butterworth high-pass), mean square over
// 50 ms windows, a histogram of window levels in 0.01 dB steps, the level that the loudest 5 % of
// the windows reach, and the reference 64.82 dB.
//
// A plain record embedded in its owner; it holds every buffer, so analysing never allocates.
// One state per analysing object, used on the thread that decodes the track.
struct ZBGainAnalysis {
    static constexpr int kHistory = 10;              // filter order: samples carried over
    static constexpr int kMaxWindow = 2400;          // samples per window at 48000 Hz
    static constexpr int kSteps = 12000;             // 0 .. 119.99 dB in 0.01 dB steps

    float inputHistory[2][2 * kHistory];             // 0..9: end of the previous block; 10..19: start of this one
    float yuleBuffer[2][kHistory + kMaxWindow];      // 0..9: end of the previous window, then this window
    float butterBuffer[2][kHistory + kMaxWindow];
    int32_t sampleWindow;
    int32_t samplesInWindow;
    double leftSum;
    double rightSum;
    int32_t rateRow;
    uint32_t histogram[kSteps];
};

// Title gain reported when not one complete window was analysed.
constexpr float kGainNotMeasured = -24601.0f;

// Prepares `state` for a title at sampleRate (48000, 44100, 32000, 24000, 22050, 16000, 12000,
// 11025 or 8000 Hz). Returns 1, or 0 for another rate (the filter histories are zeroed anyway).
int gainInit(ZBGainAnalysis* state, int sampleRate);

// Analyses count samples per channel at 16-bit scale (full scale +-32768). channels 1 analyses
// `left` as both channels and ignores `right`. Blocks may have any length; windows span them.
// Returns 1, or 0 for a channel count other than 1 or 2 (nothing is touched then).
// alongside, when given, is run over the same count samples of its own (count ≤ 2^31 − 1): in the
// loudness filter's loop when the block is filtered as mono (the two recursions are independent,
// and together they take hardly longer than the loudness filter alone), otherwise on its own.
int gainAnalyzeSamples(ZBGainAnalysis* state, const float* left, const float* right, uint64_t count,
                       int channels, const ZBSectionCascadeJob* alongside = nullptr);

// The title gain in dB (kGainNotMeasured without a complete window). Leaves the state ready for
// the next title at the same rate.
float gainGetTitleGain(ZBGainAnalysis* state);

// One stretch of a block as the filters see it: per channel its inputs (which reach ten values
// back) and where its filter outputs go in the window buffers (which reach ten back as well).
struct ZBGainStretch {
    const float* x[2];
    float* y[2];
    float* z[2];
    int length; // 0: the block is done
};

// A block of gainAnalyzeSamples walked in stretches, each ending where a window ends or after the
// block's first ten samples (those are read from the history copy, so that the filter reaches
// back into the previous block). The squares of a stretch are summed from 0 and added to the
// window's sums as the stretch closes; the title gain's rounding follows from that order, so
// every way of running the filters walks the same stretches.
class ZBGainBlockWalk {
public:
    // count ≥ 1; channels as for gainAnalyzeSamples (1 or 2).
    ZBGainBlockWalk(ZBGainAnalysis* state, const float* left, const float* right, uint64_t count);

    // Whether both channels' filters continue from the same state, so that filtering the first
    // and copying its outputs (nextMono) gives what filtering both would. Always so while only
    // mono blocks are fed.
    bool channelsMatch() const;
    const float* yuleCoefficients() const;
    const float* butterCoefficients() const;

    ZBGainStretch first() const { return stretch; }
    // Closes the stretch just filtered, its squares summed per channel, and gives the next one.
    // After the last, the input history is kept for the next block.
    ZBGainStretch next(double leftSum, double rightSum);
    // next() after filtering the first channel only: its newest outputs, the history the next
    // stretch reads, are copied to the second.
    ZBGainStretch nextMono(double sum);
    // False when the state was found inconsistent (a window overfull); the walk then ends.
    bool ok() const { return !failed; }

private:
    void plan();

    ZBGainAnalysis* state;
    const float* input[2];
    uint64_t count;
    uint64_t pos = 0;
    ZBGainStretch stretch{};
    bool failed = false;
};
