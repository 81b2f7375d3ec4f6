#pragma once

#include <cmath>
#include <cstdlib>
#include <vector>

// Generates a timecode signal for the live-input tests: a stereo carrier with a 28-frame period,
// the right channel a quarter period behind the left and amplitude-keyed per half-wave to carry
// the code words (sync loud +, soft -, soft +, loud -; then 14 bit half-waves, each followed by
// a soft negative one: 13 value bits lowest first and an even-parity bit). A negative value is
// sent as its magnitude with the parity bit wrong.
class TimecodeSignal {
public:
    // speed: 1 normal, 0.5 half speed, negative plays the words from the last one backwards.
    TimecodeSignal(const std::vector<int>& values, double speed, float amplitude = 0.5f)
        : speed(speed), amplitude(amplitude)
    {
        // Soft carrier before and after the words, so the first and last word are whole.
        loud.assign(2, false);
        for (int word : values) {
            const bool oddParity = word < 0;
            const int value = std::abs(word);
            const bool sync[4] = {true, false, false, true};
            loud.insert(loud.end(), sync, sync + 4);
            int ones = 0;
            for (int k = 0; k < 13; ++k) {
                const bool bit = (value >> k) & 1;
                ones += bit;
                loud.push_back(bit);
                loud.push_back(false);
            }
            loud.push_back((ones % 2 == 1) != oddParity);
            loud.push_back(false);
        }
        loud.insert(loud.end(), 2, false);
        // Half-wave k of the right channel spans phase pi/2 + k pi .. pi/2 + (k + 1) pi.
        phase = speed >= 0 ? M_PI / 2 + 0.01 : M_PI / 2 + M_PI * double(loud.size()) - 0.01;
    }

    // Half-waves the whole sequence lasts, in frames at this speed.
    int lengthFrames() const { return int(double(loud.size()) * 14.0 / std::fabs(speed)); }

    void fill(float* out, int frames, float gain = 1.0f)
    {
        const double step = 2.0 * M_PI * speed / 28.0;
        for (int i = 0; i < frames; ++i) {
            const long k = long(std::floor((phase - M_PI / 2) / M_PI));
            const bool isLoud = k >= 0 && size_t(k) < loud.size() ? loud[size_t(k)] : false;
            const float a = amplitude * gain;
            out[2 * i] = a * float(std::sin(phase));
            out[2 * i + 1] = a * (isLoud ? 1.0f : 0.3f) * float(std::sin(phase - M_PI / 2));
            phase += step;
        }
    }

private:
    std::vector<bool> loud;
    double speed;
    float amplitude;
    double phase;
};
