#pragma once

#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodeCallbacks.h"

// The pointer kinds a simple widget takes: down, up and move go to their handlers; the double
// click, enter and leave are taken without a call; every other kind is left to the engine (false).
template <class Down, class Up, class Move>
bool handlePointerKinds(int32_t kind, Down&& down, Up&& up, Move&& move)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        down();
        return true;
    case ZBNodeEventPointerUp:
        up();
        return true;
    case ZBNodeEventPointerMove:
        move();
        return true;
    case ZBNodeEventDoubleClick:
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerLeave:
        return true;
    default:
        return false;
    }
}

// The five pointer callbacks of the simple skin widgets (solid background, video) and the event
// table they share: pointer down and up call the press or release callback of the left (0) or
// right (1) pointer, a move calls the move callback with the position truncated to integers; these
// and the double click, enter and leave are handled, other pointers without a call; every other
// kind is left to the engine.
struct ZBNodePointerCallbacks {
    ZBNodeControlCallback press = nullptr;
    ZBNodeControlCallback release = nullptr;
    ZBNodeControlCallback rightPress = nullptr;
    ZBNodeControlCallback rightRelease = nullptr;
    ZBNodeMoveCallback move = nullptr;

    bool dispatch(ZBDrawNode& node, int32_t kind, float px, float py, int32_t pointer) const;
};
