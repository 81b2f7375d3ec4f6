#pragma once

#include <cstdint>

#include "gui_nodes/ZBNodeIndicator.h"

// The node of the skin element "beatpos": the beat of the bar as one of four lit blocks along
// the node (across its width when it is wider than tall, else down its height).
class ZBNodeBeatPos : public ZBNodeIndicator {
public:
    static constexpr int32_t kBlocks = 4;

    ZBNodeBeatPos(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "onx", "ony", "elementwidth" (0 or less: a quarter of the long
    // side; at least 2) and "firstelementoffset".
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The master's beat and callbacks.
    void copyFromMaster() override;

    // 0..3 lights that block; anything else none. Repeated on every mirror.
    void setBeat(int32_t index);
    int32_t getBeat() const { return beat; }

    float onX = 0.0f, onY = 0.0f;
    float elementWidth = 2.0f;
    float firstElementOffset = 0.0f;
    int32_t beat = -1;
};
