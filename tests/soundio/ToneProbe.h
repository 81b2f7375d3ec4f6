#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Generates and measures test tones: a sine source that keeps its phase across blocks, and the
// frequency (from interpolated rising zero crossings) and peak level (from the RMS) of a recording.
namespace toneprobe {

struct Sine {
    double hz = 1000.0;
    double rate = 44100.0;
    double amplitude = 0.5;
    long long position = 0;

    // Writes frames interleaved frames, the same sample on every channel.
    void fill(float* out, int frames, int channels)
    {
        for (int i = 0; i < frames; ++i, ++position) {
            const float v = float(amplitude * std::sin(2.0 * M_PI * hz * double(position) / rate));
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = v;
        }
    }
};

struct Measure {
    double hz = 0.0;
    double peak = 0.0;
};

// One channel of interleaved frames, skipping the first skip frames (filter settling).
inline std::vector<float> channel(const std::vector<float>& frames, int channels, int which, size_t skip = 0)
{
    std::vector<float> out;
    for (size_t i = skip * size_t(channels) + size_t(which); i < frames.size(); i += size_t(channels))
        out.push_back(frames[i]);
    return out;
}

// Robust to the odd dropped or repeated block of a real-time recording: the frequency is the mean
// period of the cycles that lie within 1 % of the median period, the level the median RMS of
// windows of a tenth of a second (a whole number of cycles of 1 kHz at the usual rates).
inline Measure measure(const std::vector<float>& samples, double rate)
{
    Measure m;
    std::vector<double> crossings;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(double(i - 1) + samples[i - 1] / double(samples[i - 1] - samples[i]));
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    if (!periods.empty()) {
        std::vector<double> sorted = periods;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        double sum = 0.0;
        int kept = 0;
        for (double p : periods) {
            if (std::fabs(p - median) <= 0.01 * median) {
                sum += p;
                ++kept;
            }
        }
        m.hz = rate * kept / sum;
    }
    const size_t window = size_t(rate / 10);
    std::vector<double> levels;
    for (size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
        double squares = 0.0;
        for (size_t i = start; i < start + window; ++i)
            squares += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(2.0 * squares / double(window)));
    }
    if (!levels.empty()) {
        std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
        m.peak = levels[levels.size() / 2];
    }
    return m;
}

inline double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

}  // namespace toneprobe
