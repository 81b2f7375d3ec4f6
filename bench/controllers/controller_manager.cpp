// The controller manager: start-up with a current catalogue cache, 10 user scripts and 4 MIDI
// inputs; the frames of a hot-plug with 4 scripted controllers (the one that tears the set down
// and the one that builds the MIDI controllers again, with their scripts' first tick); and one
// tick of 16 scripted controllers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "controllers/ZBControllerManager.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "tests/support/ControllerScripts.h"
#include "tests/support/ControllerTestScripts.h"

namespace {

namespace fs = std::filesystem;

// A program folder with 200 shipped scripts and a user folder with 10, as the app folders see
// them, and fake MIDI and HID back ends.
struct Setup {
    fs::path root;
    ZBFakeMidiBackend midi;
    ZBFakeHidBackend hid;

    Setup()
    {
        ZBLogging::getInstance()->setDebuggerOutput(false);
        root = fs::temp_directory_path() / ("norvik-manager-bench-" + std::to_string(getpid()));
        const std::string program = (root / "program").string() + "/";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        fs::create_directories(root / "home");
        fs::create_directories(program + "controllers");
        for (int i = 0; i < 200; ++i)
            writeScriptFile(program + "controllers/script" + std::to_string(i) + ".js",
                            makeControllerScript("Bench Controller " + std::to_string(i), 0x1000 + i, 0x2000 + i, 4096));
        createAppDataFolders(ZBString(program + "norvikdecks"));
        const std::string user = getControllersFolder().toStdString();
        for (int i = 0; i < 9; ++i)
            writeScriptFile(user + "mine" + std::to_string(i) + ".js",
                            makeControllerScript("Bench User " + std::to_string(i), 0x3000 + i, 0x4000 + i, 4096));
        writeControllerTestScripts(user);   // t_midi_usb.js (and t_hid.js) among the user's scripts
        setMidiBackend(&midi);
        setHidBackend(&hid);
        // The first start writes the cache; the measured ones find it current.
        controllersInit();
        controllersDeinit();
    }
    ~Setup()
    {
        controllersDeinit();
        setMidiBackend(nullptr);
        setHidBackend(nullptr);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void inputs(int count, bool scripted)
    {
        while (midi.inputCount() > 0)
            midi.removeInput(0);
        for (int k = 0; k < count; ++k) {
            ZBMidiPortDesc port;
            port.name = "Bench Pad " + std::to_string(k);
            if (scripted) {
                port.vendorId = kTestMidiVendor;
                port.productId = kTestMidiProduct;
            }
            midi.addInput(port);
        }
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_ControllersInitCurrentCache(benchmark::State& state)
{
    setup().inputs(4, false);
    for (auto _ : state) {
        controllersInit();
        controllersFrame(0);   // the frame that connected
        controllersFrame(kMidiConnectDelaySeconds);
        state.PauseTiming();
        if (!getController(3))
            state.SkipWithError("the 4 MIDI controllers were not made");
        controllersDeinit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControllersInitCurrentCache)->Unit(benchmark::kMillisecond);

// The set of 4 scripted controllers, their scripts loaded and initialised.
void connectScripted(int count)
{
    setup().inputs(count, true);
    controllersInit();
    controllersFrame(0);   // the frame that connected
    controllersFrame(kMidiConnectDelaySeconds);
    controllersTick();
    controllersTick();
}

void BM_HotPlugTearDownFrame(benchmark::State& state)
{
    connectScripted(4);
    for (auto _ : state) {
        controllersConnect(true);   // the frame that drains the device change
        state.PauseTiming();
        controllersFrame(0);   // the frame that connected
        controllersFrame(kMidiConnectDelaySeconds);
        controllersTick();
        controllersTick();
        state.ResumeTiming();
    }
    controllersDeinit();
}
BENCHMARK(BM_HotPlugTearDownFrame)->Unit(benchmark::kMillisecond);

void BM_HotPlugRebuildFrame(benchmark::State& state)
{
    connectScripted(4);
    for (auto _ : state) {
        state.PauseTiming();
        controllersConnect(true);
        state.ResumeTiming();
        // The frame 200 ms later: the MIDI controllers, then their first script tick.
        controllersFrame(0);   // the frame that connected
        controllersFrame(kMidiConnectDelaySeconds);
        controllersTick();
        controllersTick();
    }
    controllersDeinit();
}
BENCHMARK(BM_HotPlugRebuildFrame)->Unit(benchmark::kMillisecond);

// Two ticks per iteration: MIDI controllers act on the even one, so the figure is one working
// tick plus one idle one.
void BM_Tick16ScriptedControllers(benchmark::State& state)
{
    connectScripted(kControllerSlots);
    if (!getController(kControllerSlots - 1))
        state.SkipWithError("16 controllers were not made");
    for (auto _ : state) {
        controllersTick();
        controllersTick();
    }
    controllersDeinit();
}
BENCHMARK(BM_Tick16ScriptedControllers)->Unit(benchmark::kMicrosecond);

}  // namespace
