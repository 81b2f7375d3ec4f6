// A deck's three waveform bands drawn as lines onto a recording context, the sample peaks of a
// whole track drawn into an overview canvas, and a knob's lit arc rendered and uploaded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBLineBatch.h"
#include "gui/ZBSamplePeaks.h"
#include "gui/ZBWaveformView.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "tests/gui/RecordingRender.h"

namespace {

// Levels of a 5-minute track at one value per 100 samples, with a beat every 0.5 s.
std::vector<float> makeLevels(float phase)
{
    // 44,100 samples a second at one value per 100 samples give 441 values a second, so 300
    // seconds make 132,300 values.
    std::vector<float> levels(441 * 300);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.4f + 0.35f * std::sin(float(i) * 0.013f + phase);
    // The wave above stays between 0.05 and 0.75, so the marked values stand far out of it. 220
    // values last about 0.499 s; beats 0, 4, 8 and so on get 65, the three between them 55.
    for (size_t i = 0; i < levels.size(); i += 220)
        levels[i] += (i / 220) % 4 == 0 ? 65.0f : 55.0f;
    return levels;
}

void BM_DrawDeckWaveformThreeBands(benchmark::State& state)
{
    auto context = makeRecordingContext();
    const auto columns = int32_t(state.range(0));
    // Must outlive the loop: each view holds only a raw pointer into its band's vector.
    const std::vector<float> bands[3] = {makeLevels(0), makeLevels(1), makeLevels(2)};
    ZBWaveformView views[3];
    for (int band = 0; band < 3; ++band) {
        initWaveformView(views[band]);
        views[band].width = columns;
        views[band].height = 120;
        views[band].zoom = 8;
        views[band].cursorColumn = columns / 2;
        views[band].drawMode = band;
    }
    int32_t position = 40000;
    for (auto _ : state) {
        context->calls.clear();
        // 735 is 44,100 / 60, one frame's worth of audio at 60 frames a second.
        position += 735;
        for (int band = 0; band < 3; ++band) {
            ZBWaveformView& view = views[band];
            view.data = bands[band].data();
            view.dataCount = int32_t(bands[band].size());
            view.rate = 1.0;
            view.position = position;
            drawDeckWaveform(context.get(), view);
        }
        drawDeckWaveformMarkers(context.get(), views[0]);
    }
    // The list is cleared at the start of each iteration, so this counts the calls of the last
    // frame alone, markers included.
    state.counters["lines"] = double(context->calls.size());
}
BENCHMARK(BM_DrawDeckWaveformThreeBands)->Arg(1280)->Arg(2560)->Unit(benchmark::kMicrosecond);

void BM_DrawSamplePeaksOfATrack(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    std::vector<float> samples(79000);
    // A fast sine of about 17 samples a period under a slow one of about 3,140, so the peaks swell
    // and fade some 50 times and never pass 0.8.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.8f * std::sin(float(i) * 0.002f) * std::sin(float(i) * 0.37f);
    ZBDrawContext canvas(1000, 60, 1.0f);
    for (auto _ : state)
        drawSamplePeaks(&canvas, 1000, 60, samples.data(), int32_t(samples.size()), 0.2f, 0.6f, 1.0f, 1.0f, 1.0f);
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_DrawSamplePeaksOfATrack)->Unit(benchmark::kMillisecond);

void BM_KnobArcRepaintAndUpload(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBDrawContext::acquireShared();
    auto context = makeRecordingContext();
    ZBNodeSliderKnob knob(nullptr, nullptr, 1.0f, 1, 0);
    ZBAttributeMap attributes;
    // Only the first pair names its type; the bare braces after it take their type from there.
    for (const auto& [name, value] : {std::pair{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "100"},
                                      {"isknob", "yes"}, {"selx", "200"}, {"sely", "0"}, {"innerradius", "20"}})
        attributes.setString(name, value);
    knob.readAttributes(&attributes);
    int32_t value = 0;
    for (auto _ : state) {
        context->calls.clear();
        // 7 and 100 share no factor, so the value runs through all of 0 to 99 before it repeats
        // (91, 98, 5, 12) and differs from the previous frame's.
        value = (value + 7) % 100;
        knob.setValue(value, false, false);
        knob.draw(0.016f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_KnobArcRepaintAndUpload)->Unit(benchmark::kMicrosecond);

}  // namespace
