/*
 * Connects the render windows to the application through a table of hooks, so that window events
 * and menu commands reach functions of the shell. The table has to be filled before the main
 * window exists, because its events may call these entries.
 */
#include "main_dj/shell/WindowHooks.h"

#include "common/ZBLogging.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ExtraScreens.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/video/VideoWindowState.h"
#include "opengl_directx/ZBRenderWindow.h"

void reopenAudioDevice()
{
    ZBLOG("reopening the audio device");
    if (!audioEngine)
        return;
    audioEngine->reopenDevices();
    updateLatencyText(1);
}

void installWindowHooks()
{
    ZBRenderWindow::AppHooks& hooks = ZBRenderWindow::appHooks();
    hooks.setVideoEnabledPreference = [](bool on) { setVideoEnabledPreference(on); };
    hooks.updateVideoButtonState = updateVideoButtonState;
    hooks.storeVideoWindowPlace = keepVideoWindowPlace;
    // No control was pressed here, so the callbacks get -1 for each number and no node, and must
    // cope with a null one.
    hooks.showAbout = [] { FAbout(-1, -1, -1, nullptr); };
    hooks.showPreferences = [] { FCfg(-1, -1, -1, nullptr); };
    hooks.reopenAudioDevice = reopenAudioDevice;
    hooks.refreshBrowserFolders = refreshBrowserFolders;
    hooks.updateTabletMode = updateTabletMode;
    hooks.displayMonitorsListChanged = displayMonitorsListChanged;
}
