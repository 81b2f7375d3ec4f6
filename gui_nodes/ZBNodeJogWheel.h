#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The turntable platter of a deck ("wheel"). This form keeps the platter angle, the cover file
// and the touch, release and movement callbacks; drawing and drag tracking come with the node's
// full form. Under the skin lock.
class ZBNodeJogWheel : public ZBDrawNode {
public:
    ZBNodeJogWheel(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // Turns the platter as a record at rpm (33 stands for 33 1/3) after seconds of play.
    void setPlayTime(double seconds, int32_t rpm);
    void setArtworkFromFile(const ZBString& file) { artworkFile = file; }
    void clearArtwork() { artworkFile = ZBString(); }
    const ZBString& getArtworkFile() const { return artworkFile; }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    double platterAngle = 0.0;   // degrees, 0 to 360
    int32_t rpm = 33;
    ZBControlCallback onPress = nullptr;     // touch: (-1, tag, deck, node)
    ZBControlCallback onRelease = nullptr;   // (-1, tag, deck, node)
    ZBNodeMoveCallback onMove = nullptr;     // (movement, x, y, button, tag, deck, node)

private:
    ZBString artworkFile;
    float lastY = 0.0f;
};
