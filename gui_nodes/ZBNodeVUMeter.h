#pragma once

#include "gui/ZBDrawNode.h"

// A level meter ("vumeter"). This form keeps the level; segments, peak hold and drawing come
// with the node's full form. Under the skin lock.
class ZBNodeVUMeter : public ZBDrawNode {
public:
    ZBNodeVUMeter(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // A fraction 0..1 of the meter.
    void setLevel(float fraction);
    // Decibels, -60 dB and below being the empty meter and 0 dB the full one.
    void setLevelDb(float decibels);
    float getLevel() const { return level; }

private:
    float level = 0.0f;
};
