// Input of a render window on a private Xvfb with a generated 300-node skin: the cost of one
// pointer event from the toolkit's event through the skin's routing, and the time from a real
// click (XTest through wxUIActionSimulator) to the button's callback while the render thread
// draws the skin.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/uiaction.h>

#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "bench/ToolkitOnXvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSkinNodes = 300;
constexpr int kWidth = 1280, kHeight = 720;

// A skin of 300 nodes: groups of 15 buttons over the frame, cut from one generated picture.
struct SkinFiles {
    SkinFiles()
    {
        folder = fs::temp_directory_path() / ("norvik-input-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        image = (folder / "skin.png").string();
        wxImage picture(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                // Light everywhere: the grey level is the buttons' hit mask.
                picture.SetRGB(x, y, (unsigned char)(160 + x % 96), (unsigned char)(160 + y % 96), 230);
        picture.SaveFile(image, wxBITMAP_TYPE_PNG);
        skin = (folder / "skin.xml").string();
        std::ofstream out(skin);
        out << "<skin screenwidth=\"" << kWidth << "\" screenheight=\"" << kHeight << "\">\n<window action=\"w\">\n";
        int written = 1;
        for (int group = 0; written < kSkinNodes; ++group) {
            const int left = (group % 5) * (kWidth / 5), top = (group / 5) * (kHeight / 4);
            out << "<group action=\"_g" << group << "\" posx=\"" << left << "\" posy=\"" << top << "\" width=\""
                << kWidth / 5 << "\" height=\"" << kHeight / 4 << "\">\n";
            ++written;
            for (int i = 0; i < 15 && written < kSkinNodes; ++i, ++written)
                out << "<button action=\"_b" << group << "_" << i << "\" posx=\"" << (i % 5) * 44 << "\" posy=\""
                    << (i / 5) * 44 << "\" width=\"40\" height=\"40\" upx=\"" << (i % 5) * 40 << "\" upy=\"0\""
                    << " overx=\"" << (i % 5) * 40 << "\" overy=\"40\" downx=\"" << (i % 5) * 40
                    << "\" downy=\"80\" hint=\"control " << i << "\"/>\n";
            out << "</group>\n";
        }
        out << "</window>\n</skin>\n";
    }
    void remove()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    std::string image, skin;
};

SkinFiles& files()
{
    static SkinFiles instance;
    static const bool removedAtEnd = (bench::atEnd([] { instance.remove(); }), true);
    (void)removedAtEnd;
    return instance;
}

void pumpFor(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

ZBRenderWindow* skinWindow(bool renderThread)
{
    ZBRenderWindow::autoStartRenderThread = renderThread;
    auto* window = new ZBRenderWindow(1, -1, 0, "input bench", -1, false, 0, 0, kWidth, kHeight, {}, {}, nullptr,
                                      nullptr, nullptr);
    ZBRenderWindow::autoStartRenderThread = true;
    if (!window->loadSkinFile(ZBString(files().skin), ZBString(files().image), kWidth, kHeight, 1, 1.0f)) {
        window->Close(true);
        return nullptr;
    }
    return window;
}

void closeWindow(ZBRenderWindow* window)
{
    if (!window->hasRenderThread()) {
        window->stopRender = true;
        ZBRenderWindow::renderThreadFunc(window);
    }
    window->Close(true);
    pumpFor([] { return ZBRenderWindow::getAllWindows().empty(); }, 5.0);
}

// The toolkit with its picture handlers, and the skin's node classes.
void nodesOnXvfb(const benchmark::State& state)
{
    bench::toolkitWithPicturesOnXvfb(state);
    static const bool registered = (registerNodeClasses(), true);
    (void)registered;
}

// One motion event a step across the skin's buttons, from the toolkit's event to the end of the
// skin's routing (hover changes included).
void BM_PointerEventRouting(benchmark::State& state)
{
    ZBRenderWindow* window = skinWindow(false);
    if (!window) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.m_x = (step * 7) % kWidth;
        motion.m_y = (step * 3) % kHeight;
        window->OnMouse(motion);
        ++step;
    }
    closeWindow(window);
}
BENCHMARK(BM_PointerEventRouting)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Setup(nodesOnXvfb);

std::atomic<int64_t> pressedAt{0};

void onPress(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    pressedAt = std::chrono::steady_clock::now().time_since_epoch().count();
}

// A real click on a button while the render thread draws: from the moment the click is sent to
// the X server until the button's press callback ran on the GUI thread.
void BM_RealClickToButtonCallback(benchmark::State& state)
{
    ZBRenderWindow* window = skinWindow(true);
    if (!window) {
        state.SkipWithError("the generated skin did not load");
        return;
    }
    pumpFor([&] { return window->IsShownOnScreen() && window->presentCount.load() > 2; }, 5.0);
    // The button on top at a point of the window (the skin's groups may overlap).
    const wxPoint centre(64, 64);
    ZBNodeButton* button = nullptr;
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBSkin* skin = window->getSkin();
        button = dynamic_cast<ZBNodeButton*>(
            skin->hitTest(skin->getRoot(), float(centre.x) * skin->ratioWidth, float(centre.y) * skin->ratioHeight));
        if (button)
            button->setCallback(0, onPress);
    }
    if (!button) {
        state.SkipWithError("no button in the skin");
        closeWindow(window);
        return;
    }
    wxUIActionSimulator simulator;
    simulator.MouseMove(window->ClientToScreen(centre));
    pumpFor([] { return false; }, 0.05);
    double worst = 0.0;
    int64_t framesBefore = window->presentCount.load();
    const auto runStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pressedAt = 0;
        const auto sent = std::chrono::steady_clock::now();
        simulator.MouseClick();
        pumpFor([] { return pressedAt.load() != 0; }, 1.0);
        if (pressedAt.load() == 0) {
            state.SkipWithError("the click never reached the button");
            break;
        }
        const double seconds =
            double(pressedAt.load() - sent.time_since_epoch().count()) * 1e-9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        pumpFor([] { return false; }, 0.02);   // the release, and no double click next time
    }
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["frames_per_s"] = double(window->presentCount.load() - framesBefore) / runSeconds;
    closeWindow(window);
}
BENCHMARK(BM_RealClickToButtonCallback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30)->Setup(nodesOnXvfb);

}  // namespace
