#include "gui/ZBWaveformView.h"

#include <algorithm>
#include <cmath>

#include "gui/ZBWaveformPen.h"

namespace {

// Where the beat grid's marks start: a beat adds 55, a downbeat 65, the chosen downbeat 85.
constexpr float kBeatMark = 54.999f;
constexpr float kDownbeatMark = 64.999f;
constexpr float kChosenDownbeatMark = 84.999f;
// Plain levels stay below this.
constexpr float kLevelCeiling = 50.0f;

ZBWaveformPen penFor(ZBRenderContext* renderContext, const ZBWaveformView& view)
{
    const bool vertical = view.vertical != 0;
    return ZBWaveformPen(renderContext, float(view.mainOrigin), float(view.crossOrigin),
                         float(vertical ? view.height : view.width), float(vertical ? view.width : view.height),
                         vertical);
}

// One column's bar across the display, from its start to its end, by draw mode.
struct Bar {
    float from;
    float to;
};

Bar barOf(int32_t drawMode, float crossExtent, float half, float length, float halfLength)
{
    if (drawMode == 1)
        return {crossExtent - length, crossExtent};
    if (drawMode == 2)
        return {0, length};
    return {half - halfLength - 1, half + halfLength};
}

// The largest value of data[first .. end - 1], at least data[first].
float peakOf(const float* data, int32_t first, int32_t end)
{
    float peak = data[first];
    int32_t i = first + 1;
    // Four at a time: the scan of a zoomed-out column is the waveform's hot loop.
    for (; i + 4 <= end; i += 4)
        peak = std::max(peak, std::max(std::max(data[i], data[i + 1]), std::max(data[i + 2], data[i + 3])));
    for (; i < end; ++i)
        peak = std::max(peak, data[i]);
    return peak;
}

}  // namespace

void initWaveformView(ZBWaveformView& view)
{
    view = ZBWaveformView();
}

void drawDeckWaveform(ZBRenderContext* renderContext, ZBWaveformView& view)
{
    ZBWaveformPen pen = penFor(renderContext, view);
    const int32_t columns = int32_t(pen.getMainExtent());
    const float across = pen.getCrossExtent();
    if (!view.data) {
        view.position = 0;
        view.dataCount = 0;
        view.rate = 1.0;
    }
    const int32_t zoom = std::max(1, view.zoom);
    const double rate = view.rate;
    const double exact = double(view.position) / zoom - view.cursorColumn * rate;
    // Whole columns only: the picture moves a column at a time.
    const double start = rate != 0 ? std::floor(exact / rate) * rate : exact;
    view.position = int32_t(std::lround(start));
    view.subColumn = exact - start;
    if (view.dataCount != view.previousDataCount)
        view.previousLevel = -1;
    view.previousDataCount = view.dataCount;
    view.lastRate = rate;

    const ZBWaveformView::Colour& c = view.dataColour;
    pen.setColour(c[0], c[1], c[2], c[3], 1);
    const int32_t halfWhole = int32_t(across) / 2;
    const float half = float(halfWhole);
    const float barHalf = float(halfWhole - 2);
    const Bar fullBar = barOf(view.drawMode, across, half, 2 * barHalf + 1, barHalf);
    const Bar emptyMark = barOf(view.drawMode, across, half, 1, 0);

    for (int32_t i = 0; i < columns; ++i) {
        const auto first = int64_t(std::llround((i * rate + start) * zoom));
        const auto end = int64_t(std::llround(((i + 1) * rate + start) * zoom));
        const float m = float(i);
        if (first < 0) {
            pen.line(m, emptyMark.from, m, emptyMark.to);
            view.previousLevel = 0;
            continue;
        }
        if (end >= view.dataCount || first >= view.dataCount) {
            // Past the end of the track: empty marks to the last column.
            for (int32_t k = i; k < columns; ++k)
                pen.line(float(k), emptyMark.from, float(k), emptyMark.to);
            view.previousLevel = 0;
            break;
        }
        float peak = peakOf(view.data, int32_t(first), int32_t(end));
        // Columns narrower than a value show the same beat mark again: only the first of a run
        // draws its line, the others an empty bar.
        const bool repeatedMark = peak > kLevelCeiling && view.previousLevel > kLevelCeiling;
        if (repeatedMark) {
            pen.line(m, emptyMark.from, m, emptyMark.to);
            view.previousLevel = peak;
            continue;
        }
        peak = std::max(0.0f, peak);
        if (peak >= kBeatMark) {
            const ZBWaveformView::Colour& beat = peak >= kChosenDownbeatMark ? view.chosenDownbeatColour
                                                 : peak >= kDownbeatMark    ? view.downbeatColour
                                                                            : view.beatColour;
            const float lineWidth = peak >= kDownbeatMark ? 2.0f : 1.0f;
            pen.colouredLine(m, fullBar.from, m, fullBar.to, beat[0], beat[1], beat[2], beat[3], lineWidth);
            view.previousLevel = peak;
            continue;
        }
        const float level = peak * view.gain;
        view.previousLevel = level;
        const Bar bar = barOf(view.drawMode, across, half, 2 * level * barHalf + 1, level * barHalf);
        pen.line(m, bar.from, m, bar.to);
    }
    view.lastColumn = columns - 1;
    pen.flush();
    view.drawnStart = start;
    view.drawnStartIndex = int32_t(std::lround(start));
}

void drawDeckWaveformMarkers(ZBRenderContext* renderContext, ZBWaveformView& view)
{
    ZBWaveformPen pen = penFor(renderContext, view);
    const int32_t columns = int32_t(pen.getMainExtent());
    const float across = pen.getCrossExtent();
    const int32_t zoom = std::max(1, view.zoom);
    view.cuePosition /= zoom;
    view.loopStart /= zoom;
    view.loopEnd /= zoom;
    const double rate = view.lastRate != 0 ? view.lastRate : 1.0;
    auto columnOf = [&](int32_t value) { return int32_t(double(value - view.drawnStartIndex) / rate); };

    // Column 0 is the display's edge: a cue there is not drawn.
    const int32_t cue = columnOf(view.cuePosition);
    if (view.cuePosition > 0 && cue >= 1 && cue < columns) {
        const ZBWaveformView::Colour& c = view.cueColour;
        pen.setColour(c[0], c[1], c[2], 0.75f, 3);
        pen.line(float(cue), 0, float(cue), across - 1);
        pen.flush();
    }

    // A translucent band over the loop, ending at the cursor while the loop's end is not set.
    if (view.loopActive || view.loopPending) {
        const int32_t from = std::min(std::max(0, columnOf(view.loopStart)), columns - 1);
        int32_t to = view.cursorColumn;
        if (!view.loopPending) {
            to = columnOf(view.loopEnd);
            if (to >= columns)
                to = columns - 1;
        }
        to = std::max(0, to);
        const ZBWaveformView::Colour& c = view.loopColour;
        pen.setColour(c[0], c[1], c[2], 0.5f, across - 2);
        pen.line(float(from), across / 2, float(to), across / 2);
        pen.flush();
    }

    if (!view.hideCursor) {
        const ZBWaveformView::Colour& c = view.cursorColour;
        pen.setColour(c[0], c[1], c[2], 0.75f, 2.5f);
        pen.line(float(view.cursorColumn), 0, float(view.cursorColumn), across - 1);
        pen.flush();
    }
}
