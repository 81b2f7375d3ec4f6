#pragma once

// Test signals for the analysis tests: click tracks and drum patterns at a known tempo and
// first-beat offset, and chord progressions in a known key. Mono, 44100 Hz, full scale ±1.

#include <cmath>
#include <cstdint>
#include <vector>

namespace analysis_signals {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Deterministic noise in -1..1 (a small linear congruential generator).
struct Noise {
    uint32_t state = 12345;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

// Adds a percussive hit at sample start: a decaying low tone (a kick) or decaying noise (a hat).
inline void addKick(std::vector<float>& out, int64_t start, float level)
{
    for (int i = 0; i < 6000 && start + i < static_cast<int64_t>(out.size()); ++i) {
        if (start + i < 0)
            continue;
        const double t = static_cast<double>(i) / kRate;
        const double frequency = 50.0 + 100.0 * std::exp(-t * 40.0);
        out[start + i] += level * static_cast<float>(std::sin(2.0 * kPi * frequency * t) * std::exp(-t * 18.0));
    }
}

inline void addHat(std::vector<float>& out, int64_t start, float level, Noise& noise)
{
    for (int i = 0; i < 2000 && start + i < static_cast<int64_t>(out.size()); ++i) {
        if (start + i < 0)
            continue;
        out[start + i] += level * noise.next() * static_cast<float>(std::exp(-i / 300.0));
    }
}

// Sample position of beat b at bpm with the first beat at offsetSeconds.
inline int64_t beatSample(double bpm, double offsetSeconds, int b)
{
    return static_cast<int64_t>(std::llround((offsetSeconds + b * 60.0 / bpm) * kRate));
}

// A kick on every beat, the first of each bar of four accented (louder) when accentBar is set.
inline std::vector<float> clickTrack(double bpm, double seconds, double offsetSeconds, bool accentBar = false)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    for (int b = 0; beatSample(bpm, offsetSeconds, b) < static_cast<int64_t>(out.size()); ++b)
        addKick(out, beatSample(bpm, offsetSeconds, b), accentBar && b % 4 == 0 ? 0.9f : 0.45f);
    return out;
}

// A four-to-the-floor pattern: kick on every beat, hats on the off-beats, a louder bar start.
inline std::vector<float> drumPattern(double bpm, double seconds, double offsetSeconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    Noise noise;
    for (int b = 0; beatSample(bpm, offsetSeconds, b) < static_cast<int64_t>(out.size()); ++b) {
        addKick(out, beatSample(bpm, offsetSeconds, b), b % 4 == 0 ? 0.8f : 0.5f);
        const int64_t offBeat = static_cast<int64_t>(std::llround((offsetSeconds + (b + 0.5) * 60.0 / bpm) * kRate));
        addHat(out, offBeat, 0.15f, noise);
    }
    return out;
}

// A sparse pattern: one kick at the start of each bar of four and a hat on the third beat of
// every second bar; three beats in four carry nothing.
inline std::vector<float> sparsePattern(double bpm, double seconds, double offsetSeconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    Noise noise;
    for (int b = 0; beatSample(bpm, offsetSeconds, b) < static_cast<int64_t>(out.size()); ++b) {
        if (b % 4 == 0)
            addKick(out, beatSample(bpm, offsetSeconds, b), 0.7f);
        if (b % 8 == 6)
            addHat(out, beatSample(bpm, offsetSeconds, b), 0.2f, noise);
    }
    return out;
}

// A swung pattern: kicks on beats one and three, hats on two and four, and a soft hat two thirds
// of the way through every beat (swung eighths).
inline std::vector<float> swungPattern(double bpm, double seconds, double offsetSeconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * kRate), 0.0f);
    Noise noise;
    const int64_t swing = static_cast<int64_t>(std::llround(2.0 / 3.0 * 60.0 / bpm * kRate));
    for (int b = 0; beatSample(bpm, offsetSeconds, b) < static_cast<int64_t>(out.size()); ++b) {
        const int64_t at = beatSample(bpm, offsetSeconds, b);
        if (b % 2 == 0)
            addKick(out, at, 0.6f);
        else
            addHat(out, at, 0.4f, noise);
        addHat(out, at + swing, 0.12f, noise);
    }
    return out;
}

// Chords given as semitones above A4 (440 Hz) for each note; each chord lasts chordSeconds.
// Notes carry three harmonics so they resemble instruments rather than pure tones.
inline std::vector<float> chordProgression(const std::vector<std::vector<int>>& chords, double chordSeconds,
                                           int repeats)
{
    const size_t chordLength = static_cast<size_t>(chordSeconds * kRate);
    std::vector<float> out(chordLength * chords.size() * repeats, 0.0f);
    size_t position = 0;
    for (int r = 0; r < repeats; ++r)
        for (const auto& chord : chords) {
            for (int note : chord) {
                const double frequency = 440.0 * std::pow(2.0, note / 12.0);
                for (size_t i = 0; i < chordLength; ++i) {
                    const double t = static_cast<double>(i) / kRate;
                    const double envelope = std::min(1.0, t * 50.0) * std::min(1.0, (chordSeconds - t) * 50.0);
                    const double wave = std::sin(2 * kPi * frequency * t) + 0.5 * std::sin(4 * kPi * frequency * t)
                                        + 0.25 * std::sin(6 * kPi * frequency * t);
                    out[position + i] += static_cast<float>(0.12 * envelope * wave);
                }
            }
            position += chordLength;
        }
    return out;
}

// Stereo interleaving of a mono signal (both channels equal).
inline std::vector<float> toStereo(const std::vector<float>& mono)
{
    std::vector<float> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = mono[i];
    return out;
}

} // namespace analysis_signals
