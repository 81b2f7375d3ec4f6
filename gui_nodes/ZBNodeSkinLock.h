#pragma once

#include <optional>

#include "gui/ZBSkin.h"

// The skin lock of a widget's skin for the length of a setter or a queued task, passed through
// when this thread holds it already; nothing for a node without a skin (tools and tests).
class ZBNodeSkinLock {
public:
    explicit ZBNodeSkinLock(ZBSkin* skin)
    {
        if (skin)
            guard.emplace(*skin);
    }

private:
    std::optional<ZBSkin::LockGuard> guard;
};
