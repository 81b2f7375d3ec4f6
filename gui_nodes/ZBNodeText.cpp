/*
 * Paints a caption into a texture and draws that texture on later frames until something marks it
 * for repainting. The text and colour setters store their values and raise needsPaint; the next
 * draw calls paint, which takes one of three routes: an alignment sheet, a text box of the node's
 * size, or a single line measured first. A single line wider than the node can scroll, and then
 * draw moves a window over the texture with advanceScroll. Text and font colour are passed on to
 * mirrored nodes after the skin lock is released.
 */
#include "gui_nodes/ZBNodeText.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/ZBAttributeMap.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// A measured side of 0 or less still gets a canvas of this many units.
constexpr float kEmptyTextUnits = 4.0f;
constexpr int32_t kBlendStraight = 1;
constexpr int32_t kBlendPremultiplied = 2;

float measuredSide(float measured) { return measured > 0 ? std::ceil(measured) : kEmptyTextUnits; }

template <typename Body>
void onEachMirror(const ZBDrawNode& node, Body body)
{
    for (ZBDrawNode* mirror : node.mirrors)
        if (auto* text = dynamic_cast<ZBNodeText*>(mirror))
            body(*text);
}

}  // namespace

ZBNodeText::ZBNodeText(ZBSkin* ownerSkin, ZBDrawNode* parentNode, float imageScale, int32_t id, int32_t nodeDeck,
                       int32_t param)
    : ZBDrawNode(ownerSkin, parentNode, imageScale, id, nodeDeck, param)
{
    ZBNodeText::readAttributes(nullptr);
}

ZBNodeText::~ZBNodeText() = default;

void ZBNodeText::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const ZBAttributeMap& a = *attributes;
        const float black[4] = {0, 0, 0, 1};
        testAlign = a.getBool("testalign", false);
        transparent = a.getBool("transparent", false);
        multiline = a.getBool("multiline", false);
        uppercase = a.getBool("uppercase", false);
        a.getColour("backcolor", backColor.data(), black);
        a.getColour("fontcolor", fontColor.data(), black);
        // Kept apart from fontColor so that resetFontColor can return to the skin's colour after
        // setFontColor.
        skinFontColor = fontColor;
        fontName = a.getStringZB("fontname", ZBString("Arial"));
        fontSize = a.getFloat("fontsize", 12.0f);
        fontAlign = a.getAlignment("fontalign", -1);
        fontStyle = a.getFontStyle("fontstyle", -1);
        const ZBString caption = a.getStringZB("caption", ZBString());
        // An empty caption leaves the present text alone, so reading a skin without one does not
        // wipe what setText stored.
        if (!caption.isEmpty() && caption != text)
            setText(caption);
    }
    // Raised even when the text is the same, since colours, font or layout may have changed;
    // setText raises it only for a new text.
    needsPaint = 1;
}

void ZBNodeText::setMinimumSize(float minWidth, float minHeight)
{
    ZBDrawNode::setMinimumSize(minWidth, minHeight);
    // Painting works out alignment and overflow from the node's size, so a new minimum size needs
    // a fresh paint.
    needsPaint = 1;
}

void ZBNodeText::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeText*>(master);
    if (!from)
        return;
    scrollEnabled = from->scrollEnabled;
    setText(from->text);
    pressCallback = from->pressCallback;
    releaseCallback = from->releaseCallback;
    rightPressCallback = from->rightPressCallback;
    rightReleaseCallback = from->rightReleaseCallback;
}

// An unchanged text does not repaint, which also keeps a running scroll going, as painting resets
// it. Mirrors are told in either case, since their text may differ.
void ZBNodeText::setText(const ZBString& newText)
{
    {
        ZBNodeSkinLock lock(skin);
        if (newText != text) {
            text = newText;
            needsPaint = 1;
        }
    }
    onEachMirror(*this, [&](ZBNodeText& mirror) { mirror.setText(newText); });
}

void ZBNodeText::setFontColor(float red, float green, float blue, float alpha)
{
    {
        ZBNodeSkinLock lock(skin);
        fontColor = {red, green, blue, alpha};
        needsPaint = 1;
    }
    onEachMirror(*this, [&](ZBNodeText& mirror) { mirror.setFontColor(red, green, blue, alpha); });
}

void ZBNodeText::resetFontColor()
{
    {
        ZBNodeSkinLock lock(skin);
        fontColor = skinFontColor;
        needsPaint = 1;
    }
    onEachMirror(*this, [](ZBNodeText& mirror) { mirror.resetFontColor(); });
}

