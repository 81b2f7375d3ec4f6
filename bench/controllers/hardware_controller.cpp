// The hardware controller's hot paths, over the fake MIDI and HID back ends with a fake script:
// - decoding one 64-byte HID report of 100 fields, every field changing (target ≤ 20 µs);
// - a MIDI message from the fake port to the script's messageReceived with the frame draining
//   the queue at 60 Hz: latency in frames (targets p50 ≤ 1, p99 ≤ 2) and GUI time per message
//   (target ≤ 30 µs);
// - handing a 512-byte system-exclusive message to a stalled port (target ≤ 50 µs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_DecodeHidReport(benchmark::State& state)
{
    HardwareControllerRig rig;
    rig.listHidDevice("Bench", "bench.js");
    ZBHardwareController* controller = rig.create(0, -1, 0);
    controller->tick(0);
    rig.script->missing = {"actionReceived"};   // measure the decoding, not the recording
    controller->defineHidPage("in", true);
    controller->defineHidPageDetect("in", "ubyte", 0, 1, 1);
    // 36 ubyte fields in bytes 1..36 and 64 bit fields in bytes 40..47.
    for (int k = 0; k < 36; ++k)
        controller->defineHidPageAction("in", "knob" + std::to_string(k), k % 2, "ubyte", 1 + k, -1, -1, -1,
                                        k % 3 == 0 ? "encoder" : nullptr);
    for (int k = 0; k < 64; ++k)
        controller->defineHidPageAction("in", "pad" + std::to_string(k), -1, "bit", 40 * 8 + k, -1, -1, -1, nullptr);
    uint8_t reports[2][kZBHidInputBytes] = {};
    for (int r = 0; r < 2; ++r) {
        reports[r][0] = 1;
        for (int k = 1; k < 64; ++k)
            reports[r][k] = uint8_t(r == 0 ? k : 255 - k);
    }
    int which = 0;
    for (auto _ : state) {
        controller->decodeHidReport(reports[which]);
        which ^= 1;
    }
}

void BM_MidiMessageToScriptAt60Hz(benchmark::State& state)
{
    HardwareControllerRig rig;
    ZBHardwareController* controller = rig.createUsbMidi("Bench", "bench.js", false);
    controller->tick(0);

    constexpr auto kFrame = std::chrono::microseconds(16667);
    constexpr int kFrames = 120;
    std::vector<double> latencyFrames, guiMicros;
    std::vector<int> sentIn(kFrames * 2), handedIn;
    for (auto _ : state) {
        latencyFrames.clear();
        guiMicros.clear();
        handedIn.clear();
        rig.script->calls.clear();
        std::atomic<int> frame{0};
        std::atomic<bool> done{false};
        // The device plays two notes a frame at uneven moments.
        std::thread device([&] {
            const auto start = Clock::now();
            for (int k = 0; k < kFrames * 2; ++k) {
                const auto due = start + kFrame * k / 2 + std::chrono::microseconds((k * 7919) % 8000);
                while (Clock::now() < due)
                    std::this_thread::yield();
                sentIn[size_t(k)] = frame.load();
                rig.midi.push(0, {0x90, uint8_t(k % 128), 100});
            }
            done = true;
        });
        const auto start = Clock::now();
        size_t seen = 0;
        for (int f = 0; f < kFrames + 3; ++f) {
            while (Clock::now() < start + kFrame * (f + 1))
                std::this_thread::yield();
            frame.store(f + 1);
            const auto before = Clock::now();
            const int32_t popped = drainMidiQueue(ZBMidiDrainActions());
            const auto spent = Clock::now() - before;
            if (popped > 0)
                for (int32_t k = 0; k < popped; ++k)
                    guiMicros.push_back(std::chrono::duration<double, std::micro>(spent).count() / popped);
            // Each arrival is charged to the frame that handed it to the script.
            for (; seen < rig.script->calls.size(); ++seen)
                handedIn.push_back(f + 1);
        }
        device.join();
        // Messages arrive in order: the k-th call is the k-th note. 1 frame = the next drain.
        for (size_t k = 0; k < handedIn.size(); ++k)
            latencyFrames.push_back(double(handedIn[k] - sentIn[k]));
    }
    state.counters["messages"] = double(handedIn.size());
    state.counters["p50_frames"] = percentile(latencyFrames, 0.50);
    state.counters["p99_frames"] = percentile(latencyFrames, 0.99);
    state.counters["gui_p50_us"] = percentile(guiMicros, 0.50);
    state.counters["gui_p99_us"] = percentile(guiMicros, 0.99);
}

void BM_SysExToStalledPort(benchmark::State& state)
{
    HardwareControllerRig rig;
    rig.midi.setOutputStalled(true);
    ZBHardwareController* controller = rig.createUsbMidi("Slow", "slow.js", true);
    std::vector<uint8_t> sysex(512, 0x22);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto before = Clock::now();
        controller->sendMidiSysEx(sysex.data(), int32_t(sysex.size()));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
}

}  // namespace

BENCHMARK(BM_DecodeHidReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MidiMessageToScriptAt60Hz)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SysExToStalledPort)->Iterations(200)->Unit(benchmark::kMicrosecond);
