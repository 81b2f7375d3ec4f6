// The track list node: a list notification (target: at most 50 ns, no lock), one artwork row
// painted on a real canvas (target: at most 0.3 ms), and frames of a 100,000-track collection
// dragged 3 units a frame to and fro at the top, the middle and the bottom, in the artwork view
// and in the column view (target: at most 2 ms a frame; the allocations counter gives operator
// new calls per frame), and a header press that sorts the collection by BPM (target: at most
// 150 ms). Frames are composed through the tests' recording back end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t kCollectionSize = 100000;
constexpr int32_t kCycle = 200;   // frames of one to-and-fro sweep
constexpr float kStep = 3.0f;

// The collection, made once: tracks with every text a row shows.
ZBList* collection()
{
    static ZBList* list = [] {
        setKeyNotation(1, false);
        ZBList* made = ZBList::create(ZBString("collection"), false, 200, 0);
        ZBDatabase* library = ZBDatabase::getInstance();
        for (int32_t n = 0; n < kCollectionSize; ++n) {
            TZBDatabaseTrack record;
            const std::string number = std::to_string(n);
            record.tags[TAG_FILENAME] = ZBString("/music/" + number + ".mp3");
            record.tags[TAG_ARTIST] = ZBString("Artist " + std::to_string(n % 997));
            record.tags[TAG_TITLE] = ZBString("A title of some length " + number);
            record.tags[TAG_ALBUM] = ZBString("Album " + std::to_string(n % 211));
            record.tags[TAG_YEAR] = ZBString("1999");
            record.tags[TAG_GENRE] = ZBString("House");
            record.tags[TAG_TIME] = ZBString("03:45");
            record.tags[TAG_BPM] = ZBString("128.0");
            record.pitch_key = 1 + n % 24;
            record.hid = n % 12 - 2;
            made->insertItem(ZBListItem(library->addTrack(&record)), -1, false, true);
        }
        return made;
    }();
    return list;
}

std::unique_ptr<ZBNodePlaylist> makeNode(float width, float height, int32_t viewMode = 0)
{
    auto node = std::make_unique<ZBNodePlaylist>(nullptr, nullptr, 1.0f, -1, -1);
    node->visible = 1;
    node->setViewMode(viewMode);
    node->setMinimumSize(width, height);
    node->setList(collection());
    return node;
}

void BM_Notify(benchmark::State& state)
{
    ZBNodePlaylist node(nullptr, nullptr, 1.0f, -1, -1);
    int code = 0;
    for (auto _ : state) {
        node.notify(code);
        code ^= 1;
    }
}
BENCHMARK(BM_Notify);

void BM_PaintArtworkRow(benchmark::State& state)
{
    std::unique_ptr<ZBNodePlaylist> node = makeNode(600, 700);
    ZBDrawContext::acquireShared();
    ZBDrawContext canvas(600, 42, 1.0f);
    ZBCanvasRowPen pen(canvas);
    int32_t row = 0;
    for (auto _ : state) {
        canvas.clearTransparent();
        node->drawArtworkRow(pen, row, 600, 42);
        row = (row + 7) % kCollectionSize;
    }
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_PaintArtworkRow)->Unit(benchmark::kMicrosecond);

void BM_ScrollCollection(benchmark::State& state)
{
    const int64_t where = state.range(0);   // 0 top, 1 middle, 2 bottom
    const int32_t viewMode = int32_t(state.range(1));
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawContext::acquireShared();
    std::unique_ptr<ZBNodePlaylist> node = makeNode(600, 700, viewMode);
    node->draw(1.0f / 30.0f, context.get(), 0, 0);
    ZBTableView* view = node->getTableView();
    view->scrollToRow(where == 0 ? 0 : where == 1 ? kCollectionSize / 2 : kCollectionSize - 2);
    view->pointerDown(300, 500, 0);
    float direction = where == 2 ? -1.0f : 1.0f;
    float pointerY = 500;
    int32_t frame = 0;
    const auto step = [&] {
        if (frame % (kCycle / 2) == 0 && frame > 0)
            direction = -direction;
        ++frame;
        pointerY -= direction * kStep;
        view->pointerMove(300, pointerY);
        context->calls.clear();
        node->draw(1.0f / 30.0f, context.get(), 0, 0);
    };
    for (int32_t warmUp = 0; warmUp < 2 * kCycle; ++warmUp)
        step();
    AllocationCounter counter;
    for (auto _ : state)
        step();
    state.counters["allocations"] =
        benchmark::Counter(double(counter.allocations()), benchmark::Counter::kAvgIterations);
    ZBDrawContext::releaseShared();
}
// view 0: the artwork view; 1: the column view.
BENCHMARK(BM_ScrollCollection)
    ->ArgNames({"where", "view"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A press on the BPM header of a column view showing the collection: one sort of 100,000 entries,
// each round in the other direction. The node hears the press as the skin hands it on (pairing
// presses into double clicks left out).
void BM_HeaderSortByBpm(benchmark::State& state)
{
    const std::shared_ptr<RecordingRenderContext> context = makeRecordingContext();
    ZBDrawContext::acquireShared();
    std::unique_ptr<ZBNodePlaylist> node = makeNode(1200, 700, 1);
    node->draw(1.0f / 30.0f, context.get(), 0, 0);
    const float bpmHeaderX = 60 + 110 + 150 + 20, headerY = 5;
    for (auto _ : state) {
        node->onEvent(ZBNodeEventPointerDown, 0, bpmHeaderX, headerY, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        node->onEvent(ZBNodeEventPointerUp, 0, bpmHeaderX, headerY, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    }
    collection()->restoreSavedOrder();
    ZBDrawContext::releaseShared();
}
BENCHMARK(BM_HeaderSortByBpm)->Unit(benchmark::kMillisecond);

}  // namespace
