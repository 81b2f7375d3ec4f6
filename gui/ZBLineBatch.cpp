/*
 * Scales line coordinates and sends each line one of two ways: straight to the render context's
 * drawLine, or, for engine 0, into a vertex buffer drawn through registered function pointers.
 * Scale, style, buffer and count live in one thread-local batch. A batch runs from setLineStyle
 * through the add calls to flushLines, which draws what the buffer still holds.
 */
#include "gui/ZBLineBatch.h"

#include <atomic>

#include "gui/ZBRenderContext.h"

namespace {

// Both pointers stay null until setGLLineDrawer runs, and each use tests for that. They are atomic
// because registration may happen on a different thread from drawing.
std::atomic<void (*)(float, float, float, float, float)> glSetStyle{nullptr};
std::atomic<void (*)(const float*, int32_t)> glDraw{nullptr};

bool drawsOwnLines(const ZBRenderContext* renderContext) { return renderContext && renderContext->engine == 0; }

struct LineBatch {
    float drawScale = 1.0f;
    float width = 1.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t count = 0;
    // The OpenGL engine's vertices: x, y of both ends of each line.
    float vertices[kGLLineBatchFloats];
    int32_t floats = 0;
};

thread_local LineBatch batch;

}  // namespace

void setWaveformDrawScale(float scale) { batch.drawScale = scale; }

float getWaveformDrawScale() { return batch.drawScale; }

void setGLLineDrawer(const ZBGLLineDrawer& drawer)
{
    glSetStyle.store(drawer.setStyle);
    glDraw.store(drawer.draw);
}

void setLineStyle(ZBRenderContext* renderContext, float width, float red, float green, float blue, float alpha)
{
    batch.width = width;
    batch.colour[0] = red;
    batch.colour[1] = green;
    batch.colour[2] = blue;
    batch.colour[3] = alpha;
    // Vertices still buffered are dropped here, not drawn, so flushLines has to come before a
    // change of style if they are to appear.
    batch.count = 0;
    batch.floats = 0;
    if (drawsOwnLines(renderContext))
        if (auto setStyle = glSetStyle.load())
            setStyle(width, red, green, blue, alpha);
}

namespace {

void drawGLBatch()
{
    if (batch.floats > 0)
        if (auto draw = glDraw.load())
            draw(batch.vertices, batch.floats);
    batch.floats = 0;
}

} // namespace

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
    if (drawsOwnLines(renderContext)) {
        // One colour and width a batch here: the line takes the batch's.
        if (batch.floats + 4 > kGLLineBatchFloats)
            drawGLBatch();
        float* end = batch.vertices + batch.floats;
        end[0] = x1 * s;
        end[1] = y1 * s;
        end[2] = x2 * s;
        end[3] = y2 * s;
        batch.floats += 4;
        // Counts lines across buffer draws: the 2,049th line first sends out the full 8,192
        // floats, leaving floats at 4 while count becomes 2,049.
        ++batch.count;
        return;
    }
    renderContext->drawLine(x1 * s, y1 * s, x2 * s, y2 * s, red, green, blue, alpha, width);
    ++batch.count;
}

void flushLines(ZBRenderContext* renderContext)
{
    // Other engines received their lines in addColouredLine, so for them only the counters are
    // reset.
    if (drawsOwnLines(renderContext))
        drawGLBatch();
    batch.floats = 0;
    batch.count = 0;
}

int32_t getPendingLineCount() { return batch.count; }
