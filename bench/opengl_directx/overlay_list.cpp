// The user's overlay list: saving and loading a 200-entry file, and applying 20 text entries to
// the simple overlay layer on the caller thread (text rasterising dominates).
#include <benchmark/benchmark.h>

#include <string>

#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayList.h"
#include "tests/common/TempFolder.h"

namespace {

void fill(ZBOverlayList& list, int count)
{
    for (int i = 0; i < count; ++i) {
        ZBOverlayListEntry& entry = *list.getItem(list.addNewItem(true, -1));
        entry.type = i % 2;
        entry.nametext = ZBString("Welcome to the show, entry " + std::to_string(i));
        entry.file = ZBString("/media/overlays/logo-" + std::to_string(i) + ".png");
        entry.align = i % 10 - 1;
        entry.posx = 0.1f * float(i % 10);
    }
}

void BM_SaveTwoHundredEntries(benchmark::State& state)
{
    TempFolder folder;
    ZBOverlayList list;
    fill(list, 200);
    const ZBString path(folder / "list.xml");
    for (auto _ : state)
        benchmark::DoNotOptimize(list.saveToXml(path));
}
BENCHMARK(BM_SaveTwoHundredEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTwoHundredEntries(benchmark::State& state)
{
    TempFolder folder;
    ZBOverlayList list;
    fill(list, 200);
    const ZBString path(folder / "list.xml");
    list.saveToXml(path);
    ZBOverlayList loaded;
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.loadFromXml(path, ZBString()));
    state.counters["entries"] = loaded.getCount();
}
BENCHMARK(BM_LoadTwoHundredEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyTwentyTextEntries(benchmark::State& state)
{
    ZBOverlayList list;
    for (int i = 0; i < 20; ++i) {
        ZBOverlayListEntry& entry = *list.getItem(list.addNewItem(true, -1));
        entry.nametext = ZBString("Tonight's singer number " + std::to_string(i));
    }
    ZBOverlayGraphicsSimple layer(renderOverlayItem, nullptr);
    for (auto _ : state) {
        list.applyToLayer(&layer);
        state.PauseTiming();
        layer.clearItems();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyTwentyTextEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
