/*
 * Draws a signed value as a bar over the node's up picture. setDifference stores the value under
 * the skin lock and passes it to the mirrors, and draw works out the bar's place and length from
 * it at each frame.
 */
#include "gui_nodes/ZBNodeBeatDiff.h"

#include <cmath>

#include "common/ZBAttributeMap.h"
#include "gui_nodes/ZBNodeSkinLock.h"

ZBNodeBeatDiff::ZBNodeBeatDiff(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBNodeIndicator(owner, parentNode, nodeScale, id, nodeDeck)
{
}

void ZBNodeBeatDiff::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    // Read after the base's call, because upX and upY serve as the defaults.
    onX = float(attributes->getInt("onx", int32_t(upX)));
    onY = float(attributes->getInt("ony", int32_t(upY)));
}

void ZBNodeBeatDiff::setDifference(float value)
{
    {
        ZBNodeSkinLock lock(skin);
        difference = value;
    }
    forEachMirror<ZBNodeBeatDiff>([value](ZBNodeBeatDiff& mirror) { mirror.setDifference(value); });
}

void ZBNodeBeatDiff::copyFromMaster()
{
    ZBNodeIndicator::copyFromMaster();
    if (auto* from = dynamic_cast<ZBNodeBeatDiff*>(master))
        difference = from->difference;
}

void ZBNodeBeatDiff::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    drawUpImage(renderContext, originX, originY);
    if (difference != 0.0f) {
        const float middle = width / 2;
        // With a width of 200, a difference of -0.5 gives a length of 50 and a bar from 50 to 100;
        // 0.5 gives one from 100 to 150.
        const float length = width * std::fabs(difference) / 2;
        // The bar ends at the middle on the left and starts there on the right.
        const float along = difference < 0.0f ? middle - length : middle;
        // The same offset is used in the picture and in the node, so the bar uncovers the lit
        // picture in place.
        drawSkinImageRect(renderContext, along + onX, onY, length, height, originX + along, originY, length, height,
                          kStraightAlpha, false, false);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
