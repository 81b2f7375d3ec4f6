#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The spinning ring of a deck ("playlive") that also works as a push button: the five button
// callbacks, a learned MIDI note or key. This form keeps the playing state and the callbacks;
// the ring's drawing comes with the node's full form. Under the skin lock.
class ZBNodePlayLive : public ZBDrawNode {
public:
    ZBNodePlayLive(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    void setPlaying(bool on);
    bool isPlaying() const { return playing; }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    ZBControlCallback onPress = nullptr;
    ZBControlCallback onRelease = nullptr;
    ZBControlCallback onRightPress = nullptr;
    ZBControlCallback onRightRelease = nullptr;
    ZBControlCallback onDoubleClick = nullptr;

private:
    void call(ZBControlCallback callback) { if (callback) callback(-1, callbackParam, deck, this); }
    bool playing = false;
};
