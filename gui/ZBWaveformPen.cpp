/*
 * Turns lines given along and across a display into screen lines, so that one drawing routine
 * serves both orientations. Each line passes through toScreen, which adds the origins and swaps
 * the axes for a vertical display, and then goes to the render context's line batch. Call
 * setColour before line, and flush after the last one; colouredLine brings its own colour and
 * width.
 */
#include "gui/ZBWaveformPen.h"

#include "gui/ZBLineBatch.h"

ZBWaveformPen::ZBWaveformPen(ZBRenderContext* context, float mainAt, float crossAt, float alongExtent,
                             float acrossExtent, bool isVertical)
    : renderContext(context), mainOrigin(mainAt), crossOrigin(crossAt), mainExtent(alongExtent),
      crossExtent(acrossExtent), vertical(isVertical)
{
}

void ZBWaveformPen::setColour(float red, float green, float blue, float alpha, float lineWidth)
{
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
    colour[3] = alpha;
    width = lineWidth * getWaveformDrawScale();
    setLineStyle(renderContext, width, red, green, blue, alpha);
}

// With mainOrigin 10 and crossOrigin 200, the point (5, 3) lands at (15, 203) on a horizontal
// display and at (203, 15) on a vertical one.
void ZBWaveformPen::toScreen(float m, float c, float& screenX, float& screenY) const
{
    if (vertical) {
        screenX = crossOrigin + c;
        screenY = mainOrigin + m;
    } else {
        screenX = mainOrigin + m;
        screenY = crossOrigin + c;
    }
}

void ZBWaveformPen::line(float m1, float c1, float m2, float c2)
{
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    toScreen(m1, c1, x1, y1);
    toScreen(m2, c2, x2, y2);
    addLine(renderContext, x1, y1, x2, y2);
}

void ZBWaveformPen::colouredLine(float m1, float c1, float m2, float c2, float red, float green, float blue,
                                 float alpha, float lineWidth)
{
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    toScreen(m1, c1, x1, y1);
    toScreen(m2, c2, x2, y2);
    addColouredLine(renderContext, x1, y1, x2, y2, lineWidth, red, green, blue, alpha);
}

void ZBWaveformPen::flush()
{
    flushLines(renderContext);
}
