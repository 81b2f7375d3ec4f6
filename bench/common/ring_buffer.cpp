// Locked ring buffer: one write and one read of an 8 KiB block (1024 stereo float frames), the
// way the audio callback hands a block to a recorder. Target: at most 1 µs for the pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/ZBRingBuffer.h"

namespace {

constexpr int32_t blockBytes = 8192;

// One 8 KiB block written and read back per iteration.
void writeAndRead8KiB(benchmark::State& state, bool locked)
{
    ZBRingBuffer ring(88200, locked);
    std::vector<uint8_t> in(blockBytes, 1);
    std::vector<uint8_t> out(blockBytes);
    for (auto _ : state) {
        ring.write(in.data(), blockBytes);
        ring.read(out.data(), blockBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blockBytes);
}

void BM_LockedWriteAndRead8KiB(benchmark::State& state) { writeAndRead8KiB(state, true); }
BENCHMARK(BM_LockedWriteAndRead8KiB);

void BM_UnlockedWriteAndRead8KiB(benchmark::State& state) { writeAndRead8KiB(state, false); }
BENCHMARK(BM_UnlockedWriteAndRead8KiB);

}  // namespace
