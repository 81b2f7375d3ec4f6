#pragma once

#include <cstdint>

#include "gui/ZBDrawNode.h"

// A two-axis touch pad ("xypad"): a cursor picture follows the pointer inside the pad, and the
// pad reports the cursor's place on both axes as 0 to 1000 through three callbacks: on a left
// press (1), on its release (0) and on every move while the left button is held (-1). The travel
// on each axis is the pad's side less the cursor's.
//
// Threads: events and setters on the GUI thread, draw on the drawing thread, all under the skin
// lock (the setters take it).
class ZBNodeXYPad : public ZBDrawNode {
public:
    ZBNodeXYPad(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's values and callbacks.
    void copyFromMaster() override;

    // Both values as fractions of the travel (0 left or top, 1 right or bottom), stored as given
    // without clamping; the cursor goes there. No callback; the mirrors follow.
    void setValues(float x, float y);
    // The values as the callbacks report them: lrintf(value x 1000).
    int32_t reportedX() const;
    int32_t reportedY() const;

    float cursorWidth = 16.0f;
    float cursorHeight = 16.0f;
    float cursorUpX = 0, cursorUpY = 0;       // skin-image offset of the cursor picture
    float cursorOverX = 0, cursorOverY = 0;   // the same while hovered or pressed
    float cursorX = 0, cursorY = 0;           // the cursor's top left corner inside the pad
    float valueX = 0, valueY = 0;             // fractions of the travel
    ZBNodeMoveCallback onPress = nullptr;     // (1, x, y, 0, tag, deck, node)
    ZBNodeMoveCallback onRelease = nullptr;   // (0, x, y, 0, tag, deck, node)
    ZBNodeMoveCallback onMove = nullptr;      // (-1, x, y, pointer, tag, deck, node)

private:
    // The cursor's middle follows a node-local point and stops at the pad's edges.
    void takePointer(float px, float py);
    void call(ZBNodeMoveCallback callback, int32_t state, int32_t pointer);
};
