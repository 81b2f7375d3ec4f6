/*
 * Brings the program up in a fixed order: process-wide services and cleared globals first, then
 * the display check, then codecs and the skin's controls. The controls are bound in three steps,
 * and the engine tables are reset between the first and the second. Without a main window, or on
 * too small a display, it returns early with the deck and mixer pointers still null.
 */
#include "main_dj/EngineStartup.h"

#include <chrono>

#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBScreenSaver.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "dsp/effects/ZBVectorOps.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/ControlBinding.h"
#include "main_dj/EngineGlobals.h"
#include "net/ZBCurlGlobal.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr int kMinimumDisplayWidth = 900;
constexpr int kMinimumDisplayHeight = 600;

}  // namespace

void startupStage(const char*) {}

void InitializeApplication()
{
    startupStage("init-starting");
    detectCpuFeatures();
    curlGlobalAcquire();

    std::fill(std::begin(deckTrackLoadFlags), std::end(deckTrackLoadFlags), 0);
    std::fill(std::begin(deckPlayers), std::end(deckPlayers), nullptr);
    mixer = nullptr;
    std::fill(std::begin(automixFadeState), std::end(automixFadeState), 0);

    // The cast keeps only the low 32 bits of the clock count, the part that changes from run to
    // run.
    randomGenerator.seed(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));

    if (!mainWindow)
        return;
    int displayWidth = 0, displayHeight = 0;
    mainWindow->getDisplaySize(&displayWidth, &displayHeight);
    // One short side is enough to stop: 1024 x 576 fails on its height, while exactly 900 x 600
    // passes.
    if (displayWidth < kMinimumDisplayWidth || displayHeight < kMinimumDisplayHeight) {
        // No lock is held here: the message runs its own event loop.
        showMessageBox(getLanguageText(getTextId("txt_screenres_low")), ZBString());
        mainWindow->close(true);
        return;
    }

    initFFmpeg();
    disableScreenSaver();

    ZBSkin* skin = mainWindow->getSkin();
    // A missing skin does not end start-up, so each binding step tests the pointer again.
    if (!skin)
        APPLOG("the main window has no skin engine: no controls are bound");
    if (skin)
        bindControlsFirstPass(*skin);

    startupStage("init-controls1");
    resetEngineTables();

    // The engine objects, devices, preferences, controllers and the library come here.

    if (skin)
        bindListControls(*skin);

    // The splash closes and the engine's first state is set here.

    if (skin)
        bindControlsSecondPass(*skin);
}
