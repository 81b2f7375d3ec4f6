/*
 * Turns a decibel level or a plain fraction into a bar length counted in segments, and paints it
 * by uncovering part of the lit graphic. readAttributes has to come first, because it builds the
 * threshold scale that setLevelDb searches. A decibel call finds the segment the level reaches and
 * moves the displayed position towards it by the time since the previous call, with the peak mark
 * trailing behind. draw advances nothing itself, so the bar stands still between calls. Mirrors
 * repeat the steps on their own scale and timing.
 */
#include "gui_nodes/ZBNodeVUMeter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeSkinLock.h"
#include "platform/ZBPlatformClock.h"

namespace {

// The bar reads 12 dB hotter than the level handed in, and shows 8 dB less than its threshold.
constexpr float kInputShift = 12.0f;
constexpr float kShownOffset = 8.0f;
// At these rates a full-length rise takes a quarter of a second and a full-length fall one second.
constexpr float kRiseScalesPerSecond = 4.0f;
constexpr float kFallScalesPerSecond = 1.0f;
constexpr int32_t kStraightAlpha = 1;

// Shared by all meters, so the warning is written once per run and not at every rebuild.
std::atomic_flag longMeterLogged;

// A stretch of n segments divides by n - 1; a stretch of one segment takes its end value.
float steps(int32_t count)
{
    return float(std::max(1, count - 1));
}

}  // namespace

ZBNodeVUMeter::ZBNodeVUMeter(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1), timerFrequency(ZBSkin::clockFrequency)
{
}

ZBNodeVUMeter::~ZBNodeVUMeter() = default;

// The base runs first because the scale is built from the node's width and height. Null attributes
// keep the present settings but still rebuild the scale.
void ZBNodeVUMeter::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (attributes) {
        const ZBAttributeMap& a = *attributes;
        reversed = a.getBool("reversed", false);
        peakEnabled = !a.getBool("peakdisabled", false);
        // At least one pixel, because draw divides by it.
        granularity = std::max(1.0f, a.getFloat("granularity", 0.0f));
        offsetBegin = std::max(0, a.getInt("offsetbegin", -1));
        offsetEnd = std::max(0, a.getInt("offsetend", -1));
    }
    rebuildThresholds();
}

void ZBNodeVUMeter::rebuildThresholds()
{
    int32_t count = int32_t(std::max(width, height)) - offsetEnd - offsetBegin;
    if (count > kMaxSegments) {
        if (!longMeterLogged.test_and_set())
            ZBLOG("warning: a level meter of %d segments shows only %d", count, kMaxSegments);
        count = kMaxSegments;
    }
    // Offsets longer than the node leave no segments; draw then paints no bar and segmentFor
    // returns 0.
    segmentCount = std::max(0, count);
    thresholds.fill(0.0f);
    // Four stretches: -45..-10 dB, -8.5..-4 dB, -3..+4 dB, then +5.5 dB upwards. Meters shorter
    // than twelve pixels have stretches of one segment or none; those never divide by zero.
    const int32_t n = segmentCount / 3, m = segmentCount / 6;
    // With 120 segments n is 40 and m is 20: segments 0 to 39 run from -45 to -10 dB, 40 to 59
    // from -8.5 to -4, 60 to 99 from -3 to +4, and 100 to 119 from +5.5 to +10. The values must
    // rise with the index, since segmentFor relies on it.
    for (int32_t i = 0; i < n; ++i)
        thresholds[size_t(i)] = -10.0f - 35.0f * float(n - 1 - i) / steps(n);
    for (int32_t i = 0; i < m; ++i)
        thresholds[size_t(n + i)] = -4.0f - 4.5f * float(m - 1 - i) / steps(m);
    for (int32_t i = 0; i < n; ++i)
        thresholds[size_t(n + m + i)] = 7.0f * float(i) / steps(n) - 3.0f;
    // The last stretch takes what the divisions left over, so it can pass +10 dB: 100 segments
    // leave 18 here while m is 16, and the last one reads 10.6.
    for (int32_t i = 0; 2 * n + m + i < segmentCount; ++i)
        thresholds[size_t(2 * n + m + i)] = 5.5f + 4.5f * float(i) / steps(m);
}

float ZBNodeVUMeter::getThreshold(int32_t segment) const
{
    return segment >= 0 && segment < segmentCount ? thresholds[size_t(segment)] : 0.0f;
}

