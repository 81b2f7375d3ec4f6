#pragma once

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// What the beat and circular indicators share: a left press calls onPress and a left release
// onRelease, both with (-1, tag, deck, node); a hidden indicator takes no input. Under the skin
// lock.
class ZBNodeIndicator : public ZBDrawNode {
public:
    ZBNodeIndicator(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    ZBControlCallback onPress = nullptr;
    ZBControlCallback onRelease = nullptr;
};

// The beat of the bar ("beatpos"): one of four blocks lit.
class ZBNodeBeatPos : public ZBNodeIndicator {
public:
    using ZBNodeIndicator::ZBNodeIndicator;
    void setBeat(int32_t index);
    int32_t getBeat() const { return beat; }

private:
    int32_t beat = -1;
};

// The phase difference of the two decks ("beatdiff"): a bar growing from the middle.
class ZBNodeBeatDiff : public ZBNodeIndicator {
public:
    using ZBNodeIndicator::ZBNodeIndicator;
    void setDifference(float value);
    float difference = 0.0f;
};

// A picture revealed clockwise with the progress ("rounded_progress").
class ZBNodeRoundedProgress : public ZBNodeIndicator {
public:
    using ZBNodeIndicator::ZBNodeIndicator;
    // Clamped to 0..1; the mirrors follow.
    void setProgress(float value);
    float getProgress() const { return progress; }

private:
    float progress = 0.0f;
};
