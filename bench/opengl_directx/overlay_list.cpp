// The user's overlay list: saving and loading a 200-entry file, applying 20 text entries to
// the simple overlay layer on the caller thread (text rasterising dominates), and a 100-entry
// page applied by the page loader off the GUI thread, from the call to the page ready for the
// render thread (target 200 ms), with what the GUI thread itself spends on the call. A list of
// 100,000 entries, a hundred times the cap: read up to the cap within 100 ms, the peak resident
// memory growing by 50 MB at most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentile.h"
#include "opengl_directx/ZBOverlayGraphicsSimple.h"
#include "opengl_directx/ZBOverlayList.h"
#include "opengl_directx/ZBOverlayPageLoader.h"
#include "tests/common/TempFolder.h"
#include "tests/support/LargeListFiles.h"
#include "tests/support/ProcessUsage.h"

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

void BM_LoadHundredThousandEntries(benchmark::State& state)
{
    TempFolder folder;
    const std::string path = folder / "many.xml";
    if (!large_list_files::writeOverlayList(path, 100000)) {
        state.SkipWithError("could not write the list");
        return;
    }
    double peakGrowthMb = 0.0;
    ZBOverlayList loaded;
    for (auto _ : state) {
        state.PauseTiming();
        process_usage::resetPeakResident();
        const double before = process_usage::residentMb();
        state.ResumeTiming();
        benchmark::DoNotOptimize(loaded.loadFromXml(ZBString(path), ZBString(), false));
        state.PauseTiming();
        peakGrowthMb = std::max(peakGrowthMb, process_usage::peakResidentMb() - before);
        state.ResumeTiming();
    }
    state.counters["entries"] = loaded.getCount();
    state.counters["peak_growth_MB"] = peakGrowthMb;
}
BENCHMARK(BM_LoadHundredThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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

void BM_ApplyHundredEntryPageOffTheGuiThread(benchmark::State& state)
{
    ZBOverlayList page;
    for (int i = 0; i < 100; ++i) {
        ZBOverlayListEntry& entry = *page.getItem(page.addNewItem(true, -1));
        entry.nametext = ZBString("Tonight's singer number " + std::to_string(i));
        entry.posy = 0.01f * float(i);
    }
    auto layer = std::make_shared<ZBOverlayGraphicsSimple>(renderOverlayItem, nullptr);
    layer->setVisible(false);   // a render pass then only takes the committed list
    ZBOverlayPageLoader loader(layer);
    std::vector<double> callMicros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        loader.show(page, ZBString("bench.xml"), false);
        callMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        while (!layer->isCommitted())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        layer->render(0, nullptr, 1280, 720);
    }
    state.counters["gui_call_us_p50"] = percentile(callMicros, 0.5);
    state.counters["gui_call_us_max"] = percentile(callMicros, 1.0);
}
BENCHMARK(BM_ApplyHundredEntryPageOffTheGuiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
