// Learned keyboard and MIDI shortcuts: how long a fired MIDI shortcut takes to reach the bound
// button's callback (target 5 µs), one learn step with both halves of the MIDI table scanned
// (target 100 µs), and saving and loading the two files with 300 bindings each (target 20 ms,
// loading at most twice a bare libxml2 parse of the same files).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "bench/HeadlessProgram.h"
#include "bench/Percentile.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ShortcutControls.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/controllers/ZBShortcuts.h"
#include "tests/support/ShortcutBindings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the learned shortcuts with clock readings of its own, collected in vectors and reported as
// median, 99th percentile and maximum counters. Program opens a headless window, publishes it as
// mainWindow and empties the shared shortcut table on the way in and out, so only one Program may
// live at a time. The first two benchmarks send MIDI messages straight to
// processMidiShortcutMessage, one with a bound cell and one in learn mode; the last saves 300
// bindings, then loads them beside a bare XML parse.
constexpr int kBindings = 300;
constexpr int kRounds = 2000;

// The callback has no parameter for a context, so its time reaches the benchmark through this
// global.
Clock::time_point pressedAt;

void stampPress(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    pressedAt = Clock::now();
}

double micros(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The main window's skin with its real node classes and nothing bound.
struct Program {
    ZBHeadlessMainWindow window{ZBMainWindowParams{}};
    Program()
    {
        mainWindow = &window;
        learnedShortcuts().clear();
    }
    // The shortcuts and the global are cleared while the window still exists, and closing it comes
    // last.
    ~Program()
    {
        learnedShortcuts().clear();
        mainWindow = nullptr;
        window.close(true);
    }
    ZBSkin& skin() { return *window.getSkin(); }
    ZBDrawNode* control(const char* name, int32_t deck) { return skin().getControl(getActionId(name), deck); }
};

// Runs before a Program is made, so the node classes are registered by the time the window and its
// skin exist.
void setUp()
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
}

// The prefix keeps several series apart in one benchmark: "save_" gives save_median_us, and an
// empty one gives median_us.
void report(benchmark::State& state, std::vector<double>& values, const char* prefix)
{
    const std::string name(prefix);
    state.counters[name + "median_us"] = percentile(values, 0.5);
    state.counters[name + "p99_us"] = percentile(values, 0.99);
    state.counters[name + "max_us"] = percentile(values, 1.0);
}

void BM_FiredMidiShortcutToCallback(benchmark::State& state)
{
    setUp();
    Program program;
    ZBDrawNode* button = program.control("deck_play_pause", 0);
    if (!button || !setSlot(button, ZBSlot::Press, ZBControlCallback(stampPress))) {
        state.SkipWithError("no play button to bind");
        return;
    }
    // The cell is for controller 7 on channel 0, the same pair that the loop sends with status
    // 0xB0; with another number or channel the message would miss this binding.
    learnedShortcuts().midiCell(ZBShortcuts::MidiHalf::ControlChange, 7, 0) =
        ZBMidiLearnCell{getActionId("deck_play_pause"), 0, 0, 0};
    std::vector<double> latencies;
    latencies.reserve(kRounds);
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const Clock::time_point sent = Clock::now();
            processMidiShortcutMessage(0xB0, 0, 7, round % 128, round);
            // pressedAt is read as soon as the call returns, so the figure holds only while the
            // callback runs inside that call. Storing the result comes after both clock readings
            // and adds nothing to it.
            latencies.push_back(micros(sent, pressedAt));
        }
    }
    report(state, latencies, "");
}
// The library's own time covers a whole iteration of 2000 messages; the time of a single message
// is in the counters, drawn from 5 x 2000 = 10000 samples.
BENCHMARK(BM_FiredMidiShortcutToCallback)->Unit(benchmark::kMillisecond)->Iterations(5)->Setup(bench::withoutStartedProgram);

void BM_LearnStep(benchmark::State& state)
{
    setUp();
    Program program;
    ZBDrawNode* knob = program.control("deck_play_pause", 0);
    if (!knob) {
        state.SkipWithError("no control to learn");
        return;
    }
    program.skin().setLearnMode(true);
    program.skin().setLearnNode(knob);
    std::vector<double> steps;
    steps.reserve(kRounds);
    for (auto _ : state) {
        // Round 0 sends a note on channel 0, number 0, and round 17 a controller on channel 1,
        // number 17. The pattern repeats after 128 rounds.
        for (int round = 0; round < kRounds; ++round) {
            const Clock::time_point start = Clock::now();
            // Alternate halves, numbers and channels, as a user trying out one control after another.
            processMidiShortcutMessage(round % 2 ? 0xB0 : 0x90, round % 16, round % 128, 100, round);
            steps.push_back(micros(start, Clock::now()));
        }
    }
    program.skin().setLearnMode(false);
    report(state, steps, "");
}
BENCHMARK(BM_LearnStep)->Unit(benchmark::kMillisecond)->Iterations(5)->Setup(bench::withoutStartedProgram);

// Saving and loading both files with 300 bindings, and the bare parse of the same files.
void BM_ShortcutFiles300(benchmark::State& state)
{
    setUp();
    const std::string folder = (std::filesystem::temp_directory_path() / "norvik-bench-shortcuts").string();
    std::filesystem::create_directories(folder);
    const std::string keyboardPath = folder + "/shortcuts_kb.xml";
    const std::string midiPath = folder + "/shortcuts_midi.xml";
    std::vector<double> saves;
    std::vector<double> loads;
    std::vector<double> parses;
    {
        // The block ends this Program before the loading part makes its own; if the two
        // overlapped, the first destructor would clear the second one's mainWindow and shortcuts.
        Program program;
        if (bindShortcutsOnControls(program.skin(), kBindings) != kBindings) {
            state.SkipWithError("the skin has fewer than 300 controls to bind");
            return;
        }
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            const bool saved = FSaveShortcuts_KB(ZBString(keyboardPath)) && FSaveShortcuts_MIDI(ZBString(midiPath));
            saves.push_back(micros(start, Clock::now()));
            if (!saved) {
                state.SkipWithError("the files could not be saved");
                break;
            }
        }
    }
    {
        Program program;
        // This loop stands outside the library's timed loop, so loads and parses show up only in
        // the counters.
        for (int round = 0; round < 50; ++round) {
            // Emptied before the clock starts, so each load fills a bare table and the clearing
            // isn't counted.
            learnedShortcuts().clear();
            Clock::time_point start = Clock::now();
            FLoadShortcuts_KB(ZBString(keyboardPath));
            FLoadShortcuts_MIDI(ZBString(midiPath));
            loads.push_back(micros(start, Clock::now()));
            start = Clock::now();
            for (const std::string& path : {keyboardPath, midiPath})
                xmlFreeDoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
            parses.push_back(micros(start, Clock::now()));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const double loadMedian = percentile(loads, 0.5);
    const double parseMedian = percentile(parses, 0.5);
    report(state, saves, "save_");
    report(state, loads, "load_");
    state.counters["bare_parse_median_us"] = parseMedian;
    // At most 2 meets the target: a load median of 6000 µs over a parse median of 3000 µs gives 2.
    // A parse median of zero gives 0 instead of a division by zero.
    state.counters["load_to_parse"] = parseMedian > 0 ? loadMedian / parseMedian : 0;
}
// UseRealTime reports wall-clock time, so waiting for the disk during a save counts too.
BENCHMARK(BM_ShortcutFiles300)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime()->Setup(bench::withoutStartedProgram);

}  // namespace
