#include "gui_nodes/ZBNodeXYPad.h"

#include <algorithm>
#include <cmath>

ZBNodeXYPad::ZBNodeXYPad(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeXYPad::setValues(int32_t x, int32_t y)
{
    valueX = x;
    valueY = y;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeXYPad*>(mirror))
            other->setValues(x, y);
}

void ZBNodeXYPad::takePointer(float px, float py)
{
    const auto axis = [](float position, float size) {
        return size > 0.0f ? int32_t(std::lround(std::clamp(position / size, 0.0f, 1.0f) * 1000.0f)) : 0;
    };
    valueX = axis(px, width);
    valueY = axis(py, height);
}

bool ZBNodeXYPad::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            takePointer(px, py);
            if (onPress)
                onPress(1, valueX, valueY, 0, callbackParam, deck, this);
        }
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0 && onRelease)
            onRelease(0, valueX, valueY, 0, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerMove:
        if (pressed[0]) {
            takePointer(px, py);
            if (onMove)
                onMove(-1, valueX, valueY, pointer, callbackParam, deck, this);
        }
        return true;
    default:
        return false;
    }
}
