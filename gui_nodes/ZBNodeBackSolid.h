#pragma once

#include <array>
#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBNodePointerCallbacks.h"

// The skin element "backsolid": a rectangle of one colour, with rounded corners when the skin
// asks for them, painted once into the node's canvas and drawn from its texture every frame.
class ZBNodeBackSolid : public ZBDrawNode {
public:
    ZBNodeBackSolid(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck,
                    int32_t callbackParam);
    ~ZBNodeBackSolid() override;

    // The base's attributes, then "color" (opaque black when missing) and "roundrectradius".
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // As the base, and the rectangle is painted again at the next frame.
    void setMinimumSize(float minWidth, float minHeight) override;
    // The master's callbacks.
    void copyFromMaster() override;

    // Registers the class for "backsolid" elements. Start-up, GUI thread.
    static void registerMaker();

    ZBNodeControlCallback pressCallback = nullptr;
    ZBNodeControlCallback releaseCallback = nullptr;
    ZBNodeControlCallback rightPressCallback = nullptr;
    ZBNodeControlCallback rightReleaseCallback = nullptr;
    ZBNodeMoveCallback moveCallback = nullptr;
    std::array<float, 4> color{0, 0, 0, 1};
    float cornerRadius = 0.0f;
    uint8_t needsPaint = 0;
};
