/*
 * Builds banks of windowed cosines and measures with them how strongly each pitch class sounds in
 * a segment. get() makes one bank per rate parameter under a lock and keeps it; project() then
 * only reads it, so threads can share a bank without further locking.
 */
#include "dsp/analysis/PitchKernelBank.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Pitch classes A … G# an octave below the lowest A of a piano, in Hz (the table's values, not
// computed semitones).
const double kBaseFrequencies[12] = {13.75,     14.5676171875, 15.4338671875, 16.3516015625, 17.32390625, 18.3540625,
                                     19.4453125, 20.60171875,  21.826796875,  23.1246875,    24.4996875,  25.9565625};

} // namespace

PitchKernelBank::PitchKernelBank(int r) : rateParameter(r), kernels(static_cast<size_t>(octaveCount) * segmentLength * 12)
{
    const double pi = 3.14159265358979323846;
    for (int o = 0; o < octaveCount; ++o) {
        const double c = std::pow(2.0, -o);
        const double scale = (1.0 / r) / std::sqrt(c);
        begin[o] = segmentLength;
        end[o] = 0;
        for (int k = 0; k < segmentLength; ++k) {
            // Each octave doubles t, which doubles the pitch and halves the window. With r half
            // the sample rate, class 0 of octave 0 sounds at 27.5 Hz and that of octave 4 at 440
            // Hz. With r = 22050, octave 7 keeps about 807 samples either side of sample 4096.
            const double t = (k - 4096) / c / r;
            const double g = std::exp(-pi * t * t);
            if (g >= 1e-30) {
                if (k < begin[o])
                    begin[o] = k;
                end[o] = k + 1;
            }
            double* row = &kernels[(static_cast<size_t>(o) * segmentLength + k) * 12];
            for (int n = 0; n < 12; ++n)
                row[n] = std::cos(2.0 * pi * kBaseFrequencies[n] * t) * g * scale;
        }
        // An octave with no usable sample gets the empty range 0 to 0, so project() forms its row
        // pointer inside the table and skips the loop.
        if (end[o] <= begin[o])
            begin[o] = end[o] = 0;
    }
}

const PitchKernelBank& PitchKernelBank::get(int r)
{
    // Two decks can load at once; the first to ask builds the bank while the other waits.
    static std::mutex lock;
    static auto* banks = new std::map<int, std::unique_ptr<PitchKernelBank>>(); // kept until exit
    std::lock_guard<std::mutex> guard(lock);
    auto& bank = (*banks)[r];
    if (!bank)
        bank = std::make_unique<PitchKernelBank>(r);
    return *bank;
}

void PitchKernelBank::project(const float* const* segments, int count, double (*profiles)[12]) const
{
    for (int s = 0; s < count; ++s)
        for (int n = 0; n < 12; ++n)
            profiles[s][n] = 0.0;
    double sums[maxBatch][12];
    for (int o = 0; o < octaveCount; ++o) {
        for (int s = 0; s < count; ++s)
            for (int n = 0; n < 12; ++n)
                sums[s][n] = 0.0;
        const double* row = &kernels[(static_cast<size_t>(o) * segmentLength + begin[o]) * 12];
        for (int k = begin[o]; k < end[o]; ++k, row += 12) {
            for (int s = 0; s < count; ++s) {
                const double x = segments[s][k];
                double* sum = sums[s];
                for (int n = 0; n < 12; ++n)
                    sum[n] += x * row[n];
            }
        }
        // Magnitudes are taken per octave, so octaves of opposite sign do not cancel: 0.4 and -0.3
        // add 0.7.
        for (int s = 0; s < count; ++s)
            for (int n = 0; n < 12; ++n)
                profiles[s][n] += std::fabs(sums[s][n]);
    }
}
