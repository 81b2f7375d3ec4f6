#pragma once

// Helpers of the widget tests: attribute sets written inline, and callbacks that record their
// calls (plain function pointers, as the application installs them).

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawNode.h"

// In a namespace of their own: other widget tests of the same program have helpers of these names.
namespace nodetest {

inline ZBAttributeMap attributesOf(std::initializer_list<std::pair<const char*, const char*>> values)
{
    ZBAttributeMap attributes;
    for (const auto& [name, value] : values)
        attributes.setString(name, value);
    return attributes;
}

struct CallbackCall {
    std::string slot;
    int32_t value, a, b, pointer, param, deck;
    ZBDrawNode* node;

    bool operator==(const CallbackCall&) const = default;
};

// Every recording callback appends here; tests clear it first.
inline std::vector<CallbackCall>& callbackLog()
{
    static std::vector<CallbackCall> log;
    return log;
}

// A press-style and a move-style callback per slot name, distinct functions so tests can tell the
// slots apart.
template <int Slot>
struct RecordingCallback {
    static const char* name()
    {
        static const char* const names[] = {"press", "release", "rightPress", "rightRelease",
                                            "move",  "splitter", "doubleClick"};
        return names[Slot];
    }
    static void press(int32_t value, int32_t param, int32_t deck, ZBDrawNode* node)
    {
        callbackLog().push_back({name(), value, 0, 0, -2, param, deck, node});
    }
    static void move(int32_t value, int32_t a, int32_t b, int32_t pointer, int32_t param, int32_t deck,
                     ZBDrawNode* node)
    {
        callbackLog().push_back({name(), value, a, b, pointer, param, deck, node});
    }
};

using PressSlot = RecordingCallback<0>;
using ReleaseSlot = RecordingCallback<1>;
using RightPressSlot = RecordingCallback<2>;
using RightReleaseSlot = RecordingCallback<3>;
using MoveSlot = RecordingCallback<4>;
using SplitterSlot = RecordingCallback<5>;
using DoubleClickSlot = RecordingCallback<6>;

// A pointer event through the node's event call, as the engine delivers it.
inline bool sendPointer(ZBDrawNode& node, int32_t kind, float x, float y, int32_t pointer)
{
    return node.processEvent(kind, 0, x, y, pointer, 0, 0, -1, -1, -1, kZBNodeEventTag, node.deck);
}

}  // namespace nodetest