// Takes effect at the next paint, where paintSingleLine turns scrollEnabled into scrolling if the
// text is too wide.
void ZBNodeText::setScrolling(bool flag)
{
    ZBNodeSkinLock lock(skin);
    scrollEnabled = flag ? 1 : 0;
}

bool ZBNodeText::onEvent(int32_t kind, int32_t, float, float, int32_t pointer, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int16_t, int32_t)
{
    auto call = [&](ZBNodeControlCallback callback) {
        if (callback)
            callback(-1, callbackParam, deck, this);
    };
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer != 0 && pointer != 1)
            return true;
        // A press on a caption that has used up its runs grants one more: with scrollCountMax 3,
        // the count goes from 3 to 2 and the text scrolls out and back once.
        if (scrolling && scrollCount >= scrollCountMax) {
            pauseTime = -1.0f;
            scrollCount = scrollCountMax - 1;
        }
        call(pointer == 0 ? pressCallback : rightPressCallback);
        return true;
    case ZBNodeEventPointerUp:
        call(pointer == 0 ? releaseCallback : pointer == 1 ? rightReleaseCallback : nullptr);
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

// A pauseTime of -1 means no pause is running. A caller that wants scrolling must set it after
// this call, which switches it off.
void ZBNodeText::resetScroll()
{
    scrolling = 0;
    scrollPos = 0.0f;
    scrollDir = 1.0f;
    scrollCount = 0;
    pauseTime = -1.0f;
}

void ZBNodeText::paint(ZBRenderContext* renderContext, float originX, float originY)
{
    if (testAlign) {
        paintAlignmentTest();
    } else {
        // Upper case is applied to a copy, so text keeps the caption as given and setText compares
        // against that.
        ZBString shown = text;
        if (uppercase)
            shown.makeUpper();
        if (multiline)
            paintMultiLine(shown, originX, originY);
        else
            paintSingleLine(shown, originX, originY);
    }
    uploadCanvas(renderContext);
}

void ZBNodeText::paintSingleLine(const ZBString& shown, float originX, float originY)
{
    float measuredWidth = 0, measuredHeight = 0;
    ZBDrawContext::measureTextShared(shown, fontName, fontSize, fontStyle, scale, measuredWidth, measuredHeight);
    textWidth = measuredSide(measuredWidth);
    textHeight = measuredSide(measuredHeight);
    // The layout sees the text's size as the node's content size.
    intrinsicWidth = textWidth;
    intrinsicHeight = textHeight;

    setSize(float(int32_t(textWidth)), float(int32_t(textHeight)));
    if (ZBDrawContext* canvas = drawContext.get()) {
        // Cleared first even under an opaque fill: a see-through back colour must not show the
        // caption painted before.
        canvas->clearTransparent();
        if (!transparent) {
            canvas->setFillColor(backColor[0], backColor[1], backColor[2], backColor[3]);
            canvas->fillBox(-0.5f, -0.5f, textWidth + 0.5f, textHeight + 0.5f);
            canvas->endFill();
        }
        canvas->setTextColor(fontColor[0], fontColor[1], fontColor[2], fontColor[3]);
        canvas->drawText(0, 0, shown, fontName, fontSize, fontStyle, -1, 0, 0);
    }

    // drawX and drawY include the origin and hold until the next paint; draw uses them in place of
    // its own origin.
    getAlignedOffset(fontAlign, width, height, textWidth, textHeight, &drawX, &drawY, originX, originY);
    resetScroll();
    // Text 180 wide in a node 100 wide overflows by 80, the distance advanceScroll covers.
    if (textWidth > width) {
        drawX = originX;   // a caption too wide starts at the node's left edge
        if (scrollEnabled)
            scrolling = 1;
    }
}

// The canvas has the node's size and drawTextBox places the text in it. With textWidth equal to
// width there is no overflow, so this route does not scroll, and resetScroll ends a scroll left
// over from single-line painting.
void ZBNodeText::paintMultiLine(const ZBString& shown, float originX, float originY)
{
    setSize(width, height);
    if (ZBDrawContext* canvas = drawContext.get()) {
        canvas->clearTransparent();
        if (!transparent) {
            canvas->setFillColor(backColor[0], backColor[1], backColor[2], backColor[3]);
            canvas->fillBox(0, 0, width, height);
            canvas->endFill();
        }
        canvas->setTextColor(fontColor[0], fontColor[1], fontColor[2], fontColor[3]);
        canvas->drawTextBox(0, 0, width, height, shown, fontName, fontSize, fontStyle);
    }
    drawX = originX;
    drawY = originY;
    textWidth = width;
    textHeight = height;
    resetScroll();
}

