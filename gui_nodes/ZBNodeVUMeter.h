#pragma once

#include <array>
#include <cstdint>

#include "gui/ZBDrawNode.h"

// The node of the skin element "vumeter": a bar meter that reveals the lit meter graphic of the
// skin image (at the node's up-state offset) over the background. One segment per pixel of the
// long side, each with a decibel threshold from a fixed scale; the bar rises at four times and
// falls at once its length per second, and a peak mark holds for 2 s before it sinks.
//
// Threads: the setters run on the GUI thread (the per-frame update), draw on the drawing thread;
// they meet under the skin lock (the setters take it). Timing reads the skin's clock (the
// performance counter unless a test gives another).
class ZBNodeVUMeter : public ZBDrawNode {
public:
    // The threshold table's size: longer meters use only this many segments.
    static constexpr int32_t kMaxSegments = 1024;
    // How long the peak mark holds, and how fast it then sinks (full scales per second).
    static constexpr float kPeakHoldSeconds = 2.0f;
    static constexpr float kPeakFallPerSecond = 0.2f;

    ZBNodeVUMeter(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeVUMeter() override;

    // The base's attributes, then "reversed", "peakdisabled", "granularity", "offsetbegin" and
    // "offsetend"; then the threshold scale is rebuilt for the node's size.
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    void copyFromMaster() override;

    // A fraction 0..1 of the meter, shown as it is, without a peak mark (until the attributes
    // are read again). Repeated on every mirror.
    void setLevel(float fraction);
    // A level in decibels, smoothed and with a peak mark. Repeated on every mirror.
    void setLevelDb(float decibels);
    // The displayed level in decibels.
    float getLevel() const { return level; }

    // The threshold of a segment in decibels; 0 outside the scale.
    float getThreshold(int32_t segment) const;
    int32_t getSegmentCount() const { return segmentCount; }
    float getDisplayPosition() const { return displayPosition; }
    float getPeakPosition() const { return peakPosition; }
    bool isPeakEnabled() const { return peakEnabled; }

    int32_t segmentCount = 100;
    int32_t offsetBegin = 0;
    int32_t offsetEnd = 0;
    bool peakEnabled = true;
    bool reversed = false;
    float granularity = 1.0f;
    std::array<float, kMaxSegments> thresholds{};
    float level = -90.0f;
    float targetSegment = 0.0f;
    float displayPosition = 0.0f;
    float peakPosition = 0.0f;
    float peakHoldTime = -1.0f;     // seconds; -1 while the bar stands at the peak
    int32_t updateCount = 0;        // setLevelDb calls
    int64_t timerFrequency = 0;     // ticks per second of the clock
    int64_t lastTime = 0;
    int64_t previousTime = 0;

private:
    void rebuildThresholds();
    int32_t segmentFor(float shiftedDecibels) const;
    int64_t readClock() const;
};
