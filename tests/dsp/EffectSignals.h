#pragma once

// Generated stereo signals and measurements for the effect tests (interleaved, 44100 Hz).

#include <algorithm>
#include <cmath>
#include <vector>

namespace effect_signals {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// frames of a sine of the given peak amplitude on both channels.
inline std::vector<float> stereoSine(int frames, double hertz, double amplitude, double phase = 0.0)
{
    std::vector<float> block(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * kPi * hertz * i / kRate + phase));
        block[2 * i] = v;
        block[2 * i + 1] = v;
    }
    return block;
}

inline std::vector<float> stereoConstant(int frames, float left, float right)
{
    std::vector<float> block(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        block[2 * i] = left;
        block[2 * i + 1] = right;
    }
    return block;
}

// Largest magnitude of one channel (0 left, 1 right) over frames [from, to).
inline float channelPeak(const std::vector<float>& block, int channel, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(block[2 * static_cast<size_t>(i) + channel]));
    return peak;
}

inline double toDb(double linear) { return 20.0 * std::log10(linear); }

// Gain in dB of a steady sine through a process function, measured on the left channel after a
// settling time: output RMS over input RMS.
template <typename Process>
double sineGainDb(double hertz, Process&& process, int settleFrames = 8820, int measureFrames = 8820)
{
    const int frames = settleFrames + measureFrames;
    std::vector<float> block = stereoSine(frames, hertz, 0.25);
    const std::vector<float> input = block;
    process(block.data(), frames);
    double in = 0, out = 0;
    for (int i = settleFrames; i < frames; ++i) {
        in += double(input[2 * i]) * input[2 * i];
        out += double(block[2 * i]) * block[2 * i];
    }
    return 10.0 * std::log10(out / in);
}

} // namespace effect_signals
