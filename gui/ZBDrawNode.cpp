/*
 * Implements the base element of a skin: a tree node that places and draws its children, keeps a
 * software canvas with a GPU copy, and filters input. Attributes are read once the node is linked
 * into the tree, and sortChildren then fixes the drawing order. Pixels go from the canvas made by
 * setSize through uploadCanvas into the texture, while parts of the shared skin image are drawn by
 * the drawSkinImage methods. Input enters at processEvent, which may swallow or rewrite it before
 * the virtual onEvent sees it. Parent and mirror links run both ways, so both ends must change
 * together.
 */
#include "gui/ZBDrawNode.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"

// Paths not built yet say so in the log, with their location.
#define ZB_NOT_IMPLEMENTED() ZBLOG("TODO: IMPLEMENT ME")

ZBDrawNode::ZBDrawNode(ZBSkin* ownerSkin, ZBDrawNode* parentNode, float imageScale, int32_t id,
                       int32_t nodeDeck, int32_t param)
    : skin(ownerSkin), callbackParam(param), controlId(id), deck(nodeDeck), scale(imageScale)
{
    formatScriptId();
    if (parentNode) {
        parentNode->children.push_back(this);
        parent = parentNode;
    }
}

ZBDrawNode::~ZBDrawNode()
{
    // A node that goes leaves its parent's and its master's lists, so no list keeps a pointer to
    // it, whatever order the owner deletes nodes in.
    if (parent)
        removeFrom(parent->children, this);
    if (master)
        removeFrom(master->mirrors, this);
    // Mirrors and children outlive this node when it is deleted first. Their own destructors
    // follow master and parent, so those links must be null by then or they would reach into freed
    // memory.
    for (ZBDrawNode* mirror : mirrors)
        mirror->master = nullptr;
    mirrors.clear();
    texture.reset();
    textureDirty = 1;
    drawContext.reset();
    for (ZBDrawNode* child : children)
        child->parent = nullptr;
    children.clear();
}

// Deck 2 and control 17 give "d2__17". Two full-length negative numbers take 25 characters plus
// the terminator, so the 32-byte buffer holds every result.
void ZBDrawNode::formatScriptId()
{
    std::snprintf(scriptId, sizeof scriptId, "d%d__%d", deck, controlId);
}

