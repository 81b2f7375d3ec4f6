#include "gui_nodes/ZBNodeButton.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kMidiNoteOn = 0x90;
constexpr int32_t kMidiNoteOff = 0x80;
constexpr int32_t kMidiControlChange = 0xB0;

}  // namespace

ZBNodeButton::ZBNodeButton(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck)
    : ZBDrawNode(skin, parent, scale, controlId, deck, -1), self(std::make_shared<std::atomic<ZBNodeButton*>>(this))
{
    mappable = 1;
    shortcutCount = 1;
    midiMappingCount = 1;
    enableDoubleClick(false);
}

ZBNodeButton::~ZBNodeButton()
{
    self->store(nullptr);
}

void ZBNodeButton::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    isSwitch = a.getBool("isswitch", false);
    showLabel = a.getBool("showlabel", false);
    transparent = a.getBool("transparent", false);
    a.getColour("backcolor", backColor.data(), nullptr);
    a.getColour("fontcolor", fontColor.data(), nullptr);
    // Each label colour falls back to the one before it.
    const std::array<float, 4> normal = fontColor;
    a.getColour("fontcolorpressed", fontColorPressed.data(), normal.data());
    const std::array<float, 4> pressedColour = fontColorPressed;
    a.getColour("fontcolorswitched", fontColorSwitched.data(), pressedColour.data());
    if (!mouseOverSetByCode)
        mouseOverEnabled = !a.getBool("mouseoverdisabled", false);
    fontName = a.getStringZB("fontname", ZBString("Arial"));
    fontSize = a.getFloat("fontsize", 12.0f);
    fontAlign = a.getAlignment("fontalign", 0);
    fontStyle = a.getFontStyle("fontstyle", -1);
    const ZBString text = a.getStringZB("caption", ZBString());
    if (!text.isEmpty())
        setCaption(text);
    badgeCount = a.getInt("badges", -1);
    badgeWidth = a.getFloat("badgew", 0.0f);
    badgeHeight = a.getFloat("badgeh", 0.0f);
    badgeUpX = a.getFloat("badgeupx", 0.0f);
    badgeUpY = a.getFloat("badgeupy", 0.0f);
    badgePosX = a.getFloat("badgeposx", 0.0f);
    badgePosY = a.getFloat("badgeposy", 0.0f);
    labelDirty = 1;
}

template <typename Action>
void ZBNodeButton::forEachMirror(Action action)
{
    for (ZBDrawNode* mirror : mirrors)
        if (auto* button = dynamic_cast<ZBNodeButton*>(mirror))
            action(*button);
}

void ZBNodeButton::setSwitchState(bool state, bool notify)
{
    ZBNodeSkinLock lock(skin);
    if (isSwitch || !visible) {
        switchState = state;
        if (notify) {
            call(kPress);
            call(kRelease);
        }
        labelDirty = 1;
        forEachMirror([state](ZBNodeButton& mirror) { mirror.setSwitchState(state, false); });
    } else {
        switchState = 0;
        labelDirty = 1;
    }
}

bool ZBNodeButton::getSwitchState() const
{
    return (isSwitch || !visible) && switchState;
}

void ZBNodeButton::setSwitchMode(bool flag)
{
    ZBNodeSkinLock lock(skin);
    isSwitch = flag;
    switchState = 0;
    labelDirty = 1;
    forEachMirror([flag](ZBNodeButton& mirror) { mirror.setSwitchMode(flag); });
}

void ZBNodeButton::setOver(bool flag)
{
    ZBNodeSkinLock lock(skin);
    forcedOver = flag;
    forEachMirror([flag](ZBNodeButton& mirror) { mirror.setOver(flag); });
}

void ZBNodeButton::setCaption(const ZBString& text)
{
    ZBNodeSkinLock lock(skin);
    showLabel = 1;
    if (text != caption) {
        caption = text;
        labelDirty = 1;
    }
    forEachMirror([&text](ZBNodeButton& mirror) { mirror.setCaption(text); });
}

ZBString ZBNodeButton::getCaption() const
{
    return caption;
}

