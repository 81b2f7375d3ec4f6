#pragma once

#include <optional>

#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"

// The main window's skin; null before the window exists and after it closed.
inline ZBSkin* mainWindowSkin()
{
    return mainWindow ? mainWindow->getSkin() : nullptr;
}

// Holds the main window's skin lock for a scope, nothing when there is no skin. Control entry
// points take it first thing: a callback raised by a node that holds the lock already takes it
// again on the same thread without harm.
class MainSkinLock {
public:
    MainSkinLock()
    {
        if (ZBSkin* skin = mainWindowSkin())
            guard_.emplace(*skin);
    }

private:
    std::optional<ZBSkin::LockGuard> guard_;
};
