// The karaoke show on the real program (headless window, fake sound card): load_next_singer with a
// rotation of 1,000 lines, 200 of them with missing files in front, to the load started (target
// 20 ms); a preview press to sound at the preview player's mixer input (100 ms); the per-frame
// filler and preview steps (10 us).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/Percentile.h"
#include "database/ZBList.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/video/KaraokeRotation.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/video/PreviewFillerPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 1000;
constexpr int kMissingLines = 200;
// Lengths that tell the deck's new track from its old one.
constexpr int kSongSeconds[2] = {5, 6};

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Program : bench::DecksProgram {
    bool ready = false;
    std::vector<std::string> songs;
    std::vector<int32_t> missing;
    ZBList* rotation = nullptr;
    ZBList* browsed = nullptr;

    Program()
    {
        if (!running)
            return;
        for (int n = 0; n < 2; ++n) {
            songs.push_back(bench::tempFolder() + "singer song " + std::to_string(n) + ".wav");
            if (!runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", songs.back(), "synth",
                             std::to_string(kSongSeconds[n]), "sine",
                             std::to_string(440 + 110 * n)}))
                return;
        }
        ZBDatabase* library = ZBDatabase::getInstance();
        for (int n = 0; n < kMissingLines; ++n) {
            TZBDatabaseTrack record;
            record.tags[TAG_FILENAME] = ZBString(bench::tempFolder() + "gone " + std::to_string(n) + ".wav");
            missing.push_back(library->addTrack(&record));
        }
        ZBControlInvoker invoker(*window->getSkin());
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker.node("browser", -1));
        auto* playlist = dynamic_cast<ZBNodePlaylist*>(invoker.node("playlist", -1));
        if (!browser || !playlist)
            return;
        {
            ZBSkin::LockGuard guard(*window->getSkin());
            FSidelistDropdownOnChange(1, 0, -1, nullptr);
            rotation = browser->getSpecialList(ZBNodeBrowser::KaraokeRotation);
            browsed = ZBList::create(ZBString("bench karaoke"), false, 0, 0);
            playlist->setList(browsed);
            playlist->applyPendingList();
        }
        browsed->insertItem(ZBListItem(trackId(songs[0])), -1, true, true);
        browsed->setCursor(0, false);
        ready = rotation != nullptr;
    }

    static int32_t trackId(const std::string& path)
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        library->addFile(ZBString(path), nullptr);
        return library->findTrackId(-1, ZBString(path));
    }

    // The deck has the song whole: a deck takes no new track while it loads.
    bool awaitWhole(const std::string& path)
    {
        const int frames = (path == songs[0] ? kSongSeconds[0] : kSongSeconds[1]) * 44100;
        CSoundSource* deck = deckPlayers[0];
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(deck->getLoadedPath().toStdString() == path && deck->getLengthSamples() == frames &&
                 deck->getDecodedFrames() == frames && deck->getLoadEvent() == 0)) {
            if (Clock::now() > deadline)
                return false;
            window->advanceFrames(1, 1.0f / 30);
            answers.runPending();
        }
        return true;
    }

    // The first singer who can sing gets songs[firstSong]; the others alternate.
    void fillRotation(int firstSong)
    {
        rotation->clear();
        const int32_t sung[2] = {trackId(songs[0]), trackId(songs[1])};
        for (int line = 0; line < kLines; ++line) {
            ZBListItem item(line < kMissingLines ? missing[size_t(line)] : sung[(line + firstSong) % 2]);
            item.singerName = ZBString("Singer " + std::to_string(line));
            rotation->insertItem(item, -1, false, true);
        }
        rotation->notifyObservers(0);
    }
};

Program& program()
{
    return bench::startedProgram<Program>();
}

bool ready(benchmark::State& state)
{
    if (!program().ready)
        state.SkipWithError("the program or its songs did not start");
    return program().ready;
}

void BM_LoadNextSinger(benchmark::State& state)
{
    if (!ready(state))
        return;
    Program& p = program();
    ZBSkin& skin = *p.window->getSkin();
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        // A song other than the deck's, so that its arrival on the deck shows.
        const int next = deckPlayers[0]->getLoadedPath().toStdString() == p.songs[0] ? 1 : 0;
        p.fillRotation(next);
        const std::string expected = p.songs[size_t(next)];
        state.ResumeTiming();
        // The walk and the load request, which the deck takes at once (it loads on its own thread).
        const auto start = Clock::now();
        {
            ZBSkin::LockGuard guard(skin);
            FKaraokeRotation(0, 0, -1, nullptr);
        }
        micros.push_back(microsSince(start));
        state.PauseTiming();
        if (!p.awaitWhole(expected)) {
            state.SkipWithError("the deck did not get the next singer's song");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(micros, 0.5) / 1000;
    state.counters["p99_ms"] = percentile(micros, 0.99) / 1000;
}
BENCHMARK(BM_LoadNextSinger)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PreviewPressToSound(benchmark::State& state)
{
    if (!ready(state))
        return;
    Program& p = program();
    ZBSkin& skin = *p.window->getSkin();
    // The playlist's cursor row is previewed: the playlist has the focus.
    {
        ZBSkin::LockGuard guard(skin);
        skin.setFocusNode(ZBControlInvoker(skin).node("playlist", -1));
    }
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        previewPlayer->close();
        p.pump(2);
        float left = 0, right = 0;
        mixer->getSourceVuLevel(previewMixerSlot, left, right);
        state.ResumeTiming();
        const auto start = Clock::now();
        {
            ZBSkin::LockGuard guard(skin);
            FSsPreview(1, 0, -1, nullptr);
        }
        // The card asks for a block every 128 frames of its clock, until the preview player's input
        // to the mixer carries sound.
        bool heard = false;
        auto nextBlock = Clock::now();
        while (!heard && microsSince(start) < 5e6) {
            nextBlock += std::chrono::microseconds(1000000 * bench::DecksProgram::kBlock / 44100);
            std::this_thread::sleep_until(nextBlock);
            p.pump(1);
            mixer->getSourceVuLevel(previewMixerSlot, left, right);
            heard = left > -60.0f || right > -60.0f;
        }
        micros.push_back(microsSince(start));
    }
    previewPlayer->close();
    state.counters["median_ms"] = percentile(micros, 0.5) / 1000;
    state.counters["p99_ms"] = percentile(micros, 0.99) / 1000;
}
BENCHMARK(BM_PreviewPressToSound)->Unit(benchmark::kMillisecond)->Iterations(30);

// Steps 21 and 22 of a frame in turn, as the update runs them on a phase-0 frame: the filler's
// tick and state, then the progress sliders and the switch.
void BM_FillerAndPreviewSteps(benchmark::State& state)
{
    if (!ready(state))
        return;
    Program& p = program();
    ZBSkin& skin = *p.window->getSkin();
    getPreferences()->setInt("BMQEnableFillerPlayer", int32_t(state.range(0)), false, ZBPreferences::Program);
    fillerPlayerEnabled = state.range(0) != 0;
    std::vector<double> micros;
    ZBSkin::LockGuard guard(skin);
    for (auto _ : state) {
        const auto start = Clock::now();
        updateFillerPlayer(2.0f / 60);
        updatePreview();
        micros.push_back(microsSince(start));
    }
    fillerPlayerEnabled = false;
    getPreferences()->setInt("BMQEnableFillerPlayer", 0, false, ZBPreferences::Program);
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_FillerAndPreviewSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace
