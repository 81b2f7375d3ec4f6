/*
 * Gives indicator nodes their shared input handling: onEvent filters the events, asks takePress
 * and releaseValue for the values to report, and calls the two callbacks. Node classes change the
 * values by overriding those two methods.
 */
#include "gui_nodes/ZBNodeIndicator.h"

ZBNodeIndicator::ZBNodeIndicator(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                 int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

bool ZBNodeIndicator::takePress(float, float, int32_t& value)
{
    value = -1;
    return true;
}

bool ZBNodeIndicator::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int16_t, int32_t)
{
    if (!visible)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown: {
        int32_t value = -1;
        // takePress is asked for a left press even when no onPress is set; its answer decides only
        // the call, since the event is taken either way.
        if (pointer == 0 && takePress(px, py, value) && onPress)
            onPress(value, callbackParam, deck, this);
        return true;
    }
    case ZBNodeEventPointerUp:
        if (pointer == 0 && onRelease)
            onRelease(releaseValue(), callbackParam, deck, this);
        return true;
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
    case ZBNodeEventPointerMove:
        return true;
    default:
        return false;
    }
}

void ZBNodeIndicator::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeIndicator*>(master);
    // The cast gives null without a master or with one of another class; the callbacks then stay
    // as they are.
    if (!from)
        return;
    onPress = from->onPress;
    onRelease = from->onRelease;
}

void ZBNodeIndicator::drawUpImage(ZBRenderContext* renderContext, float originX, float originY) const
{
    // With the up picture at 40, 20 a node drawn at 40, 20 skips it, while one drawn at 40, 21
    // draws it.
    if (upX != originX || upY != originY)
        drawSkinImageRect(renderContext, upX, upY, width, height, originX, originY, width, height, kStraightAlpha,
                          false, false);
}
