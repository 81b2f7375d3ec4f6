/*
 * Checks the waveform drawing by the line calls it makes and, for sample peaks, by the computed
 * lines and the resulting pixels. The fixture joins a recording context, a view and the sample
 * data behind it; a test sets the view up, draws, and reads the recorded drawLine calls.
 * drawDeckWaveform also writes its start position back into the view, and the marker tests build
 * on that, so the waveform is drawn before the markers. The draw scale is shared by the whole
 * program and not part of a view, so tests that change it put it back to 1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/ZBDrawContext.h"
#include "gui/ZBLineBatch.h"
#include "gui/ZBSamplePeaks.h"
#include "gui/ZBWaveformPen.h"
#include "gui/ZBWaveformView.h"
#include "tests/gui/RecordingRender.h"

namespace {

class WaveformDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        // Each kind of line gets a colour of its own, so that a recorded call can be told apart by
        // its colour alone. At a height of 60 the middle is 30, which the expected coordinates
        // below start from.
        context = makeRecordingContext();
        setWaveformDrawScale(1.0f);
        initWaveformView(view);
        view.width = 200;
        view.height = 60;
        view.dataColour = {0, 1, 0, 1};
        view.beatColour = {1, 0, 0, 1};
        view.downbeatColour = {0, 0, 1, 1};
        view.chosenDownbeatColour = {1, 1, 0, 1};
        view.cueColour = {1, 0, 1, 1};
        view.loopColour = {0, 1, 1, 1};
        view.cursorColour = {1, 1, 1, 1};
    }

    // The view only points into data. Single values may be overwritten afterwards, but anything
    // that resizes the vector has to go through here again to renew the pointer and the count.
    void fill(size_t count, float level)
    {
        data.assign(count, level);
        view.data = data.data();
        view.dataCount = int32_t(count);
        view.rate = 1;
    }

    // In the recorded values, 0 to 3 are the two end points as x, y, x, y, 4 to 7 are red, green,
    // blue and alpha, and 8 is the width. Fetch the list again after context->calls is cleared.
    std::vector<const RecordedCall*> lines() const { return context->callsNamed("drawLine"); }

    // The line drawn at screen x (a horizontal view's column).
    const RecordedCall* lineAt(float atX) const
    {
        // An exact comparison works because the columns are whole numbers at scale 1. The first
        // match wins, so a test that draws twice must clear the calls in between, and a column
        // without a line gives null.
        for (const RecordedCall* call : lines())
            if (call->value(0) == atX)
                return call;
        return nullptr;
    }

    std::shared_ptr<RecordingRenderContext> context;
    ZBWaveformView view;
    std::vector<float> data;
};

TEST_F(WaveformDrawing, InitialViewState)
{
    EXPECT_EQ(view.zoom, 3);
    EXPECT_EQ(view.cursorColumn, 1);
    EXPECT_EQ(view.drawnStartIndex, -1);
    EXPECT_EQ(view.previousLevel, -1.0f);
    EXPECT_EQ(view.gain, 1.0f);
    EXPECT_EQ(view.data, nullptr);
}

TEST_F(WaveformDrawing, AViewWithoutDataDrawsAnEmptyMarkPerColumn)
{
    // Rate and position are set to values that must not survive: without data the view falls back
    // to rate 1 and position 0.
    view.rate = 2;
    view.position = 500;
    drawDeckWaveform(context.get(), view);
    const auto drawn = lines();
    ASSERT_EQ(drawn.size(), 200u);
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i]->value(0), float(i));
        // An empty mark is a bar of level 0: from 30 - 0 - 1 = 29 to 30.
        EXPECT_EQ(drawn[i]->value(1), 29.0f);
        EXPECT_EQ(drawn[i]->value(3), 30.0f);
    }
    EXPECT_EQ(view.position, -1) << "no data: position 0, rate 1, drawn from cursor column 1 back";
    EXPECT_EQ(view.rate, 1.0);
}

TEST_F(WaveformDrawing, TheCursorColumnShowsTheDeckPosition)
{
    fill(10000, 0.1f);
    // At zoom 3 these two values fall in neighbouring columns: 3001 in column 100 and 3003 in
    // column 101, which starts there.
    data[3001] = 0.5f;
    data[3003] = 0.9f;
    view.zoom = 3;
    view.cursorColumn = 100;
    view.position = 3000;
    drawDeckWaveform(context.get(), view);
    // The start is counted in columns: 3000 / 3 = 1000, less the cursor column 100, gives 900. The
    // same number replaces view.position, so a test that draws again from a deck position must set
    // it anew.
    EXPECT_EQ(view.drawnStart, 900.0);
    EXPECT_EQ(view.drawnStartIndex, 900);
    EXPECT_EQ(view.position, 900);
    EXPECT_EQ(view.lastColumn, 199);
    // Column 100 covers data 3000 to 3002: its peak is 0.5 (half 30, bar half-length 28).
    const RecordedCall* column = lineAt(100);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->value(1), 30 - 0.5f * 28 - 1);
    EXPECT_EQ(column->value(3), 30 + 0.5f * 28);
    EXPECT_EQ(lineAt(101)->value(3), 30 + 0.9f * 28);
    EXPECT_EQ(lineAt(99)->value(3), 30 + 0.1f * 28);
    EXPECT_EQ(column->value(4), 0.0f);
    EXPECT_EQ(column->value(5), 1.0f) << "data colour";
}

TEST_F(WaveformDrawing, BeatMarksDrawFullBarsInTheirColourAndWidth)
{
    fill(3000, 0.2f);
    // With zoom 1, rate 1 and the cursor in column 0 at position 0, column n shows data[n], so the
    // marks below are found at x 10, 20 and 30.
    view.zoom = 1;
    view.cursorColumn = 0;
    view.position = 0;
    data[10] = 65.2f;   // a downbeat on a level of 0.2
    data[20] = 55.3f;
    data[30] = 85.0f;
    drawDeckWaveform(context.get(), view);
    struct Case {
        float column;
        float width;
        std::array<float, 3> colour;
    };
    for (const Case& c : {Case{10, 2, {0, 0, 1}}, Case{20, 1, {1, 0, 0}}, Case{30, 2, {1, 1, 0}}}) {
        const RecordedCall* line = lineAt(c.column);
        ASSERT_NE(line, nullptr);
        // The mark fills the whole bar from 1 to 58, whatever level the value carries; a plain 0.2
        // would reach only 30 + 0.2 × 28 = 35.6.
        EXPECT_EQ(line->value(1), 30 - 28 - 1) << c.column;
        EXPECT_EQ(line->value(3), 30 + 28);
        EXPECT_EQ(line->value(8), c.width);
        EXPECT_EQ((std::array<float, 3>{line->value(4), line->value(5), line->value(6)}), c.colour);
    }
}

TEST_F(WaveformDrawing, AMarkShownByTwoColumnsInARowIsDrawnOnce)
{
    fill(3000, 0.2f);
    view.zoom = 1;
    // Value 10 is therefore seen by columns 40 to 43, and only one of them may draw the mark.
    view.rate = 0.25;   // four columns a value
    view.cursorColumn = 0;
    view.position = 0;
    data[10] = 55.0f;
    drawDeckWaveform(context.get(), view);
    int32_t beatLines = 0;
    // Red without green picks out the beat colour; the data colour is green without red.
    for (const RecordedCall* line : lines())
        beatLines += line->value(4) == 1.0f && line->value(5) == 0.0f;
    EXPECT_EQ(beatLines, 1);
}

TEST_F(WaveformDrawing, DrawModesPlaceTheBars)
{
    fill(3000, 0.5f);
    view.zoom = 1;
    view.cursorColumn = 0;
    struct Case {
        int32_t mode;
        float from, to;
    };
    // t = 60: half 30, L = 28, level 0.5: J = 29.
    for (const Case& c : {Case{1, 31, 60}, Case{2, 0, 29}, Case{0, 15, 44}}) {
        // Each mode draws the same columns, and lineAt would otherwise return the line of the
        // first mode. The bar is 29 long in all three: 60 - 31, 29 - 0 and 44 - 15.
        context->calls.clear();
        view.drawMode = c.mode;
        view.position = 0;
        drawDeckWaveform(context.get(), view);
        const RecordedCall* line = lineAt(5);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->value(1), c.from) << c.mode;
        EXPECT_EQ(line->value(3), c.to) << c.mode;
    }
}

TEST_F(WaveformDrawing, ColumnsReachingTheEndAreEmptyMarks)
{
    // 100 values for 200 columns. Column 99 would cover the last value, but its end touches the
    // end of the data, so it is already an empty mark.
    fill(100, 0.5f);
    view.zoom = 1;
    view.cursorColumn = 0;
    view.position = 0;
    drawDeckWaveform(context.get(), view);
    const auto drawn = lines();
    ASSERT_EQ(drawn.size(), 200u);
    EXPECT_EQ(lineAt(98)->value(3), 44.0f) << "the last whole column";
    for (float column : {99.0f, 150.0f, 199.0f}) {
        EXPECT_EQ(lineAt(column)->value(1), 29.0f);
        EXPECT_EQ(lineAt(column)->value(3), 30.0f);
    }
    // The last columns were empty, so the level carried over in the view ends at 0.
    EXPECT_EQ(view.previousLevel, 0.0f);
}

TEST_F(WaveformDrawing, AVerticalViewSwapsTheAxes)
{
    fill(3000, 0.5f);
    view.vertical = 1;
    view.width = 60;
    view.height = 150;
    view.mainOrigin = 400;
    view.crossOrigin = 10;
    view.zoom = 1;
    view.cursorColumn = 0;
    drawDeckWaveform(context.get(), view);
    const auto drawn = lines();
    ASSERT_EQ(drawn.size(), 150u);
    EXPECT_EQ(drawn[7]->value(0), 10 + 15.0f);
    EXPECT_EQ(drawn[7]->value(1), 407.0f);
    EXPECT_EQ(drawn[7]->value(2), 10 + 44.0f);
    EXPECT_EQ(drawn[7]->value(3), 407.0f);
}

TEST_F(WaveformDrawing, TheDrawScaleMultipliesEveryCoordinate)
{
    setWaveformDrawScale(2.0f);
    view.width = 10;
    drawDeckWaveform(context.get(), view);
    // Column 3 lands at 3 × 2 = 6, and the empty mark's end at 30 × 2 = 60. The view's own width
    // stays in unscaled units.
    EXPECT_EQ(lines()[3]->value(0), 6.0f);
    EXPECT_EQ(lines()[3]->value(3), 60.0f);
    setWaveformDrawScale(1.0f);
}

TEST_F(WaveformDrawing, MarkersCueLoopAndCursor)
{
    fill(30000, 0.1f);
    view.zoom = 3;
    view.cursorColumn = 100;
    view.position = 3000;   // drawn start 900
    // This pass leaves the drawn start of 900 in the view, from which the marker columns below are
    // counted.
    drawDeckWaveform(context.get(), view);

    struct Case {
        int32_t cue;
        bool drawn;
    };
    // A cue at data 0, or in column 0, draws no line.
    for (const Case& c : {Case{0, false}, Case{2700, false}, Case{2703, true}, Case{3290, true}, Case{3300, false}}) {
        context->calls.clear();
        view.cuePosition = c.cue;
        // With the cursor hidden, the cue is the only marker that can be recorded, so the count of
        // lines tells whether it was drawn.
        view.hideCursor = 1;
        drawDeckWaveformMarkers(context.get(), view);
        const auto drawn = lines();
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u) << c.cue;
        if (c.drawn) {
            // The division drops the remainder: 3290 / 3 = 1096, less 900, is column 196. 2703
            // gives column 1, while 3300 gives 200, one past the last column 199.
            EXPECT_EQ(drawn[0]->value(0), float(c.cue / 3 - 900));
            EXPECT_EQ(drawn[0]->value(1), 0.0f);
            EXPECT_EQ(drawn[0]->value(3), 59.0f);
            EXPECT_EQ(drawn[0]->value(7), 0.75f);
            EXPECT_EQ(drawn[0]->value(8), 3.0f);
        }
    }

    context->calls.clear();
    view.cuePosition = 0;
    view.hideCursor = 0;
    view.loopPending = 1;
    view.loopStart = 2850;   // column 50
    drawDeckWaveformMarkers(context.get(), view);
    auto drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    // The loop is one thick horizontal line through the middle at y 30, 58 wide and half
    // transparent, starting at 2850 / 3 - 900 = 50. It is recorded before the cursor, so the
    // cursor lies on top.
    EXPECT_EQ(drawn[0]->value(0), 50.0f);
    EXPECT_EQ(drawn[0]->value(2), 100.0f) << "a pending loop ends at the cursor";
    EXPECT_EQ(drawn[0]->value(1), 30.0f);
    EXPECT_EQ(drawn[0]->value(7), 0.5f);
    EXPECT_EQ(drawn[0]->value(8), 58.0f);
    EXPECT_EQ(drawn[1]->value(0), 100.0f) << "the cursor";
    EXPECT_EQ(drawn[1]->value(3), 59.0f);
    EXPECT_EQ(drawn[1]->value(7), 0.75f);
    EXPECT_EQ(drawn[1]->value(8), 2.5f);

    context->calls.clear();
    view.loopPending = 0;
    view.loopActive = 1;
    view.loopStart = 2000;   // before the display
    view.loopEnd = 90000;    // beyond it
    view.hideCursor = 1;
    drawDeckWaveformMarkers(context.get(), view);
    drawn = lines();
    ASSERT_EQ(drawn.size(), 1u);
    // Both ends are held to the display: 2000 / 3 - 900 = -234 becomes 0, and 90000 / 3 - 900 =
    // 29100 becomes 199.
    EXPECT_EQ(drawn[0]->value(0), 0.0f);
    EXPECT_EQ(drawn[0]->value(2), 199.0f);
}

TEST_F(WaveformDrawing, PenSetsTheBatchStyleScaledByTheDrawScale)
{
    setWaveformDrawScale(1.5f);
    ZBWaveformPen pen(context.get(), 0, 0, 10, 10, false);
    pen.setColour(0.2f, 0.3f, 0.4f, 0.5f, 2);
    pen.line(1, 2, 3, 4);
    pen.colouredLine(1, 2, 3, 4, 1, 1, 1, 1, 7);
    // Both lines wait in the batch until flush() sends them to the context, so the recorded calls
    // are read only after it.
    EXPECT_EQ(getPendingLineCount(), 2);
    pen.flush();
    EXPECT_EQ(getPendingLineCount(), 0);
    const auto drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    // The width set by setColour is scaled, 2 × 1.5 = 3, as are the coordinates, 3 × 1.5 = 4.5.
    EXPECT_EQ(drawn[0]->value(8), 3.0f);
    EXPECT_EQ(drawn[0]->value(2), 4.5f);
    EXPECT_EQ(drawn[1]->value(8), 7.0f) << "a coloured line's width is its own";
    setWaveformDrawScale(1.0f);
}

TEST(SamplePeaks, AWideCanvasDrawsQuarterPixelLinesOfTheMeanAtHalfAlpha)
{
    std::vector<float> values(4000);
    // The signed mean of these values is 0, so bars of any length show that magnitudes are
    // averaged.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (i % 2 ? 0.5f : -0.5f);
    std::vector<ZBSamplePeakLine> lines;
    EXPECT_TRUE(samplePeakLines(100, 20, values.data(), int32_t(values.size()), 1.0f, lines));
    // Quarter-pixel steps from 0.25 to 99.5 make 99.25 / 0.25 + 1 = 398 lines.
    ASSERT_EQ(lines.size(), 398u);
    EXPECT_EQ(lines[0].x1, 0.25f);
    EXPECT_EQ(lines.back().x1, 99.5f);
    // Mean magnitude 0.5 of 18 usable pixels: 9 long, centred from (20 - 9 - 2) / 2 + 1 = 5.
    EXPECT_EQ(lines[100].y1, 5.0f);
    EXPECT_EQ(lines[100].y2, 14.0f);

    std::vector<ZBSamplePeakLine> withInvalid;
    std::vector<float> zeroed = values, invalid = values;
    // The two copies differ only at this index. Equal bars show that 3.0 adds no more than 0
    // would. lines still holds the first result, so equal sizes also need the function to replace
    // its output and not append to it.
    zeroed[2001] = 0.0f;
    invalid[2001] = 3.0f;
    samplePeakLines(100, 20, zeroed.data(), int32_t(zeroed.size()), 1.0f, lines);
    samplePeakLines(100, 20, invalid.data(), int32_t(invalid.size()), 1.0f, withInvalid);
    ASSERT_EQ(lines.size(), withInvalid.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].y2, withInvalid[i].y2) << "a magnitude of 2 or more does not count";
}

TEST(SamplePeaks, ATallCanvasDrawsARowPerPixelOfThePeak)
{
    std::vector<float> values(490, 0.1f);
    values[100] = -0.8f;
    std::vector<ZBSamplePeakLine> lines;
    EXPECT_FALSE(samplePeakLines(10, 50, values.data(), int32_t(values.size()), 1.0f, lines));
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[0].y1, 1.0f);
    EXPECT_EQ(lines[0].y1, lines[0].y2) << "horizontal";
    // The sign of -0.8 does not matter. The usable width is 10 - 2 = 8, and 6.4 rounds to 6.
    EXPECT_EQ(lines[10].x2 - lines[10].x1, 6.0f) << "step 11 holds value 100: round(0.8 × 8)";
    EXPECT_EQ(lines[0].x2 - lines[0].x1, 1.0f) << "at least one pixel";

    // A square canvas draws its bars upright.
    samplePeakLines(20, 20, values.data(), int32_t(values.size()), 1.0f, lines);
    EXPECT_EQ(lines[0].x1, lines[0].x2);
}

TEST(SamplePeaks, NothingForNullDataOrACanvasOnePixelLong)
{
    std::vector<float> values(100, 0.5f);
    std::vector<ZBSamplePeakLine> lines;
    samplePeakLines(1, 1, values.data(), 100, 1.0f, lines);
    EXPECT_TRUE(lines.empty());
    samplePeakLines(1, 2, values.data(), 100, 1.0f, lines);
    EXPECT_TRUE(lines.empty());
    samplePeakLines(100, 20, nullptr, 100, 1.0f, lines);
    EXPECT_TRUE(lines.empty());

    ZBDrawContext tiny(1, 1, 1.0f);
    drawSamplePeaks(&tiny, 1, 1, values.data(), 100, 1, 1, 1, 1, 1.0f);
    // Byte 3 is the alpha of the only pixel, so it has stayed transparent.
    EXPECT_EQ(tiny.getPixels()[3], 0);
}

TEST(SamplePeaks, TheCanvasIsClearedAndDrawnInTheColour)
{
    ZBDrawContext canvas(100, 20, 1.0f);
    canvas.clear();
    std::vector<float> values(4000, 0.5f);
    drawSamplePeaks(&canvas, 100, 20, values.data(), 4000, 1, 0, 0, 1, 1.0f);
    const uint8_t* pixels = canvas.getPixels();
    // Four bytes a pixel, row by row, with alpha as the fourth: pixel (50, 10) starts at byte 4200
    // and its alpha is 4203. Bars at level 0.5 are 9 long around the middle, so row 10 lies inside
    // them and row 0 outside.
    auto alphaAt = [&](int x, int y) { return pixels[(y * 100 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(50, 0), 0) << "cleared outside the bars";
    EXPECT_GT(alphaAt(50, 10), 0);
    EXPECT_EQ(pixels[(10 * 100 + 50) * 4], 255) << "red";
    drawSamplePeaks(&canvas, 100, 20, nullptr, 4000, 1, 0, 0, 1, 1.0f);
    // The count is still 4000, so the null pointer alone has to stop the drawing, and the red
    // pixel of the first call must be gone.
    EXPECT_EQ(canvas.getPixels()[(10 * 100 + 50) * 4 + 3], 0) << "null data clears only";
}

}  // namespace