void ZBNodeButton::setShortcutDeferred(bool flag)
{
    ZBNodeSkinLock lock(skin);
    shortcutDeferred = flag;
}

void ZBNodeButton::setBadge(int32_t badge)
{
    ZBNodeSkinLock lock(skin);
    badgeIndex = badge;
    forEachMirror([badge](ZBNodeButton& mirror) { mirror.setBadge(badge); });
}

void ZBNodeButton::setMouseOverEnabled(bool flag)
{
    ZBNodeSkinLock lock(skin);
    mouseOverEnabled = flag;
    mouseOverSetByCode = 1;
    forEachMirror([flag](ZBNodeButton& mirror) { mirror.setMouseOverEnabled(flag); });
}

void ZBNodeButton::setCallback(int32_t slot, ZBNodeControlCallback callback)
{
    if (slot < 0 || slot >= kCallbackCount)
        return;
    ZBNodeSkinLock lock(skin);
    callbacks[size_t(slot)] = callback;
}

void ZBNodeButton::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeButton*>(master);
    if (!from)
        return;
    switchState = from->switchState;
    shortcutDeferred = from->shortcutDeferred;
    if (from->mouseOverSetByCode) {
        mouseOverSetByCode = 1;
        mouseOverEnabled = from->mouseOverEnabled;
        forcedOver = from->forcedOver;
    }
    caption = from->caption;
    labelDirty = 1;
    setBadge(from->badgeIndex);
    callbacks = from->callbacks;
}

void ZBNodeButton::call(int32_t slot)
{
    if (ZBNodeControlCallback callback = callbacks[size_t(slot)])
        callback(switchState, callbackParam, deck, this);
}

void ZBNodeButton::toggle()
{
    if (isSwitch)
        setSwitchState(!switchState, false);
}

bool ZBNodeButton::onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                           int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                           int32_t eventDeck)
{
    // A button of an extra screen acts on the main window's control, under the main window's lock.
    // The events of an extra screen enter with that lock taken first (ZBSkin::EntryGuard), so this
    // passes through it and the two locks are always taken in one order.
    if (ZBDrawNode* target = master) {
        ZBNodeSkinLock lock(target->skin);
        return target->onEvent(kind, value, px, py, pointer, keyCode, modifiers, midiChannel, midiNumber, midiValue,
                               tag, eventDeck);
    }
    if (!enabled)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            toggle();
            call(kPress);
        } else if (pointer == 1) {
            toggle();
            call(kRightPress);
        }
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0)
            call(kRelease);
        else if (pointer == 1)
            call(kRightRelease);
        labelDirty = 1;
        return true;
    case ZBNodeEventDoubleClick:
        call(kDoubleClick);
        labelDirty = 1;
        return true;
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
    case ZBNodeEventPointerMove:
        return true;
    case ZBNodeEventMidi:
        if ((value == kMidiNoteOn && midiValue == 0) || value == kMidiNoteOff) {
            call(kRelease);
        } else if (value == kMidiNoteOn && midiValue > 0) {
            toggle();
            call(kPress);
        } else if (value == kMidiControlChange) {
            // A controller's knob or fader sends no release: any value is a whole click.
            toggle();
            call(kPress);
            call(kRelease);
        }
        return true;
    case ZBNodeEventShortcut:
        if (shortcutDeferred) {
            postHoldTask();
        } else {
            toggle();
            call(kPress);
            call(kRelease);
        }
        return true;
    default:
        return false;
    }
}

ZBGlobalTaskDispatch* ZBNodeButton::dispatch() const
{
    return taskDispatch ? taskDispatch : ZBGlobalTaskDispatch::getInstance();
}

// Keyboard auto-repeat sends the shortcut again and again while the key is down: the first one
// presses, every one restarts the hold timer, and draw releases once the repeats have stopped.
void ZBNodeButton::postHoldTask()
{
    ZBGlobalTaskDispatch* dispatcher = dispatch();
    std::shared_ptr<std::atomic<ZBNodeButton*>> token = self;
    dispatcher->async(
        [token] {
            ZBNodeButton* node = token->load();
            if (node && node->holdTimer.exchange(0.0) < 0)
                node->postCallbackTask(kPress);
            return false;
        },
        &dispatcher->guiQueue);
}