// Removes every occurrence and keeps the order of the rest, which matters because the children's
// order is their drawing order. A node that is not in the list changes nothing.
void ZBDrawNode::removeFrom(std::vector<ZBDrawNode*>& list, const ZBDrawNode* node)
{
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

// The recursive flag goes one level down, since children are called with false. An existing canvas
// keeps its old scale until the next setSize, which notices the difference and makes a new one.
void ZBDrawNode::setScale(float newScale, bool recursive)
{
    scale = newScale;
    if (texture)
        texture->scale = newScale;
    if (recursive)
        for (ZBDrawNode* child : children)
            child->setScale(newScale, false);
}

// Detaching comes first, so passing the current parent again moves the node to the end of its
// siblings. The new parent must not be this node or one of its descendants: walks up the tree stop
// only at a node without a parent.
void ZBDrawNode::setParent(ZBDrawNode* newParent)
{
    if (parent)
        removeFrom(parent->children, this);
    parent = nullptr;
    if (newParent) {
        newParent->children.push_back(this);
        parent = newParent;
    }
}

// Integer positions and sizes use -1 for "not given", and the fallbacks below depend on that
// marker. The order matters: size overrides width and height before the intrinsic size is taken,
// and the fallbacks run after all offsets are read.
void ZBDrawNode::readAttributes(const ZBAttributeMap* attributes)
{
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    zorder = a.getInt("zorder", 0);
    hiddenAttr = a.getBool("hidden", false);
    disabledAttr = a.getBool("disabled", false);

    width = float(a.getInt("width", -1));
    height = float(a.getInt("height", -1));
    x = float(a.getInt("posx", -1));
    y = float(a.getInt("posy", -1));
    const int32_t size = a.getInt("size", -1);
    if (size > 0)
        width = height = float(size);
    isRelative = a.getBool("isrelative", false);

    upX = float(a.getInt("upx", -1));
    upY = float(a.getInt("upy", -1));
    overX = float(a.getInt("overx", -1));
    overY = float(a.getInt("overy", -1));
    downX = float(a.getInt("downx", -1));
    downY = float(a.getInt("downy", -1));
    selX = float(a.getInt("selx", -1));
    selY = float(a.getInt("sely", -1));
    overSelX = float(a.getInt("overselx", -1));
    overSelY = float(a.getInt("oversely", -1));
    downSelX = float(a.getInt("downselx", -1));
    downSelY = float(a.getInt("downsely", -1));
    maskX = float(a.getInt("maskx", -1));
    maskY = float(a.getInt("masky", -1));

    // Taken after the size attribute was applied, so size 24 gives an intrinsic 24 by 24. A later
    // setMinimumSize changes width and height but leaves these two alone.
    intrinsicWidth = width;
    intrinsicHeight = height;

    if (skin && skin->useConstraints) {
        stackAxis = a.getStackAxis("stack_axis", 0);
        if (stackAxis != 0) {
            stackDistribution = a.getStackDistribution("stack_distribution", 0);
            stackAlignment = a.getStackAlignment("stack_alignment", 0);
            stackSpacing = a.getFloat("stack_spacing", 0.0f);
        }
        // The defaults come from virtual getters, so a node class can supply its own priority and
        // the skin's attribute still wins over it.
        huggingPriorityH = a.getInt("pCHh", getHuggingPriorityH());
        huggingPriorityV = a.getInt("pCHv", getHuggingPriorityV());
        compressionPriorityH = a.getInt("pCRh", getCompressionPriorityH());
        compressionPriorityV = a.getInt("pCRv", getCompressionPriorityV());
    }

    // A state without its own picture shows the one it falls back to; each step uses the value
    // after its own fallback.
    auto fallBack = [](float& value, float from) {
        // The exact float comparison works because the marker was converted from the integer -1,
        // which a float holds exactly. With posx 10, overx 40 and the rest absent, up becomes 10,
        // over stays 40, down becomes 40, and the three selected states become 10. The mask
        // offsets take no part and stay -1.
        if (value == -1.0f)
            value = from;
    };
    fallBack(upX, x);
    fallBack(upY, y);
    fallBack(overX, upX);
    fallBack(overY, upY);
    fallBack(downX, overX);
    fallBack(downY, overY);
    fallBack(selX, upX);
    fallBack(selY, upY);
    fallBack(overSelX, selX);
    fallBack(overSelY, selY);
    fallBack(downSelX, overSelX);
    fallBack(downSelY, overSelY);

    // An element without a hint keeps what an earlier skin gave the control.
    ZBString hint = a.getStringZB("hint", ZBString());
    if (!hint.isEmpty())
        hintText = hint;

    pressed = {0, 0, 0};
    pressX = {-1.0f, -1.0f, -1.0f};
    pressY = {-1.0f, -1.0f, -1.0f};
    dragStarted = 0;
    hovered = 0;

    // Goes through the virtual setters so that overrides take effect. Children are left out
    // because each reads its own attributes.
    setEnabled(!disabledAttr, false);
    setVisible(!hiddenAttr, false);
}

// Hiding a whole subtree does not need the recursive flag: draw stops at a hidden node and
// isVisibleInTree checks the ancestors. The flag changes the direct children's own state, which
// then stays when this node is shown again.
void ZBDrawNode::setVisible(bool flag, bool recursive)
{
    visible = flag;
    if (recursive)
        for (ZBDrawNode* child : children)
            child->setVisible(flag, false);
}

void ZBDrawNode::setEnabled(bool flag, bool recursive)
{
    enabled = flag;
    if (recursive)
        for (ZBDrawNode* child : children)
            child->setEnabled(flag, false);
}

// The origin passed in is this node's own final position, with its x and y already added by the
// caller. At origin 100, a relative child with x 5 is drawn at 105 and an absolute one at 5. The
// children's list order is the drawing order.
void ZBDrawNode::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    textureDirty = 0;
    if (!visible)
        return;
    for (ZBDrawNode* child : children) {
        // Relative children sit at the parent's origin; the others are placed in skin coordinates.
        if (child->isRelative)
            child->draw(timeStep, renderContext, originX + child->x, originY + child->y);
        else
            child->draw(timeStep, renderContext, child->x, child->y);
    }
}

