#include "gui/ZBLineBatch.h"

#include "gui/ZBRenderContext.h"

namespace {

struct LineBatch {
    float drawScale = 1.0f;
    float width = 1.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t count = 0;
};

thread_local LineBatch batch;

}  // namespace

void setWaveformDrawScale(float scale) { batch.drawScale = scale; }

float getWaveformDrawScale() { return batch.drawScale; }

void setLineStyle(ZBRenderContext*, float width, float red, float green, float blue, float alpha)
{
    batch.width = width;
    batch.colour[0] = red;
    batch.colour[1] = green;
    batch.colour[2] = blue;
    batch.colour[3] = alpha;
    batch.count = 0;
}

void addLine(ZBRenderContext* renderContext, float x1, float y1, float x2, float y2)
{
    addColouredLine(renderContext, x1, y1, x2, y2, batch.width, batch.colour[0], batch.colour[1], batch.colour[2],
                    batch.colour[3]);
}

void addColouredLine(ZBRenderContext* renderContext, float x1, float y1, float x2, float y2, float width,
                     float red, float green, float blue, float alpha)
{
    if (!renderContext)
        return;
    const float s = batch.drawScale;
    renderContext->drawLine(x1 * s, y1 * s, x2 * s, y2 * s, red, green, blue, alpha, width);
    ++batch.count;
}

void flushLines(ZBRenderContext*) { batch.count = 0; }

int32_t getPendingLineCount() { return batch.count; }