int32_t ZBNodeVUMeter::segmentFor(float shifted) const
{
    // The negated comparison also sends a NaN level to segment 0.
    if (segmentCount < 1 || !(shifted > thresholds[0]))
        return 0;
    // Searching from the top, the first threshold reached is the highest one. On a scale of 120
    // segments, -9 lies between -10 and -8.5 and gives segment 39.
    for (int32_t i = segmentCount - 1; i >= 1; --i)
        if (shifted >= thresholds[size_t(i)])
            return i;
    return 0;
}

int64_t ZBNodeVUMeter::readClock() const
{
    return skin ? skin->readClock() : platform::readPerformanceCounter();
}

void ZBNodeVUMeter::setLevel(float fraction)
{
    {
        ZBNodeSkinLock lock(skin);
        peakEnabled = false;
        // Only the meter's own length is lit, whatever the caller hands in.
        displayPosition = float(segmentCount) * std::clamp(fraction, 0.0f, 1.0f);
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeVUMeter*>(mirror))
            other->setLevel(fraction);
}

void ZBNodeVUMeter::setLevelDb(float decibels)
{
    {
        ZBNodeSkinLock lock(skin);
        const float full = float(segmentCount);
        targetSegment = float(segmentFor(decibels + kInputShift));

        // The first call has no earlier time to measure from, so it sets the target and leaves the
        // bar where it is.
        float dt = 0.0f;
        const int64_t now = readClock();
        if (updateCount > 0 && timerFrequency > 0) {
            previousTime = lastTime;
            // A clock that stood still or went back moves nothing.
            dt = std::max(0.0f, float(double(now - previousTime) / double(timerFrequency)));
        }
        lastTime = now;
        ++updateCount;

        // Limiting each step to the target prevents overshoot. With 120 segments and 1/60 s
        // between calls, the bar moves up by at most 8 segments or down by at most 2.
        if (displayPosition < targetSegment)
            displayPosition = std::min(targetSegment, displayPosition + kRiseScalesPerSecond * full * dt);
        else if (displayPosition > targetSegment)
            displayPosition = std::max(targetSegment, displayPosition - kFallScalesPerSecond * full * dt);

        // A bar that reaches the mark carries it along and cancels the hold. The first call below
        // the mark starts the hold at zero, and later calls add their time until the mark may
        // sink.
        if (displayPosition >= peakPosition) {
            peakPosition = displayPosition;
            peakHoldTime = -1.0f;
        } else if (peakHoldTime < 0.0f) {
            peakHoldTime = 0.0f;
        } else {
            peakHoldTime += dt;
            if (peakHoldTime > kPeakHoldSeconds)
                peakPosition = std::max(0.0f, peakPosition - kPeakFallPerSecond * full * dt);
        }
        const int32_t shown = std::clamp(int32_t(std::lround(displayPosition)), 0, std::max(0, segmentCount - 1));
        // An input of -22 dB is shifted to -10; once the bar has settled on that segment, the
        // level reads -18.
        level = getThreshold(shown) - kShownOffset;
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeVUMeter*>(mirror))
            other->setLevelDb(decibels);
}

void ZBNodeVUMeter::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
}

void ZBNodeVUMeter::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    if (segmentCount > 0) {
        const float g = granularity;
        // Positions are cut down to whole blocks: 37.6 with a granularity of 5 gives 35, and the
        // block starting there is lit too, so 40 pixels show. Position 0 still shows one block.
        const float lit = std::round(std::floor(displayPosition / g) * g);
        const float peak = std::round(std::floor(peakPosition / g) * g);
        const float b = float(offsetBegin);
        const bool horizontal = width > height;
        // One rectangle of the lit graphic, drawn where it lies in the skin image.
        const auto reveal = [&](float along, float length) {
            const float dx = horizontal ? along : 0.0f, dy = horizontal ? 0.0f : along;
            const float w = horizontal ? length : width, h = horizontal ? height : length;
            drawSkinImageRect(renderContext, upX + dx, upY + dy, w, h, originX + dx, originY + dy, w, h,
                              kStraightAlpha, false, false);
        };
        const float longSide = horizontal ? width : height;
        // Horizontal meters grow rightwards and vertical ones upwards, unless reversed.
        const bool fromStart = horizontal != reversed;
        reveal(fromStart ? b : longSide - lit - b - g, lit + g);
        if (peakEnabled)
            reveal(fromStart ? b + peak : longSide - peak - b - g, g);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
