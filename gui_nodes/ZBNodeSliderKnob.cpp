/*
 * Keeps one integer value and turns pointer positions, MIDI values, shortcut steps and calls from
 * the application into it, all by way of setValue. That picks the topmost master when the change
 * is to be heard; applyValue then clamps, derives the cursor position or the knob angle, calls the
 * callbacks and repeats the value on the mirrors. rawAtCursor is the way back from a track
 * position to a value. The range has to be in place before the value, since a value is clamped on
 * arrival. Value callbacks run while setValue holds the skin lock.
 */
#include "gui_nodes/ZBNodeSliderKnob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ZBAttributeMap.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Status bytes with a zero channel nibble. onEvent tests for equality, so the event's value has to
// arrive without the channel.
constexpr int32_t kMidiNoteOn = 0x90;
constexpr int32_t kMidiControlChange = 0xB0;
constexpr int32_t kMidiPitchBend = 0xE0;

// Into [low, high]; the low bound wins when the range is upside down.
int32_t clampInto(int32_t value, int32_t low, int32_t high)
{
    // std::clamp is undefined for an upside-down range, which setMinimum can leave behind until
    // setMaximum follows.
    return std::max(low, std::min(value, high));
}

// given must hold at least as many markers as stored; setMarkers ensures this by comparing the
// counts first. Positions are compared exactly, so the smallest move counts as a change.
bool sameMarkerPlaces(const ZBSliderMarker* given, const std::vector<ZBSliderMarker>& stored)
{
    for (size_t i = 0; i < stored.size(); ++i)
        if (given[i].position != stored[i].position || given[i].lineWidth != stored[i].lineWidth
            || given[i].kind != stored[i].kind)
            return false;
    return true;
}

}  // namespace

ZBNodeSliderKnob::ZBNodeSliderKnob(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck)
    : ZBDrawNode(skin, parent, scale, controlId, deck, -1)
{
    mappable = 1;
    shortcutCount = 2;   // 0 steps down, 1 steps up
    midiMappingCount = 1;
    enableDoubleClick(true);
    setValue(0, false, true);
}

// Defined here because the unique_ptr members need the complete texture and canvas types to delete
// them, and this file includes both.
ZBNodeSliderKnob::~ZBNodeSliderKnob() = default;

void ZBNodeSliderKnob::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    a.getColour("datacolor", dataColor.data(), nullptr);
    cursorWidth = a.getInt("cursorwidth", -1);
    cursorHeight = a.getInt("cursorheight", -1);
    cursorUpX = a.getInt("cursorupx", -1);
    cursorUpY = a.getInt("cursorupy", -1);
    cursorOverX = a.getInt("cursoroverx", cursorUpX);
    cursorOverY = a.getInt("cursorovery", cursorUpY);
    // A negative value written in the skin falls back to the plain cursor picture just as a
    // missing one does.
    if (cursorOverX < 0)
        cursorOverX = cursorUpX;
    if (cursorOverY < 0)
        cursorOverY = cursorUpY;
    reversed = a.getBool("reversed", false);
    selForceSymmetric = a.getBool("selforcesymmetric", false);
    selForceNotSymmetric = a.getBool("selforcenotsymmetric", false);
    isKnob = a.getBool("isknob", false);
    // The lower limit also keeps the division by rotation in dragKnob away from zero.
    rotation = std::max(270.0f, a.getFloat("rotation", 270.0f));
    if (isKnob) {
        radius = a.getFloat("radius", -1.0f);
        cursorSize = a.getInt("cursorsize", -1);
        useLine = a.getBool("useline", false);
        lineWidth = std::max(1.0f, a.getFloat("linewidth", 1.0f));
        a.getColour("cursorcolor", cursorColor.data(), nullptr);
        const std::array<float, 4> plain = cursorColor;
        a.getColour("focusedcursorcolor", focusedCursorColor.data(), plain.data());
        progressMaskX = a.getFloat("progressmaskx", -1.0f);
        progressMaskY = a.getFloat("progressmasky", -1.0f);
        innerRadius = a.getFloat("innerradius", -1.0f);
    } else {
        // A square slider runs vertically.
        horizontal = width > height;
    }
    // The raw value is kept, but cursor size, direction and rotation may have changed, so the
    // cursor position or angle is derived again. This has to follow the choice of horizontal,
    // which trackLength depends on.
    setValue(getValue(), false, true);
    graphDirty = 1;
    markersDirty = 1;
    arcDirty = 1;
    lastDrawnAngle = -1;
}

