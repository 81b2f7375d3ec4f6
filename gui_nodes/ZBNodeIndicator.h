#pragma once

#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// What the beat and circular indicators share ("beatpos", "beatdiff", "seqpos",
// "rounded_progress"): a left press calls onPress and a left release onRelease; other buttons,
// double clicks and pointer movement are taken without a call; a hidden indicator takes no input.
// Each node answers its own events, also as an extra screen's mirror; copyFromMaster takes the
// master's two callbacks.
//
// Threads: events and setters on the GUI thread, draw on the drawing thread; they meet under the
// skin lock (the setters take it).
class ZBNodeIndicator : public ZBDrawNode {
public:
    ZBNodeIndicator(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    void copyFromMaster() override;

    ZBControlCallback onPress = nullptr;     // (pressValue, tag, deck, node)
    ZBControlCallback onRelease = nullptr;   // (releaseValue, tag, deck, node)

protected:
    // A left press at the node-local point: whether onPress is called, and with which value
    // (-1 unless the node class says otherwise).
    virtual bool takePress(float px, float py, int32_t& value);
    virtual int32_t releaseValue() const { return -1; }
    // The up picture at the node's place, unless the background already shows it there.
    void drawUpImage(ZBRenderContext* renderContext, float originX, float originY) const;
    // Repeats a setter on the mirrors of the same class.
    template <typename Node, typename Action>
    void forEachMirror(Action action)
    {
        for (ZBDrawNode* mirror : mirrors)
            if (auto* node = dynamic_cast<Node*>(mirror))
                action(*node);
    }

    static constexpr int32_t kStraightAlpha = 1;
};
