// A button's press and release through the event call with both callbacks bound, a frame's draw
// when nothing needs painting, and a label repaint with its upload.
#include <benchmark/benchmark.h>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBDrawContext.h"
#include "gui_nodes/ZBNodeButton.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"

namespace {

// At namespace scope because the callback is a plain function with no argument for the caller's
// own data. Nothing resets it, so it runs on from one benchmark run to the next.
int64_t callbackCount = 0;

void countCallback(int32_t, int32_t, int32_t, ZBDrawNode*) { ++callbackCount; }

ZBAttributeMap labelAttributes()
{
    ZBAttributeMap attributes;
    attributes.setString("posx", "0");
    attributes.setString("posy", "0");
    attributes.setString("width", "100");
    attributes.setString("height", "30");
    attributes.setString("caption", "SYNC");
    attributes.setString("fontcolor", "#FFFFFF");
    return attributes;
}

void BM_ButtonPressAndRelease(benchmark::State& state)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    ZBNodeButton button(nullptr, nullptr, 1.0f, 1, 0);
    button.visible = 1;
    button.setSwitchMode(true);
    button.setCallback(ZBNodeButton::kPress, countCallback);
    button.setCallback(ZBNodeButton::kRelease, countCallback);
    // Made after the button and its bindings so that their allocations stay out of the count.
    const AllocationCounter counter;
    for (auto _ : state) {
        button.processEvent(ZBNodeEventPointerDown, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        button.processEvent(ZBNodeEventPointerUp, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    }
    // A total over all iterations, not a mean per press, so figures from runs of different length
    // can't be compared unless they are zero.
    state.counters["allocations"] = double(counter.allocations());
    benchmark::DoNotOptimize(callbackCount);
}
BENCHMARK(BM_ButtonPressAndRelease)->Unit(benchmark::kNanosecond);

void BM_ButtonDrawWithoutRepaint(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    auto context = makeRecordingContext();
    ZBNodeButton button(nullptr, nullptr, 1.0f, 1, 0);
    const ZBAttributeMap attributes = labelAttributes();
    button.readAttributes(&attributes);
    button.setBadge(0);
    // This first draw takes the painting out of the loop, so the frames measured below find the
    // label already done.
    button.draw(0.016f, context.get(), 0, 0);
    for (auto _ : state) {
        // Without this the recorded calls would pile up over the iterations and their growth would
        // count in the time.
        context->calls.clear();
        button.draw(0.016f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_ButtonDrawWithoutRepaint)->Unit(benchmark::kNanosecond);

void BM_ButtonLabelRepaintAndUpload(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    auto context = makeRecordingContext();
    ZBNodeButton button(nullptr, nullptr, 1.0f, 1, 0);
    const ZBAttributeMap attributes = labelAttributes();
    button.readAttributes(&attributes);
    button.draw(0.016f, context.get(), 0, 0);
    for (auto _ : state) {
        context->calls.clear();
        // The draw before the loop has already painted the label, so it has to be marked again for
        // each frame; otherwise the loop would time the same thing as BM_ButtonDrawWithoutRepaint.
        button.labelDirty = 1;
        button.draw(0.016f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_ButtonLabelRepaintAndUpload)->Unit(benchmark::kMicrosecond);

}  // namespace
