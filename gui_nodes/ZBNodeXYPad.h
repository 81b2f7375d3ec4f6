#pragma once

#include "gui/ZBDrawNode.h"

// A two-axis touch pad ("xypad") reporting both axes as 0 to 1000. This form keeps the values
// and the three callbacks; the cursor image comes with the node's full form. Under the skin lock.
class ZBNodeXYPad : public ZBDrawNode {
public:
    ZBNodeXYPad(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // Stores both values as given (no callback); the mirrors follow.
    void setValues(int32_t x, int32_t y);

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    int32_t valueX = 0;
    int32_t valueY = 0;
    ZBNodeMoveCallback onPress = nullptr;     // (1, x, y, 0, tag, deck, node)
    ZBNodeMoveCallback onRelease = nullptr;   // (0, x, y, 0, tag, deck, node)
    ZBNodeMoveCallback onMove = nullptr;      // (-1, x, y, button, tag, deck, node)

private:
    void takePointer(float px, float py);
};
