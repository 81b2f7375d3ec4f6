// The text node's costs with the tests' recording back end: painting and uploading a caption in a
// 150 x 30 node (target: at most 0.2 ms), a frame of a scrolling caption, which paints nothing
// (at most 2 µs of CPU), and two decks' time texts changing every frame (under 0.5 ms a frame
// together).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawContext.h"
#include "gui_nodes/ZBNodeText.h"
#include "tests/gui/RecordingRender.h"

namespace {

std::unique_ptr<ZBNodeText> makeText(const char* caption, const char* width)
{
    auto node = std::make_unique<ZBNodeText>(nullptr, nullptr, 1.0f, -1, -1, -1);
    ZBAttributeMap attributes;
    attributes.setString("posx", "0");
    attributes.setString("posy", "0");
    attributes.setString("width", width);
    attributes.setString("height", "30");
    attributes.setString("fontsize", "14");
    attributes.setString("fontalign", "center");
    attributes.setString("fontcolor", "#FFFFFFFF");
    attributes.setString("caption", caption);
    node->readAttributes(&attributes);
    node->visible = 1;
    return node;
}

void BM_PaintAndUploadCaption150x30(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    const auto context = makeRecordingContext();
    auto node = makeText("Artist - Title (Mix)", "150");
    bool flip = false;
    for (auto _ : state) {
        // Two captions of equal length in turn: every frame paints and uploads.
        node->setText(ZBString(flip ? "Artist - Title (Mix)" : "Artist - Title (Dub)"));
        flip = !flip;
        context->calls.clear();
        node->draw(0.016f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_PaintAndUploadCaption150x30)->Unit(benchmark::kMicrosecond);

void BM_ScrollingFrame(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    const auto context = makeRecordingContext();
    auto node = makeText("A title far too long for the fifty units of this node", "50");
    node->scrollCountMax = 1 << 30;   // keeps scrolling for the whole measurement
    node->draw(0.016f, context.get(), 0, 0);
    if (!node->scrolling)
        state.SkipWithError("the caption does not scroll");
    for (auto _ : state) {
        context->calls.clear();
        node->draw(0.016f, context.get(), 0, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_ScrollingFrame);

void BM_TwoDeckTimesChangingEveryFrame(benchmark::State& state)
{
    ZBDrawContext::acquireShared();
    const auto context = makeRecordingContext();
    auto elapsed = makeText("00:00.0", "80");
    auto remaining = makeText("-00:00.0", "80");
    int tenths = 0;
    char text[32];
    for (auto _ : state) {
        ++tenths;
        std::snprintf(text, sizeof text, "%02d:%02d.%d", tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
        elapsed->setText(ZBString(text));
        std::snprintf(text, sizeof text, "-%02d:%02d.%d", 59 - tenths / 600 % 60, 59 - tenths / 10 % 60,
                      9 - tenths % 10);
        remaining->setText(ZBString(text));
        context->calls.clear();
        elapsed->draw(0.016f, context.get(), 0, 0);
        remaining->draw(0.016f, context.get(), 100, 0);
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_TwoDeckTimesChangingEveryFrame)->Unit(benchmark::kMicrosecond);

} // namespace