// Visits the direct mirrors only. Deeper ones are reached because the setters used as actions, and
// applyValue, call this again on each mirror.
template <typename Action>
void ZBNodeSliderKnob::forEachMirror(Action action)
{
    // A mirror draws under its own window's lock, taken after this one's (the one order).
    for (ZBDrawNode* mirror : mirrors)
        if (auto* slider = dynamic_cast<ZBNodeSliderKnob*>(mirror)) {
            ZBNodeSkinLock lock(slider->skin);
            action(*slider);
        }
}

// An empty slot is skipped. The slot number is not checked, so callers must pass one of the Slot
// constants.
void ZBNodeSliderKnob::call(int32_t slot, int32_t argument)
{
    if (ZBNodeControlCallback callback = callbacks[size_t(slot)])
        callback(argument, callbackParam, deck, this);
}

int32_t ZBNodeSliderKnob::getValue() const
{
    return toExternal(rawValue);
}

// A silent change stays on this node and its mirrors. That is what lets a master update a mirror
// without the mirror sending the value up again.
void ZBNodeSliderKnob::setValue(int32_t value, bool notifyUserChange, bool notifyValue)
{
    ZBNodeSkinLock lock(skin);
    ZBNodeSliderKnob* target = this;
    // A change that is heard goes to the main window's control, which passes it on to its mirrors.
    if (notifyUserChange || notifyValue)
        while (auto* up = dynamic_cast<ZBNodeSliderKnob*>(target->master))
            target = up;
    target->applyValue(value, notifyUserChange, notifyValue);
}

// The pixels the cursor can travel: a width of 200 with a cursor of 20 gives 180.
int32_t ZBNodeSliderKnob::trackLength() const
{
    return horizontal ? int32_t(width) - cursorWidth : int32_t(height) - cursorHeight;
}

// The value is external and may lie outside the range. rawValue is stored before the callbacks are
// called, so getValue already answers the new value inside them. The pressed and dragging flags
// tested are those of the node that takes the value, which need not be the one that received the
// event.
void ZBNodeSliderKnob::applyValue(int32_t value, bool notifyUserChange, bool notifyValue)
{
    if (isKnob) {
        if (minimum > maximum)
            return;
        const int32_t clamped = clampInto(value, minimum, maximum);
        // With 0..100, reversed and a rotation of 270, the value 20 is stored as 80 and gives an
        // angle of 216 degrees. Equal bounds leave the angle alone, as the division would be by
        // zero.
        rawValue = reversed ? minimum + maximum - clamped : clamped;
        if (maximum != minimum)
            angle = double(rawValue - minimum) * rotation / double(maximum - minimum);
        if (notifyValue)
            call(kValue, getValue());
        if (notifyUserChange)
            call(kUserChange, getValue());
    } else if (dragging || buttonMode || (!pressed[0] && !pressed[1])) {
        // A slider held under the pointer is not moved from outside.
        if (minimum == maximum) {
            // An empty range gives nothing to divide by, so the cursor stays where it is and no
            // callback is called.
            rawValue = minimum;
        } else {
            const int32_t clamped = clampInto(value, minimum, maximum);
            // The second clamp matters for an upside-down range: with 10..5 the first gives 10,
            // reversing makes it 5, and this brings it back to 10.
            const int32_t raw = clampInto(reversed ? minimum + maximum - clamped : clamped, minimum, maximum);
            const int32_t track = trackLength();
            // A vertical slider has its maximum at the top, so the offset is counted down from it:
            // 75 in 0..100 on a track of 100 pixels puts the cursor at 25.
            const int32_t offset = horizontal ? raw - minimum : maximum - raw;
            const long along = std::lrint(double(offset) * track / double(maximum - minimum));
            cursorPos = int32_t(std::min<long>(track, std::max<long>(0, along)));
            rawValue = raw;
            if (notifyValue)
                call(kValue, getValue());
            if (notifyUserChange)
                call(kUserChange, getValue());
        }
    }
    // Mirrors get the value as it was passed in, so each applies its own range and direction. They
    // take it silently, which keeps the callbacks to one call per change.
    forEachMirror([value](ZBNodeSliderKnob& mirror) { mirror.applyValue(value, false, false); });
}

void ZBNodeSliderKnob::setMinimum(int32_t newMinimum, bool notifyUserChange, bool notifyValue)
{
    ZBNodeSkinLock lock(skin);
    minimum = newMinimum;
    // A sum of one either way still counts as symmetric, so -64..63 does.
    symmetric = std::abs(minimum + maximum) < 2;
    setValue(clampInto(toExternal(rawValue), minimum, maximum), notifyUserChange, notifyValue);
    forEachMirror([newMinimum](ZBNodeSliderKnob& mirror) { mirror.setMinimum(newMinimum, false, false); });
}

