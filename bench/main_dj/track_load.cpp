// The deck control layer's load road on the real program (headless window, real decks, no sound
// card): from the load button, a track drop or automix to the track's title on the deck (target
// 1 s for a five-minute 320 kbit/s MP3; automix within 1.05 x the load button), the per-frame
// automix trigger check (target 1 us), and a crossfader move on a mixer of two decks, measured by how much
// of the move the next rendered block already carries (target: all of it, within one block).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/mixer/Automix.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/support/PublishedControllerValues.h"
#include "tests/dsp/FakeSources.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "Bench Artist - Five Minutes";

// Five minutes at 320 kbit/s with artist and title, made once per run.
const std::string& fiveMinuteMp3()
{
    static const std::string path = [] {
        const std::string file = bench::tempFolder() + "five minutes.mp3";
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:beep_factor=4:duration=300", "-ac", "2",
                               "-ar", "44100", "-b:a", "320k", "-metadata", "artist=Bench Artist", "-metadata",
                               "title=Five Minutes", file}))
            return std::string();
        return file;
    }();
    return path;
}

// The program started once on a headless window, its playlist showing a list of the bench's own.
struct Program : bench::DecksProgram {
    ZBList* list = nullptr;

    Program()
    {
        if (!window)
            return;
        list = ZBList::create(ZBString("bench"), false, 0, 0);
        auto* playlist = dynamic_cast<ZBNodePlaylist*>(ZBControlInvoker(*window->getSkin()).node("playlist", -1));
        if (playlist) {
            ZBSkin::LockGuard guard(*window->getSkin());
            playlist->setList(list);
            playlist->applyPendingList();
        }
        activeListNode = playlist;
    }
    ~Program() { activeListNode = nullptr; }

