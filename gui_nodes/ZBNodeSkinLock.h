#pragma once

#include <optional>

#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"

// The skin lock of a widget's skin for the length of a setter, a queued task or a scope, taken
// unless this thread holds it already; nothing for a node without a skin (tools and tests).
// Setters that the application calls change what the drawing thread reads only inside one of
// these.
class ZBNodeSkinLock {
public:
    explicit ZBNodeSkinLock(ZBSkin* skin)
    {
        if (skin)
            guard.emplace(*skin);
    }
    explicit ZBNodeSkinLock(const ZBDrawNode& node) : ZBNodeSkinLock(node.skin) {}

private:
    std::optional<ZBSkin::LockGuard> guard;
};
