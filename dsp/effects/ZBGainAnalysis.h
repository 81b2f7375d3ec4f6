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