// Paints a fixed sample in place of the caption, once at the corner without alignment and once for
// each alignment from 0 to 8, on a sheet 4 sample widths by 5 sample heights. It leaves textWidth
// and drawX alone, which is why draw has a separate branch for it.
void ZBNodeText::paintAlignmentTest()
{
    const ZBString sample("Text pt. test (normal)");
    const ZBString face("Arial");
    constexpr float kSize = 24.0f;
    constexpr int32_t kBoldItalic = 2;
    float sampleWidth = 0, sampleHeight = 0;
    ZBDrawContext::measureTextShared(sample, face, kSize, kBoldItalic, scale, sampleWidth, sampleHeight);
    const float boxWidth = 4 * sampleWidth, boxHeight = 5 * sampleHeight;
    setSize(boxWidth, boxHeight);
    ZBDrawContext* canvas = drawContext.get();
    if (!canvas)
        return;
    canvas->clear();
    canvas->setFillColor(1, 0, 0, 0.5f);
    canvas->fillBox(0, 0, boxWidth, boxHeight);
    canvas->endFill();
    canvas->setTextColor(1, 0.5f, 0, 1);
    canvas->drawText(0, 0, sample, face, kSize, kBoldItalic, -1, 0, 0);
    for (int32_t alignment = 0; alignment <= 8; ++alignment)
        canvas->drawText(0, 0, sample, face, kSize, kBoldItalic, alignment, int32_t(boxWidth), int32_t(boxHeight));
}

// Moves the window right to the overflow limit, then back to 0, pausing at both ends. Overshoot is
// clamped, so a long frame cannot run past the text. One count is one round trip, added on return
// to the left; at scrollCountMax the text rests at 0.
void ZBNodeText::advanceScroll(float timeStep)
{
    if (pauseTime >= 0) {
        pauseTime += timeStep;
        if (pauseTime >= pauseLength)
            pauseTime = -1.0f;
    }
    if (!scrolling || scrollCount >= scrollCountMax || pauseTime >= 0)
        return;
    scrollPos += scrollSpeed * timeStep * scrollDir;
    if (scrollPos > textWidth - width) {
        scrollPos = textWidth - width;
        scrollDir = -1.0f;
        pauseTime = 0.0f;
    } else if (scrollPos < 0) {
        scrollPos = 0.0f;
        scrollDir = 1.0f;
        pauseTime = 0.0f;
        ++scrollCount;
    }
}

void ZBNodeText::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (needsPaint || textureDirty) {
        needsPaint = 0;
        paint(renderContext, originX, originY);
    }
    if (texture && renderContext) {
        if (testAlign) {
            // The canvas size is in pixels and the source rectangle in units: 300 pixels at scale
            // 1.5 give 200.
            const float sourceWidth = float(int32_t(float(drawContext ? drawContext->getPixelWidth() : 0) / scale));
            const float sourceHeight = float(int32_t(float(drawContext ? drawContext->getPixelHeight() : 0) / scale));
            renderContext->drawTextureRect(texture.get(), 0, 0, sourceWidth, sourceHeight, originX, originY, -1, -1,
                                           kBlendStraight, true, false);
        } else {
            advanceScroll(timeStep);
            const float visibleWidth = std::min(width, textWidth);
            const float visibleHeight = std::min(height, textHeight);
            // At rest the positions are rounded to whole units, while a scrolling text keeps its
            // fractions for even motion.
            if (!scrolling) {
                scrollPos = std::round(scrollPos);
                drawX = std::round(drawX);
                drawY = std::round(drawY);
            }
            renderContext->drawTextureRect(texture.get(), scrollPos, 0, visibleWidth, visibleHeight, drawX, drawY, -1,
                                           -1, kBlendPremultiplied, true, false);
        }
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodeText::registerMaker()
{
    // The lambda captures nothing, so it can outlive this call; nodes made through it get -1 as
    // their param.
    ZBNodeMakers::setMaker(ZBControlTextArea, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeText>(args.skin, args.parent, args.scale, args.controlId, args.deck, -1);
    });
}