// The canvas stays, so the next uploadCanvas can build a new texture from the same pixels.
void ZBDrawNode::releaseTexture()
{
    texture.reset();
    textureDirty = 1;
}

void ZBDrawNode::setSize(float canvasW, float canvasH)
{
    if (canvasW < 0)
        canvasW = width;
    if (canvasH < 0)
        canvasH = height;
    // Fractions are cut off: 40.7 units become 40. The check below compares these whole numbers,
    // so asking for 40.2 afterwards keeps the canvas.
    canvasWidth = int32_t(canvasW);
    canvasHeight = int32_t(canvasH);
    // A canvas made for this size and scale is kept. The comparison is in node units: pixel sizes
    // are rounded, so at a fractional scale they rarely divide back to the size asked for.
    if (drawContext && drawContext->getUnitWidth() == canvasWidth && drawContext->getUnitHeight() == canvasHeight
        && drawContext->getScale() == scale)
        return;
    // Releasing the old canvas first avoids holding two at once, as this node is its only owner.
    drawContext.reset();
    drawContext = std::make_shared<ZBDrawContext>(canvasWidth, canvasHeight, scale);
}

void ZBDrawNode::uploadCanvas(ZBRenderContext* renderContext)
{
    if (!drawContext)
        return;
    const uint8_t* pixels = drawContext->getPixels();
    if (!pixels)
        return;   // a canvas without pixels has nothing to show
    // The texture is made on the first upload and then refreshed in place. If creation fails it
    // stays null, and the next upload tries again.
    if (!texture) {
        // The lock yields null when there is no context or when no shared pointer owns it; create
        // is then called with a null context.
        std::shared_ptr<ZBRenderContext> context = renderContext ? renderContext->weak_from_this().lock() : nullptr;
        texture = ZBTexture::create(context, true, scale);
        if (!texture)
            return;
    }
    assert(texture->isOnOwnerThread() && "textures are written on their window's drawing thread only");
    // The canvas's own pixel size: the node's size times its scale, truncated, disagrees with the
    // canvas's rounding by a pixel at fractional scales and would shear every row.
    texture->initWithOrRefreshData(pixels, drawContext->getPixelWidth(), drawContext->getPixelHeight(),
                                   ZBTexture::kFormatRGBA, false, false);
}

bool ZBDrawNode::onEvent(int32_t, int32_t, float, float, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int16_t, int32_t)
{
    return false;
}

bool ZBDrawNode::acceptsFocus() { return false; }
bool ZBDrawNode::allowsShortcutKeys() { return true; }
void ZBDrawNode::setMappable(bool flag) { mappable = flag; }
bool ZBDrawNode::isMappable() { return mappable != 0; }

bool ZBDrawNode::dropCallback(ZBDropPayload payload, float, float, bool)
{
    payload.reset();
    return false;
}

// An installed handler replaces dropCallback entirely: when it refuses, the node's own answer is
// not asked for. The payload is moved on, so this call keeps no reference of its own.
bool ZBDrawNode::onDrop(ZBDropPayload payload, float px, float py, bool query)
{
    if (dropHandler)
        return dropHandler(this, std::move(payload), px, py, query);
    return dropCallback(std::move(payload), px, py, query);
}

// A positive argument becomes the size itself, while zero or a negative one leaves that dimension
// as it is.
void ZBDrawNode::setMinimumSize(float minWidth, float minHeight)
{
    if (minWidth > 0)
        width = minWidth;
    if (minHeight > 0)
        height = minHeight;
}

void ZBDrawNode::setX(float newX) { x = newX; }
void ZBDrawNode::setY(float newY) { y = newY; }

void ZBDrawNode::setAbsolutePositionX(float newX)
{
    if (isRelative)
        ZB_NOT_IMPLEMENTED();
    setX(newX);
}

void ZBDrawNode::setAbsolutePositionY(float newY)
{
    if (isRelative)
        ZB_NOT_IMPLEMENTED();
    setY(newY);
}

// A snapshot taken when addMirror links the two nodes. The fields are written directly, so an
// override of setEnabled does not run here.
void ZBDrawNode::copyFromMaster()
{
    if (!master)
        return;
    callbackParam = master->callbackParam;
    enabled = master->enabled;
    doubleClickEnabled = master->doubleClickEnabled;
}

