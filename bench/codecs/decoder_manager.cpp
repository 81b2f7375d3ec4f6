// Whole-track decoding through the decoder manager, the way a deck loads a track: five minutes of
// audio read in one-second pieces, against the ffmpeg tool decoding the same file on one thread.
// Counters: xRealTime (seconds of audio per second of work) and maxReadMs (the longest single
// read: what one read costs its owner; reads take no lock, so no other owner waits for it).

#include <benchmark/benchmark.h>

#include "tests/support/RunQuietly.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codecs/ZBDecoderManager.h"


namespace {

constexpr int kSeconds = 300;
constexpr int kRate = 44100;


// Five minutes of stereo noise and tones (harder on the codecs than silence), made once and kept
// in the temporary folder.
std::string trackFile(const std::string& extension)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-bench-";
    const std::string wav = folder + "track.wav";
    const std::string path = folder + "track." + extension;
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return path;
    if (stat(wav.c_str(), &info) != 0 &&
        !runQuietly({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
              std::to_string(kSeconds), "pinknoise", "sine", "220-3000", "vol", "0.4"}))
        return std::string();
    const std::string temp = path + ".part." + extension;
    const bool made = extension == "mp3"
        ? runQuietly({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "320k", "-f", "mp3", temp})
        : runQuietly({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "flac", "-f", "flac", temp});
    if (!made || std::rename(temp.c_str(), path.c_str()) != 0)
        return std::string();
    return path;
}

void decodeThroughManager(benchmark::State& state, const std::string& extension)
{
    const std::string path = trackFile(extension);
    if (path.empty()) {
        state.SkipWithError("could not make the track (sox and ffmpeg needed)");
        return;
    }
    std::vector<float> piece(kRate * 2);
    double longestRead = 0;
    for (auto _ : state) {
        ZBDecoderManager manager(0);
        ZBCodecParams request;
        request.path = ZBString(path);
        request.format = {kRate, 2, 32, 32, 0, false};
        if (!manager.open(request, 1.0f)) {
            state.SkipWithError("open failed");
            return;
        }
        for (int position = 0; position < request.format.frames; position += kRate) {
            const auto start = std::chrono::steady_clock::now();
            const int got = manager.readSamples(piece.data(), kRate, position);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longestRead = std::max(longestRead, took.count());
            benchmark::DoNotOptimize(piece.data());
            if (got < kRate)
                break;
        }
        manager.close();
    }
    state.counters["xRealTime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["maxReadMs"] = longestRead;
}

void decodeWithTheTool(benchmark::State& state, const std::string& extension)
{
    const std::string path = trackFile(extension);
    if (path.empty()) {
        state.SkipWithError("could not make the track (sox and ffmpeg needed)");
        return;
    }
    for (auto _ : state) {
        if (!runQuietly({"ffmpeg", "-v", "error", "-threads", "1", "-i", path, "-f", "f32le", "-ac", "2", "-ar",
                  "44100", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["xRealTime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ManagerMp3(benchmark::State& state) { decodeThroughManager(state, "mp3"); }
void BM_ToolMp3(benchmark::State& state) { decodeWithTheTool(state, "mp3"); }
void BM_ManagerFlac(benchmark::State& state) { decodeThroughManager(state, "flac"); }
void BM_ToolFlac(benchmark::State& state) { decodeWithTheTool(state, "flac"); }

} // namespace

BENCHMARK(BM_ManagerMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToolMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ManagerFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToolFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
