// The per-frame update on a headless window with every control (targets: median 1.5 ms, p99
// 4 ms per frame), draining 1,000 queued controller messages (1 ms) and one push while four
// threads push (p99 2 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/Percentile.h"
#include "common/ZBLogging.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "main_dj/controllers/ZBMidiQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

class CountingController : public ZBMidiMessageHandler {
public:
    int64_t count = 0;
    void onMidiMessage(int32_t, int32_t, int32_t, int32_t, int32_t) override { ++count; }
};

// Sets the engine globals by hand instead of running the start-up hook, then times each frame
// itself, because the median and p99 need one sample per frame and the benchmark's own timer gives
// only an average.
void BM_FrameUpdate(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    ZBMainWindowParams params;
    ZBHeadlessMainWindow window(params);
    window.setFrameCallback(mainFrameCallback);
    mainWindow = &window;
    engineInitialized = true;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        window.runFrame(1.0f / 60);
        // The elapsed time is computed before push_back runs, so growth of the vector never enters
        // a sample.
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    // Both globals refer to this function's state, and the window is a local, so they are reset
    // before it is closed and destroyed.
    engineInitialized = false;
    mainWindow = nullptr;
    window.close(true);
}
// With 2000 frames, the p99 rests on about the 20 slowest.
BENCHMARK(BM_FrameUpdate)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Setup(bench::withoutStartedProgram);

void BM_Drain1000(benchmark::State& state)
{
    CountingController controller;
    const ZBControllerRef ref = registerMidiController(&controller);
    for (auto _ : state) {
        state.PauseTiming();
        // Filling the queue is untimed. The remainder keeps the data byte within MIDI's 0 to 127:
        // message 130 carries 2.
        for (int i = 0; i < 1000; ++i)
            pushMidiQueueMessage(ref, kMidiKindShortMessage, 0xB0, 0, i % 128, 64, i);
        state.ResumeTiming();
        drainMidiQueue({});
    }
    // The controller lives on this stack frame, so its registration must end before the function
    // returns.
    unregisterMidiController(ref);
    benchmark::DoNotOptimize(controller.count);
}
BENCHMARK(BM_Drain1000)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

// Each iteration yields 4 x 10,000 samples, so five iterations give the p99 200,000 single pushes.
void BM_PushFromFourThreads(benchmark::State& state)
{
    std::vector<double> nanos;
    for (auto _ : state) {
        std::vector<std::vector<double>> perThread(4);
        std::vector<std::thread> threads;
        // Each thread writes only to its own vector, so recording needs no lock. The outer vector
        // has its full size beforehand, which keeps these references valid; t is copied because
        // the loop goes on changing it.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&samples = perThread[t], t] {
                samples.reserve(10000);
                for (int i = 0; i < 10000; ++i) {
                    const auto start = Clock::now();
                    pushMidiQueueMessage({}, kMidiKindShortMessage, 0x90, t, i % 128, 100, i);
                    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
                }
            });
        for (auto& thread : threads)
            thread.join();
        for (auto& samples : perThread)
            nanos.insert(nanos.end(), samples.begin(), samples.end());
        state.PauseTiming();
        // Empties the queue untimed, so the next iteration does not start on this one's backlog.
        drainMidiQueue({});
        state.ResumeTiming();
    }
    state.counters["p99_ns"] = percentile(nanos, 0.99);
}
BENCHMARK(BM_PushFromFourThreads)->Unit(benchmark::kMillisecond)->Iterations(5)->Setup(bench::withoutStartedProgram);

}  // namespace
