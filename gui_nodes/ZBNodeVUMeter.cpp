#include "gui_nodes/ZBNodeVUMeter.h"

#include <algorithm>

ZBNodeVUMeter::ZBNodeVUMeter(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeVUMeter::setLevel(float fraction)
{
    level = std::clamp(fraction, 0.0f, 1.0f);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeVUMeter*>(mirror))
            other->setLevel(fraction);
}

void ZBNodeVUMeter::setLevelDb(float decibels)
{
    setLevel((std::max(decibels, -60.0f) + 60.0f) / 60.0f);
}
