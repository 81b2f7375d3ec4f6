// The controller script functions on the real program (headless window, one fake sound card),
// with controllers on fake MIDI ports running V8 scripts:
// - GUI time of one control change from the port to the crossfader's value (target: 40 µs a
//   message; with the frame's drain every 16.7 ms that bounds the p99 latency to 2 frames);
// - what `call` costs beyond a script's call of a native that does nothing (target: 2 µs);
// - a feedback pass with all 313 entries changed to 2 controllers whose scripts answer each
//   notification with sendMidi (target: 8 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/Percentile.h"
#include "controllers/ZBControllerValue.h"
#include "controllers/ZBJavaScript.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"
#include "tests/support/HardwareControllerRig.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMicroseconds = 1e6 / 60.0;

struct Program : bench::DecksProgram {};

Program& program()
{
    return bench::startedProgram<Program>();
}

const char* const kScript =
    "function messageReceived(id, status, channel, data1, data2) {\n"
    "  if (status == 0xB0 && data1 == 7) call('setCrossfader', data2);\n"
    "}\n"
    "function notificationReceived(id, name, deck, state, value, text) {\n"
    "  sendMidi(id, 0x90, 0, 1, state & 127);\n"
    "}\n"
    "function viaCall(n) { for (var i = 0; i < n; ++i) call('setCrossfader', 64); }\n"
    "function viaNothing(n) { for (var i = 0; i < n; ++i) nothing('setCrossfader', 64); }\n";

bool nothing(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam*, void*)
{
    return true;
}

// `count` scripted controllers on fake MIDI ports with outputs, their scripts loaded.
struct Controllers {
    HardwareControllerRig rig;

    explicit Controllers(int count)
    {
        controllerEnvironment().loadScript = [](const std::string&, ZBHardwareController* owner) {
            ZBJavaScript* engine = createJavaScriptEngine(kScript);
            registerControllerScriptFunctions(engine, owner);
            engine->registerFunction("nothing", 1, nothing, owner);
            return engine;
        };
        rig.listUsbMidiDevices("Bench Pad", "bench.js", count, true);
        for (int k = 0; k < count; ++k) {
            rig.create(k, k, -1);
            rig.slots[k]->tick(0);
        }
    }
    bool ready(int count) const
    {
        for (int k = 0; k < count; ++k)
            if (!rig.slots[k] || !rig.slots[k]->script)
                return false;
        return true;
    }
};

bool usable(benchmark::State& state)
{
    if (!program().running) {
        state.SkipWithError("the program did not start");
        return false;
    }
    installControllerScriptServices();
    return true;
}

void BM_ControlChangeToCrossfader(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    Controllers controllers(1);
    if (!controllers.ready(1)) {
        state.SkipWithError("the script did not load");
        return;
    }
    ZBSkin& skin = *p.window->getSkin();
    ZBDrawNode* crossfader = ZBControlInvoker(skin).node("crossfader", -1);
    std::vector<double> microseconds;
    int32_t value = 0;
    bool moved = true;
    for (auto _ : state) {
        state.PauseTiming();
        value = value == 127 ? 0 : 127;
        const int32_t before = getValue(crossfader);
        controllers.rig.midi.push(0, {0xB0, 7, uint8_t(value)});
        controllers.rig.midi.waitIdle();
        state.ResumeTiming();
        const auto start = Clock::now();
        {
            ZBSkin::LockGuard guard(skin);   // as the frame holds it
            controllers.rig.drain();
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        state.PauseTiming();
        moved = moved && getValue(crossfader) != before;
        state.ResumeTiming();
    }
    if (!moved)
        state.SkipWithError("the crossfader did not follow");
    const double p99 = percentile(microseconds, 0.99);
    state.counters["gui_us_p99"] = p99;
    // A message waits at most one frame for the drain, then takes its GUI time.
    state.counters["latency_frames_p99"] = 1.0 + p99 / kFrameMicroseconds;
}
BENCHMARK(BM_ControlChangeToCrossfader)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_CallBeyondTheScriptCall(benchmark::State& state)
{
    if (!usable(state))
        return;
    Controllers controllers(1);
    if (!controllers.ready(1)) {
        state.SkipWithError("the script did not load");
        return;
    }
    // The action goes nowhere: what is measured is the function's own work.
    ZBControllerScriptServices& services = controllerScriptServices();
    services.executeAction = [](int32_t, int32_t, int32_t, int32_t, int32_t) {};
    ZBJavaScript& script = *controllers.rig.slots[0]->script;
    constexpr int32_t kCalls = 1000;
    ZBJavaScriptParam n;
    n.intValue = kCalls;
    double callNs = 0, nothingNs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        script.callFunction("viaCall", 1, &n, false);
        callNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        start = Clock::now();
        script.callFunction("viaNothing", 1, &n, false);
        nothingNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    const double calls = double(state.iterations()) * kCalls;
    state.counters["call_ns"] = callNs / calls;
    state.counters["empty_native_ns"] = nothingNs / calls;
    state.counters["beyond_ns"] = (callNs - nothingNs) / calls;
    installControllerScriptServices();
}
BENCHMARK(BM_CallBeyondTheScriptCall)->Unit(benchmark::kMillisecond);

void BM_AllEntriesToTwoAnsweringScripts(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& p = program();
    Controllers controllers(2);
    if (!controllers.ready(2)) {
        state.SkipWithError("the scripts did not load");
        return;
    }
    ZBSkin::LockGuard guard(*p.window->getSkin());
    int32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int32_t i = 0; i < getControllerValueCount(); ++i)
            setControllerValueAt(i, 1000 + round, double(round), round % 2 ? "odd" : "even");
        state.ResumeTiming();
        updateControllerLeds();
    }
    state.counters["entries"] = getControllerValueCount();
}
BENCHMARK(BM_AllEntriesToTwoAnsweringScripts)->Unit(benchmark::kMillisecond);

}  // namespace
