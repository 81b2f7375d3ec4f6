// Both decks' moving visuals in one frame on the Direct3D-shaped back end under a private Xvfb
// with llvmpipe at 1280 x 720: the scrolling waveforms read from two playing deck players, the
// platters with their covers, the play-live rings, the progress pies, the level meters of the
// decks and the master, and the beat indicators. Target: at most 4 ms a frame (a quarter of a
// 60 Hz frame), and no heap allocation once everything has been drawn. Two counts per frame on
// the drawing thread (the decks' workers run beside it): "allocs", the program's own allocations
// (operator new), and "mallocs", every malloc, the C libraries' own included (Mesa's llvmpipe
// allocates inside some of its draw calls, Cairo while it paints a path).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/GraphicsOnXvfb.h"
#include "bench/CountingMalloc.h"
#include "bench/HeadlessProgram.h"
#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBLineBatch.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeBeatPos.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "gui_nodes/ZBNodeVUMeter.h"
#include "opengl_directx/ZBD3D11Window.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/support/AllocationCounter.h"

namespace {

constexpr int32_t kFrameWidth = 1280, kFrameHeight = 720;
constexpr float kFrameSeconds = 1.0f / 60;
constexpr int kFramesPerSecond = 60;

ZBAttributeMap attributes(std::initializer_list<std::pair<const char*, std::string>> values)
{
    ZBAttributeMap map;
    for (const auto& [name, value] : values)
        map.setString(name, value.c_str());
    return map;
}

std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Four minutes of a tone whose loudness swells, so the bands have a shape.
deckfixtures::Audio swellingTone(double hz, double seconds)
{
    deckfixtures::Audio audio = deckfixtures::tone(hz, seconds, 0.8f);
    for (size_t frame = 0; frame < audio.size() / 2; ++frame) {
        const float swell = 0.55f + 0.45f * float(std::sin(double(frame) / 44100.0 * 2.1));
        audio[2 * frame] *= swell;
        audio[2 * frame + 1] *= swell;
    }
    return audio;
}

// The window, the skin's picture on it and the nodes of both decks, placed as in the default skin.
struct Scene {
    Scene() : window(kFrameWidth, kFrameHeight), skin(nullptr)
    {
        ZBRenderContextD3D11::registerMakers();
        context = std::make_shared<ZBRenderContextD3D11>(0, &window);
        context->engine = 1;
        context->createD3DDeviceForOutput();
        context->swapChainReady = context->createSwapChainAndViewsForOutput();
        context->createShaders();
        context->getDeviceContext()->setRenderTargets(context->backBufferView);
        context->getDeviceContext()->setViewports({0, 0, float(kFrameWidth), float(kFrameHeight), 0, 1});
        context->setViewSize(kFrameWidth, kFrameHeight);
        ready = skin.loadMainTextures(ZBString(bench::sourceFile("resources/skins/NorvikDecks_1280x720.png").c_str()), 1);
        {
            std::lock_guard<std::mutex> guard(skin.getLock());
            ready = ready && skin.prepareMainTextures(context.get());
        }
        for (int deck = 0; deck < 2; ++deck) {
            decks.push_back(std::make_unique<deckfixtures::DeckUnderTest>(swellingTone(deck ? 330 : 440, 240)));
            ready = ready && decks.back()->loadAndDecode(true);
            addDeck(deck);
        }
        for (const char* side : {"l", "r"}) {
            auto meter = std::make_unique<ZBNodeVUMeter>(&skin, nullptr, 1.0f, 1, -1);
            read(*meter, {{"posx", number(side[0] == 'l' ? 612 : 656)}, {"posy", "130"}, {"width", "12"},
                          {"height", "150"}, {"upx", "900"}, {"upy", "740"}});
            masterMeters.push_back(meter.get());
            nodes.push_back(std::move(meter));
        }
    }

    void read(ZBDrawNode& node, std::initializer_list<std::pair<const char*, std::string>> values)
    {
        const ZBAttributeMap map = attributes(values);
        node.readAttributes(&map);
    }

