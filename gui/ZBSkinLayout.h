#pragma once

#include <cstdint>

class ZBDrawNode;

// The layout engine of skins that place their nodes by constraints. Loading hands it the
// "constraint" elements and asks it to lay the tree out, and every resize asks again. Each skin
// engine owns a ZBConstraintLayout; tests may hand it another. GUI thread, under the skin's lock.
class ZBSkinLayout {
public:
    virtual ~ZBSkinLayout() = default;
    virtual void reset() = 0;
    // attribute and relation codes as ZBLayoutKeywords parses them; second may be null.
    virtual void addConstraint(ZBDrawNode* first, int32_t firstAttribute, int32_t relation,
                               ZBDrawNode* second, int32_t secondAttribute, float multiplier,
                               float constant, int32_t priority) = 0;
    virtual void buildTree(ZBDrawNode* root, bool isRoot) = 0;
    virtual void layout() = 0;
};
