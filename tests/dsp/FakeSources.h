#pragma once

// Stand-in audio sources for effect and mixer tests: a tone at a settable tempo.

#include <atomic>
#include <cmath>

#include "dsp/engine/ZBAudioSource.h"

// Plays a sine of the given frequency and peak on both channels and reports a settable tempo.
class FakeToneSource : public ZBAudioSource {
public:
    explicit FakeToneSource(double bpm = 120.0, double hertz = 440.0, float amplitude = 0.5f)
        : tempo(bpm), frequency(hertz), peak(amplitude)
    {
    }

    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return static_cast<double>(framesRendered); }
    int getLengthSamples() override { return 44100 * 600; }
    double getLengthSeconds() override { return 600.0; }
    double getBpm() override { return tempo.load(std::memory_order_relaxed); }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void syncPhase(int) override {}
    void render(float* out, int frameCount) override
    {
        const double step = 2.0 * 3.14159265358979323846 * frequency / 44100.0;
        for (int i = 0; i < frameCount; ++i) {
            const float v = peak * static_cast<float>(std::sin(phase));
            out[2 * i] = v;
            out[2 * i + 1] = v;
            phase += step;
            if (phase > 2.0 * 3.14159265358979323846)
                phase -= 2.0 * 3.14159265358979323846;
        }
        framesRendered += frameCount;
    }

    std::atomic<double> tempo;
    double frequency;
    float peak;
    double phase = 0;
    long framesRendered = 0;
};

// Plays a constant value on each channel; position, length and mix-out point are settable so
// the automix can be steered.
class FakeConstantSource : public ZBAudioSource {
public:
    FakeConstantSource(float leftValue = 1.0f, float rightValue = 1.0f) : left(leftValue), right(rightValue) {}

    void playPause(bool) override {}
    bool isLoaded() override { return true; }
    double getPosition() override { return position; }
    int getLengthSamples() override { return length; }
    double getLengthSeconds() override { return length / 44100.0; }
    double getBpm() override { return bpm; }
    double getMixOutPosition() override { return mixOut; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void syncPhase(int) override { ++syncCalls; }
    void render(float* out, int frameCount) override
    {
        for (int i = 0; i < frameCount; ++i) {
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
        ++renders;
    }

    float left, right;
    double position = 0;
    int length = 44100 * 60;
    double mixOut = -1;
    double bpm = 0;
    int syncCalls = 0;
    int renders = 0;
};
