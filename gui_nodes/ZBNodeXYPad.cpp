/*
 * Turns pointer positions into a cursor place and two fractions, and draws the pad with its
 * cursor. Pointer events go through takePointer, which clamps the cursor and derives the values
 * from it; call then reports them. setValues works the other way, placing the cursor from given
 * values, and passes them on to the mirrors without a callback. Both paths write the same four
 * cursor and value fields, which draw and the reported values read, so cursor and value have to
 * change together.
 */
#include "gui_nodes/ZBNodeXYPad.h"

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "gui_nodes/ZBNodePointerCallbacks.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendStraight = 1;

// A pad no larger than its cursor has no travel on that axis: the value stays 0 there.
float fractionOf(float position, float travel)
{
    return travel > 0.0f ? position / travel : 0.0f;
}

}  // namespace

ZBNodeXYPad::ZBNodeXYPad(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

// Without attributes the cursor fields keep their defaults and the cursor is not placed.
void ZBNodeXYPad::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    cursorWidth = a.getFloat("cursorwidth", 16.0f);
    cursorHeight = a.getFloat("cursorheight", 16.0f);
    cursorUpX = a.getFloat("cursorupx", 0.0f);
    cursorUpY = a.getFloat("cursorupy", 0.0f);
    cursorOverX = a.getFloat("cursoroverx", -1.0f);
    cursorOverY = a.getFloat("cursorovery", -1.0f);
    // A negative offset means no separate picture for the hovered or pressed cursor, so the normal
    // one is used; 0 is a valid offset. The normal offsets have to be read first.
    if (cursorOverX < 0.0f)
        cursorOverX = cursorUpX;
    if (cursorOverY < 0.0f)
        cursorOverY = cursorUpY;
    // A point outside the top left corner clamps to cursor place 0 and value 0 on both axes. The
    // cursor's size must be known by now.
    takePointer(-1.0f, -1.0f);
}

int32_t ZBNodeXYPad::reportedX() const
{
    // Rounds rather than truncates, so a fraction stored just below 0.29 still reports 290.
    return int32_t(std::lrintf(valueX * 1000.0f));
}

int32_t ZBNodeXYPad::reportedY() const
{
    return int32_t(std::lrintf(valueY * 1000.0f));
}

void ZBNodeXYPad::setValues(float x, float y)
{
    {
        ZBNodeSkinLock lock(skin);
        valueX = x;
        valueY = y;
        cursorX = (width - cursorWidth) * x;
        cursorY = (height - cursorHeight) * y;
    }
    // Runs after the lock's scope has ended; each mirror takes the lock itself and goes on to its
    // own mirrors, so the mirror links must not form a circle.
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeXYPad*>(mirror))
            other->setValues(x, y);
}

void ZBNodeXYPad::takePointer(float px, float py)
{
    // Clamps the cursor's middle, then returns its left or top edge. With side 116 and cursor 16,
    // position 58 gives edge 50 and value 0.5; position 200 is held at 108, giving edge 100 and
    // value 1.
    const auto place = [](float position, float side, float cursor) {
        return std::min(std::max(position, cursor / 2.0f), side - cursor / 2.0f) - cursor / 2.0f;
    };
    cursorX = place(px, width, cursorWidth);
    cursorY = place(py, height, cursorHeight);
    valueX = fractionOf(cursorX, width - cursorWidth);
    valueY = fractionOf(cursorY, height - cursorHeight);
}

void ZBNodeXYPad::call(ZBNodeMoveCallback callback, int32_t state, int32_t pointer)
{
    if (callback)
        callback(state, reportedX(), reportedY(), pointer, callbackParam, deck, this);
}

bool ZBNodeXYPad::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int16_t, int32_t)
{
    if (!visible)
        return false;
    return handlePointerKinds(
        kind,
        [&] {
            // Values are updated before the callback, so it reports the new place, and they change
            // even when no callback is set.
            if (pointer == 0) {
                takePointer(px, py);
                call(onPress, 1, 0);
            }
        },
        [&] {
            if (pointer == 0) {
                takePointer(px, py);
                call(onRelease, 0, 0);
            }
        },
        [&] {
            if (pressed[0]) {
                takePointer(px, py);
                call(onMove, -1, pointer);
            }
        });
}

void ZBNodeXYPad::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeXYPad*>(master);
    if (!from)
        return;
    // Goes through setValues so that the cursor moves too and this node's own mirrors follow.
    setValues(from->valueX, from->valueY);
    onPress = from->onPress;
    onRelease = from->onRelease;
    onMove = from->onMove;
}

void ZBNodeXYPad::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    const bool over = hovered || pressed[0];
    const float padX = over ? overX : upX, padY = over ? overY : upY;
    // The skin's background already shows the picture that sits in place.
    if (padX != originX || padY != originY)
        drawSkinImageRect(renderContext, padX, padY, width, height, originX, originY, width, height, kBlendStraight,
                          false, false);
    // Drawn on every pass, unlike the pad's picture, because the cursor's place changes; it comes
    // after the pad so that it lies on top.
    drawSkinImageRect(renderContext, over ? cursorOverX : cursorUpX, over ? cursorOverY : cursorUpY, cursorWidth,
                      cursorHeight, originX + cursorX, originY + cursorY, cursorWidth, cursorHeight, kBlendStraight,
                      false, false);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
