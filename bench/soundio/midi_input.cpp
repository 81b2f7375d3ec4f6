// Time from an event entering the fake port pair's driver queue to the owner's short-message
// callback, one message in flight at a time. Target: 99th percentile at most 50 µs. Reported
// as the 50th, 99th and highest value in µs, and the heap allocations per message of the whole
// program (the pushing thread included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/CountingMalloc.h"
#include "bench/Percentile.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "soundio/ZBMidiInput.h"

namespace {

struct Probe {
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> arrivedNs{0};
};

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void onShort(void* user, int, int, int, int, int)
{
    auto* probe = static_cast<Probe*>(user);
    probe->arrivedNs.store(nowNs(), std::memory_order_relaxed);
    probe->calls.fetch_add(1, std::memory_order_release);
}

void BM_FakePairEventToCallback(benchmark::State& state)
{
    ZBFakeMidiBackend fake;
    setMidiBackend(&fake);
    fake.addInput({"Bench", 0, 0});
    enumerateMidiDevices(false, nullptr);
    Probe probe;
    ZBMidiInput input(0, onShort, nullptr, &probe);

    constexpr int kMessages = 20000;
    std::vector<std::vector<std::uint8_t>> messages(kMessages, std::vector<std::uint8_t>{0x90, 60, 100});
    std::vector<double> micros;
    micros.reserve(kMessages);
    long allocations = 0;
    for (auto _ : state) {
        micros.clear();
        long before = counting_malloc::calls.load();
        for (int i = 0; i < kMessages; ++i) {
            int expected = probe.calls.load() + 1;
            std::int64_t sent = nowNs();
            fake.push(0, std::move(messages[static_cast<std::size_t>(i)]));
            while (probe.calls.load(std::memory_order_acquire) < expected) {
            }
            micros.push_back(double(probe.arrivedNs.load() - sent) / 1000.0);
        }
        allocations = counting_malloc::calls.load() - before;
        state.PauseTiming();
        for (auto& message : messages)
            message = {0x90, 60, 100};
        state.ResumeTiming();
    }
    input.close();
    freeMidiDevices();
    setMidiBackend(nullptr);
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
    state.counters["allocs_per_msg"] = double(allocations) / kMessages;
}

}  // namespace

BENCHMARK(BM_FakePairEventToCallback)->Iterations(3)->Unit(benchmark::kMillisecond);
