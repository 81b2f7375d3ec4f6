#pragma once

// The real program on a headless main window for benchmarks: the shipped English texts, dialog
// answers that never block, and one fake sound card.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/SharedMain.h"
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

// The one program the benchmarks of a file share, started on first use. The real program's state
// exists once per process, so starting a program closes the one started before, and so does every
// benchmark that starts the program itself (prepareTextsAndAnswers). The last one closes once the
// benchmarks are done, before the toolkit or the display it may use go: closing saves the library
// through thread-local buffers, which exit() destroys before it would reach a function-local static.
struct StartedProgram {
    std::shared_ptr<void> program;
    const void* type = nullptr;
};

inline StartedProgram& startedProgramSlot()
{
    static StartedProgram slot;
    return slot;
}

inline void closeStartedProgram()
{
    StartedProgram& slot = startedProgramSlot();
    slot.program.reset();
    slot.type = nullptr;
}

template <class Program>
Program& startedProgram()
{
    static const char type = 0;
    StartedProgram& slot = startedProgramSlot();
    if (slot.type != &type) {
        closeStartedProgram();
        slot.program = std::make_shared<Program>();
        slot.type = &type;
        // Again with every start: the end steps run last-added first, so the program closes
        // before any setup it was started after.
        atEnd(closeStartedProgram);
    }
    return *static_cast<Program*>(slot.program.get());
}

// As the setup of a benchmark that makes the engine's objects itself: no program another file's
// benchmarks started stays beside them.
inline void withoutStartedProgram(const benchmark::State&)
{
    closeStartedProgram();
}

// The English texts, dialog answers that never block and the skin's node classes; false, with
// the reason on stderr, when the texts did not load.
inline bool prepareTextsAndAnswers(ZBDialogAnswerProvider& answers)
{
    closeStartedProgram();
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

}  // namespace bench
