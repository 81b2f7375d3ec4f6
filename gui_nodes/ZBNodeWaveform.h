#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The waveform overview ("waveform"): a still picture of a float array, such as a whole track's
// samples or any signal in -2..2, painted once into the node's canvas as sample peaks and shown
// as its texture until the data changes. Pointer input goes to the owner through five callbacks,
// for example to seek by clicking on the overview. Only an owner that calls setData gives it
// something to show; without data it draws only its children.
//
// The node shares ownership of the values with whoever handed them over, so a frame never reads
// an array its owner has since dropped.
//
// Threads: events and setters on the GUI thread, draw on the drawing thread, all under the skin
// lock (the setter takes it).
class ZBNodeWaveform : public ZBDrawNode {
public:
    using Values = std::shared_ptr<const std::vector<float>>;

    ZBNodeWaveform(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeWaveform() override;

    // The base's attributes, then "datacolor"; the picture is painted again.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's data and callbacks.
    void copyFromMaster() override;

    // The first count values (at most the array's size) are shown with the gain; the picture is
    // painted again, here and on every mirror.
    void setData(Values values, int32_t count, float gain);

    ZBControlCallback onPress = nullptr;          // (-1, tag, deck, node)
    ZBControlCallback onRelease = nullptr;
    ZBControlCallback onRightPress = nullptr;
    ZBControlCallback onRightRelease = nullptr;
    ZBNodeMoveCallback onPointerMove = nullptr;   // (-1, x, y, pointer, tag, deck, node), whole node pixels
    std::array<float, 4> dataColour{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t dataDirty = 0;
    Values data;
    int32_t dataCount = 0;
    float gain = 1.0f;
};