void ZBNodeButton::postCallbackTask(int32_t slot)
{
    ZBGlobalTaskDispatch* dispatcher = dispatch();
    std::shared_ptr<std::atomic<ZBNodeButton*>> token = self;
    dispatcher->async(
        [token, slot] {
            // The node first: its skin lives as long as it does, and a skin that went with its
            // window must not be locked. The main queue runs on the GUI thread, which is also the
            // only thread that deletes nodes, so the node cannot go between the two looks.
            ZBNodeButton* node = token->load();
            if (!node)
                return false;
            ZBNodeSkinLock lock(node->skin);
            if (token->load() == node)
                node->call(slot);
            return false;
        },
        &dispatcher->mainQueue);
}

const std::array<float, 4>& ZBNodeButton::chooseLook(float& imageX, float& imageY) const
{
    const bool highlighted = (hovered && mouseOverEnabled) || forcedOver;
    const bool held = isPressed();
    if (isSwitch && switchState) {
        imageX = held ? downSelX : highlighted ? overSelX : selX;
        imageY = held ? downSelY : highlighted ? overSelY : selY;
        return fontColorSwitched;
    }
    imageX = held ? downX : highlighted ? overX : upX;
    imageY = held ? downY : highlighted ? overY : upY;
    // A switch that is off keeps its normal label colour while held.
    return held && !isSwitch ? fontColorPressed : fontColor;
}

void ZBNodeButton::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    // The held press of a deferred shortcut ends once no repeat restarted the timer for a while.
    double since = holdTimer.load();
    if (since >= 0) {
        const double next = since + timeStep;
        if (next > kHoldReleaseSeconds) {
            if (holdTimer.compare_exchange_strong(since, -1.0))
                postCallbackTask(kRelease);
        } else {
            // A repeat that restarted the timer meanwhile wins.
            holdTimer.compare_exchange_strong(since, next);
        }
    }
    // A hidden button keeps textureDirty, so its label is painted again once it shows.
    if (!visible)
        return;

    float imageX = 0, imageY = 0;
    const std::array<float, 4>& labelColour = chooseLook(imageX, imageY);
    // The skin's background already shows the state that sits in place.
    if (imageX != originX || imageY != originY)
        drawSkinImageRect(renderContext, imageX, imageY, width, height, originX, originY, width, height, 1, false,
                          false);

    if (showLabel) {
        setSize(width, height);
        if (labelDirty || textureDirty) {
            labelDirty = 0;
            if (ZBDrawContext* canvas = drawContext.get()) {
                canvas->clearTransparent();
                if (!transparent) {
                    canvas->setFillColor(backColor[0], backColor[1], backColor[2], backColor[3]);
                    canvas->fillRectangle(0, 0, width, height);
                }
                canvas->setTextColor(labelColour[0], labelColour[1], labelColour[2], labelColour[3]);
                canvas->drawText(0, 0, caption, fontName, fontSize, fontStyle, fontAlign, int(width), int(height));
            }
            uploadCanvas(renderContext);
        }
        // The label is blended as premultiplied alpha, every skin-image part as straight alpha.
        if (texture && renderContext)
            renderContext->drawTextureRect(texture.get(), 0, 0, float(texture->getWidth()),
                                           float(texture->getHeight()), originX, originY, -1, -1, 2, false, false);
    }

    if (badgeCount > 0 && badgeIndex >= 0) {
        const int32_t badge = std::min(badgeIndex, badgeCount - 1);
        drawSkinImageRect(renderContext, std::trunc(float(badge) * badgeWidth) + badgeUpX, badgeUpY, badgeWidth,
                          badgeHeight, originX + badgePosX, originY + badgePosY, badgeWidth, badgeHeight, 1, false,
                          false);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodeButton::registerMaker()
{
    ZBNodeMakers::setMaker(ZBControlButton, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeButton>(args.skin, args.parent, args.scale, args.controlId, args.deck);
    });
}
