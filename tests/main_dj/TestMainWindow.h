#pragma once

#include <memory>

#include "tests/support/HeadlessWindow.h"
#include "main_dj/shell/AppStartup.h"

// A headless 1280 x 720 main window whose first frame runs the program's start-up (or another
// init hook) and whose close runs its shutdown.
inline std::unique_ptr<ZBHeadlessMainWindow> makeTestMainWindow(const char* title = "test",
                                                                ZBMainWindowHook init = initApp)
{
    return makeHeadlessWindow(title, init, deinitApp);
}
