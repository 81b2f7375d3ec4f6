#pragma once

#include <memory>

#include "gui/ZBHeadlessMainWindow.h"

// A headless 1280 x 720 main window, the size of the default skin's larger picture set, with the
// hooks its first frame and its close run (none by default).
inline std::unique_ptr<ZBHeadlessMainWindow> makeHeadlessWindow(const char* title, ZBMainWindowHook init = nullptr,
                                                                ZBMainWindowHook deinit = nullptr)
{
    ZBMainWindowParams params;
    params.title = title;
    params.width = 1280;
    params.height = 720;
    params.init = init;
    params.deinit = deinit;
    return std::make_unique<ZBHeadlessMainWindow>(params);
}