void ZBNodeSliderKnob::setMaximum(int32_t newMaximum, bool notifyUserChange, bool notifyValue)
{
    ZBNodeSkinLock lock(skin);
    maximum = newMaximum;
    symmetric = std::abs(minimum + maximum) < 2;
    setValue(clampInto(toExternal(rawValue), minimum, maximum), notifyUserChange, notifyValue);
    forEachMirror([newMaximum](ZBNodeSliderKnob& mirror) { mirror.setMaximum(newMaximum, false, false); });
}

// Both bounds are stored before anything is clamped. Going from 0..100 to 200..300 with setMinimum
// and setMaximum would pass through the upside-down range 200..100.
void ZBNodeSliderKnob::setRange(int32_t newMinimum, int32_t newMaximum, int32_t value, bool notifyUserChange,
                                bool notifyValue)
{
    ZBNodeSkinLock lock(skin);
    minimum = newMinimum;
    maximum = newMaximum;
    symmetric = std::abs(minimum + maximum) < 2;
    setValue(std::min(std::max(value, minimum), maximum), notifyUserChange, notifyValue);
    // The value is sent again with the range because setValue above reached the mirrors while they
    // still had their old one: 150 for a new 0..200 was cut to 100 in a mirror at 0..100.
    forEachMirror([=](ZBNodeSliderKnob& mirror) { mirror.setRange(newMinimum, newMaximum, value, false, false); });
}

void ZBNodeSliderKnob::setSteps(int32_t count)
{
    ZBNodeSkinLock lock(skin);
    steps = count;
    forEachMirror([count](ZBNodeSliderKnob& mirror) { mirror.setSteps(count); });
}

// Besides rerouting pointer events, this flag lets applyValue move a slider while a button is
// pressed.
void ZBNodeSliderKnob::setButtonMode(bool flag)
{
    ZBNodeSkinLock lock(skin);
    buttonMode = flag;
    forEachMirror([flag](ZBNodeSliderKnob& mirror) { mirror.setButtonMode(flag); });
}

void ZBNodeSliderKnob::setDoubleClickReset(bool enabled, int32_t value)
{
    ZBNodeSkinLock lock(skin);
    doubleClickReset = enabled;
    resetValue = value;
    forEachMirror([=](ZBNodeSliderKnob& mirror) { mirror.setDoubleClickReset(enabled, value); });
}

// Mirrors keep the same pointer, so a null given here takes it away from them as well. The count
// is forced to 0 with it, so a null pointer is not paired with a length.
void ZBNodeSliderKnob::setGraphData(const float* values, int32_t count, float amplitude)
{
    ZBNodeSkinLock lock(skin);
    graphData = values;
    graphCount = values ? count : 0;
    graphScale = amplitude;
    graphDirty = 1;
    forEachMirror([=](ZBNodeSliderKnob& mirror) { mirror.setGraphData(values, count, amplitude); });
}

void ZBNodeSliderKnob::setMarkers(const ZBSliderMarker* given, int32_t count)
{
    ZBNodeSkinLock lock(skin);
    // With no markers given and none stored, this branch is taken with a count of 0, which equals
    // markerCount and leaves the node unchanged.
    if ((count > 0 && given) || markers.empty()) {
        if (count < 0 || !given)
            count = 0;
        if (count != markerCount) {
            markers.assign(given, given + count);
            markerCount = count;
            markersShown = 1;
            markersDirty = 1;
        } else if (count > 0 && !sameMarkerPlaces(given, markers)) {
            // Texts and colours follow only when a marker moved or changed its look.
            std::copy(given, given + count, markers.begin());
            markersDirty = 1;
        }
        forEachMirror([=](ZBNodeSliderKnob& mirror) { mirror.setMarkers(given, count); });
    } else {
        markers.clear();
        markers.shrink_to_fit();
        markerCount = 0;
        markersDirty = 1;
    }
}

// Sets this node's slot only; a mirror takes the whole table in copyFromMaster. The value slots
// are called on the topmost master, but kRelease and the button slots on the node that received
// the event.
void ZBNodeSliderKnob::setCallback(int32_t slot, ZBNodeControlCallback callback)
{
    if (slot < 0 || slot >= kCallbackCount)
        return;
    ZBNodeSkinLock lock(skin);
    callbacks[size_t(slot)] = callback;
}

