#include "gui_nodes/ZBNodeIndicator.h"

#include <algorithm>

ZBNodeIndicator::ZBNodeIndicator(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                 int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

bool ZBNodeIndicator::onEvent(int32_t kind, int32_t, float, float, int32_t pointer, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int16_t, int32_t)
{
    if (!visible)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown:
    case ZBNodeEventPointerUp: {
        ZBControlCallback callback = kind == ZBNodeEventPointerDown ? onPress : onRelease;
        if (pointer == 0 && callback)
            callback(-1, callbackParam, deck, this);
        return true;
    }
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
    case ZBNodeEventPointerMove:
        return true;
    default:
        return false;
    }
}

void ZBNodeBeatPos::setBeat(int32_t index)
{
    beat = index;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeBeatPos*>(mirror))
            other->setBeat(index);
}

void ZBNodeBeatDiff::setDifference(float value)
{
    difference = value;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeBeatDiff*>(mirror))
            other->setDifference(value);
}

void ZBNodeRoundedProgress::setProgress(float value)
{
    progress = std::clamp(value, 0.0f, 1.0f);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeRoundedProgress*>(mirror))
            other->setProgress(value);
}
