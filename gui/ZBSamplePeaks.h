#pragma once

#include <cstdint>
#include <vector>

class ZBDrawContext;

// One line of a sample-peak picture, in canvas units.
struct ZBSamplePeakLine {
    float x1, y1, x2, y2;
};

// The lines that picture a whole float array in a width × height canvas, one bar across the short
// side per step along the long side, centred. A canvas at least as tall as wide gets one bar per
// pixel row of the peak magnitude; a wider one gets a bar per quarter pixel of the mean magnitude,
// to be drawn at half alpha (the answer is true then) so that the overlaps smooth the outline.
// Magnitudes of 2 or more are invalid and left out. Empty for null values or a canvas too small
// to hold a step.
bool samplePeakLines(int32_t width, int32_t height, const float* values, int32_t valueCount, float gain,
                     std::vector<ZBSamplePeakLine>& lines);

// Clears the canvas to transparent and draws the picture of the values in the colour.
void drawSamplePeaks(ZBDrawContext* canvas, int32_t width, int32_t height, const float* values, int32_t valueCount,
                     float red, float green, float blue, float alpha, float gain);
