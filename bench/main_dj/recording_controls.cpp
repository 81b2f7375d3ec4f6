// The recording and broadcasting controls on the real program (headless window, the shipped
// skin, one fake sound card the benchmark pumps):
// - a broadcast start to the connection with a private Icecast server on loopback (target 1 s);
// - an audio recording confirmed in the file chooser to the first block the recorder holds, in
//   128-frame blocks of the card missing from the file (target: 2 blocks at most);
// - the callbacks themselves: a stop with nothing running, the right press that posts the menu,
//   and a broadcast start and stop pair (target: 20 µs each).
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/DecksProgram.h"
#include "bench/TaggedMp3.h"
#include "codecs/ZBAudioBroadcast.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/RecordingControls.h"
#include "tests/support/IcecastServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 128;

struct Program : bench::DecksProgram {
    bool ready = false;

    Program()
    {
        signal(SIGPIPE, SIG_IGN);
        ready = running && window->loadSkin(ZBString(bench::sourceFile("resources/skins/NorvikDecks.xml")),
                                            ZBString(bench::sourceFile("resources/skins/NorvikDecks_1280x720.png")),
                                            1280, 720, 1, 1.0f);
    }
    void pump() { DecksProgram::pump(1); }
    ZBDrawNode* control(const char* name)
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        return findControl(*window->getSkin(), name, -1);
    }
};

template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void BM_BroadcastStartToConnected(benchmark::State& state)
{
    IcecastServer server;
    Program program;
    if (!server.failure().empty() || !program.ready) {
        state.SkipWithError("no program or no icecast2");
        return;
    }
    ZBPreferences* store = getPreferences();
    store->setString("BroadcastPort", std::to_string(server.port()).c_str(), false, ZBPreferences::Program);
    store->setString("BroadcastPass", server.sourcePassword().c_str(), false, ZBPreferences::Program);
    for (auto _ : state) {
        const auto start = Clock::now();
        toggleBroadcasting(-1, 0, -1, nullptr);
        if (!waitFor([] { return audioBroadcast->isConnected(); }, std::chrono::seconds(10))) {
            state.SkipWithError("no connection");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        toggleBroadcasting(0, 0, -1, nullptr);
        waitFor([] { return !audioBroadcast->isRunning(); }, std::chrono::seconds(10));
    }
}
BENCHMARK(BM_BroadcastStartToConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames in the data chunk of a WAV file; -1 when it has none.
long wavFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12))
        return -1;
    uint16_t blockAlign = 0;
    char id[4];
    uint32_t size = 0;
    while (in.read(id, 4) && in.read(reinterpret_cast<char*>(&size), 4)) {
        if (std::memcmp(id, "fmt ", 4) == 0) {
            std::vector<char> format(size);
            in.read(format.data(), size);
            if (size >= 14)
                std::memcpy(&blockAlign, format.data() + 12, 2);
        } else if (std::memcmp(id, "data", 4) == 0) {
            return blockAlign ? long(size / blockAlign) : -1;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return -1;
}

// The chooser confirmed, the card runs a fixed number of blocks, the recording stops: the blocks
// missing from the file are those that passed before the recorder took its first frame.
void BM_RecordingConfirmedToFirstBlock(benchmark::State& state)
{
    constexpr int kBlocks = 64;
    Program program;
    if (!program.ready) {
        state.SkipWithError("no program");
        return;
    }
    const std::string file = bench::tempFolder() + "take.wav";
    double missingTotal = 0, worst = 0;
    for (auto _ : state) {
        ZBDialogAnswer answer;
        answer.ok = true;
        answer.text = file;
        program.answers.queueAnswer(answer);
        FRecordingAudio(1, 0, -1, program.control("recording_audio"));
        program.answers.runPending();   // the user confirms
        for (int block = 0; block < kBlocks; ++block)
            program.pump();
        FRecordingAudio(0, 0, -1, program.control("recording_audio"));
        const long frames = wavFrames(file);
        if (frames < 0) {
            state.SkipWithError("no WAV file");
            break;
        }
        const double missing = double(kBlocks) - double(frames) / kBlock;
        missingTotal += missing;
        worst = std::max(worst, missing);
    }
    state.counters["blocksMissing"] = missingTotal / double(state.iterations());
    state.counters["worstBlocksMissing"] = worst;
}
BENCHMARK(BM_RecordingConfirmedToFirstBlock)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RecordingCallbacks(benchmark::State& state)
{
    Program program;
    if (!program.ready) {
        state.SkipWithError("no program");
        return;
    }
    ZBDrawNode* recording = program.control("recording");
    const int which = int(state.range(0));
    for (auto _ : state) {
        ZBSkin::LockGuard guard(*program.window->getSkin());
        switch (which) {
        case 0:
            FRecording(0, 0, -1, recording);
            break;
        case 1:
            FRecordingMenuPress(0, 0, -1, recording);
            break;
        default:
            toggleBroadcasting(-1, 0, -1, nullptr);
            toggleBroadcasting(0, 0, -1, nullptr);
            break;
        }
    }
    state.SetLabel(which == 0 ? "stop, nothing running" : which == 1 ? "menu press" : "broadcast start+stop");
}
BENCHMARK(BM_RecordingCallbacks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
