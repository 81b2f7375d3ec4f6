/*
 * Paints a rectangle of one colour into the node's canvas and draws the resulting texture at every
 * frame. New attributes or a new minimum size only raise needsPaint; the painting and the upload
 * wait for the next visible draw. Pointer events are passed on to the callbacks.
 */
#include "gui_nodes/ZBNodeBackSolid.h"

#include <memory>

#include "common/ZBAttributeMap.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

ZBNodeBackSolid::ZBNodeBackSolid(ZBSkin* ownerSkin, ZBDrawNode* parentNode, float imageScale, int32_t id,
                                 int32_t nodeDeck, int32_t param)
    : ZBDrawNode(ownerSkin, parentNode, imageScale, id, nodeDeck, param)
{
}

ZBNodeBackSolid::~ZBNodeBackSolid() = default;

void ZBNodeBackSolid::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const float black[4] = {0, 0, 0, 1};
        attributes->getColour("color", color.data(), black);
        cornerRadius = attributes->getFloat("roundrectradius", 0.0f);
    }
    // Raised outside the test, so a call with null attributes leads to a repaint too.
    needsPaint = 1;
}

void ZBNodeBackSolid::setMinimumSize(float minWidth, float minHeight)
{
    ZBDrawNode::setMinimumSize(minWidth, minHeight);
    needsPaint = 1;
}

void ZBNodeBackSolid::copyFromMaster()
{
    // Colour and corner radius are not taken from the master; readAttributes sets them for each
    // node.
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeBackSolid*>(master);
    if (!from)
        return;
    pressCallback = from->pressCallback;
    releaseCallback = from->releaseCallback;
    rightPressCallback = from->rightPressCallback;
    rightReleaseCallback = from->rightReleaseCallback;
    moveCallback = from->moveCallback;
}

void ZBNodeBackSolid::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (needsPaint || textureDirty) {
        // Cleared before the painting, so a request raised meanwhile stays for the next frame.
        needsPaint = 0;
        // The size is cut to whole units before it is painted: 120.7 by 30.2 becomes 120 by 30.
        setSize(float(int32_t(width)), float(int32_t(height)));
        if (ZBDrawContext* canvas = drawContext.get()) {
            canvas->clearTransparent();   // the corners of a rounded rectangle stay see-through
            canvas->setFillColor(color[0], color[1], color[2], color[3]);
            // A radius of 1 or less is painted as a plain rectangle.
            if (cornerRadius <= 1.0f)
                canvas->fillRectangle(0, 0, width, height);
            else
                canvas->fillRoundedRectangle(0, 0, width, height, cornerRadius);
            canvas->endFill();
        }
        uploadCanvas(renderContext);
    }
    if (texture && renderContext)
        renderContext->drawTextureRect(texture.get(), 0, 0, width, height, originX, originY, -1, -1, 1, true, false);
    // Called even when there is no texture, and last, so the base's drawing lies on top.
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

bool ZBNodeBackSolid::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                              int32_t, int32_t, int16_t, int32_t)
{
    // The set is built anew for each event, so a callback changed since the last one counts at
    // once.
    const ZBNodePointerCallbacks callbacks{pressCallback, releaseCallback, rightPressCallback, rightReleaseCallback,
                                           moveCallback};
    return callbacks.dispatch(*this, kind, px, py, pointer);
}

void ZBNodeBackSolid::registerMaker()
{
    ZBNodeMakers::setMaker(ZBControlBackSolid, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeBackSolid>(args.skin, args.parent, args.scale, args.controlId, args.deck, -1);
    });
}
