#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

class CSoundSource;

// The scrolling waveform of a deck ("sounddisplay"). This form keeps the zoom, the deck player
// it shows and the callbacks; the drawing comes with the node's full form. Drops are accepted
// here and handled by the drop handler the application installs. Under the skin lock.
class ZBNodeSoundDisplay : public ZBDrawNode {
public:
    ZBNodeSoundDisplay(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // Clamped to 1..32; the mirrors follow.
    void setZoom(int32_t factor);
    int32_t getZoom() const { return zoom; }
    void setPlayer(CSoundSource* deckPlayer) { player = deckPlayer; }
    CSoundSource* getPlayer() const { return player; }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool dropCallback(ZBDropPayload payload, float px, float py, bool query) override;

    ZBControlCallback onPress = nullptr;
    ZBControlCallback onRelease = nullptr;
    ZBControlCallback onRightPress = nullptr;
    ZBControlCallback onRightRelease = nullptr;
    // Position callbacks: (vertical flag, x, y, pointer, tag, deck, node).
    ZBNodeMoveCallback onPointerPress = nullptr;
    ZBNodeMoveCallback onPointerMove = nullptr;
    // Further movement of the display; the node itself never raises it.
    ZBNodeMoveCallback onDisplayMove = nullptr;

private:
    int32_t zoom = 8;
    bool vertical = false;
    CSoundSource* player = nullptr;
};