int32_t ZBDrawNode::getHuggingPriorityH() { return 10; }
int32_t ZBDrawNode::getHuggingPriorityV() { return 10; }
int32_t ZBDrawNode::getCompressionPriorityH() { return 1000; }
int32_t ZBDrawNode::getCompressionPriorityV() { return 1000; }

// A relative node at x 5 in a relative parent at 20 under an absolute grandparent at 100 gives
// 125; the grandparent's own parent is not added. This matches the origins that draw hands down.
void ZBDrawNode::getAbsolutePosition(float& outX, float& outY) const
{
    outX = x;
    outY = y;
    // The chain of relative positions ends at the first ancestor that is placed absolutely.
    const ZBDrawNode* node = this;
    while (node->isRelative && node->parent) {
        node = node->parent;
        outX += node->x;
        outY += node->y;
    }
}

float ZBDrawNode::getAbsoluteX() const
{
    float ax, ay;
    getAbsolutePosition(ax, ay);
    return ax;
}

float ZBDrawNode::getAbsoluteY() const
{
    float ax, ay;
    getAbsolutePosition(ax, ay);
    return ay;
}

bool ZBDrawNode::isVisibleInTree() const
{
    for (const ZBDrawNode* node = this; node; node = node->parent)
        if (!node->visible)
            return false;
    return true;
}

// Each axis is tested alone and exactly 2 units do not count: from a press at 10, 12 is still a
// click and 12.5 is a move. processEvent records the press position but does not set pressed, so
// the node's event handling has to.
bool ZBDrawNode::hasMovedSincePress(float px, float py) const
{
    if (!pressed[0] || dragStarted)
        return false;
    return std::fabs(px - pressX[0]) > 2.0f || std::fabs(py - pressY[0]) > 2.0f;
}

// processEvent looks for the timer, not the flag. Enabling twice keeps the running timer and its
// last press; disabling discards both. The clock frequency is copied when the timer is made, and a
// frequency of 0 means no double click is detected.
void ZBDrawNode::enableDoubleClick(bool flag)
{
    if (flag && !clickTimer) {
        clickTimer = std::make_unique<ZBClickTimer>();
        clickTimer->frequency = ZBSkin::clockFrequency;
    } else if (!flag) {
        clickTimer.reset();
    }
    doubleClickEnabled = flag;
}

// Once a drag has started, hasMovedSincePress answers false, so further movement does not ask for
// a second one. processEvent clears the mark after the left button's release.
bool ZBDrawNode::startDrag(ZBDropPayload payload)
{
    if (!skin)
        return false;
    dragStarted = skin->startDrag(std::move(payload));
    return dragStarted != 0;
}

void ZBDrawNode::setName(const ZBString& newName)
{
    name = newName;
    // The id does not contain the name; this refreshes it from the current deck and controlId.
    formatScriptId();
}

void ZBDrawNode::sortChildren()
{
    std::stable_sort(children.begin(), children.end(),
                     [](const ZBDrawNode* a, const ZBDrawNode* b) { return a->zorder < b->zorder; });
}

// With clearParents false the children still point here, and their destructors and setParent will
// use that link, so this node must outlive them.
void ZBDrawNode::removeAllChildren(bool clearParents)
{
    if (clearParents)
        for (ZBDrawNode* child : children)
            child->parent = nullptr;
    children.clear();
}

void ZBDrawNode::addMirror(ZBDrawNode* masterNode, ZBDrawNode* node)
{
    if (!node || !masterNode)
        return;
    masterNode->mirrors.push_back(node);
    // The link must be set before the copy, because copyFromMaster does nothing without a master.
    node->master = masterNode;
    node->copyFromMaster();
}

void ZBDrawNode::releaseTexturesRecursive()
{
    releaseTexture();
    for (ZBDrawNode* child : children)
        child->releaseTexture();
    if (skin)
        skin->releaseMainTextures();
}

// The main image may be split by height into several textures. Only sourceY chooses the piece, so
// a source rectangle should lie within one of them. The inner call fills yInside before the
// texture is fetched.
ZBTexture* ZBDrawNode::getSkinTexture(float sourceY, float& yInside) const
{
    yInside = 0.0f;
    if (!skin)
        return nullptr;
    return skin->getMainTexture(skin->findMainTexture(sourceY, yInside, false));
}

