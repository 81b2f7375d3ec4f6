/*
 * Makes a test tone and measures audio that has been read back from a file. probeAudio() parses
 * what ffprobe prints, while decodeFloat() and decodeS16() share decodeRaw(), which lets ffmpeg
 * convert to 44,100 Hz stereo. Each read-back goes through a newly numbered scratch file, so
 * repeated calls do not overwrite one another.
 */
#include "RecordingChecks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MediaFixtures.h"
#include "tests/common/TempFolder.h"

namespace {

// A scratch file name for read-backs; the folder goes when the test program ends.
std::string scratchFile(const std::string& name)
{
    static TempFolder folder;
    static int counter = 0;
    return folder / (std::to_string(++counter) + name);
}

}  // namespace

std::vector<float> sineFrames(int frames, double hz, double dbfs, long offset)
{
    // Converts decibels to a linear peak: -6 dBFS gives 10^(-0.3), about 0.501.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number, so a block with offset 512 continues one
        // of 512 frames exactly.
        const float v = float(amplitude * std::sin(2.0 * M_PI * hz * double(offset + i) / 44100.0));
        out[size_t(i) * 2] = v;
        out[size_t(i) * 2 + 1] = v;
    }
    return out;
}

std::map<std::string, std::string> probeAudio(const std::string& path)
{
    const std::string out = scratchFile("probe.txt");
    std::map<std::string, std::string> values;
    if (!runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=codec_name,sample_rate,channels,duration,bit_rate:format=duration,format_name",
                  "-of", "default=noprint_wrappers=1", path},
                 out))
        return values;
    std::ifstream in(out);
    std::string line;
    // Both the stream and the format print "duration". ffprobe prints the format section last and
    // its format_name before its duration, so that name marks where the second one must be
    // renamed.
    bool inFormat = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        if (key == "format_name")
            inFormat = true;
        if (inFormat && key == "duration")
            key = "format_duration";
        // The first value of a key wins.
        if (!values.count(key))
            values[key] = line.substr(eq + 1);
    }
    return values;
}

namespace {

std::vector<char> decodeRaw(const std::string& path, const char* sampleFormat)
{
    const std::string out = scratchFile("decoded.raw");
    if (!runTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-f", sampleFormat, "-ac", "2", "-ar",
                  "44100", out}))
        return {};
    return fileBytes(out);
}

}  // namespace

std::vector<float> decodeFloat(const std::string& path)
{
    const std::vector<char> bytes = decodeRaw(path, "f32le");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<int16_t> decodeS16(const std::string& path)
{
    const std::vector<char> bytes = decodeRaw(path, "s16le");
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

double measuredHz(const std::vector<float>& frames, size_t first, size_t last)
{
    // A sine changes sign twice per cycle: 2000 changes in 44100 frames are 1000 Hz. Only the left
    // channel is looked at, and last must be greater than first.
    int crossings = 0;
    for (size_t i = first + 1; i < last; ++i)
        if ((frames[2 * (i - 1)] < 0.0f) != (frames[2 * i] < 0.0f))
            ++crossings;
    return crossings / 2.0 / (double(last - first) / 44100.0);
}

double measuredDb(const std::vector<float>& frames, size_t first, size_t last)
{
    double sum = 0.0;
    // Mean square of the left channel. A sine peaking at -6 dBFS measures about -9 dB, and pure
    // silence gives minus infinity.
    for (size_t i = first; i < last; ++i)
        sum += double(frames[2 * i]) * frames[2 * i];
    return 10.0 * std::log10(sum / double(last - first));
}
