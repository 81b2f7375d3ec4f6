// The controller script interface on the real program (headless window, default skin, a click
// track on deck 0 with an artist and a title):
// - getValue of a numeric name (target: 0.3 µs, no allocation);
// - "artist-title" through the scrolling window (target: 3 µs);
// - sendControllerSliderEvent to the slider's callback (target: 5 µs).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/CountingMalloc.h"
#include "bench/DecksProgram.h"
#include "codecs/TagField.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/controllers/ControllerScriptInterface.h"
#include "main_dj/controllers/ControllerSliderEvent.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        if (!running)
            return;
        const std::string clicks = bench::tempFolder() + "clicks.wav";
        ready = bench::makeClickTrack(clicks, "0.49", "19") && load(0, clicks, [](TZBDatabaseTrack& record) {
                    record.tags[TAG_ARTIST] = ZBString("The Benchmark Band");
                    record.tags[TAG_TITLE] = ZBString("A Title Long Enough To Scroll Through");
                });
    }
};

bool usable(benchmark::State& state)
{
    return bench::programIsReady<Program>(state);
}

// The names a controller polls most, read in turn.
void BM_NumericValue(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& program = bench::startedProgram<Program>();
    ZBSkin::LockGuard guard(*program.window->getSkin());
    static const char* const names[] = {"bpm", "play", "pitch", "crossfader", "fx1DryWet", "cuepos3", "keyLock",
                                        "vumeterDeck"};
    int32_t integer = 0;
    double real = 0.0;
    char text[kScriptValueTextBytes];
    getValue("bpm", 0, &integer, &real, text, sizeof text, -1);   // the table is built on first use
    size_t next = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = counting_malloc::threadCalls;
        benchmark::DoNotOptimize(getValue(names[next], 0, &integer, &real, text, sizeof text, -1));
        allocations += counting_malloc::threadCalls - before;
        next = (next + 1) % std::size(names);
    }
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_NumericValue)->Unit(benchmark::kMicrosecond);

void BM_ScrollingArtistTitle(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& program = bench::startedProgram<Program>();
    ZBSkin::LockGuard guard(*program.window->getSkin());
    int32_t integer = 0;
    double real = 0.0;
    char text[kScriptValueTextBytes];
    for (auto _ : state)
        benchmark::DoNotOptimize(getValue("artist-title", 0, &integer, &real, text, sizeof text, 16));
}
BENCHMARK(BM_ScrollingArtistTitle)->Unit(benchmark::kMicrosecond);

void BM_SliderEvent(benchmark::State& state)
{
    if (!usable(state))
        return;
    Program& program = bench::startedProgram<Program>();
    ZBSkin::LockGuard guard(*program.window->getSkin());
    const int32_t crossfader = getActionId("crossfader");
    int32_t value = 0;
    for (auto _ : state) {
        sendControllerSliderEvent(crossfader, -1, value);
        value = value == 0 ? 127 : 0;
    }
}
BENCHMARK(BM_SliderEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
