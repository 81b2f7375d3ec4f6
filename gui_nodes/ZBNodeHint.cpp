/*
 * Draws a small text box that hides itself after a set time. showHint measures a new text, writes
 * the resulting place, size and colours into an attribute map and sends it through readAttributes,
 * which marks the node for painting. The next visible draw paints the box into the canvas and
 * uploads it; later draws reuse that texture while shownTime counts up to the limit.
 */
#include "gui_nodes/ZBNodeHint.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

ZBNodeHint::ZBNodeHint(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck)
    : ZBDrawNode(skin, parent, scale, controlId, deck, -1)
{
}

void ZBNodeHint::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    attributes->getColour("backcolor", backColour.data(), nullptr);
    attributes->getColour("fontcolor", fontColour.data(), nullptr);
    const int32_t size = attributes->getInt("fontsize", 0);
    // The map built by showHint has no "fontsize", so size is 0 there and the value given by
    // setFontSize stays.
    if (size > 0)
        fontSize = float(size);
    needsPaint = 1;
}

bool ZBNodeHint::onEvent(int32_t kind, int32_t, float, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int16_t, int32_t)
{
    return kind >= ZBNodeEventPointerDown && kind <= ZBNodeEventPointerMove;
}

void ZBNodeHint::showHint(const ZBString& newText)
{
    // The same text again skips measuring and painting; the box keeps its size and texture.
    if (newText != text) {
        text = newText;
        float textWidth = 0;
        ZBDrawContext::measureTextShared(text, fontName, fontSize, fontStyle, scale, textWidth, textHeight);
        char number[4][16];
        std::snprintf(number[0], sizeof number[0], "%d", int(std::lround(x)));
        std::snprintf(number[1], sizeof number[1], "%d", int(std::lround(y)));
        // A text 50.4 wide with the default padding of 6 gives 62.4, stored as "62".
        std::snprintf(number[2], sizeof number[2], "%d", int(std::lround(textWidth + 2 * paddingX)));
        std::snprintf(number[3], sizeof number[3], "%d", int(std::lround(textHeight + 2 * paddingY)));
        ZBAttributeMap attributes;
        attributes.setString("posx", number[0]);
        attributes.setString("posy", number[1]);
        attributes.setString("width", number[2]);
        attributes.setString("height", number[3]);
        attributes.setString("hidden", "true");
        attributes.setString("backcolor", "#000000A0");
        attributes.setString("fontcolor", "#FFFFFFFF");
        attributes.setString("zorder", "1000000");
        readAttributes(&attributes);
    }
    shownTime = 0;
}

void ZBNodeHint::setFontSize(float size)
{
    // Nothing is measured here: showHint uses this size and these paddings for the next new text,
    // so call this first.
    fontSize = size;
    paddingX = 0.6f * size;
    paddingY = 0.4f * size;
}

void ZBNodeHint::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (needsPaint || textureDirty) {
        needsPaint = 0;
        setSize(width, height);
        if (ZBDrawContext* canvas = drawContext.get()) {
            canvas->clear();
            // Background, border and text go in this order, each over the one before.
            canvas->setFillColor(backColour[0], backColour[1], backColour[2], backColour[3]);
            canvas->fillRectangle(0, 0, width, height);
            canvas->setLineColor(0.35f, 0.35f, 0.35f, 1.0f);
            canvas->drawRectangle(0, 0, width, height);
            canvas->setTextColor(fontColour[0], fontColour[1], fontColour[2], fontColour[3]);
            canvas->drawTextBox(paddingX, paddingY, width - paddingX, height - paddingY, text, fontName, fontSize,
                                fontStyle);
        }
        uploadCanvas(renderContext);
    }
    if (texture && renderContext)
        renderContext->drawTextureRect(texture.get(), 0, 0, float(texture->getWidth()), float(texture->getHeight()),
                                       originX, originY, width, height, 1, false, false);
    // Runs only while the node is visible, because draw returns early otherwise; a negative
    // shownTime keeps the box up. The box is drawn before this test, so the frame that passes the
    // limit still shows it.
    if (shownTime >= 0) {
        shownTime += timeStep;
        if (shownTime > kShowSeconds)
            setVisible(false, false);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodeHint::registerMaker()
{
    ZBNodeMakers::setHintMaker([](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeHint>(args.skin, args.parent, args.scale, args.controlId, args.deck);
    });
}
