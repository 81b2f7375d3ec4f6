#pragma once

#include <array>
#include <cstdint>

class ZBRenderContext;

// The state of one scrolling deck waveform: where it sits, the deck's level arrays (one value per
// 100 samples, not owned) and position, the cue and loop, the zoom, and what the last draw
// showed. The owner fills it from the deck each frame, under the deck's lock, and draws it with
// drawDeckWaveform, then drawDeckWaveformMarkers.
//
// Levels stay below 50; the beat grid adds 55 to a beat's value, 65 to a downbeat's and 85 to the
// chosen downbeat's, so larger values are beat lines.
struct ZBWaveformView {
    using Colour = std::array<float, 4>;

    int32_t width = 100;
    int32_t height = 100;
    int32_t mainOrigin = 0;          // x of a horizontal display, y of a vertical one
    int32_t crossOrigin = 0;
    int32_t vertical = 0;            // the waveform runs downwards
    const float* data = nullptr;
    const float* data2 = nullptr;
    const float* data3 = nullptr;
    float gain = 1;
    int32_t position = 0;            // in data units; the draw leaves the first index shown
    int32_t dataCount = 0;
    int32_t previousDataCount = 0;
    int32_t cuePosition = 0;         // 0 or less: none
    int32_t loopActive = 0;
    int32_t loopPending = 0;         // a loop start is set, its end not yet
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    double rate = 0;                 // data values per column at zoom 1
    double lastRate = 0;
    double subColumn = 0;
    double drawnStart = 0;
    int32_t lastColumn = 0;
    int32_t drawnStartIndex = -1;
    float previousLevel = -1;
    int32_t zoom = 3;
    int32_t cursorColumn = 1;
    int32_t hideCursor = 0;
    int32_t drawMode = 0;            // 1 bars rise from the far edge, 2 hang from the near edge, else centred
    Colour dataColour{};
    Colour cueColour{};
    Colour loopColour{};
    Colour cursorColour{};
    Colour beatColour{};
    Colour downbeatColour{};
    Colour chosenDownbeatColour{};
};

// Puts the view back to its first state.
void initWaveformView(ZBWaveformView& view);

// The level columns of the first array and the beat lines, one line per column, drawn whole
// columns at a time so that the picture moves in steps of one column and does not shimmer.
void drawDeckWaveform(ZBRenderContext* renderContext, ZBWaveformView& view);

// The cue line, the loop band and the play cursor of a view drawDeckWaveform has just drawn.
void drawDeckWaveformMarkers(ZBRenderContext* renderContext, ZBWaveformView& view);
