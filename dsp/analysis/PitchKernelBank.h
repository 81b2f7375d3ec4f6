#pragma once

#include <cstddef>
#include <vector>

// Gaussian-windowed cosine kernels that project an 8192-sample segment on the twelve pitch classes
// of eight octaves. A bank (about 6.3 MB) is built once per rate parameter and shared by every key
// detector of the process.
class PitchKernelBank {
public:
    static constexpr int segmentLength = 8192;
    static constexpr int octaveCount = 8;
    static constexpr int maxBatch = 16;

    // Any thread. The bank for rate parameter R (half the sample rate), built on first use.
    static const PitchKernelBank& get(int rateParameter);

    // Projects count segments (count ≤ maxBatch) of segmentLength samples and writes, per segment,
    // the sum over the octaves of the magnitudes of the twelve projections. Reading the 6.3 MB of
    // kernels once for several segments is what keeps long tracks fast.
    void project(const float* const* segments, int count, double (*profiles)[12]) const;

    // Kernel value of octave o, sample k, pitch class n.
    double value(int octave, int sample, int pitchClass) const
    {
        return kernels[(static_cast<size_t>(octave) * segmentLength + sample) * 12 + pitchClass];
    }

    explicit PitchKernelBank(int rateParameter);

private:
    int rateParameter;
    std::vector<double> kernels; // [octave][sample][pitch class]
    // Per octave, the samples outside [begin, end) have a window below 1e-30 and are skipped.
    int begin[octaveCount];
    int end[octaveCount];
};
