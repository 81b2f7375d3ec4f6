#pragma once

#include <optional>

#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"

// The skin lock of a node's skin for the length of a scope, taken unless this thread holds it
// already; nothing for a node without a skin (tools and tests). Setters that the application calls
// change what the drawing thread reads only inside one of these.
class ZBNodeSkinLock {
public:
    explicit ZBNodeSkinLock(const ZBDrawNode& node)
    {
        if (node.skin)
            guard.emplace(*node.skin);
    }

private:
    std::optional<ZBSkin::LockGuard> guard;
};
