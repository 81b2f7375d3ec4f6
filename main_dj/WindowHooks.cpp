/*
 * Connects the render window's hook table to functions of the application. Hooks whose signatures
 * fit are assigned directly, and small lambdas adapt the rest.
 */
#include "main_dj/WindowHooks.h"

#include <atomic>

#include "common/ZBLogging.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "main_dj/AudioDeviceServices.h"
#include "main_dj/ControlCallbacks.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/ExtraScreens.h"
#include "main_dj/ScreensAndSkins.h"
#include "main_dj/VideoWindowState.h"
#include "opengl_directx/ZBRenderWindow.h"

// Each expansion has its own static flag, so every function made this way logs once, however often
// or from whichever thread it is called.
#define ZB_WINDOW_HOOK_PLACEHOLDER(name)                    \
    void name()                                             \
    {                                                       \
        static std::atomic_flag logged = ATOMIC_FLAG_INIT;  \
        if (!logged.test_and_set())                         \
            ZBLOG("TODO: IMPLEMENT ME");                    \
    }

void reopenAudioDevice()
{
    ZBLOG("reopening the audio device");
    if (!audioEngine)
        return;
    audioEngine->reopenDevices();
    // Comes after the reopening, since the reopened device may have a different latency.
    updateLatencyText(1);
}

ZB_WINDOW_HOOK_PLACEHOLDER(refreshBrowserFolders)

void installWindowHooks()
{
    ZBRenderWindow::AppHooks& hooks = ZBRenderWindow::appHooks();
    hooks.setVideoEnabledPreference = [](bool on) { setVideoEnabledPreference(on); };
    hooks.updateVideoButtonState = updateVideoButtonState;
    // FAbout and FCfg take a control callback's arguments; -1 and null fill them because no
    // control is involved.
    hooks.showAbout = [] { FAbout(-1, -1, -1, nullptr); };
    hooks.showPreferences = [] { FCfg(-1, -1, -1, nullptr); };
    hooks.reopenAudioDevice = reopenAudioDevice;
    hooks.refreshBrowserFolders = refreshBrowserFolders;
    hooks.updateTabletMode = updateTabletMode;
    hooks.displayMonitorsListChanged = displayMonitorsListChanged;
}