// Only the vertical source position is translated, from the whole image to the chosen piece; srcX
// and the sizes pass through unchanged. The two variants below work the same way.
void ZBDrawNode::drawSkinImage(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth,
                               float srcHeight, float dstX, float dstY, int32_t blendMode, float scaleX,
                               float scaleY, float rotationDegrees, float alpha, bool extraFlag) const
{
    float yInside = 0.0f;
    ZBTexture* image = getSkinTexture(srcY, yInside);
    if (image && renderContext)
        renderContext->drawTexture(image, srcX, yInside, srcWidth, srcHeight, dstX, dstY, blendMode, scaleX, scaleY,
                                   rotationDegrees, alpha, extraFlag);
}

void ZBDrawNode::drawSkinImageRect(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth,
                                   float srcHeight, float dstX, float dstY, float dstWidth, float dstHeight,
                                   int32_t blendMode, bool extraFlag, bool flipVertically) const
{
    float yInside = 0.0f;
    ZBTexture* image = getSkinTexture(srcY, yInside);
    if (image && renderContext)
        renderContext->drawTextureRect(image, srcX, yInside, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight,
                                       blendMode, extraFlag, flipVertically);
}

void ZBDrawNode::drawSkinImageMasked(ZBRenderContext* renderContext, float srcX, float srcY, float srcWidth,
                                     float srcHeight, float dstX, float dstY, ZBTexture* mask1, float mask1X,
                                     float mask1Y, ZBTexture* mask2, float mask2X, float mask2Y, float scaleX,
                                     float scaleY, float rotationDegrees) const
{
    float yInside = 0.0f;
    ZBTexture* image = getSkinTexture(srcY, yInside);
    if (image && renderContext)
        renderContext->drawTextureMasked(image, srcX, yInside, srcWidth, srcHeight, dstX, dstY, mask1, mask1X,
                                         mask1Y, mask2, mask2X, mask2Y, scaleX, scaleY, rotationDegrees);
}

namespace {

// A double click is a second left press more than 100 and at most 500 ms after the one before.
constexpr int64_t kDoubleClickMinMs = 100;
constexpr int64_t kDoubleClickMaxMs = 500;
// Pointers with press state: left, right, middle.
constexpr int32_t kPressPointers = 3;

// Guards the three-entry press arrays: pointer -1, used for events without a pointer, must not
// become an index.
bool hasPressState(int32_t pointer) { return pointer >= 0 && pointer < kPressPointers; }

}  // namespace

bool ZBDrawNode::processEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer,
                              int32_t keyCode, int32_t modifiers, int32_t eventMidiChannel,
                              int32_t eventMidiNumber, int32_t midiValue, int16_t tag, int32_t eventDeck)
{
    // In learn mode a gesture on a mappable node picks it as the target of the next key or MIDI
    // message, and the control itself does not react.
    if (skin && skin->isLearnMode() && isMappable()) {
        if (kind == ZBNodeEventPointerDown)
            skin->setLearnNode(this);
        // The range test covers kinds 0 to 7, from pointer-down to horizontal wheel, and relies on
        // their numbering. Key, MIDI, shortcut and focus events still reach onEvent in learn mode.
        if (kind >= ZBNodeEventPointerDown && kind <= ZBNodeEventWheelHorizontal)
            return true;
    }
    if (kind == ZBNodeEventPointerDown) {
        // Stored before onEvent runs, so the handler can already use the press position.
        if (hasPressState(pointer)) {
            pressX[size_t(pointer)] = px;
            pressY[size_t(pointer)] = py;
        }
        if (pointer == 0 && clickTimer) {
            ZBClickTimer& timer = *clickTimer;
            const int64_t now = skin ? skin->readClock() : platform::readPerformanceCounter();
            ++timer.pressCount;
            // The first press has no predecessor to measure from, so it is only recorded.
            if (timer.pressCount == 1) {
                timer.firstPress = now;
            } else if (timer.frequency > 0) {
                // Multiplying before dividing keeps the milliseconds: at 10,000,000 ticks per
                // second, 2,500,000 ticks give 250 ms, a double click. Exactly 100 ms does not
                // count, exactly 500 does.
                const int64_t sincePrevious = (now - timer.previousPress) * 1000 / timer.frequency;
                // The handler receives the double click instead of the pointer-down, not both.
                // Each press is measured from the one before, so presses at 0, 200 and 400 ms
                // arrive as one pointer-down and two double clicks.
                if (sincePrevious > kDoubleClickMinMs && sincePrevious <= kDoubleClickMaxMs)
                    kind = ZBNodeEventDoubleClick;
            }
            timer.previousPress = now;
            timer.lastPress = now;
        }
    }
    const bool handled = onEvent(kind, value, px, py, pointer, keyCode, modifiers, eventMidiChannel,
                                 eventMidiNumber, midiValue, tag, eventDeck);
    // Cleared only after onEvent, so the release handler can still see where the press began and
    // whether a drag was under way.
    if (kind == ZBNodeEventPointerUp && hasPressState(pointer)) {
        pressX[size_t(pointer)] = -1.0f;
        pressY[size_t(pointer)] = -1.0f;
        if (pointer == 0)
            dragStarted = 0;
    }
    return handled;
}

