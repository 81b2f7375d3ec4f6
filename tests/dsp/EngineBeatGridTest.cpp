/*
 * Pins down the beat grid's arithmetic with hand-computed positions, counted in frames at 44100
 * Hz: a beat lasts 2646000 / BPM frames, so 22050 at 120 BPM. Each test builds its own grid,
 * mostly through setGrid, and reads it back through infoAt, getSections or the single getters. The
 * cases run from the default grid through bar counting, snapping, tempo limits and section edits
 * to the marks painted into a caller's buffer. Several tests replace the grid midway, so the
 * expectations below a setGrid depend on that call alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/ZBBeatGrid.h"

namespace {

struct Where {
    int section, bar, beat;
    double barPhase, beatPhase, bpm, barLength, beatLength;
    bool onGrid;
};

// The result starts zeroed, so a field that getBeatInfo leaves unwritten reads as 0 and not as
// garbage.
Where infoAt(const ZBBeatGrid& grid, double position)
{
    Where w{};
    w.onGrid = grid.getBeatInfo(position, w.section, w.bar, w.beat, w.barPhase, w.beatPhase, w.bpm,
                                w.barLength, w.beatLength);
    return w;
}

// The pairs are taken by value so that a braced list can be passed, while setSections gets the
// address of a named object.
void setGrid(ZBBeatGrid& grid, ZBBeatGridPairs pairs) { grid.setSections(&pairs, 4, 4, 8); }

}  // namespace

TEST(EngineBeatGrid, NewGridIsOneSectionAt120)
{
    ZBBeatGrid grid;
    EXPECT_EQ(grid.getSections(nullptr), 1);
    for (double x : {-50000.0, 0.0, 1234.5, 1e8}) {
        EXPECT_EQ(grid.getBpm(x), 120.0);
        EXPECT_EQ(grid.getBeatLength(x), 22050.0);
    }
    const Where w = infoAt(grid, 0.0);
    EXPECT_TRUE(w.onGrid);
    EXPECT_EQ(w.section, 0);
    EXPECT_EQ(w.bar, 1);
    EXPECT_EQ(w.beat, 1);
    EXPECT_EQ(w.barPhase, 0.0);
    EXPECT_EQ(w.beatPhase, 0.0);
    EXPECT_EQ(w.barLength, 88200.0);
    int bpb, v2, v3;
    EXPECT_EQ(grid.getTimeSignature(bpb, v2, v3), 8);
    EXPECT_EQ(bpb, 4);
}

// Bars are counted from the first beat at 44100 and there is no bar 0. Position 0 lies half a bar
// before it, which gives bar -1, phase 0.5 and, with 0.5 * 4 = 2 whole beats passed, beat 3.
// Position -66150 is 1.25 bars before it: bar -2, phase 0.75, beat 4.
TEST(EngineBeatGrid, BarsAndBeatsAroundTheFirstBeat)
{
    ZBBeatGrid grid;
    setGrid(grid, {{120, 44100}});
    struct Case {
        double position;
        int bar, beat;
        double barPhase, beatPhase;
    } cases[] = {
        {0, -1, 3, 0.5, 0.0},
        {-44100, -1, 1, 0.0, 0.0},
        {44100, 1, 1, 0.0, 0.0},
        {44100 + 22050 * 1.5, 1, 2, 0.375, 0.5},
        {44100 + 88200 * 3, 4, 1, 0.0, 0.0},
        {-44100 - 22050, -2, 4, 0.75, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const Where w = infoAt(grid, c.position);
        EXPECT_EQ(w.bar, c.bar);
        EXPECT_EQ(w.beat, c.beat);
        EXPECT_NEAR(w.barPhase, c.barPhase, 1e-6);
        EXPECT_NEAR(w.beatPhase, c.beatPhase, 1e-6);
    }
}

TEST(EngineBeatGrid, GridPositionsAndSnapping)
{
    ZBBeatGrid grid;
    setGrid(grid, {{120, 88200}});
    // Bar -1 starts one bar of 88200 before the first beat, hence 0. Asking for bar 0 gives the
    // same position as bar 1.
    EXPECT_EQ(grid.getGridPosition(-1, 1, 1), 0.0);
    EXPECT_EQ(grid.getGridPosition(0, 2, 33), grid.getGridPosition(1, 2, 33));
    EXPECT_EQ(grid.getGridPosition(2, 3, 1), 88200.0 + 88200 + 44100);

    setGrid(grid, {{120, 0}});
    // The resolution counts 64ths of a beat: 64 is a beat, 16 a quarter beat of 5512.5 frames and
    // 256 a bar. So 30000 going back lands on 5 * 5512.5 = 27562.5. In the last case -30000 goes
    // back to -44100, which is negative and so moves up one beat to -22050.
    struct Case {
        double position;
        int resolution, mode;
        double expected;
    } cases[] = {
        {11000, 64, 0, 0},          // nearest
        {11025, 64, 0, 0},          // a tie goes to the earlier point
        {11026, 64, 0, 22050},
        {22050, 64, 1, 44100},      // next, even when on the grid
        {22050, 64, -1, 22050},
        {30000, 16, -1, 27562.5},   // quarter beats
        {100000, 256, -1, 88200},   // bars
        {12345, 0, 0, 12345},       // no resolution: unchanged
        {12345, 64, 7, 12345},      // unknown mode: unchanged
        {-30000, 64, -1, -44100 + 22050},   // negative results move one step later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(grid.snapToGrid(c.position, c.resolution, c.mode), c.expected, 1e-6);
    }
}

TEST(EngineBeatGrid, OutOfRangeTemposAreReplacedOrRefused)
{
    ZBBeatGrid grid;
    setGrid(grid, {{128, 500}, {300, 9000}});
    ZBBeatGridPairs pairs;
    ASSERT_EQ(grid.getSections(&pairs), 2);
    EXPECT_EQ(pairs[0].bpm, 128);
    EXPECT_EQ(pairs[0].firstBeat, 500);
    // The whole pair is replaced, not just its tempo: the first beat 9000 is gone too.
    EXPECT_EQ(pairs[1].bpm, 120);
    EXPECT_EQ(pairs[1].firstBeat, 88200);

    setGrid(grid, {{100, 0}});
    // Both values lie just outside the range and leave 100 in place; 40 and 240 themselves are
    // accepted below.
    for (double bpm : {39.99, 240.01})
        grid.setBpm(0, bpm);
    EXPECT_EQ(grid.getBpm(0), 100);
    grid.setBpm(0, 40);
    EXPECT_EQ(grid.getBpm(0), 40);
    grid.setBpm(0, 240);
    EXPECT_EQ(grid.getBpm(0), 240);

    // At the limit the beat is not shortened further; a length that would reach zero is refused.
    grid.changeBeatLength(0, -100);
    // At 240 BPM a beat is 11025 frames; 100 fewer would mean about 242 BPM, so the tempo stays.
    EXPECT_EQ(grid.getBpm(0), 240);
    grid.setBpm(0, 120);
    grid.changeBeatLength(0, -30000);
    EXPECT_EQ(grid.getBpm(0), 120);
    // Doubling the beat from 22050 to 44100 frames halves the tempo to 60.
    grid.changeBeatLength(0, 22050);
    EXPECT_EQ(grid.getBpm(0), 60);
}

TEST(EngineBeatGrid, SectionEdits)
{
    ZBBeatGrid grid;
    setGrid(grid, {{120, 0}});
    // Three beats after the first beat is too close for a new section; a full bar of four is
    // enough. The new section takes over the tempo of 120.
    EXPECT_FALSE(grid.addSection(3 * 22050));
    EXPECT_TRUE(grid.addSection(4 * 22050));
    ZBBeatGridPairs pairs;
    ASSERT_EQ(grid.getSections(&pairs), 2);
    EXPECT_EQ(pairs[1].bpm, 120);
    EXPECT_EQ(pairs[1].firstBeat, 88200);

    // Sections before the first one and the 65th section.
    setGrid(grid, {{120, 1000000}});
    EXPECT_TRUE(grid.addSection(0));
    grid.getSections(&pairs);
    // The new section starts exactly at 0, although that is not on a beat of the later one:
    // 1000000 is 45 beats and 7750 frames.
    EXPECT_EQ(pairs[0].firstBeat, 0);
    EXPECT_EQ(pairs[1].firstBeat, 1000000);
    // Two sections exist already, so k starts at 2 and the loop fills the grid to 64. The 100000
    // frame spacing exceeds a bar of 88200, so no addition is refused for being too close.
    for (int k = 2; k < ZBBeatGrid::kMaxSections; ++k)
        ASSERT_TRUE(grid.addSection(1000000.0 + k * 100000.0));
    EXPECT_EQ(grid.getSections(nullptr), 64);
    EXPECT_FALSE(grid.addSection(1e9));

    // Removing.
    setGrid(grid, {{128, 5000}});
    // Removing the only section brings back the default of 120 BPM at 0, so the grid is not left
    // empty.
    grid.removeSection(0);
    grid.getSections(&pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].bpm, 120);
    EXPECT_EQ(pairs[0].firstBeat, 0);

    setGrid(grid, {{120, 0}, {125, 200000}, {130, 400000}});
    grid.removeSection(1000);
    ASSERT_EQ(grid.getSections(&pairs), 2);
    EXPECT_EQ(pairs[0].bpm, 125);
    EXPECT_EQ(grid.findSection(-1e6), 0);   // the new first section is open to the left

    // Moving the first beat.
    setGrid(grid, {{120, 1000}});
    grid.shiftFirstBeat(1000, -2000);
    // The move would end at -1000, so the first beat goes one bar later, to 87200.
    EXPECT_EQ(grid.getSectionStart(0, nullptr), 1000 - 2000 + 88200);
    setGrid(grid, {{120, 0}, {120, 200000}});
    grid.setFirstBeat(200000 + 1000);
    EXPECT_EQ(grid.getSectionStart(1, nullptr), 201000);
    grid.setFirstBeat(250000);   // still in section 1's range and far from section 0's first beat
    EXPECT_EQ(grid.getSectionStart(1, nullptr), 250000);
}

TEST(EngineBeatGrid, LaterSectionsContinueTheBarCount)
{
    ZBBeatGrid grid;
    // Section 1 starts on the bar line of bar 3 of section 0.
    setGrid(grid, {{120, 0}, {100, 2 * 88200}});
    Where w = infoAt(grid, 2 * 88200);
    EXPECT_EQ(w.section, 1);
    EXPECT_EQ(w.bar, 3);
    EXPECT_EQ(w.bpm, 100);
    EXPECT_EQ(grid.getGridPosition(3, 1, 1), 2 * 88200);
    // At 100 BPM a beat is 26460 frames. Bar 4 starts four of them after 176400, and its second
    // beat one more: 308700.
    EXPECT_NEAR(grid.getGridPosition(4, 2, 1), 2 * 88200 + 4 * 26460 + 26460, 1e-6);
    // A first beat more than half a beat after a bar line starts the next bar.
    setGrid(grid, {{120, 0}, {100, 2 * 88200 + 12000}});
    // Half a beat of section 0 is 11025 frames, so 12000 past the line of bar 3 counts as bar 4.
    EXPECT_EQ(infoAt(grid, 2 * 88200 + 12000).bar, 4);
}

TEST(EngineBeatGrid, MarksArePaintedAndCleared)
{
    // Cells start at 1 and not 0 to show that painting adds to what is there and clearing takes
    // off just that amount.
    std::vector<float> cells(2000, 1.0f);
    ZBBeatGrid grid;
    grid.setMarkBuffer(cells.data(), 2000);
    setGrid(grid, {{120, 44100}});
    std::vector<float> expected(2000, 1.0f);
    // A cell covers 100 frames and halves round up: the beat at 22050 falls on 220.5 and goes to
    // cell 221. Plain beats add 55, the first beat at cell 441 adds 85, and the next bar line at
    // 132300 adds 65 to cell 1323.
    for (int k : {0, 221, 662, 882, 1103, 1544, 1764, 1985})
        expected[k] += 55;
    expected[441] += 85;
    expected[1323] += 65;
    EXPECT_EQ(cells, expected);
    grid.clearMarks();
    EXPECT_EQ(cells, std::vector<float>(2000, 1.0f));
    // Repainting after an edit leaves no old marks behind.
    grid.drawMarks(-1);
    // Moving by exactly one beat keeps the marks in the same cells but changes their strengths;
    // cell 441 is no longer the first beat. Painting over the old marks without removing them
    // would leave a remainder after the clear.
    grid.shiftFirstBeat(0, 22050);
    grid.clearMarks();
    EXPECT_EQ(cells, std::vector<float>(2000, 1.0f));
}
