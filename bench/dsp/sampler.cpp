// The sampler slots' and the preview player's costs: eight looping, filtered slots at rate 1.25
// per 128-frame block (processor time and allocations); the memory of eight full slots; loadFile
// of a 30 s MP3 against ffmpeg decoding the same file to raw floats; and the preview player's
// time from open to its first audible block with the lowest ring fill seen while it plays in
// real time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "dsp/effects/ZBVectorOps.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "tests/support/AllocationCounter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kBlock = 128;

// The clock counts one thread's own processor time, so only the difference of two readings on the
// same thread has a meaning. 2 s and 500,000 ns give 2,000,500.
double threadMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

std::vector<float> tone(double hertz, int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        out[size_t(i) * 2] = out[size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * hertz * i / kRate));
    return out;
}

// A 30 s stereo MP3, made once with ffmpeg.
const std::string& thirtySecondMp3()
{
    // The lambda runs once per process. If ffmpeg fails, the empty string stays as the result, and
    // both callers test for it before they go on.
    static const std::string path = [] {
        const std::string file = std::filesystem::temp_directory_path() / "norvik-bench-sampler-30s.mp3";
        // A file left by an earlier run is used as it is, so a changed command takes effect only
        // once that file is gone.
        if (!std::filesystem::exists(file)) {
            const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:beep_factor=4:duration=30 "
                                        "-ac 2 -ar 44100 -b:a 192k '" + file + "'";
            if (std::system(command.c_str()) != 0)
                return std::string();
        }
        return file;
    }();
    return path;
}

void BM_EightLoopingFilteredSamplers128(benchmark::State& state)
{
    detectCpuFeatures();
    std::vector<std::unique_ptr<ZBSamplerPlayer>> slots;
    for (int i = 0; i < 8; ++i) {
        auto slot = std::make_unique<ZBSamplerPlayer>(i);
        // 88200 frames are two seconds and each pitch is a multiple of 110 Hz, so the loop holds
        // whole cycles (220 for the first slot) and wraps without a jump.
        const std::vector<float> loop = tone(110.0 * (i + 1), 88200);
        slot->loadSamples(loop.data(), 88200);
        slot->setLoop(true);
        slot->setPlaybackRate(1.25);
        slot->setFilter(i % 2, 400.0f + 300.0f * i, 0.707f);
        slot->playPause(true);
        slots.push_back(std::move(slot));
    }
    std::vector<float> out(2 * kBlock);
    std::vector<double> blockMicroseconds;
    // Room for 1,048,576 blocks, well above the 200,000 registered below, so storing a time does
    // not allocate during the run. The size test in the loop keeps this true for longer runs.
    blockMicroseconds.reserve(1 << 20);
    int64_t allocations = 0;
    for (auto _ : state) {
        // Made before the first clock reading and queried after the second, so neither step is
        // part of the measured time.
        AllocationCounter counter;
        const double start = threadMicroseconds();
        for (auto& slot : slots) {
            slot->syncPhase(1);
            slot->render(out.data(), kBlock);
        }
        const double took = threadMicroseconds() - start;
        allocations += counter.allocations();
        benchmark::DoNotOptimize(out.data());
        if (blockMicroseconds.size() < blockMicroseconds.capacity())
            blockMicroseconds.push_back(took);
    }
    double sum = 0;
    for (double v : blockMicroseconds)
        sum += v;
    state.counters["mean_us"] = blockMicroseconds.empty() ? 0 : sum / double(blockMicroseconds.size());
    state.counters["p99.9_us"] = percentile(blockMicroseconds, 0.999);
    state.counters["allocations"] = double(allocations);
}

