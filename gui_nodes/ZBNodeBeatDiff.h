#pragma once

#include <cstdint>

#include "gui_nodes/ZBNodeIndicator.h"

// The node of the skin element "beatdiff": the phase difference of the two decks as a bar of the
// lit picture growing from the node's middle, left for a negative difference and right for a
// positive one (-1..1 fills up to half the width).
class ZBNodeBeatDiff : public ZBNodeIndicator {
public:
    ZBNodeBeatDiff(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "onx" and "ony" (the lit picture; default the up picture).
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The master's difference and callbacks.
    void copyFromMaster() override;

    // Repeated on every mirror.
    void setDifference(float value);
    float getDifference() const { return difference; }

    float onX = 0.0f, onY = 0.0f;
    float difference = 0.0f;
};
