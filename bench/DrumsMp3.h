#pragma once

// Generated music for the analysis benchmarks: drums over a chord loop at a chosen tempo, as
// 16-bit stereo in memory or encoded to a 192 kbit/s MP3 by the ffmpeg tool.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/TaggedMp3.h"

namespace bench {

constexpr int kDrumsRate = 44100;

// Drums at bpm over a chord loop, seconds long, digital silence from audibleSeconds on.
inline std::vector<int16_t> drumsOverChords(int seconds, int audibleSeconds, double bpm = 124.0)
{
    std::vector<int16_t> samples(static_cast<size_t>(kDrumsRate) * seconds * 2, 0);
    const double beat = 60.0 / bpm * kDrumsRate;
    for (size_t i = 0; i < static_cast<size_t>(kDrumsRate) * audibleSeconds; ++i) {
        const double inBeat = std::fmod(static_cast<double>(i), beat);
        const double t = inBeat / kDrumsRate;
        double x = 0.6 * std::sin(2 * M_PI * (50 + 100 * std::exp(-t * 40)) * t) * std::exp(-t * 18);
        const int chord = static_cast<int>(i / (kDrumsRate * 2)) % 4;
        const double root = 220.0 * std::pow(2.0, (chord * 5 % 12) / 12.0);
        x += 0.08 * (std::sin(2 * M_PI * root * i / kDrumsRate) + std::sin(2 * M_PI * root * 1.26 * i / kDrumsRate));
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lrint(x * 20000));
    }
    return samples;
}

// Writes the samples as a WAV file, then encodes it to mp3Path at 192 kbit/s; true on success.
inline bool writeMp3(const std::vector<int16_t>& samples, const std::string& mp3Path)
{
    const std::string wav = mp3Path + ".wav";
    FILE* file = fopen(wav.c_str(), "wb");
    if (!file)
        return false;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t riffBytes = 36 + dataBytes;
    const uint32_t fmtBytes = 16, rate = kDrumsRate, byteRate = kDrumsRate * 4;
    const uint16_t pcm = 1, channels = 2, align = 4, bits = 16;
    fwrite("RIFF", 1, 4, file);
    fwrite(&riffBytes, 4, 1, file);
    fwrite("WAVEfmt ", 1, 8, file);
    fwrite(&fmtBytes, 4, 1, file);
    fwrite(&pcm, 2, 1, file);
    fwrite(&channels, 2, 1, file);
    fwrite(&rate, 4, 1, file);
    fwrite(&byteRate, 4, 1, file);
    fwrite(&align, 2, 1, file);
    fwrite(&bits, 2, 1, file);
    fwrite("data", 1, 4, file);
    fwrite(&dataBytes, 4, 1, file);
    fwrite(samples.data(), 2, samples.size(), file);
    fclose(file);
    const bool encoded = runFfmpeg({"-i", wav, "-b:a", "192k", mp3Path});
    std::remove(wav.c_str());
    return encoded;
}

}  // namespace bench