void BM_EightFullSlotsMemory(benchmark::State& state)
{
    const std::vector<float> longest = tone(220.0, ZBSamplerPlayer::kMaxFrames);
    for (auto _ : state) {
        // Starts after the source tone is built, so that buffer is left out, while the players and
        // the vector of pointers to them are counted.
        AllocationCounter counter;
        std::vector<std::unique_ptr<ZBSamplerPlayer>> slots;
        for (int i = 0; i < 8; ++i) {
            slots.push_back(std::make_unique<ZBSamplerPlayer>(i));
            slots.back()->loadSamples(longest.data(), ZBSamplerPlayer::kMaxFrames);
        }
        state.counters["MB_allocated"] = double(counter.bytes()) / 1e6;
    }
}

void BM_SamplerLoadFile30sMp3(benchmark::State& state)
{
    const std::string& file = thirtySecondMp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    // The reference is taken once, by wall clock like the loads below, and includes starting the
    // ffmpeg process.
    const auto ffmpegStart = Clock::now();
    const std::string command = "ffmpeg -loglevel error -threads 1 -i '" + file + "' -f f32le -y /dev/null";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not decode the fixture");
        return;
    }
    const double ffmpegSeconds = std::chrono::duration<double>(Clock::now() - ffmpegStart).count();
    ZBSamplerPlayer slot(0);
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!slot.loadFile(ZBString(file.c_str())))
            state.SkipWithError("the sampler could not load the fixture");
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        total += took;
        state.SetIterationTime(took);
    }
    state.counters["ffmpeg_ms"] = ffmpegSeconds * 1e3;
    // Mean load time over ffmpeg's time: five loads taking 1.0 s in all against 0.25 s give 0.2 /
    // 0.25 = 0.8.
    state.counters["ratio_to_ffmpeg"] = total / double(state.iterations()) / ffmpegSeconds;
}

// The device is paced in real time (256-frame blocks) for state.range(0) seconds.
void BM_PreviewOpenToFirstBlockAndRingLow(benchmark::State& state)
{
    const std::string& file = thirtySecondMp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    const double playSeconds = double(state.range(0));
    for (auto _ : state) {
        ZBPreviewPlayer player(0, true, false);
        std::atomic<bool> stop{false};
        // Negative until a non-zero sample is heard. If none is, the counters end at -1000 ms and
        // about 24,348 s, which is the starting value of lowest divided by the rate.
        std::atomic<double> firstHeard{-1.0};
        std::atomic<int> lowest{1 << 30};
        Clock::time_point opened;
        std::thread device([&] {
            std::vector<float> block(2 * 256);
            auto next = Clock::now();
            while (!stop.load()) {
                player.render(block.data(), 256);
                if (firstHeard.load() < 0 && std::any_of(block.begin(), block.end(), [](float s) { return s != 0.0f; }))
                    firstHeard = std::chrono::duration<double>(Clock::now() - opened).count();
                // Read after the render and only once sound has begun, so the ring's fill before
                // the start does not count as the low.
                if (firstHeard.load() >= 0)
                    lowest = std::min(lowest.load(), player.getBufferedFrames());
                // Each deadline is built on the last one, not on the current time, so the time
                // spent rendering does not slow the pace. The integer division gives 5804 µs a
                // block, just under the exact 5804.99.
                next += std::chrono::microseconds(256 * 1000000LL / kRate);
                std::this_thread::sleep_until(next);
            }
        });
        // Set ahead of the open, because the device thread subtracts it when the first sound
        // arrives.
        opened = Clock::now();
        player.OpenFileName(ZBString(file.c_str()));
        std::this_thread::sleep_for(std::chrono::duration<double>(playSeconds));
        stop = true;
        // The thread holds the player and the atomics by reference, so it must end before the
        // results are read and before those objects go out of scope.
        device.join();
        state.counters["open_to_first_block_ms"] = firstHeard.load() * 1e3;
        state.counters["lowest_ring_s_after_start"] = double(lowest.load()) / kRate;
    }
}

} // namespace

BENCHMARK(BM_EightLoopingFilteredSamplers128)->Iterations(200000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightFullSlotsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplerLoadFile30sMp3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// 20 s of play ends well inside the 30 s file, so the lowest fill is not that of a track running
// out.
BENCHMARK(BM_PreviewOpenToFirstBlockAndRingLow)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
