#pragma once

// The real program started once on a headless window with its fake sound card running, for the
// benchmarks that play tracks on its decks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/HeadlessProgram.h"
#include "bench/TaggedMp3.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/support/PublishedControllerValues.h"
#include "tests/support/RunQuietly.h"

namespace bench {

class DecksProgram {
public:
    static constexpr int kBlock = 128;

    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    const int out = 0;
    // The window ran its first frame and the engine plays on the sound card.
    bool running = false;

    // beforeStart runs once the preferences are read, before the window's first frame starts
    // the program.
    explicit DecksProgram(const std::function<void()>& beforeStart = {})
    {
        setenv("XDG_DATA_HOME", (tempFolder() + "data").c_str(), 1);
        if (!prepareProgram(answers, backend))
            return;
        loadPreferences();
        if (beforeStart)
            beforeStart();
        window = makeMainWindow();
        window->setDisplaySize(1920, 1080);
        window->advanceFrames(1, 1.0f / 30);
        running = engineInitialized && backend.isRunning(out);
    }
    ~DecksProgram()
    {
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        setStreamBackend(nullptr);
        setDialogHandler(nullptr);
    }
    DecksProgram(const DecksProgram&) = delete;
    DecksProgram& operator=(const DecksProgram&) = delete;

    // Lets the sound card ask for that many blocks.
    void pump(int blocks)
    {
        std::vector<float> block(2 * kBlock);
        for (int n = 0; n < blocks; ++n)
            backend.pump(out, kBlock, nullptr, block.data());
    }

    // Loads the file on the deck and waits until it is loaded and its tempo known; adjust may
    // change the library's record first.
    bool load(int32_t deck, const std::string& path, const std::function<void(TZBDatabaseTrack&)>& adjust = {})
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        TZBDatabaseTrack record;
        library->addFile(ZBString(path), nullptr);
        if (!library->findTrack(-1, ZBString(path), &record))
            return false;
        if (adjust)
            adjust(record);
        watchPublishedControllerValues();
        loadTrackIntoDeck(ZBString(path), ZBString(), &record, deck, 0.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (publishedControllerState("justLoaded", deck) != CSoundSource::kLoadComplete ||
               deckPlayers[deck]->getLoadEvent() != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            window->advanceFrames(1, 1.0f / 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return deckPlayers[deck]->getBpm() > 0.0;
    }
};

// A stereo 44.1 kHz click track for the tempo analysis: a 10 ms tone, then gapSeconds of silence,
// played repeats + 1 times.
inline bool makeClickTrack(const std::string& path, const std::string& gapSeconds, const std::string& repeats)
{
    return runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.01", "sine", "1000", "pad",
                       "0", gapSeconds, "repeat", repeats});
}

// For a program type with a `ready` flag: whether its started instance got its tracks; the
// benchmark is skipped otherwise.
template <class Program>
bool programIsReady(benchmark::State& state)
{
    const bool ready = startedProgram<Program>().ready;
    if (!ready)
        state.SkipWithError("the program or its click tracks did not start");
    return ready;
}

}  // namespace bench
