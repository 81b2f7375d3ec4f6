#pragma once

#include <array>
#include <cstdint>

#include "gui_nodes/ZBNodeIndicator.h"

// The node of the skin element "rounded_progress": the "sel" picture revealed clockwise from
// twelve o'clock in proportion to the progress (a deck's play position), up to 16 cue marks just
// outside its rim, and a press reported as thousandths of a turn clockwise from twelve o'clock.
class ZBNodeRoundedProgress : public ZBNodeIndicator {
public:
    static constexpr int32_t kCueMarks = 16;

    ZBNodeRoundedProgress(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "positions", "offsetangle", "innerradius" and "cue1x" ..
    // "cue16h"; the pie is drawn again at the next frame.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The master's cue marks, progress and callbacks.
    void copyFromMaster() override;

    // 0..1 of a turn. Repeated on every mirror.
    void setProgress(float value);
    float getProgress() const { return progress; }
    // Cue 0..15 at position 0..1 of a turn (0: not shown); other cues are ignored. Repeated on
    // every mirror.
    void setCuePosition(int32_t cue, float position);
    int32_t getPressValue() const { return pressValue; }
    // The revealed angle in degrees for the current progress (quantised and offset).
    float pieAngle() const;

    int32_t positions = -1;           // 1 or less: no steps
    float innerRadius = -1.0f;
    float offsetAngle = 0.0f;
    float progress = 0.0f;
    bool progressDirty = false;
    int32_t pressValue = 0;           // thousandths of a turn at the last press
    float lastDrawnAngle = -1.0f;
    std::array<float, kCueMarks> cuePositions{};
    std::array<float, kCueMarks> cueX{}, cueY{}, cueW{}, cueH{};

protected:
    bool takePress(float px, float py, int32_t& value) override;
    int32_t releaseValue() const override { return pressValue; }

private:
    void drawCueMarks(ZBRenderContext* renderContext, float originX, float originY) const;
};