    void addDeck(int deck)
    {
        const float ox = deck == 0 ? 10 : 760;
        auto display = std::make_unique<ZBNodeSoundDisplay>(&skin, nullptr, 1.0f, 1, deck);
        read(*display, {{"posx", number(ox + 10)}, {"posy", "170"}, {"width", "490"}, {"height", "60"},
                        {"datacolor", "#2A8FD0"}, {"dataflashcolor", "#E04040"}, {"cuecolor", "#E8D040"},
                        {"loopcolor", "#40C060"}, {"cursorcolor", "#FFFFFF"}});
        display->setZoom(8);
        display->setPlayer(decks[size_t(deck)]->deck.get());
        auto wheel = std::make_unique<ZBNodeJogWheel>(&skin, nullptr, 1.0f, 1, deck);
        read(*wheel, {{"posx", number(ox + 10)}, {"posy", "236"}, {"width", "100"}, {"height", "100"}, {"upx", "10"},
                      {"upy", "900"}, {"showartwork", "true"}, {"spinartwork", "true"}, {"clipartwork", "true"},
                      {"defimgx", "120"}, {"defimgy", "900"}});
        auto live = std::make_unique<ZBNodePlayLive>(&skin, nullptr, 1.0f, 1, deck);
        read(*live, {{"posx", number(ox + 120)}, {"posy", "236"}, {"width", "44"}, {"height", "44"},
                     {"upx", number(ox + 120)}, {"upy", "236"}, {"radius", "21"}, {"cursorsize", "6"},
                     {"cursorcolor", "#2A8FD0"}, {"trailcursorcolor", "#101418"}});
        wheel->setArtworkFromFile(ZBString(CoverFixtures::get().withCover.c_str()), ZBString());
        live->setPlaying(true);
        auto progress = std::make_unique<ZBNodeRoundedProgress>(&skin, nullptr, 1.0f, 1, deck);
        read(*progress, {{"posx", number(ox + 120)}, {"posy", "288"}, {"width", "44"}, {"height", "44"},
                         {"upx", number(ox + 120)}, {"upy", "288"}, {"selx", "240"}, {"sely", "900"},
                         {"innerradius", "14"}});
        auto beats = std::make_unique<ZBNodeBeatPos>(&skin, nullptr, 1.0f, 1, deck);
        read(*beats, {{"posx", number(ox + 180)}, {"posy", "240"}, {"width", "80"}, {"height", "8"},
                      {"upx", "300"}, {"upy", "900"}, {"onx", "300"}, {"ony", "910"}});
        auto phase = std::make_unique<ZBNodeBeatDiff>(&skin, nullptr, 1.0f, 1, deck);
        read(*phase, {{"posx", number(ox + 180)}, {"posy", "252"}, {"width", "80"}, {"height", "8"},
                      {"upx", "300"}, {"upy", "920"}, {"onx", "300"}, {"ony", "930"}});
        Deck parts{display.get(), wheel.get(), live.get(), progress.get(), beats.get(), phase.get(), {}};
        for (const char* side : {"l", "r"}) {
            auto meter = std::make_unique<ZBNodeVUMeter>(&skin, nullptr, 1.0f, 1, deck);
            read(*meter, {{"posx", number((deck == 0 ? 560 : 700) + (side[0] == 'l' ? 0 : 14))}, {"posy", "130"},
                          {"width", "12"}, {"height", "150"}, {"upx", "900"}, {"upy", "740"}});
            parts.meters.push_back(meter.get());
            nodes.push_back(std::move(meter));
        }
        deckParts.push_back(parts);
        for (auto* node : std::initializer_list<ZBDrawNode*>{display.release(), wheel.release(), live.release(),
                                                            progress.release(), beats.release(), phase.release()})
            nodes.emplace_back(node);
    }

    // What the per-frame update hands the nodes: play time, progress, beat, phase and levels.
    void update(int frame)
    {
        for (size_t deck = 0; deck < decks.size(); ++deck) {
            CSoundSource& player = *decks[deck]->deck;
            const double seconds = player.getPosition() / 44100.0;
            Deck& parts = deckParts[deck];
            parts.wheel->setPlayTime(seconds, 33);
            parts.progress->setProgress(float(player.getPosition() / std::max(1, player.getLengthSamples())));
            parts.beats->setBeat(int32_t(seconds * 2) % 4);
            parts.phase->setDifference(float(std::sin(seconds)) * 0.5f);
            const float level = -20.0f + 12.0f * float(std::sin(frame * 0.2 + double(deck)));
            for (ZBNodeVUMeter* meter : parts.meters)
                meter->setLevelDb(level);
        }
        for (ZBNodeVUMeter* meter : masterMeters)
            meter->setLevelDb(-14.0f + 6.0f * float(std::sin(frame * 0.13)));
    }

    // The decks play on by one frame's worth of audio; not part of the frame's drawing.
    void play()
    {
        for (auto& deck : decks)
            deck->renderFrames(44100 / kFramesPerSecond, 735);
    }

