#pragma once

#include <cstdint>
#include <optional>

#include "common/ZBVocabulary.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"

// The main window's skin; null before the window exists and after it closed.
inline ZBSkin* mainWindowSkin()
{
    return mainWindow ? mainWindow->getSkin() : nullptr;
}

// The main window's node of a control identifier; deck -1 for a global control. Null without a
// skin or without such a node. Under the skin lock.
inline ZBDrawNode* mainSkinControl(const char* name, int32_t deck = -1)
{
    ZBSkin* skin = mainWindowSkin();
    return skin ? skin->getControl(getActionId(name), deck) : nullptr;
}

// The same node as the node class the caller expects; null when it is of another class.
template <typename Node>
Node* mainSkinControlOf(const char* name, int32_t deck = -1)
{
    return dynamic_cast<Node*>(mainSkinControl(name, deck));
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

// Runs an action on the main window's control under the skin lock (already held when a node
// raised the callback); a missing window or node is skipped.
template <typename Action>
void withMainSkinControl(const char* name, int32_t deck, Action action)
{
    MainSkinLock lock;
    if (ZBDrawNode* node = mainSkinControl(name, deck))
        action(node);
}