// Bounds every slot index by the arrays' size whatever count a node class sets: 12 gives 8, and -1
// gives 0.
int32_t ZBDrawNode::usableShortcutSlots() const
{
    return std::clamp(shortcutCount, 0, kMaxShortcuts);
}

void ZBDrawNode::setShortcut(int32_t slot, int32_t keyCode, int32_t modifiers)
{
    if (slot < 0 || slot >= usableShortcutSlots())
        return;
    shortcutKeys[size_t(slot)] = keyCode;
    shortcutModifiers[size_t(slot)] = modifiers;
    rebuildShortcutText();
}

// A usable slot that was never assigned reads as key -1, while a slot out of range reads as 0.
// Neither shows up in the shortcut text.
void ZBDrawNode::getShortcut(int32_t slot, int32_t& keyCode, int32_t& modifiers) const
{
    if (slot < 0 || slot >= usableShortcutSlots()) {
        keyCode = 0;
        modifiers = 0;
        return;
    }
    keyCode = shortcutKeys[size_t(slot)];
    modifiers = shortcutModifiers[size_t(slot)];
}

void ZBDrawNode::setMidiMapping(int32_t channel, bool isKey, int32_t number, bool toggle)
{
    midiChannel = channel;
    midiIsKey = isKey;
    midiNumber = number;
    midiToggle = toggle;
    rebuildShortcutText();
}

void ZBDrawNode::getMidiMapping(int32_t& channel, bool& isKey, int32_t& number, bool& toggle) const
{
    channel = midiChannel;
    isKey = midiIsKey != 0;
    number = midiNumber;
    toggle = midiToggle != 0;
}

// The slot travels in the key code argument and is handed over as given. Bypassing processEvent
// means no learn-mode or double-click handling applies.
bool ZBDrawNode::triggerShortcut(int32_t slot)
{
    return onEvent(ZBNodeEventShortcut, 0, -1.0f, -1.0f, -1, slot, 0, -1, -1, -1, kZBNodeEventTag, -1);
}

// Must run after every change to the shortcuts or the MIDI mapping, since shortcutText is a stored
// copy. Keys come first, each followed by a space that also separates them from the MIDI part. Key
// number 36 without keyboard shortcuts gives "Shortcuts: MIDI: K36".
void ZBDrawNode::rebuildShortcutText()
{
    ZBString midiPart;
    if (midiNumber >= 0)
        midiPart = ZBString((std::string(midiIsKey ? "MIDI: K" : "MIDI: C") + std::to_string(midiNumber)).c_str());
    ZBString keyPart;
    for (int32_t slot = 0; slot < usableShortcutSlots(); ++slot) {
        if (shortcutKeys[size_t(slot)] > 0) {
            keyPart += shortcutToText(shortcutKeys[size_t(slot)], shortcutModifiers[size_t(slot)]);
            keyPart += ZBString(" ");
        }
    }
    // With nothing assigned the text is left empty, so no bare prefix is shown.
    if (midiPart.isEmpty() && keyPart.isEmpty())
        shortcutText = ZBString();
    else
        shortcutText = ZBString("Shortcuts: ") + keyPart + midiPart;
}