    std::string songName(int32_t deck)
    {
        return ZBControlInvoker(*window->getSkin()).getText("deck_songname", deck).toStdString();
    }
    // Frames as the window runs them; false when the deck did not get there within 30 s.
    bool framesUntil(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            window->advanceFrames(1, 1.0f / 30);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Until the deck has finished with the track, so the next load is accepted at once.
    bool framesUntilIdle(int32_t deck)
    {
        return framesUntil([deck] { return publishedControllerState("justLoaded", deck) == CSoundSource::kLoadComplete; });
    }
};

Program& program()
{
    return bench::startedProgram<Program>();
}

template <typename Load>
void timeToTitle(benchmark::State& state, Load load)
{
    const std::string& file = fiveMinuteMp3();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the five-minute MP3");
        return;
    }
    Program& run = program();
    if (!engineInitialized) {
        state.SkipWithError("the program did not start");
        return;
    }
    ZBDatabase* library = ZBDatabase::getInstance();
    library->addFile(ZBString(file), nullptr);
    const int32_t id = library->findTrackId(-1, ZBString(file));
    watchPublishedControllerValues();
    for (auto _ : state) {
        const auto start = Clock::now();
        load(run, id);
        if (!run.framesUntil([&] { return run.songName(0) == kTitle; })) {
            state.SkipWithError("the title never showed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        run.framesUntilIdle(0);
        setControllerValue("justLoaded", 0, 0, 0, nullptr);
        watchPublishedControllerValues();
        state.ResumeTiming();
    }
}

void BM_LoadButtonToTitleShown5MinMp3(benchmark::State& state)
{
    timeToTitle(state, [](Program& run, int32_t id) {
        run.list->clear();
        run.list->insertItem(ZBListItem(id), -1, true, true);
        run.list->setCursor(0, false);
        FDeckLoad(0, 0, 0, nullptr);
    });
}

void BM_TrackDropToTitleShown5MinMp3(benchmark::State& state)
{
    timeToTitle(state, [](Program& run, int32_t id) {
        ZBDrawNode* wheel = ZBControlInvoker(*run.window->getSkin()).node("deck_wheel", 0);
        deckDropCallback(wheel, std::make_shared<ZBDragDropTrackId>(nullptr, id), 0, 0, false);
    });
}

void BM_AutomixToTitleShown5MinMp3(benchmark::State& state)
{
    timeToTitle(state, [](Program& run, int32_t id) {
        auto* browser = dynamic_cast<ZBNodeBrowser*>(ZBControlInvoker(*run.window->getSkin()).node("browser", -1));
        ZBList* automix = browser ? browser->getSpecialList(ZBNodeBrowser::Automix) : nullptr;
        if (!automix)
            return;
        automix->clear();
        automix->insertItem(ZBListItem(id), -1, true, true);
        ZBSkin::LockGuard guard(*run.window->getSkin());
        loadNextAutomixTrack(0);
    });
}

// The check every frame makes for each deck while automix is on and no fade runs: a deck that
// is not yet due, as for nearly every frame of a set.
void BM_AutomixTriggerCheckPerFrame(benchmark::State& state)
{
    Program& run = program();
    if (!engineInitialized || !deckPlayers[0]) {
        state.SkipWithError("the program did not start");
        return;
    }
    ZBPreferences* settings = getPreferences();
    settings->setInt("AutoMixOn", 1, false, ZBPreferences::Program);
    automixFade.running.store(0);
    const int fiveMinutes = 300 * 44100;
    ZBSkin::LockGuard guard(*run.window->getSkin());
    for (auto _ : state) {
        checkAutomixTrigger(0, *deckPlayers[0], 44100.0, fiveMinutes);
        benchmark::DoNotOptimize(automixFade.running.load());
    }
    if (automixFade.running.load() != 0)
        state.SkipWithError("a deck far from its end started a fade");
    settings->setInt("AutoMixOn", 0, false, ZBPreferences::Program);
    automixFade.running.store(0);
}

// Two constant decks (0.5 on A, 0.25 on B) on the mixer the controls drive; the counter is the
// share of each crossfader move the next block's last frame carries (1 = the whole move).
void BM_CrossfaderMoveReachesTheNextBlock(benchmark::State& state)
{
    constexpr int kBlock = 512;
    ZBLogging::getInstance()->setDebuggerOutput(false);
    registerNodeClasses();
    FakeConstantSource left(0.5f, 0.5f), right(0.25f, 0.25f);
    if (!getMixerChannelRegistry())
        createMixerChannelRegistry();
    ZBMixer ownMixer(kBlock);
    ZBMixerChannel channelA(&left, nullptr, false), channelB(&right, nullptr, false);
    ownMixer.addSource(&channelA);
    ownMixer.addSource(&channelB);
    ZBMixerChannel microphone(nullptr, nullptr, false);
    ownMixer.setMicChannel(&microphone);
    ownMixer.setMasterVolume(127);
    for (int deck = 0; deck < 2; ++deck) {
        ownMixer.setSourceVolume(deck, 127);
        ownMixer.setCrossfaderAssign(deck, deck);
    }
    ZBMixer* savedMixer = mixer;
    ZBMixerChannel* savedChannels[2] = {deckChannels[0], deckChannels[1]};
    mixer = &ownMixer;
    deckChannels[0] = &channelA;
    deckChannels[1] = &channelB;
    ZBSkin skin(nullptr);
    bindControlsFirstPass(skin);
    ZBControlInvoker invoker(skin);
    std::vector<float> master(2 * kBlock), phones(2 * kBlock);

    // The settled levels at each end, to measure the moves against.
    auto settle = [&](int32_t value) {
        invoker.setValue("crossfader", -1, value);
        for (int i = 0; i < 20; ++i)
            ownMixer.render(master.data(), phones.data(), kBlock);
        return master[2 * kBlock - 2];
    };
    const float atA = settle(0);
    const float atB = settle(127);
    const bool crossfaderWorks = std::fabs(atA - atB) > 1e-3f;
    if (!crossfaderWorks)
        state.SkipWithError("the crossfader does not move the mix");
    double reached = 0;
    int64_t moves = 0;
    int32_t target = 0;
    for (auto _ : state) {
        if (!crossfaderWorks)
            break;
        const float from = target == 0 ? atB : atA;
        const float to = target == 0 ? atA : atB;
        invoker.setValue("crossfader", -1, target);
        ownMixer.render(master.data(), phones.data(), kBlock);
        reached += (master[2 * kBlock - 2] - from) / (to - from);
        ++moves;
        target = target == 0 ? 127 : 0;
    }
    state.counters["move_reached"] = moves ? reached / double(moves) : 0.0;
    mixer = savedMixer;
    deckChannels[0] = savedChannels[0];
    deckChannels[1] = savedChannels[1];
}

BENCHMARK(BM_LoadButtonToTitleShown5MinMp3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackDropToTitleShown5MinMp3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomixToTitleShown5MinMp3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomixTriggerCheckPerFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CrossfaderMoveReachesTheNextBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
