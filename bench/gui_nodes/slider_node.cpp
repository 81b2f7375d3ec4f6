// A slider set by a MIDI control change and dragged by the pointer, each through the event call
// with its value and user-change callbacks bound, checked to allocate nothing.
#include <benchmark/benchmark.h>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "tests/support/AllocationCounter.h"

namespace {

// Running sum of what both callbacks receive; handing it to DoNotOptimize after each loop keeps
// the additions from being discarded as unused.
int64_t heard = 0;

void hear(int32_t value, int32_t, int32_t, ZBDrawNode*) { heard += value; }

// Takes the count before touching state.counters, whose map insertion may itself allocate. The
// figure is the total for the run, not per iteration, so a single allocation fails the benchmark.
void reportAllocations(benchmark::State& state, const AllocationCounter& counter)
{
    const int64_t allocations = counter.allocations();
    state.counters["allocations"] = double(allocations);
    if (allocations != 0)
        state.SkipWithError("the measured code allocated");
}

void makeFader(ZBNodeSliderKnob& fader)
{
    ZBAttributeMap attributes;
    attributes.setString("posx", "0");
    attributes.setString("posy", "0");
    attributes.setString("width", "30");
    attributes.setString("height", "200");
    attributes.setString("cursorwidth", "30");
    attributes.setString("cursorheight", "20");
    fader.readAttributes(&attributes);
    fader.setRange(0, 127, 0, false, false);
    fader.setCallback(ZBNodeSliderKnob::kValue, hear);
    fader.setCallback(ZBNodeSliderKnob::kUserChange, hear);
}

void BM_SliderMidiControlChange(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBNodeSliderKnob fader(nullptr, nullptr, 1.0f, 1, 0);
    makeFader(fader);
    int32_t value = 0;
    // Created after the fader is built, so that set-up allocations stay out of the count.
    const AllocationCounter counter;
    for (auto _ : state) {
        // The mask wraps the value within 0 to 127: 126 + 7 = 133 becomes 5. Successive values
        // always differ, so no event repeats the previous position.
        value = (value + 7) & 127;
        fader.processEvent(ZBNodeEventMidi, 0xB0, 0, 0, -1, -1, 0, 0, 7, value, kZBNodeEventTag, 0);
    }
    reportAllocations(state, counter);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_SliderMidiControlChange)->Unit(benchmark::kNanosecond);

void BM_SliderDragMove(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBNodeSliderKnob fader(nullptr, nullptr, 1.0f, 1, 0);
    makeFader(fader);
    fader.pressed[0] = 1;
    // The press is sent once, ahead of the counter, so the loop measures moves alone.
    fader.processEvent(ZBNodeEventPointerDown, 0, 10, 100, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, 0);
    float y = 0;
    const AllocationCounter counter;
    for (auto _ : state) {
        // Sweeps down the 200-unit height in steps of 1.5: 199.5 goes to 201, just past the end,
        // and the next move jumps back to 0.
        y = y > 200 ? 0 : y + 1.5f;
        fader.processEvent(ZBNodeEventPointerMove, 0, 10, y, -1, -1, 0, -1, -1, -1, kZBNodeEventTag, 0);
    }
    reportAllocations(state, counter);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_SliderDragMove)->Unit(benchmark::kNanosecond);

}  // namespace
