#pragma once

// The real program on a headless main window for benchmarks: the shipped English texts, dialog
// answers that never block, and one fake sound card.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/main_dj/TestMainWindow.h"

namespace bench {

// A file of the source tree: below NORVIK_SOURCE_DIR when set, else below the source tree that
// holds the build folder (<root>/<build>/bench/<program>).
inline std::string sourceFile(const char* relative)
{
    namespace fs = std::filesystem;
    const char* root = std::getenv("NORVIK_SOURCE_DIR");
    fs::path base = root ? fs::path(root) : fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
    return (base / relative).string();
}

// The program's own English texts.
inline std::string englishFile()
{
    return sourceFile("resources/languages/english.xml");
}

// The English texts, dialog answers that never block and the skin's node classes; false, with
// the reason on stderr, when the texts did not load.
inline bool prepareTextsAndAnswers(ZBDialogAnswerProvider& answers)
{
    ZBLogging::getInstance()->setDebuggerOutput(false);
    if (!loadLanguageFile(ZBString(englishFile().c_str()))) {
        std::fprintf(stderr, "the English texts did not load\n");
        return false;
    }
    setDialogHandler(&answers);
    registerNodeClasses();
    return true;
}

// Everything start-up expects to find; false when the language file did not load.
inline bool prepareProgram(ZBDialogAnswerProvider& answers, ZBFakeStreamBackend& backend)
{
    if (!prepareTextsAndAnswers(answers))
        return false;
    ZBStreamDeviceDesc device;
    device.name = "Desk Out";
    device.outputChannels = 2;
    device.defaultSampleRate = 44100.0;
    device.hostApiType = kZBHostApiAlsa;
    device.defaultLowOutputLatency = 0.01;
    backend.addDevice(device);
    setStreamBackend(&backend);
    setPreferenceChangeListener(onPreferenceChanged);
    return true;
}

// A 1280 x 720 main window whose first frame runs the start-up hook.
inline std::unique_ptr<ZBHeadlessMainWindow> makeMainWindow(ZBMainWindowHook init = initApp)
{
    return makeTestMainWindow("bench", init);
}

// The one program of a benchmark binary, started on first use. runBenchmarksThenClose closes it
// before exit: closing saves the library through thread-local buffers, which exit() destroys
// before it would reach a function-local static.
template <class Program>
std::unique_ptr<Program>& programSlot()
{
    static std::unique_ptr<Program> slot;
    return slot;
}

template <class Program>
Program& startedProgram()
{
    std::unique_ptr<Program>& slot = programSlot<Program>();
    if (!slot)
        slot = std::make_unique<Program>();
    return *slot;
}

template <class Program>
int runBenchmarksThenClose(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    programSlot<Program>().reset();
    return 0;
}

}  // namespace bench