// The range goes in before the value, which would otherwise be clamped to the old bounds. Both
// notify flags are false so that the calls change this node instead of climbing back to the
// master.
void ZBNodeSliderKnob::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeSliderKnob*>(master);
    if (!from)
        return;
    steps = from->steps;
    buttonMode = from->buttonMode;
    doubleClickReset = from->doubleClickReset;
    resetValue = from->resetValue;
    setMinimum(from->minimum, false, false);
    setMaximum(from->maximum, false, false);
    setValue(from->getValue(), false, false);
    setGraphData(from->graphData, from->graphCount, from->graphScale);
    setMarkers(from->markers.data(), from->markerCount);
    callbacks = from->callbacks;
}

// Only the textures go; the canvases they are filled from stay with the node.
void ZBNodeSliderKnob::releaseTexture()
{
    markerTexture.reset();
    arcTexture.reset();
    ZBDrawNode::releaseTexture();
}

// The inverse of the cursor placement in applyValue. On a vertical track of 100 pixels with
// 0..100, position 25 gives 75. A track of no length answers the value at its start.
int32_t ZBNodeSliderKnob::rawAtCursor(int32_t position) const
{
    const int32_t track = trackLength();
    const long step = track != 0 ? std::lrint(double(position) * (maximum - minimum) / double(track)) : 0;
    return horizontal ? minimum + int32_t(step) : maximum - int32_t(step);
}

// grabOffset is the distance from the cursor's start to the pointer, which dragSlider subtracts. A
// cursor of 20 at 30 covers 30..49: a press at 35 keeps it there with offset 5, a press at 80
// moves it to 70 with offset 10. The value is set in both cases, so the callbacks hear a press on
// the cursor too.
void ZBNodeSliderKnob::pressSlider(int32_t along)
{
    const int32_t size = cursorExtent();
    const int32_t track = trackLength();
    int32_t position = cursorPos;
    if (along < cursorPos || along > cursorPos + size - 1) {
        // Outside the cursor: it jumps to put its middle under the pointer.
        grabOffset = size / 2;
        position = std::min(track, std::max(0, along - size / 2));
    } else {
        grabOffset = along - cursorPos;
    }
    setValue(toExternal(rawAtCursor(position)), true, true);
}

void ZBNodeSliderKnob::dragSlider(int32_t along)
{
    // The cursor follows only through the value, so a move that is not taken leaves it in place.
    const int32_t position = std::min(trackLength(), std::max(0, along - grabOffset));
    setValue(toExternal(rawAtCursor(position)), true, true);
}

// The angle is counted from the one at the press and not from the last move, so rounding to whole
// values does not add up. With 0..100 and a rotation of 270, 27 pixels upwards from angle 0 make
// 54 degrees and the value 20.
void ZBNodeSliderKnob::dragKnob(int32_t px, int32_t py)
{
    // Two degrees per pixel, to the right or upwards.
    angle = std::clamp(angleAtPress + 2.0 * ((px - knobPressX) + (knobPressY - py)), 0.0, double(rotation));
    const int32_t raw = minimum + int32_t(std::lrint(double(maximum - minimum) * angle / rotation));
    setValue(toExternal(raw), true, true);
}

// An ordinary range goes to the farther end, and to the minimum from the exact middle: in 0..100,
// 30 goes to 100 and 50 to 0. A range centred on zero has three stops: in -100..100 the order is
// -100, 0, 100 and back to -100, while -40, nearest to zero, goes to -100.
void ZBNodeSliderKnob::jumpBetweenExtremes()
{
    const int32_t value = getValue();
    const int32_t fromMinimum = std::abs(value - minimum);
    const int32_t fromMaximum = std::abs(value - maximum);
    const int32_t fromZero = std::abs(value);
    int32_t target = minimum;
    if (minimum + maximum != 0)
        target = fromMinimum < fromMaximum ? maximum : minimum;
    else if (fromMinimum < fromMaximum)
        target = fromMinimum < fromZero ? 0 : minimum;
    else
        target = fromZero < fromMaximum ? maximum : minimum;
    setValue(target, true, true);
}

// Every event given to it is consumed, including presses of pointers other than 0 and 1, which
// call nothing.
bool ZBNodeSliderKnob::onButtonModeEvent(int32_t kind, int32_t pointer)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0)
            call(kButtonPress, -1);
        else if (pointer == 1)
            call(kButtonRightPress, -1);
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0)
            call(kButtonRelease, -1);
        else if (pointer == 1)
            call(kButtonRightRelease, -1);
        return true;
    case ZBNodeEventDoubleClick:
        call(kButtonDoubleClick, -1);
        return true;
    default:
        return true;   // enter and leave
    }
}

