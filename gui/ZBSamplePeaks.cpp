/*
 * Turns an array of samples into bars across the canvas and draws them as one batch of lines.
 * samplePeakLines does the arithmetic without a canvas and tells by its result which of two
 * pictures it made; drawSamplePeaks turns that answer into the line's alpha. Both pictures size
 * and centre their bars through barAcross.
 */
#include "gui/ZBSamplePeaks.h"

#include <algorithm>
#include <cmath>

#include "gui/ZBDrawContext.h"

namespace {

// Values of this magnitude or more are not samples.
constexpr float kInvalidMagnitude = 2.0f;

// The bar's length across the short side and where it starts, centred with a pixel to spare.
void barAcross(float magnitude, float gain, int32_t shortSide, float& from, float& length)
{
    // A short side of 20, magnitude 0.5 and gain 1 give a room of 18 and a bar of 9, starting at 9
    // / 2 + 1 = 5 in whole numbers. Silence still gets a bar of 1, and loud values stop at room.
    const int32_t room = shortSide - 2;
    const auto wanted = int32_t(std::lround(magnitude * gain * float(room)));
    const int32_t bar = std::max(1, std::min(wanted, room));
    from = float((shortSide - bar - 2) / 2 + 1);
    length = float(bar);
}

}  // namespace

bool samplePeakLines(int32_t width, int32_t height, const float* values, int32_t valueCount, float gain,
                     std::vector<ZBSamplePeakLine>& lines)
{
    lines.clear();
    if (!values || valueCount <= 0 || width <= 0 || height <= 0)
        return false;
    const int32_t shortSide = std::min(width, height);
    if (height >= width) {
        // A step per pixel of the long side; a canvas one pixel long has no step to draw.
        const int32_t longSide = height;
        if (longSide < 2)
            return false;
        // With 1000 values and a long side of 101 a step is 10 values: i = 1 takes 0 to 9, i = 2
        // takes 10 to 19. Neighbouring steps round the same product for their shared bound, so no
        // value between them is skipped or taken twice.
        const double perStep = double(valueCount) / double(longSide - 1);
        const bool square = height == width;
        for (int32_t i = 1; i < longSide - 1; ++i) {
            const auto first = int32_t(std::lround(perStep * (i - 1)));
            const auto end = std::min(valueCount, int32_t(std::lround(perStep * i)));
            float peak = 0;
            for (int32_t k = first; k < end; ++k) {
                const float magnitude = std::fabs(values[k]);
                if (magnitude < kInvalidMagnitude)
                    peak = std::max(peak, magnitude);
            }
            float from = 0, length = 0;
            barAcross(peak, gain, shortSide, from, length);
            const float at = float(i);
            // A square canvas steps along x as a wide one does, but keeps the peak and the full
            // alpha.
            if (square)
                lines.push_back({at, from, at, from + length});
            else
                lines.push_back({from, at, from + length, at});
        }
        return false;
    }
    const int32_t steps = 4 * width;
    if (steps < 4)
        return true;
    const double perStep = double(valueCount) / double(steps - 1);
    for (int32_t i = 1; i < steps - 1; ++i) {
        const auto first = int32_t(std::lround(perStep * (i - 1)));
        const auto end = std::min(valueCount, int32_t(std::lround(perStep * i)));
        double sum = 0;
        for (int32_t k = first; k < end; ++k) {
            const float magnitude = std::fabs(values[k]);
            if (magnitude < kInvalidMagnitude)
                sum += magnitude;
        }
        float from = 0, length = 0;
        // Divides by the nominal step, not by the values taken, so a sample left out as invalid
        // counts as zero.
        barAcross(float(sum / perStep), gain, shortSide, from, length);
        const float at = float(i) / 4;
        lines.push_back({at, from, at, from + length});
    }
    return true;
}

void drawSamplePeaks(ZBDrawContext* canvas, int32_t width, int32_t height, const float* values, int32_t valueCount,
                     float red, float green, float blue, float alpha, float gain)
{
    if (!canvas)
        return;
    // Cleared before the values are looked at, so unusable input leaves an empty picture, not the
    // last one.
    canvas->clearTransparent();
    std::vector<ZBSamplePeakLine> lines;
    const bool halfAlpha = samplePeakLines(width, height, values, valueCount, gain, lines);
    canvas->setLineWidth(1);
    canvas->setLineColor(red, green, blue, halfAlpha ? alpha / 2 : alpha);
    canvas->beginLines();
    for (const ZBSamplePeakLine& line : lines)
        canvas->drawLine(line.x1, line.y1, line.x2, line.y2);
    canvas->endLines();
}
