#pragma once

// Shared pieces of the widget tests: a recorder of control callbacks, and a skin whose main image
// is loaded and uploaded to a recording render context so that nodes can draw skin-image parts.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeCallbacks.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"

struct RecordedCallback {
    int32_t slot = -1;
    int32_t value = 0;
    int32_t callbackParam = 0;
    int32_t deck = 0;
    ZBDrawNode* node = nullptr;

    bool operator==(const RecordedCallback&) const = default;
};

// Every callback call of the running test, in order.
inline std::vector<RecordedCallback>& recordedCallbacks()
{
    static std::vector<RecordedCallback> calls;
    return calls;
}

template <int32_t Slot>
void recordCallback(int32_t value, int32_t callbackParam, int32_t deck, ZBDrawNode* node)
{
    recordedCallbacks().push_back({Slot, value, callbackParam, deck, node});
}

// The recorder's function of each slot up to 8.
inline ZBNodeControlCallback recorderOf(int32_t slot)
{
    static const ZBNodeControlCallback table[] = {recordCallback<0>, recordCallback<1>, recordCallback<2>,
                                                  recordCallback<3>, recordCallback<4>, recordCallback<5>,
                                                  recordCallback<6>, recordCallback<7>};
    return table[slot];
}

// The slots of the recorded calls, in order.
inline std::vector<int32_t> recordedSlots()
{
    std::vector<int32_t> slots;
    for (const RecordedCallback& call : recordedCallbacks())
        slots.push_back(call.slot);
    return slots;
}

// A call of a move callback: (value, x, y, pointer, tag, deck).
struct RecordedMove {
    int32_t value, x, y, pointer, tag, deck;
    bool operator==(const RecordedMove&) const = default;
};

// Every move callback call of the running test, in order.
inline std::vector<RecordedMove>& recordedMoves()
{
    static std::vector<RecordedMove> moves;
    return moves;
}

inline void recordMove(int32_t value, int32_t x, int32_t y, int32_t pointer, int32_t tag, int32_t deck, ZBDrawNode*)
{
    recordedMoves().push_back({value, x, y, pointer, tag, deck});
}

// Attributes from name-value pairs.
inline ZBAttributeMap attributesOf(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    ZBAttributeMap map;
    for (const auto& [name, value] : pairs)
        map.setString(name, value);
    return map;
}

// A skin without a window whose main image (256 × 1024 grey) has its texture on the context.
class LoadedSkinImage {
public:
    LoadedSkinImage()
    {
        initTestImageHandlers();
        context = makeRecordingContext();
        const std::string path =
            folder.write("skin.png", encodeImage(makeImage(256, 1024, solid(90, 90, 90), false), wxBITMAP_TYPE_PNG));
        loaded = skin.loadMainTextures(ZBString(path), 1);
        std::lock_guard<std::mutex> guard(skin.getLock());
        loaded = loaded && skin.prepareMainTextures(context.get());
    }

    ZBTexture* mainTexture() const { return skin.getMainTexture(1); }

    TempFolder folder;
    ZBSkin skin{nullptr};
    std::shared_ptr<RecordingRenderContext> context;
    bool loaded = false;
};

// Sends an event through the node's event call with the arguments a kind needs.
inline bool sendPointer(ZBDrawNode& node, int32_t kind, int32_t pointer, float px = 1, float py = 1)
{
    return node.processEvent(kind, 0, px, py, pointer, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
}

inline bool sendMidi(ZBDrawNode& node, int32_t status, int32_t value)
{
    return node.processEvent(ZBNodeEventMidi, status, 0, 0, -1, -1, 0, 0, 1, value, kZBNodeEventTag, -1);
}

inline bool sendShortcut(ZBDrawNode& node, int32_t slot)
{
    return node.processEvent(ZBNodeEventShortcut, 0, 0, 0, -1, slot, 0, -1, -1, -1, kZBNodeEventTag, -1);
}
