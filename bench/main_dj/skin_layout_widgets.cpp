// The crossfader curve editor, the waveform overview and the list layout, with the tests'
// recording back end: an overview repaint of a five-minute track's 79,000 values into 1000 x 60
// (target: at most 10 ms), a curve repaint (at most 1 ms), one splitter drag step with its four
// stored settings (at most 50 µs) and the layout restore after a skin load (at most 1 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/TaggedMp3.h"
#include "common/ZBAppFolders.h"
#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeCFCurve.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeWaveform.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/SkinLayoutSettings.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/SkinTestSupport.h"
#include "tests/support/HeadlessWindow.h"
#include "tests/support/ListLayoutSkin.h"

namespace {

// Attribute values travel as text, so both sizes become decimal strings: placed(1000, 60) gives
// width "1000" and height "60". One map serves both widget benchmarks, so it carries all three
// colour attributes.
ZBAttributeMap placed(int width, int height)
{
    ZBAttributeMap attributes;
    attributes.setString("posx", "0");
    attributes.setString("posy", "0");
    attributes.setString("width", std::to_string(width).c_str());
    attributes.setString("height", std::to_string(height).c_str());
    attributes.setString("datacolor", "#30C0FF");
    attributes.setString("leftcolor", "#FF8020");
    attributes.setString("rightcolor", "#20A0FF");
    return attributes;
}

void BM_OverviewRepaintOfAFiveMinuteTrack(benchmark::State& state)
{
    auto context = makeRecordingContext();
    ZBNodeWaveform overview(nullptr, nullptr, 1.0f, -1, -1);
    const ZBAttributeMap attributes = placed(1000, 60);
    overview.readAttributes(&attributes);
    overview.visible = 1;
    // Five minutes at about 263 values a second, as a track's overview keeps them.
    auto values = std::make_shared<std::vector<float>>(79000);
    // The product of a slow sine (about 628 values a period) and a fast one (about 17) gives a
    // swelling, signed waveform that stays within -1 to 1.
    for (size_t i = 0; i < values->size(); ++i)
        (*values)[i] = float(std::sin(double(i) * 0.01) * std::sin(double(i) * 0.37));
    for (auto _ : state) {
        // Setting the data again before each draw gives every pass a repaint to do; both calls lie
        // inside the timed span.
        overview.setData(values, int32_t(values->size()), 1.0f);
        // Empties the recorded calls so that the log does not grow with the number of iterations.
        context->calls.clear();
        overview.draw(0.016f, context.get(), 10, 10);
    }
    // Without a texture the loop timed draws that painted nothing, so the run is reported as an
    // error and not as a fast result.
    if (!overview.texture)
        state.SkipWithError("nothing was painted");
}
BENCHMARK(BM_OverviewRepaintOfAFiveMinuteTrack)->Unit(benchmark::kMillisecond)->Setup(bench::withoutStartedProgram);

void BM_CurveRepaint(benchmark::State& state)
{
    auto context = makeRecordingContext();
    ZBNodeCFCurve curve(nullptr, nullptr, 1.0f, -1, -1);
    const ZBAttributeMap attributes = placed(200, 100);
    curve.readAttributes(&attributes);
    curve.visible = 1;
    for (auto _ : state) {
        // Raised on each pass, because a curve already painted would otherwise leave the later
        // draws with nothing to rebuild.
        curve.curveDirty = true;
        context->calls.clear();
        curve.draw(0.016f, context.get(), 10, 10);
    }
    if (!curve.texture)
        state.SkipWithError("nothing was painted");
}
BENCHMARK(BM_CurveRepaint)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

// A headless main window showing the three-column skin, with a preferences store of its own.
struct LayoutProgram {
    // An early return leaves ready false and window null, so callers must test ready before they
    // touch the window. The destructor runs in that case too.
    LayoutProgram()
    {
        const std::string folder = bench::tempFolder() + "layout/";
        std::filesystem::create_directories(folder + "program/languages");
        std::filesystem::create_directories(folder + "home");
        // The environment has to point into the bench's folder before the data folders are created
        // and the preferences loaded. It stays changed for the rest of the process.
        setenv("HOME", (folder + "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder + "home/.local/share").c_str(), 1);
        if (!createAppDataFolders(ZBString(folder + "program/norvikdecks")))
            return;
        ZBLogging::getInstance()->setDebuggerOutput(false);
        setPreferenceChangeListener(nullptr);
        loadPreferences();
        registerNodeClasses();
        // The file's stem becomes part of the stored keys: club.xml leads to
        // "__skin_club__browser_w", which the drag benchmark reads back.
        xml = folder + "club.xml";
        std::ofstream(xml) << listLayoutSkin(2);
        std::ofstream(folder + "club.png", std::ios::binary) << makePng(1280, 720);
        window = makeHeadlessWindow("layout");
        mainWindow = window.get();
        ready = window->loadSkin(ZBString(xml.c_str()), ZBString((folder + "club.png").c_str()), 1280, 720, 1, 1.0f);
    }
    ~LayoutProgram()
    {
        // The global pointer does not own the window, so it is cleared before the window is
        // destroyed and cannot dangle.
        mainWindow = nullptr;
        window.reset();
        deletePreferences();
        resetAppDataFoldersForTesting();
        ZBLogging::getInstance()->setDebuggerOutput(true);
    }

    std::string xml;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    bool ready = false;
};

void BM_SplitterDragStep(benchmark::State& state)
{
    LayoutProgram program;
    if (!program.ready) {
        state.SkipWithError("the skin did not load");
        return;
    }
    ZBSkin& skin = *program.window->getSkin();
    ZBDrawNode* splitter = skin.findNamedNode("img_splitter_browser", -1);
    // Taken once around the loop, so locking is not part of a step's time. Being declared after
    // program, the guard is released before the window and its skin are destroyed.
    std::lock_guard<std::mutex> guard(skin.getLock());
    int32_t step = 1;
    for (auto _ : state) {
        FBrowserSplitterDrag(-1, step, 0, 0, -1, -1, splitter);
        step = -step;   // back and forth, so every step is taken
    }
    float stored = 0;
    if (!getPreferences()->getFloat("__skin_club__browser_w", &stored))
        state.SkipWithError("the drag stored nothing");
}
BENCHMARK(BM_SplitterDragStep)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

void BM_LayoutRestore(benchmark::State& state)
{
    LayoutProgram program;
    if (!program.ready) {
        state.SkipWithError("the skin did not load");
        return;
    }
    // The values follow the order of kSkinLayoutSuffixes, one for each of its first seven entries.
    // The first, 280, is the browser width that the check after the loop expects.
    const float layout[] = {280, 292, 660, 300, 962, 300, 970};
    for (size_t i = 0; i < 7; ++i)
        getPreferences()->setFloat(skinLayoutKey(ZBString(program.xml.c_str()), kSkinLayoutSuffixes[i]).c_str(),
                                   layout[i], false, ZBPreferences::Program);
    const ZBString xml(program.xml.c_str());
    for (auto _ : state)
        applySkinSettings(xml);
    if (program.window->getSkin()->findNamedNode("browser", -1)->width != 280)
        state.SkipWithError("the layout was not applied");
}
BENCHMARK(BM_LayoutRestore)->Unit(benchmark::kMicrosecond)->Setup(bench::withoutStartedProgram);

}  // namespace
