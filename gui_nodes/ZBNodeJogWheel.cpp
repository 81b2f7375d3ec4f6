#include "gui_nodes/ZBNodeJogWheel.h"

#include <cmath>

ZBNodeJogWheel::ZBNodeJogWheel(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeJogWheel::setPlayTime(double seconds, int32_t newRpm)
{
    rpm = newRpm;
    const double turnsPerMinute = newRpm == 33 ? 100.0 / 3.0 : double(newRpm);
    const double degrees = std::fmod(seconds * turnsPerMinute / 60.0 * 360.0, 360.0);
    platterAngle = degrees < 0.0 ? degrees + 360.0 : degrees;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeJogWheel*>(mirror))
            other->setPlayTime(seconds, newRpm);
}

bool ZBNodeJogWheel::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t,
                             int32_t, int32_t, int32_t, int16_t, int32_t)
{
    if (pointer != 0 && kind != ZBNodeEventPointerMove)
        return kind == ZBNodeEventPointerDown || kind == ZBNodeEventPointerUp;
    switch (kind) {
    case ZBNodeEventPointerDown:
        lastY = py;
        if (onPress)
            onPress(-1, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerUp:
        if (onRelease)
            onRelease(-1, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerMove:
        if (pressed[0] && onMove) {
            onMove(int32_t(std::lround(py - lastY)), int32_t(px), int32_t(py), 0, callbackParam, deck, this);
            lastY = py;
        }
        return true;
    default:
        return false;
    }
}
