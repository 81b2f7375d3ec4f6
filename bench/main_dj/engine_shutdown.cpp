// The engine shutdown on the headless main window with a 20,000-track library and both decks
// playing through a paced fake sound card: from the close to the end of the shutdown hook
// (target 3 s), the library save alone (target 1 s), and xmllint --noout reading the library file
// the shutdown wrote, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "codecs/ZBCodecBase.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "bench/HeadlessProgram.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/dsp/PlayerFixtures.h"
#include "tests/main_dj/LibraryFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

bool loadAndPlay(int deck, const std::string& path)
{
    ZBCodecParams request;
    request.path = ZBString(path);
    TZBDatabaseTrack blank;
    blank.reset(true);
    if (deckPlayers[deck]->loadTrack(request, &blank) != 1 ||
        !awaitCondition([deck] { return deckPlayers[deck]->getLengthSamples() > 0; }))
        return false;
    deckPlayers[deck]->playPause(1);
    return true;
}

void BM_CloseWith20000TracksAndBothDecksPlaying(benchmark::State& state)
{
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    if (!bench::prepareProgram(answers, backend)) {
        state.SkipWithError("no language file");
        return;
    }
    backend.setPacing(0, 441);
    TempFolder tones;
    const std::string tone = tones / "tone.wav";
    players::writeFloatWav(tone, players::toneFrames(440.0, 44100 * 30));

    double closeMs = 0, saveMs = 0, xmllintMs = 0;
    for (auto _ : state) {
        TempFolder data;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        const std::string database = data / "KOVA-QUA3/Database/";
        fs::create_directories(database);
        fs::create_directories(data / "KOVA-QUA3/Settings");
        writeGeneratedLibrary(database + "database.xml", 20000);
        loadPreferences();
        auto window = bench::makeMainWindow();
        window->advanceFrames(1, 1.0f / 30);
        if (!engineInitialized || !loadAndPlay(0, tone) || !loadAndPlay(1, tone)) {
            state.SkipWithError("start-up or deck load failed");
            break;
        }
        // One change, so the library is written as it is after a night's work.
        TZBDatabaseTrack added;
        added.tags[TAG_FILENAME] = ZBString("/music/new.mp3");
        ZBDatabase::getInstance()->addTrack(&added);

        const auto closing = Clock::now();
        window->close(true);
        const double closeTime = millisecondsSince(closing);
        state.SetIterationTime(closeTime / 1000.0);
        closeMs += closeTime;
        window.reset();

        // The save alone: the same library (still in memory) to a file of its own.
        const auto saving = Clock::now();
        ZBDatabase::getInstance()->save(ZBString(database + "again.xml"), true);
        saveMs += millisecondsSince(saving);

        const auto linting = Clock::now();
        const std::string complaints = runCommand({"xmllint", "--noout", database + "database.xml"});
        xmllintMs += millisecondsSince(linting);
        if (!complaints.empty())
            state.SkipWithError("xmllint found faults in the library file");

        ZBDatabase::getInstance()->removeAllTracks();
        releaseEngineObjects();
        deletePreferences();
        shutdownStarted = false;
    }
    const double runs = double(state.iterations());
    state.counters["close_ms"] = closeMs / runs;
    state.counters["library_save_ms"] = saveMs / runs;
    state.counters["xmllint_ms"] = xmllintMs / runs;
    setStreamBackend(nullptr);
    setPreferenceChangeListener(nullptr);
    setDialogHandler(nullptr);
}
BENCHMARK(BM_CloseWith20000TracksAndBothDecksPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
