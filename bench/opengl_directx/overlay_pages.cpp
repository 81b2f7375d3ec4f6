// Timed overlay pages: reading a 50-page, 1,000-item document on the loader thread (texts
// rasterised), and one frame of the render thread showing a page of twenty items (processor time
// and allocations).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/FrameCost.h"
#include "opengl_directx/ZBOverlayGraphics.h"

namespace {

constexpr float kWidth = 1280, kHeight = 720;
constexpr int kPages = 50;
constexpr int kItemsPerPage = 20;
// Of each page's twenty items, this many are texts; the others are live-input frames, which the
// loader only reads.
constexpr int kTextsPerPage = 4;

std::string textItem(int id)
{
    return "<item id='" + std::to_string(id) +
           "' type='text' showat='0' left='0.5' top='0.2' width='0.3' height='0.05' opacity='1' finalleft='0.4'>"
           "<item-properties fontsize='32' fontstyle='bold' font-colour='#FFCC00' fontname='Sans' "
           "value='Happy hour until nine " + std::to_string(id) + "'/></item>";
}

std::string pageDocument(int pages, int texts, int items, const char* duration)
{
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><overlay><pages>";
    for (int p = 0; p < pages; ++p) {
        xml += "<page id='" + std::to_string(p) + "' syncid='" + std::to_string(p) +
               "' duration='" + duration + "' left='0' top='0' width='1' height='1'><items>";
        for (int i = 0; i < items; ++i)
            xml += i < texts ? textItem(i)
                             : "<item id='" + std::to_string(i) +
                                   "' type='live' showat='0' left='0.5' top='0.5' width='0.2' height='0.2'/>";
        xml += "</items><schedules><schedule starttime='20000101000000' endtime='29991231235959'/></schedules></page>";
    }
    return xml + "</pages></overlay>";
}

void BM_LoadFiftyPageDocument(benchmark::State& state)
{
    const std::string xml = pageDocument(kPages, kTextsPerPage, kItemsPerPage, "60000");
    ZBOverlayGraphics layer(nullptr, nullptr, false);
    layer.addNewPagesFromXML(nullptr, xml.c_str(), 0, true, false);   // canvas and fonts
    for (auto _ : state) {
        layer.addNewPagesFromXML(nullptr, xml.c_str(), 0, true, false);
        state.PauseTiming();
        layer.dropQueuedPages();
        layer.deleteRetiredPages();
        state.ResumeTiming();
    }
    layer.stop();
}
BENCHMARK(BM_LoadFiftyPageDocument)->Unit(benchmark::kMillisecond);

void BM_RenderPageOfTwentyItems(benchmark::State& state)
{
    auto context = makeRecordingContext();
    ZBOverlayGraphics layer(renderOverlayItem, nullptr, false);
    // Long enough never to end while the benchmark runs.
    const std::string xml = pageDocument(1, kItemsPerPage, kItemsPerPage, "100000000000");
    layer.addNewPagesFromXML(nullptr, xml.c_str(), 0, false, false);
    layer.render(1.0 / 60.0, context, kWidth, kHeight);   // the page becomes current, textures made
    measureFrames(state, *context, [&] { layer.render(1.0 / 60.0, context, kWidth, kHeight); });
    layer.stop();
}
BENCHMARK(BM_RenderPageOfTwentyItems)->Unit(benchmark::kMicrosecond);

}  // namespace
