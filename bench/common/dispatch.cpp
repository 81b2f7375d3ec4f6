// Post-to-run latency of the task dispatcher. Target: through the "normal" pool, at most 200 us
// at the 99th percentile when the pool is idle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "bench/SharedMain.h"
#include "common/ZBGlobalTaskDispatch.h"

namespace {

using Clock = std::chrono::steady_clock;

// One task at a time, so the pool is idle when each is posted; the poster waits for the run.
void measurePostToRun(benchmark::State& state)
{
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::atomic<int64_t> ranAt{0};
    for (auto _ : state) {
        ranAt.store(0, std::memory_order_relaxed);
        const auto posted = Clock::now();
        dispatch->async([&ranAt] {
            ranAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            return true;
        }, dispatch->normalPool.get());
        int64_t ran;
        while ((ran = ranAt.load(std::memory_order_acquire)) == 0) {
        }
        micros.push_back(double(ran - posted.time_since_epoch().count()) / 1000.0);
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["p999_us"] = percentile(micros, 0.999);
}

// The dispatcher's pools stop once the benchmarks are done, before the program ends.
void stopDispatcherAtEnd(const benchmark::State&)
{
    static const bool registered = (bench::atEnd([] { ZBGlobalTaskDispatch::getInstance()->stop(false); }), true);
    (void)registered;
}

void BM_NormalPoolPostToRun(benchmark::State& state)
{
    measurePostToRun(state);
}
BENCHMARK(BM_NormalPoolPostToRun)->UseRealTime()->Setup(stopDispatcherAtEnd);

// The same with eight repeating and eight delayed tasks waiting in the pool: they must not take
// workers away from ordinary work.
void BM_NormalPoolPostToRunWithWaitingTasks(benchmark::State& state)
{
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    for (int i = 0; i < 8; ++i) {
        dispatch->async_repeat([] { return true; }, dispatch->normalPool.get(), 600'000'000);
        dispatch->async_timeout([] { return true; }, dispatch->normalPool.get(), 600'000'000);
    }
    measurePostToRun(state);
}
BENCHMARK(BM_NormalPoolPostToRunWithWaitingTasks)->UseRealTime()->Setup(stopDispatcherAtEnd);

} // namespace
