#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Stereo audio and WAV files made in code for the sampler and preview-player tests.
namespace players {

using Frames = std::vector<float>;  // interleaved stereo

// Each frame carries its own index (scaled) on the left and minus that on the right, so a test
// can tell which frames it heard.
inline Frames rampFrames(int frames, float scale = 1.0f / 2000000.0f)
{
    Frames out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        out[size_t(i) * 2] = float(i) * scale;
        out[size_t(i) * 2 + 1] = -float(i) * scale;
    }
    return out;
}

inline Frames toneFrames(double hz, int frames, float amplitude = 0.5f)
{
    Frames out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        out[size_t(i) * 2] = out[size_t(i) * 2 + 1] = amplitude * float(std::sin(2 * M_PI * hz * i / 44100.0));
    return out;
}

// A 44100 Hz stereo 32-bit float WAV file: decoding gives back the very values.
inline void writeFloatWav(const std::string& path, const Frames& frames)
{
    const uint32_t dataBytes = uint32_t(frames.size() * sizeof(float));
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xff));
    };
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(3, 2);  // IEEE float
    put(2, 2);
    put(44100, 4);
    put(44100 * 8, 4);
    put(8, 2);
    put(32, 2);
    bytes += "data";
    put(dataBytes, 4);
    bytes.append(reinterpret_cast<const char*>(frames.data()), dataBytes);
    std::ofstream(path, std::ios::binary) << bytes;
}

struct TempFolder {
    TempFolder()
    {
        char pattern[] = "/tmp/norvik-players-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

} // namespace players