    void draw()
    {
        ZBSkin::LockGuard guard(skin);
        setWaveformDrawScale(1.0f);
        for (const auto& node : nodes)
            node->draw(kFrameSeconds, context.get(), node->x, node->y);
    }

    struct Deck {
        ZBNodeSoundDisplay* display;
        ZBNodeJogWheel* wheel;
        ZBNodePlayLive* live;
        ZBNodeRoundedProgress* progress;
        ZBNodeBeatPos* beats;
        ZBNodeBeatDiff* phase;
        std::vector<ZBNodeVUMeter*> meters;
    };

    ZBOffscreenD3D11Window window;
    std::shared_ptr<ZBRenderContextD3D11> context;
    ZBSkin skin;
    std::vector<std::unique_ptr<deckfixtures::DeckUnderTest>> decks;
    std::vector<std::unique_ptr<ZBDrawNode>> nodes;
    std::vector<Deck> deckParts;
    std::vector<ZBNodeVUMeter*> masterMeters;
    bool ready = false;
};

Scene& scene()
{
    static Scene* made = new Scene;   // kept: the layer's devices must outlive every benchmark
    return *made;
}

// One frame as the render thread makes it: the frame's line batch, optionally the deck visuals,
// the batch drawn, the picture presented.
void frame(bool withVisuals)
{
    Scene& s = scene();
    s.context->clear();
    s.context->resetLineBatch();
    if (withVisuals)
        s.draw();
    s.context->flushLines();
    s.context->swapChain->present(0, 0);
}

// The drawing thread's allocations over the measured parts of the iterations.
class Allocations {
public:
    void start()
    {
        ownAtStart = own.allocations();
        mallocsAtStart = counting_malloc::threadCalls;
    }
    void stop()
    {
        ownTotal += own.allocations() - ownAtStart;
        mallocsTotal += counting_malloc::threadCalls - mallocsAtStart;
    }
    void report(benchmark::State& state) const
    {
        const double iterations = double(std::max<int64_t>(1, state.iterations()));
        state.counters["allocs"] = double(ownTotal) / iterations;
        state.counters["mallocs"] = double(mallocsTotal) / iterations;
    }

private:
    AllocationCounter own;
    int64_t ownAtStart = 0, ownTotal = 0;
    long mallocsAtStart = 0, mallocsTotal = 0;
};

// Frames until every texture, canvas and shader variant has been made once; the frame count.
int warmUp(Scene& s)
{
    int counter = 0;
    for (; counter < 30; ++counter) {
        s.play();
        s.update(counter);
        frame(true);
    }
    return counter;
}

// The decks decode their tones before any benchmark's time runs.
void sceneOnXvfb(const benchmark::State& state)
{
    bench::graphicsOnXvfb(state);
    scene();
}

void BM_EmptyFrame1280x720(benchmark::State& state)
{
    for (auto _ : state)
        frame(false);
}
BENCHMARK(BM_EmptyFrame1280x720)->Unit(benchmark::kMillisecond)->Setup(sceneOnXvfb);

// The whole frame with both decks' visuals, presented and waited for; the decks' audio rendering
// between frames is left out of the time.
void BM_DeckVisualsFrame1280x720(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene did not come up");
        return;
    }
    int counter = warmUp(s);
    Allocations allocations;
    for (auto _ : state) {
        s.play();
        s.update(counter++);
        allocations.start();
        const auto start = std::chrono::steady_clock::now();
        frame(true);
        const auto stop = std::chrono::steady_clock::now();
        allocations.stop();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    allocations.report(state);
}
BENCHMARK(BM_DeckVisualsFrame1280x720)->Unit(benchmark::kMillisecond)->UseManualTime()->Setup(sceneOnXvfb);

// The drawing thread's own share: the nodes' calls into the render context, without the GPU's
// work on them (manual time; the flush and present after them are not counted).
void BM_DeckVisualsCalls(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene did not come up");
        return;
    }
    int counter = warmUp(s);
    Allocations allocations;
    for (auto _ : state) {
        s.play();
        s.update(counter++);
        s.context->clear();
        s.context->resetLineBatch();
        allocations.start();
        const auto start = std::chrono::steady_clock::now();
        s.draw();
        const auto stop = std::chrono::steady_clock::now();
        allocations.stop();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        s.context->flushLines();
        s.context->swapChain->present(0, 0);
    }
    allocations.report(state);
}
BENCHMARK(BM_DeckVisualsCalls)->Unit(benchmark::kMillisecond)->UseManualTime()->Setup(sceneOnXvfb);

}  // namespace
