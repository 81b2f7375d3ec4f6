// Time from ZBThread::wakeUp to the start of the body call it causes, on a thread whose period
// is far longer than the measurement. Target: 99th percentile at most 1 ms. Reported as the
// mean (the benchmark's time) and the 50th, 99th and highest value as counters, in µs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/ZBPerfTimer.h"
#include "common/ZBThread.h"

namespace {

struct Measurement {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t bodyStart = 0;  // counter value at the start of the last body call
    int calls = 0;
};

bool markBodyStart(void* data)
{
    int64_t now = ZBPerfTimer::readCounter();
    auto* measurement = static_cast<Measurement*>(data);
    std::lock_guard<std::mutex> hold(measurement->mutex);
    measurement->bodyStart = now;
    ++measurement->calls;
    measurement->changed.notify_all();
    return true;
}

void BM_WakeUpToBodyStart(benchmark::State& state)
{
    const int priority = int(state.range(0));
    Measurement measurement;
    ZBThread thread(markBodyStart, &measurement, priority, 60000, "wakeBench");
    std::vector<double> latenciesUs;
    int lost = 0;

    // Wait until the new thread has reached its first pause (a body call shows it).
    for (;;) {
        thread.wakeUp();
        std::unique_lock<std::mutex> hold(measurement.mutex);
        if (measurement.changed.wait_for(hold, std::chrono::milliseconds(5), [&] { return measurement.calls > 0; }))
            break;
    }

    for (auto _ : state) {
        // Give the thread time to return to its pause: a wake-up that arrives while it is not
        // yet waiting is forgotten by design.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int callsBefore;
        {
            std::lock_guard<std::mutex> hold(measurement.mutex);
            callsBefore = measurement.calls;
        }
        state.ResumeTiming();

        int64_t wokenAt = ZBPerfTimer::readCounter();
        thread.wakeUp();
        std::unique_lock<std::mutex> hold(measurement.mutex);
        if (!measurement.changed.wait_for(hold, std::chrono::seconds(2),
                                          [&] { return measurement.calls > callsBefore; })) {
            ++lost;
            continue;
        }
        latenciesUs.push_back(double(measurement.bodyStart - wokenAt) / 1000.0);
    }

    std::sort(latenciesUs.begin(), latenciesUs.end());
    auto percentile = [&](double p) {
        if (latenciesUs.empty())
            return 0.0;
        size_t index = std::min(latenciesUs.size() - 1, size_t(p * double(latenciesUs.size())));
        return latenciesUs[index];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = latenciesUs.empty() ? 0.0 : latenciesUs.back();
    // Wake-ups that came before the thread was back in its pause (forgotten by design).
    state.counters["lost"] = lost;
}
// Priority levels 3 (normal) and 0 (idle, the level of most background threads).
BENCHMARK(BM_WakeUpToBodyStart)->Arg(3)->Arg(0)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
