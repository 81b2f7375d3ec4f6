// The skin engine at run time on a generated skin of 300 nodes: one pointer move (hit test, hover
// and leave pass, under the skin lock) and one frame drawn into the recording render context.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/image.h>

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "tests/gui/RecordingRender.h"

namespace {

namespace fs = std::filesystem;

// 100 groups, each with two images: 300 named nodes over a 1920 × 1080 root.
struct GeneratedSkin {
    fs::path folder;
    // Held by pointer so that the destructor can release the engine before it deletes the folder.
    std::unique_ptr<ZBSkin> skin;

    GeneratedSkin()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        folder = fs::temp_directory_path() / ("norvik-engine-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // The PNG handler has to be registered before SaveFile can write the picture.
        wxInitAllImageHandlers();
        const std::string image = (folder / "skin.png").string();
        wxImage(256, 256).SaveFile(image, wxBITMAP_TYPE_PNG);
        std::string xml = "<skin screenwidth=\"1920\" screenheight=\"1080\"><window action=\"w\">";
        for (int i = 0; i < 100; ++i) {
            // The groups fill a grid of ten columns and ten rows, each cell 192 × 108. For i = 37
            // that is column 7, row 3, so x = 1344 and y = 324; a group of 190 × 106 leaves a gap
            // of 2 to the next.
            const int x = (i % 10) * 192;
            const int y = (i / 10) * 108;
            const std::string n = std::to_string(i);
            xml += "<group action=\"_g" + n + "\" posx=\"" + std::to_string(x) + "\" posy=\"" + std::to_string(y) +
                   "\" width=\"190\" height=\"106\" hint=\"group " + n + "\">";
            // Image positions are written with the group's own x and y added in. For i = 37 the
            // two images start at 1349 and 1439, and with a width of 80 they stay 10 apart.
            xml += "<image action=\"_a" + n + "\" posx=\"" + std::to_string(x + 5) + "\" posy=\"" +
                   std::to_string(y + 5) + "\" width=\"80\" height=\"90\" hint=\"a\"/>";
            xml += "<image action=\"_b" + n + "\" posx=\"" + std::to_string(x + 95) + "\" posy=\"" +
                   std::to_string(y + 5) + "\" width=\"80\" height=\"90\" hint=\"b\"/>";
            xml += "</group>";
        }
        xml += "</window></skin>";
        const std::string file = (folder / "skin.xml").string();
        // The temporary stream closes with this statement, so loadSkin below reads a complete
        // file.
        std::ofstream(file) << xml;
        skin = std::make_unique<ZBSkin>(nullptr);
        skin->loadSkin(ZBString(file), ZBString(image), 1920, 1080, 1);
    }
    ~GeneratedSkin()
    {
        skin.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

GeneratedSkin& generated()
{
    static GeneratedSkin instance;
    return instance;
}

void BM_PointerMove(benchmark::State& state)
{
    ZBSkin& skin = *generated().skin;
    // 100 groups with two images each make 300 names; any other count means the load failed or
    // lost nodes, and the figure would be worthless.
    if (skin.getNamedNodes().size() != 300) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    float x = 0;
    for (auto _ : state) {
        // With y at half of x the pointer follows a slanted line across the root. After 51 moves x
        // is 1887; the next gives 1924, which wraps to 4.
        x += 37.0f;   // crosses nodes, so enters and leaves happen
        if (x > 1920)
            x -= 1920;
        skin.processPointerEvent(5, x, x * 0.5f, -1, false, 0, 0);
    }
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);

void BM_RenderFrame(benchmark::State& state)
{
    ZBSkin& skin = *generated().skin;
    auto context = makeRecordingContext();
    skin.highlightAllControls = 1;   // outlines too
    for (auto _ : state) {
        skin.renderFrame(1.0f / 30.0f, context.get());
        state.PauseTiming();
        // The recorded calls would otherwise pile up from frame to frame; they are dropped with
        // the clock stopped.
        context->calls.clear();
        state.ResumeTiming();
    }
    // The engine is shared through generated(), so the flag is put back for whatever runs next.
    skin.highlightAllControls = 0;
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
