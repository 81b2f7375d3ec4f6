/*
 * Picks a callback by event kind and pointer number and calls it with the node's own parameter and
 * deck; an empty slot is skipped, yet the event still counts as handled.
 */
#include "gui_nodes/ZBNodePointerCallbacks.h"

bool ZBNodePointerCallbacks::dispatch(ZBDrawNode& node, int32_t kind, float px, float py, int32_t pointer) const
{
    auto call = [&](ZBNodeControlCallback callback) {
        if (callback)
            callback(-1, node.callbackParam, node.deck, &node);
    };
    return handlePointerKinds(
        kind, [&] { call(pointer == 0 ? press : pointer == 1 ? rightPress : nullptr); },
        [&] { call(pointer == 0 ? release : pointer == 1 ? rightRelease : nullptr); },
        [&] {
            if (move)
                move(-1, int32_t(px), int32_t(py), pointer, node.callbackParam, node.deck, &node);
        });
}
