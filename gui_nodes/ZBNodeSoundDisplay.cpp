#include "gui_nodes/ZBNodeSoundDisplay.h"

#include <algorithm>

ZBNodeSoundDisplay::ZBNodeSoundDisplay(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                       int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeSoundDisplay::setZoom(int32_t factor)
{
    zoom = std::clamp(factor, 1, 32);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeSoundDisplay*>(mirror))
            other->setZoom(factor);
}

bool ZBNodeSoundDisplay::dropCallback(ZBDropPayload, float, float, bool)
{
    return true;
}

bool ZBNodeSoundDisplay::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int16_t, int32_t)
{
    const auto call = [this](ZBControlCallback callback) {
        if (callback)
            callback(-1, callbackParam, deck, this);
    };
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            call(onPress);
            if (onPointerPress)
                onPointerPress(vertical, int32_t(px), int32_t(py), pointer, callbackParam, deck, this);
        } else if (pointer == 1) {
            call(onRightPress);
        }
        return true;
    case ZBNodeEventPointerUp:
        call(pointer == 0 ? onRelease : pointer == 1 ? onRightRelease : nullptr);
        return true;
    case ZBNodeEventPointerMove:
        if (onPointerMove)
            onPointerMove(vertical, int32_t(px), int32_t(py), pointer, callbackParam, deck, this);
        return true;
    default:
        return false;
    }
}
