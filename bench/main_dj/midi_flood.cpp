// A MIDI flood on the real program (headless window, one fake MIDI input whose controller script
// spends 1 ms in messageReceived): 3,000 messages a second for one second (a quarter of a second
// in the smoke run) while frames run at 60 Hz, then frames back to back until the script has
// seen every message.
// - p99 frame time over all those frames (target: at most 20 ms; a frame spends at most 8 ms on
//   queued messages, the rest wait for later frames);
// - the most messages waiting at a frame's start, and the seconds the frames needed after the
//   flood to hand the script the last message.
// The flood stays below the queue's bound, so every message must arrive, in order: a lost or
// reordered one is an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/Percentile.h"
#include "common/ZBAppFolders.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBHardwareController.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "main_dj/controllers/ZBMidiQueue.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "tests/support/ControllerTestScripts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerSecond = 3000;
constexpr auto kHandlerTime = std::chrono::milliseconds(1);
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

// What the script was handed; GUI thread only. Each message carries its number in data1 and data2.
struct Received {
    int64_t count = 0;
    int64_t outOfOrder = 0;
    int32_t next = 0;
};
Received received;

// work(number): the script's handler, 1 ms of busy work that also counts the message.
bool work(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void*)
{
    const auto until = Clock::now() + kHandlerTime;
    if (count == 1) {
        if (params[0].intValue != received.next)
            ++received.outOfOrder;
        received.next = params[0].intValue + 1;
        ++received.count;
    }
    while (Clock::now() < until) {
    }
    return true;
}

void registerFloodFunctions(ZBJavaScript* engine, void* owner)
{
    registerControllerScriptFunctions(engine, owner);
    engine->registerFunction("work", 1, work, nullptr);
}

// The device and its script, made before the program starts and gone only after it closed.
struct FloodPad {
    ZBFakeMidiBackend midi;

    FloodPad()
    {
        midi.addInput({"Flood Pad", kTestMidiVendor, kTestMidiProduct});
        midi.addOutput({"Flood Pad", kTestMidiVendor, kTestMidiProduct});
        setMidiBackend(&midi);
        controllerEnvironment().registerScriptFunctions = registerFloodFunctions;
    }
    ~FloodPad()
    {
        setMidiBackend(nullptr);
        controllerEnvironment().registerScriptFunctions = registerControllerScriptFunctions;
    }

    static void writeScript()
    {
        const std::string script = makeCallbackScript("midi", kTestMidiVendor, kTestMidiProduct) +
                                   "function messageReceived(id, status, channel, data1, data2) {\n"
                                   "  work(data1 * 128 + data2);\n"
                                   "}\n";
        writeScriptFile(getControllersFolder().toStdString() + "t_midi_flood.js", script);
    }
};

struct Program : FloodPad, bench::DecksProgram {
    bool ready = false;

    Program() : bench::DecksProgram(writeScript)
    {
        if (!running)
            return;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!ready && Clock::now() < deadline) {
            window->advanceFrames(1, 1.0f / 60);
            const ZBHardwareController* controller = getController(0);
            ready = controller && controller->script && controller->initCalled;
        }
    }
};

void BM_MidiFloodFrames(benchmark::State& state)
{
    if (!bench::programIsReady<Program>(state))
        return;
    Program& program = bench::startedProgram<Program>();
    const bool smoke = std::getenv("NORVIK_BENCH_SMOKE") != nullptr;
    const int32_t messages = smoke ? kMessagesPerSecond / 4 : kMessagesPerSecond;

    std::vector<double> frameMs;
    double catchUpSeconds = 0;
    int32_t mostWaiting = 0;
    for (auto _ : state) {
        received = Received();
        const ZBMidiQueueCounters before = midiQueueCounters();
        const auto runFrame = [&] {
            mostWaiting = std::max(mostWaiting, midiQueueCounters().waiting);
            const auto start = Clock::now();
            program.window->advanceFrames(1, 1.0f / 60);
            frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };

        std::atomic<bool> flooding{true};
        std::thread device([&] {
            const auto start = Clock::now();
            for (int32_t k = 0; k < messages; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000) * k / kMessagesPerSecond);
                program.midi.push(0, {0xB0, uint8_t(k >> 7), uint8_t(k & 127)});
            }
            program.midi.waitIdle();
            flooding = false;
        });
        const auto floodStart = Clock::now();
        for (int64_t frame = 0; flooding; ++frame) {
            std::this_thread::sleep_until(floodStart + kFramePeriod * frame);
            runFrame();
        }
        device.join();
        const auto floodEnd = Clock::now();
        const auto deadline = floodEnd + std::chrono::seconds(60);
        while (received.count < messages && Clock::now() < deadline)
            runFrame();
        catchUpSeconds = std::chrono::duration<double>(Clock::now() - floodEnd).count();

        const uint64_t dropped = midiQueueCounters().dropped - before.dropped;
        if (received.count != messages || received.outOfOrder != 0 || dropped != 0) {
            state.SkipWithError(("the script got " + std::to_string(received.count) + " of " +
                                 std::to_string(messages) + " messages, " + std::to_string(received.outOfOrder) +
                                 " out of order, " + std::to_string(dropped) + " dropped below the bound")
                                    .c_str());
            return;
        }
    }
    state.counters["messages"] = double(messages);
    state.counters["frames"] = double(frameMs.size());
    state.counters["p50_frame_ms"] = percentile(frameMs, 0.50);
    state.counters["p99_frame_ms"] = percentile(frameMs, 0.99);
    state.counters["most_waiting"] = double(mostWaiting);
    state.counters["catch_up_s"] = catchUpSeconds;
}
BENCHMARK(BM_MidiFloodFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