bool ZBNodeSliderKnob::onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                               int32_t, int32_t, int32_t, int32_t midiValue, int16_t, int32_t)
{
    // Done ahead of the button mode branch so that it happens in both modes.
    if (kind == ZBNodeEventPointerDown || kind == ZBNodeEventPointerUp || kind == ZBNodeEventPointerEnter
        || kind == ZBNodeEventPointerLeave)
        lastDrawnAngle = -1;
    const int32_t pixelX = int32_t(px), pixelY = int32_t(py);
    const int32_t along = horizontal ? pixelX : pixelY;
    // The test relies on the numeric order of the event kinds. Kinds outside this span, MIDI and
    // shortcuts among them, go on to the switch in button mode too.
    if (buttonMode && kind >= ZBNodeEventPointerDown && kind <= ZBNodeEventPointerLeave)
        return onButtonModeEvent(kind, pointer);
    switch (kind) {
    case ZBNodeEventPointerDown:
        dragging = 1;
        if (pointer == 0) {
            if (isKnob) {
                angleAtPress = angle;
                knobPressX = pixelX;
                knobPressY = pixelY;
            } else {
                pressSlider(along);
            }
        } else if (pointer == 1) {
            if (isKnob) {
                // Zero is clamped like any other value, so a knob with 10..50 goes to 10.
                if (!pressed[0])
                    setValue(0, true, true);
            } else {
                // The right button only previews a position: the value from before the press is
                // kept for the release or for the pointer leaving.
                savedValue = getValue();
                pressSlider(along);
            }
        }
        return true;
    case ZBNodeEventPointerUp:
        // dragging is cleared last, because applyValue refuses a slider's value when a button
        // counts as pressed and dragging is 0.
        if (pointer == 0)
            call(kRelease, getValue());
        else if (pointer == 1 && !isKnob && !pressed[0])
            setValue(savedValue, true, true);   // the preview springs back
        dragging = 0;
        return true;
    case ZBNodeEventDoubleClick:
        if (doubleClickReset) {
            // Lets the reset pass that same test in applyValue even if a button still counts as
            // pressed.
            dragging = 1;
            setValue(resetValue, true, true);
            dragging = 0;
        }
        return true;
    case ZBNodeEventPointerEnter:
        return true;
    case ZBNodeEventPointerLeave:
        // Leaving ends a right-button preview as well, but here only kValue is called and not
        // kUserChange.
        if (!isKnob && pressed[1])
            setValue(savedValue, false, true);
        return true;
    case ZBNodeEventPointerMove:
        if (isKnob) {
            if (pressed[0])
                dragKnob(pixelX, pixelY);
        } else if (pressed[0] || pressed[1]) {
            dragSlider(along);
        }
        return true;
    case ZBNodeEventMidi:
        if (value == kMidiControlChange || value == kMidiPitchBend) {
            // Spreads 0..127 over the range: 64 in 0..100 gives 50. In -100..100, 63 and 64 would
            // round to -1 and 1, hence the exception below.
            int32_t target = minimum + int32_t(std::lrintf(float(midiValue) * float(maximum - minimum) / 127.0f));
            // The middle of a controller's travel is exactly the centre of a centred range.
            if (minimum == -maximum && (midiValue == 63 || midiValue == 64))
                target = 0;
            setValue(target, true, true);
        } else if (value == kMidiNoteOn && midiValue >= 1) {
            jumpBetweenExtremes();
        }
        return true;
    case ZBNodeEventShortcut: {
        // 20 steps over 0..100 move the value by 5. A count of 0 gives a step of 0 instead of a
        // division by zero; the value is then set again unchanged.
        const int32_t step = steps != 0 ? int32_t(std::lrintf(float(maximum - minimum) / float(steps))) : 0;
        setValue(keyCode == 0 ? getValue() - step : getValue() + step, true, true);
        return true;
    }
    default:
        return false;
    }
}

// The maker captures nothing and takes all it needs from args; the new node belongs to whoever
// called the maker.
void ZBNodeSliderKnob::registerMaker()
{
    ZBNodeMakers::setMaker(ZBControlSlider, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<ZBNodeSliderKnob>(args.skin, args.parent, args.scale, args.controlId, args.deck);
    });
}
