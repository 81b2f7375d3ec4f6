/*
 * Lights one of four blocks over the node's up picture. readAttributes works out the length and
 * start of the blocks, setBeat stores the index under the skin lock and passes it to the mirrors,
 * and draw places the lit block from these values.
 */
#include "gui_nodes/ZBNodeBeatPos.h"

#include <algorithm>

#include "common/ZBAttributeMap.h"
#include "gui_nodes/ZBNodeSkinLock.h"

ZBNodeBeatPos::ZBNodeBeatPos(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBNodeIndicator(owner, parentNode, nodeScale, id, nodeDeck)
{
}

void ZBNodeBeatPos::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    onX = float(a.getInt("onx", int32_t(upX)));
    onY = float(a.getInt("ony", int32_t(upY)));
    elementWidth = float(a.getInt("elementwidth", -1));
    // A node of 80 by 20 without the attribute gets blocks of 20. One of 6 by 4 would get 1.5,
    // which the next step raises to 2.
    if (elementWidth <= 0.0f)
        elementWidth = std::max(width, height) / kBlocks;
    elementWidth = std::max(elementWidth, 2.0f);
    firstElementOffset = float(a.getInt("firstelementoffset", 0));
}

void ZBNodeBeatPos::setBeat(int32_t index)
{
    {
        ZBNodeSkinLock lock(skin);
        beat = index;
    }
    forEachMirror<ZBNodeBeatPos>([index](ZBNodeBeatPos& mirror) { mirror.setBeat(index); });
}

void ZBNodeBeatPos::copyFromMaster()
{
    ZBNodeIndicator::copyFromMaster();
    if (auto* from = dynamic_cast<ZBNodeBeatPos*>(master))
        beat = from->beat;
}

void ZBNodeBeatPos::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    drawUpImage(renderContext, originX, originY);
    // setBeat stores the index unchecked, so the range is tested here.
    if (beat >= 0 && beat < kBlocks) {
        // With blocks of 20 and an offset of 3, beat 2 starts at 43, both in the lit picture and
        // in the node.
        const float along = float(beat) * elementWidth + firstElementOffset;
        // A square node counts as tall, so its blocks run downwards.
        if (width > height)
            drawSkinImageRect(renderContext, onX + along, onY, elementWidth, height, originX + along, originY,
                              elementWidth, height, kStraightAlpha, false, false);
        else
            drawSkinImageRect(renderContext, onX, onY + along, width, elementWidth, originX, originY + along, width,
                              elementWidth, kStraightAlpha, false, false);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
