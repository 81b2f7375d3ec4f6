/*
 * Draws a button with a ring of ticks that turns while playing, and reports clicks from pointer,
 * MIDI and shortcuts through one set of callbacks. The ring is painted once into the canvas and
 * then turned as a texture, so a frame normally changes only spinAngle. setPlaying and
 * readAttributes do not paint; they set ringDirty, and the next visible draw repaints and uploads.
 * readAttributes has to run before the first draw, since it prepares the tick step and trail
 * colours used there.
 */
#include "gui_nodes/ZBNodePlayLive.h"

#include <cmath>
#include <numbers>

#include "common/ZBAttributeMap.h"
#include "common/ZBTextUtils.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBRenderContext.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// Compared with the whole event value, so the channel bits must be zero: 0x91 would match none of
// these.
constexpr int32_t kMidiNoteOn = 0x90;
constexpr int32_t kMidiNoteOff = 0x80;
constexpr int32_t kMidiControlChange = 0xB0;
constexpr int32_t kStraightAlpha = 1;
constexpr float kTickWidth = 2.0f;

}  // namespace

ZBNodePlayLive::ZBNodePlayLive(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    setMappable(true);
    shortcutCount = 1;
    midiMappingCount = 1;
}

ZBNodePlayLive::~ZBNodePlayLive() = default;

void ZBNodePlayLive::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const ZBAttributeMap& a = *attributes;
        radius = a.getFloat("radius", 0.0f);
        cursorSize = a.getFloat("cursorsize", 0.0f);
        const float black[4] = {0, 0, 0, 1};
        a.getColour("cursorcolor", cursorColor.data(), black);
        a.getColour("trailcursorcolor", trailColor.data(), black);
    }
    // Done even without attributes, because drawnAngle divides by tickStep and paintRing reads
    // trailColors. The trail is computed after both colours have been read.
    spinAngle = 0.0;
    tickStep = 360.0 / kTicks;
    // The trail fades from the trail colour at its far end to the tick colour.
    for (int32_t i = 0; i < kTrailTicks; ++i)
        interpolatePoints(trailColors[size_t(i)].data(), trailColor.data(), cursorColor.data(), kTrailTicks, i);
    ringDirty = true;
}

void ZBNodePlayLive::setPlaying(bool on)
{
    {
        ZBNodeSkinLock lock(skin);
        // An unchanged state returns before the mirrors are visited and leaves the turning ring
        // where it is.
        if (on == playing)
            return;
        playing = on;
        spinAngle = 0.0;
        // The trail is part of the painted ring, so starting or stopping needs a repaint, not only
        // another angle.
        ringDirty = true;
    }
    // The lock is released by now; each mirror takes it again in its own call.
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodePlayLive*>(mirror))
            other->setPlaying(on);
}

void ZBNodePlayLive::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodePlayLive*>(master);
    if (!from)
        return;
    onPress = from->onPress;
    onRelease = from->onRelease;
    onRightPress = from->onRightPress;
    onRightRelease = from->onRightRelease;
    onDoubleClick = from->onDoubleClick;
}

bool ZBNodePlayLive::onEvent(int32_t kind, int32_t value, float, float, int32_t pointer, int32_t, int32_t, int32_t,
                             int32_t, int32_t midiValue, int16_t, int32_t)
{
    if (!enabled)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown:
        call(pointer == 0 ? onPress : pointer == 1 ? onRightPress : nullptr);
        return true;
    case ZBNodeEventPointerUp:
        call(pointer == 0 ? onRelease : pointer == 1 ? onRightRelease : nullptr);
        return true;
    case ZBNodeEventDoubleClick:
        call(onDoubleClick);
        return true;
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
    case ZBNodeEventPointerMove:
        return true;
    case ZBNodeEventMidi:
        if (value == kMidiNoteOn && midiValue > 0) {
            call(onPress);
        } else if ((value == kMidiNoteOn && midiValue == 0) || value == kMidiNoteOff) {
            // In MIDI a note-on with velocity 0 counts as a release, so it is treated like a
            // note-off.
            call(onRelease);
        } else if (value == kMidiControlChange) {
            // A knob or fader sends no release: any value is one whole click.
            call(onPress);
            call(onRelease);
        }
        return true;
    case ZBNodeEventShortcut:
        call(onPress);
        call(onRelease);
        return true;
    default:
        return false;
    }
}

double ZBNodePlayLive::drawnAngle() const
{
    // Rounds up to whole ticks, so the ring jumps from tick to tick instead of gliding: with a
    // tickStep of 30, a spinAngle of 31 is drawn at 60, and 0 stays 0.
    return std::ceil(spinAngle / tickStep) * tickStep;
}

void ZBNodePlayLive::paintRing()
{
    ZBDrawContext& canvas = *drawContext;
    canvas.clearTransparent();
    canvas.setLineWidth(kTickWidth);
    const float centreX = width / 2, centreY = height / 2;
    // Each tick runs inwards from the radius: with radius 20 and cursorSize 5 it lies between 20
    // and 15 from the centre.
    const float inner = radius - cursorSize;
    for (int32_t i = 0; i < kTicks; ++i) {
        // Counter-clockwise from three o'clock; the first half carries the trail while playing.
        const double angle = i * tickStep * std::numbers::pi / 180.0;
        // The test on i also keeps the index inside trailColors, which is filled for kTrailTicks
        // entries.
        const std::array<float, 4>& c = playing && i < kTrailTicks ? trailColors[size_t(i)] : cursorColor;
        canvas.setLineColor(c[0], c[1], c[2], c[3]);
        const float cosine = float(std::cos(angle)), sine = float(std::sin(angle));
        // The sine is subtracted because y grows downwards on the canvas.
        canvas.drawLine(centreX + radius * cosine, centreY - radius * sine, centreX + inner * cosine,
                        centreY - inner * sine);
    }
}

void ZBNodePlayLive::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (playing) {
        spinAngle += timeStep * kDegreesPerSecond;
        // One subtraction is enough as long as a single frame turns the ring by less than a full
        // circle.
        if (spinAngle > 360.0)
            spinAngle -= 360.0;
    }
    // Holding the button keeps the timer full; the fade starts on release and ends when the timer
    // falls below 0.
    if (pressed[0])
        flashTimer = kFlashSeconds;
    else if (flashTimer >= 0.0)
        flashTimer -= timeStep;
    // Doubling keeps the down picture at full strength until half a second remains: 0.75 s gives
    // 1.5, capped to 1 below, and 0.25 s gives 0.5.
    const float flash = flashTimer >= 0.0 ? float(2.0 * flashTimer) : 0.0f;

    if (upX != originX || upY != originY)
        drawSkinImageRect(renderContext, upX, upY, width, height, originX, originY, width, height, kStraightAlpha,
                          false, false);
    if (flash > 0.0f)
        drawSkinImage(renderContext, downX, downY, width, height, originX, originY, kStraightAlpha, 1, 1, 0,
                      std::min(flash, 1.0f), false);

    setSize(-1, -1);
    if (ringDirty || textureDirty || !texture) {
        ringDirty = false;
        // A newly painted ring starts from its unturned position.
        spinAngle = 0.0;
        paintRing();
        uploadCanvas(renderContext);
    }
    if (texture && renderContext)
        renderContext->drawTexture(texture.get(), 0, 0, width, height, originX, originY, kStraightAlpha, 1, 1,
                                   float(drawnAngle()), 1, false);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
