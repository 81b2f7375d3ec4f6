#pragma once

#include <cstdint>

class ZBRenderContext;

// A pen that draws lines of a horizontal or vertical display in the display's own terms: a point
// (m, c) lies m along the display's main axis and c across it. Made for one drawing pass on the
// drawing thread; it hands its lines to the line batch.
class ZBWaveformPen {
public:
    // mainOrigin and crossOrigin place the display on screen (x, y for a horizontal display;
    // y, x for a vertical one); mainExtent and crossExtent are its size along and across.
    ZBWaveformPen(ZBRenderContext* renderContext, float mainOrigin, float crossOrigin, float mainExtent,
                  float crossExtent, bool vertical);

    // The batch's colour and width (the width times the line-drawing scale) for the lines that
    // follow; empties the batch.
    void setColour(float red, float green, float blue, float alpha, float lineWidth);
    void line(float m1, float c1, float m2, float c2);
    // A line in its own colour and width.
    void colouredLine(float m1, float c1, float m2, float c2, float red, float green, float blue, float alpha,
                      float lineWidth);
    void flush();

    float getMainExtent() const { return mainExtent; }
    float getCrossExtent() const { return crossExtent; }

private:
    void toScreen(float m, float c, float& screenX, float& screenY) const;

    ZBRenderContext* renderContext;
    float mainOrigin;
    float crossOrigin;
    float mainExtent;
    float crossExtent;
    bool vertical;
    float colour[4] = {1, 1, 1, 1};
    float width = 1;
};
