#pragma once

#include <memory>

#include "gui/ZBHeadlessMainWindow.h"
#include "main_dj/AppStartup.h"

// A headless 1280 x 720 main window whose first frame runs the program's start-up (or another
// init hook) and whose close runs its shutdown.
inline std::unique_ptr<ZBHeadlessMainWindow> makeTestMainWindow(const char* title = "test",
                                                                ZBMainWindowHook init = initApp)
{
    ZBMainWindowParams params;
    params.title = title;
    params.width = 1280;
    params.height = 720;
    params.init = init;
    params.deinit = deinitApp;
    return std::make_unique<ZBHeadlessMainWindow>(params);
}
