#pragma once

#include <cstdint>

class ZBRenderContext;

// The coloured-line batch of waveforms and learn-mode outlines. Lines are handed to the render
// context's own line batch (drawLine), which draws them at the end of the frame. On the OpenGL
// engine the batch keeps the lines itself (one colour and width a batch) and draws them all in one
// call at the flush, through the drawer that engine registers. The scale and
// the current style belong to the drawing thread that set them, so windows drawing on their own
// threads never see each other's.

// Every line coordinate is multiplied by this factor (the skin's image scale, set each frame).
void setWaveformDrawScale(float scale);
float getWaveformDrawScale();
// Width and colour of the lines that follow; empties the batch.
void setLineStyle(ZBRenderContext* renderContext, float width, float red, float green, float blue, float alpha);
// A line in the current style, its coordinates scaled.
void addLine(ZBRenderContext* renderContext, float x1, float y1, float x2, float y2);
// A line in its own colour and width (the width is not scaled).
void addColouredLine(ZBRenderContext* renderContext, float x1, float y1, float x2, float y2, float width,
                     float red, float green, float blue, float alpha);
// Ends a batch: the render context draws what it was handed.
void flushLines(ZBRenderContext* renderContext);
// Lines handed over since the last style change or flush.
int32_t getPendingLineCount();

// How the OpenGL engine draws a batch: setStyle makes the colour and width current, draw draws
// floatCount / 4 lines of (x1, y1, x2, y2). Both run on the drawing thread.
struct ZBGLLineDrawer {
    void (*setStyle)(float width, float red, float green, float blue, float alpha) = nullptr;
    void (*draw)(const float* vertices, int32_t floatCount) = nullptr;
};
// Start-up: the OpenGL engine's drawer. Any thread, before the first window draws.
void setGLLineDrawer(const ZBGLLineDrawer& drawer);
// Floats the OpenGL batch holds (2,048 lines); a fuller batch is drawn before it takes more.
constexpr int32_t kGLLineBatchFloats = 8192;
