// Locked ring buffer: one write and one read of an 8 KiB block (1024 stereo float frames), the
// way the audio callback hands a block to a recorder. Target: at most 1 µs for the pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/ZBRingBuffer.h"

namespace {

constexpr int32_t blockBytes = 8192;

void BM_LockedWriteAndRead8KiB(benchmark::State& state)
{
    ZBRingBuffer ring(88200, true);
    std::vector<uint8_t> in(blockBytes, 1);
    std::vector<uint8_t> out(blockBytes);
    for (auto _ : state) {
        ring.write(in.data(), blockBytes);
        ring.read(out.data(), blockBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blockBytes);
}
BENCHMARK(BM_LockedWriteAndRead8KiB);

void BM_UnlockedWriteAndRead8KiB(benchmark::State& state)
{
    ZBRingBuffer ring(88200, false);
    std::vector<uint8_t> in(blockBytes, 1);
    std::vector<uint8_t> out(blockBytes);
    for (auto _ : state) {
        ring.write(in.data(), blockBytes);
        ring.read(out.data(), blockBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blockBytes);
}
BENCHMARK(BM_UnlockedWriteAndRead8KiB);

}  // namespace

BENCHMARK_MAIN();
