/*
 * Drives a ZBTableView through pointer, wheel and resize calls and checks where it scrolls, which
 * rows it asks the delegate to paint and what it draws. The fixture joins the view to a
 * FakeRowDelegate, which records painted, recycled and clicked rows, and to a recording render
 * context, which keeps the draw calls. Input changes the view at once or sets a target; frame()
 * then draws one frame, and the time passed to it is the clock for gliding and fading, so no test
 * waits. Most checks count only what happened since the last forget() or frame().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "gui/ZBTableView.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/TableViewTestSupport.h"

namespace {

using Rows = std::vector<int32_t>;

// Both ends are included: rowRange(2, 6) gives five rows. The last row must not be smaller than
// the first, except by one for an empty list.
Rows rowRange(int32_t first, int32_t last)
{
    Rows rows(size_t(last - first + 1));
    std::iota(rows.begin(), rows.end(), first);
    return rows;
}

class TableViewTest : public testing::Test {
protected:
    void SetUp() override { context = makeRecordingContext(); }

    // A 200 x 100 view over count rows of 20 (or the delegate's height table).
    void make(int32_t count, int32_t viewWidth = 200, int32_t viewHeight = 100, float scale = 1.0f)
    {
        // The count has to be in place before the view is built, since the constructor already
        // reads the rows and sums their heights.
        rows.count = count;
        // When a test calls make() again, the old view is destroyed after the new one is built and
        // reports its recycled rows to the same delegate. forget() clears those leftovers.
        view = std::make_unique<ZBTableView>(viewWidth, viewHeight, &rows, scale);
    }

    void frame(double dt = 1.0 / 30.0, float atX = 0, float atY = 0)
    {
        // Only the draw calls are cleared, so a test sees those of the last frame. The list of
        // textures made keeps growing across frames.
        context->calls.clear();
        view->draw(context.get(), atX, atY, dt);
    }

    // Clears the records but not the setup: the row count, heights, waiting pictures and the count
    // of image requests stay as they are.
    void forget()
    {
        rows.painted.clear();
        rows.stateWhenPainted.clear();
        rows.recycled.clear();
        rows.clicks.clear();
        rows.swipes.clear();
    }

    // A content drag by dy (positive scrolls towards later rows) that ends without a glide or tap.
    void dragBy(float dy)
    {
        view->pointerDown(50, 60, 0);
        // The pointer moves against the scroll direction: dragBy(45) goes from y 60 to 15 and
        // leaves the view at position 45.
        view->pointerMove(50, 60 - dy);
        frame(1.0);   // long after the movement: no glide
        view->pointerUp(50, 60 - dy, 0);
    }

    // The quads of the last frame that show row textures, in order.
    std::vector<const RecordedCall*> rowQuads() const
    {
        // Rows, their pictures and an opaque scroll bar all arrive as drawTextureRect, so the
        // texture is what tells a row apart. The set is built from the cells visible now, which
        // match the draw calls only until the view changes.
        std::set<const ZBTexture*> rowTextures;
        for (const auto& cell : view->getVisibleCells())
            rowTextures.insert(cell->texture.get());
        std::vector<const RecordedCall*> quads;
        for (const RecordedCall* call : context->callsNamed("drawTextureRect"))
            if (rowTextures.count(call->texture))
                quads.push_back(call);
        return quads;
    }

    // Adds both kinds of call, because a bar is drawn with drawTexture while it is see-through and
    // with drawTextureRect once it is opaque.
    size_t quadCount() const
    {
        return context->callsNamed("drawTextureRect").size() + context->callsNamed("drawTexture").size();
    }

    std::shared_ptr<RecordingRenderContext> context;
    FakeRowDelegate rows;
    // Declared after the delegate and the context and so destroyed first: the view's destructor
    // still reports its visible rows to the delegate.
    std::unique_ptr<ZBTableView> view;
};

TEST_F(TableViewTest, EmptyTableDrawsAndReportsNothing)
{
    make(0);
    frame();
    EXPECT_EQ(quadCount(), 0u) << "no rows, and the thumb fills the track";
    EXPECT_TRUE(rows.painted.empty());
    EXPECT_EQ(rows.imageRequests, 1);
    view->pointerDown(20, 20, 0);
    view->pointerUp(20, 20, 0);
    EXPECT_TRUE(rows.clicks.empty());
    // The starting values differ from the expected answer, so the -1 below must come from the
    // call.
    int32_t row = 0, offset = 0;
    float fraction = 1;
    view->rowAtPosition(20, row, offset, fraction);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(view->getScrollFraction(), 0.0);
}

TEST_F(TableViewTest, ShortContentPulledDownReturnsByAnEighthPerFrame)
{
    // The content ends at 60 - 100 = -40, so position 0 is already beyond the end and the drag
    // runs at half speed from the first unit: 40 down gives -20.
    make(3);   // 60 of 100
    frame();
    view->pointerDown(50, 50, 0);
    view->pointerMove(50, 90);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), -20) << "beyond the end: half speed";
    view->pointerMove(50, 130);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), -40);
    EXPECT_EQ(view->getScrollFraction(), 0.0) << "the content fits the view";
    frame(1.0);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), -40) << "held while pressed";
    view->pointerUp(50, 130, 0);

    double expected = -40;
    frame();   // sees the release: the pull-back becomes the target
    // Each frame covers an eighth of what is left: -40, -35, -30.625 and so on. The 28th step
    // would leave less than 1, so the view jumps to 0, well within the 40 steps allowed.
    for (int32_t step = 0; step < 40 && expected != 0; ++step) {
        frame();
        double next = expected + (0 - expected) * 0.125;
        if (std::fabs(next) < 1)
            next = 0;
        EXPECT_DOUBLE_EQ(view->getVerticalPosition(), next) << "step " << step;
        expected = next;
    }
    EXPECT_EQ(expected, 0.0);
    frame();
    EXPECT_EQ(view->getFirstRowOffset(), 0);
}

TEST_F(TableViewTest, ReleaseGlidesAnEighthOfTheSpeed)
{
    struct Case {
        double lastInterval, releaseAfter, glide;
    };
    // In the first case 40 units in 0.01 s are 4000 per second, and an eighth of that is 500. The
    // second expects 250, which is what an interval of 0.02 s gives, although the frame took 0.1
    // s. In the third the pointer rested 0.05 s before the release, and nothing glides.
    for (const Case& c : {Case{0.01, 0.04, 500}, Case{0.1, 0.04, 250}, Case{0.01, 0.05, 0}}) {
        SCOPED_TRACE(testing::Message() << c.lastInterval << " / " << c.releaseAfter);
        make(1000);
        frame();
        view->pointerDown(50, 90, 0);
        view->pointerMove(50, 80);
        frame(c.lastInterval);
        view->pointerMove(50, 40);   // 40 units after lastInterval
        frame(c.releaseAfter);
        view->pointerUp(50, 40, 0);
        // The drag itself went from y 90 to 40; the glide shows only in the target, because no
        // frame has run since the release.
        EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 50);
        EXPECT_NEAR(view->getTargetPosition() - 50, c.glide, 1e-6);
        EXPECT_TRUE(rows.clicks.empty());
    }
}

TEST_F(TableViewTest, TapsAndSwipesMeasureToTheLastDragPosition)
{
    struct Case {
        float dx, dy, releaseShift;
        bool tap, swipe;
    };
    // Two units of movement still make a tap and three do not. A swipe needs more than 64 sideways
    // and less than 8 up or down, so 64 with 7 and 65 with 8 both report nothing.
    const Case cases[] = {
        {2, 0, 0, true, false},   {1, 1, 0, true, false},    {3, 0, 0, false, false},
        {2, 0, 40, true, false},  // the release point does not count
        {65, 7, 0, false, true},  {64, 7, 0, false, false},  {65, 8, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " +" << c.releaseShift);
        make(1000);
        frame();
        forget();
        view->pointerDown(20, 50, 0);
        view->pointerMove(20 + c.dx, 50 + c.dy);
        frame(1.0);
        // The release is always at y 50. The row and the click position come from this point,
        // while tap or swipe is decided by the last move.
        view->pointerUp(20 + c.dx + c.releaseShift, 50, 3);
        ASSERT_EQ(rows.clicks.size(), c.tap ? 1u : 0u);
        if (c.tap) {
            // The press at y 50 is 10 units into row 2, which spans 40 to 60. Dragging down by 1
            // puts the view at -1, so the same point is then 9 units into the row.
            EXPECT_EQ(rows.clicks[0].row, 2);
            EXPECT_EQ(rows.clicks[0].x, 20 + c.dx + c.releaseShift);
            EXPECT_EQ(rows.clicks[0].yInRow, 10 - c.dy) << "the content moved with the drag";
            EXPECT_EQ(rows.clicks[0].button, 3);
        }
        EXPECT_EQ(rows.swipes, c.swipe ? Rows{2} : Rows{});
    }
}

TEST_F(TableViewTest, ReleaseOutsideTheViewReportsNothing)
{
    make(1000);
    frame();
    view->pointerDown(20, 50, 0);
    // The view is 100 high, so y 100 is the first position below it, just as x -1 is the first to
    // its left.
    view->pointerUp(20, 100, 0);
    view->pointerDown(20, 50, 0);
    view->pointerUp(-1, 50, 0);
    EXPECT_TRUE(rows.clicks.empty());
}

TEST_F(TableViewTest, ScrollToRowMovesAsLittleAsPossible)
{
    make(30);
    frame();
    // Row 7 ends at 160, below the view. The new position is 160 - 100 + 1 = 61, and the target
    // moves with it, so there is no easing.
    view->scrollToRow(7);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 61);
    EXPECT_DOUBLE_EQ(view->getTargetPosition(), 61);

    make(30);
    frame();
    forget();
    view->scrollToRow(3);
    frame();
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 0);
    EXPECT_TRUE(rows.painted.empty()) << "a visible row changes nothing";

    make(30);
    frame();
    dragBy(45);
    ASSERT_DOUBLE_EQ(view->getVerticalPosition(), 45);
    // At position 45 the top 5 units of row 2 are cut off, so the view goes back just far enough
    // to show its upper edge at 40.
    view->scrollToRow(2);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 40);
    forget();
    frame();
    EXPECT_EQ(rows.painted, rowRange(2, 6)) << "every visible row painted afresh";

    view->scrollToRow(-1);
    // Rows run from 0 to 29, so 30 is the first one out of range.
    view->scrollToRow(30);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 40) << "rows out of range are ignored";
}

TEST_F(TableViewTest, ScrollToRowOfVaryingHeights)
{
    // The rows start at 0, 10, 40, 90, 110, 150 and 210, and the content ends at 230. Showing row
    // 5 puts its lower edge on the view's lower edge: 210 - 100 = 110.
    rows.heights = {10, 30, 50, 20, 40, 60, 20};
    make(0);
    frame();
    view->scrollToRow(5);   // top 150, bottom 210
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 110);
    view->scrollToRow(1);   // top 10, above the view
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 10);
    view->scrollToRow(2);   // 40 to 90: visible
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 10);
}

TEST_F(TableViewTest, HeightOnlyResizeKeepsCellsWidthOrScaleRepaints)
{
    make(30);
    frame();
    forget();
    // With -1 as content width the cells are as wide as the view. Going from 100 to 120 in height
    // uncovers row 5, which spans 100 to 120, and the five cells already painted stay valid.
    view->setSize(200, 120, -1, 1.0f);
    frame();
    EXPECT_EQ(rows.painted, Rows{5}) << "only the row that came into view";
    EXPECT_TRUE(rows.recycled.empty());

    forget();
    view->setSize(220, 120, -1, 1.0f);
    frame();
    EXPECT_EQ(rows.painted, rowRange(0, 5));
    // Cells of the old width cannot serve the new one, so six new cells are made and the six old
    // ones go to the pool.
    EXPECT_EQ(view->getPooledCellCount(), 6u) << "the old cells wait in the pool";
    EXPECT_EQ(view->getVisibleCells().front()->width, 220);

    forget();
    view->setSize(220, 120, 300, 2.0f);
    frame();
    EXPECT_EQ(rows.painted, rowRange(0, 5));
    // The canvas follows the content width and not the view: 300 units at scale 2 are 600 pixels.
    EXPECT_EQ(view->getVisibleCells().front()->canvas->getPixelWidth(), 600);
    EXPECT_EQ(view->getContentWidth(), 300);
}

TEST_F(TableViewTest, LatePicturesAreDroppedAndReusedCellsStartWithout)
{
    rows.wantsPictures = true;
    make(30);
    frame();
    // Pictures handed over here reach the view during the next frame, which compares row and key
    // with what the visible cells are waiting for. State 1 is a cell still waiting and state 2 one
    // that has its picture.
    rows.pending.push_back({1, FakeRowDelegate::keyOf(1), 8, 8, true});
    rows.pending.push_back({2, "another picture", 8, 8, true});   // the row asks for a different one
    frame();
    const ZBTableViewCell* first = view->getVisibleCells()[1].get();
    ASSERT_EQ(first->row, 1);
    EXPECT_EQ(first->imageState, 2);
    ASSERT_NE(first->imageTexture, nullptr);
    EXPECT_EQ(first->imageTexture->format, ZBTexture::kFormatRGBA);
    EXPECT_EQ(view->getVisibleCells()[2]->imageState, 1) << "key mismatch: dropped";
    EXPECT_EQ(view->getVisibleCells()[2]->imageTexture, nullptr);

    // Rows 0 and 1 leave; 5 and 6 come in on their cells, which start without a picture.
    forget();
    dragBy(40);
    ASSERT_EQ(rows.painted, (Rows{5, 6}));
    EXPECT_EQ(rows.stateWhenPainted, (Rows{0, 0}));
    const ZBTableViewCell* reused = view->getVisibleCells().back().get();
    ASSERT_EQ(reused->row, 6);
    ASSERT_NE(reused->imageTexture, nullptr) << "row 1's picture texture stays for the next delivery";
    const ZBTexture* kept = reused->imageTexture.get();

    // Row 1 has scrolled away and its cell now shows row 6. Matching by cell instead of by row
    // would put this picture on the wrong row.
    rows.pending.push_back({1, FakeRowDelegate::keyOf(1), 8, 8, false});
    frame();
    for (const auto& cell : view->getVisibleCells())
        EXPECT_NE(cell->imageState, 2) << "row " << cell->row << ": the late picture went nowhere";

    rows.pending.push_back({6, FakeRowDelegate::keyOf(6), 6, 4, false});
    frame();
    EXPECT_EQ(reused->imageState, 2);
    // Size and format change from 8 x 8 with alpha to 6 x 4 without, yet the texture object stays
    // the same, and this frame creates none.
    EXPECT_EQ(reused->imageTexture.get(), kept);
    EXPECT_EQ(kept->format, ZBTexture::kFormatRGB);
    EXPECT_TRUE(context->callsNamed("createTexture").empty());
}

TEST_F(TableViewTest, ScrollFractionBelowZeroWhilePulledDown)
{
    make(30);   // 600 in 100
    frame();
    view->pointerDown(50, 20, 0);
    view->pointerMove(50, 60);
    // The scroll range is 600 - 100 = 500. The first move starts inside the content and counts in
    // full, 40 units; the next starts beyond the edge, so its 20 units count as 10.
    EXPECT_DOUBLE_EQ(view->getScrollFraction(), -40.0 / 500.0);
    view->pointerMove(50, 80);
    EXPECT_DOUBLE_EQ(view->getScrollFraction(), -50.0 / 500.0) << "half speed beyond the start";
}

TEST_F(TableViewTest, RightEdgePressDragsTheThumbOnly)
{
    make(1000);   // 20,000 in 100: thumb 16 on a track of 98
    frame();
    // In proportion the thumb would be about half a unit high, so 16 is the smallest size it is
    // given.
    ASSERT_EQ(view->getVerticalThumbSize(), 16);
    ASSERT_EQ(view->getHorizontalThumbSize(), -1) << "content as wide as the view: no horizontal bar";

    view->pointerDown(183, 10, 0);
    EXPECT_FALSE(view->isDraggingThumb()) << "17 units from the right edge";
    view->pointerUp(183, 10, 0);
    // The press and release at x 183 count as a tap on a row, which must not reach the checks for
    // clicks below.
    forget();

    view->pointerDown(192, 19, 0);   // the hit bounds are inclusive: 2 .. 16 + 3
    ASSERT_TRUE(view->isDraggingThumb());
    view->pointerMove(192, 59);
    frame();
    // The thumb can travel 98 - 16 = 82 and the position 20,000 - 100 + 1 = 19,901. Moving the
    // pointer from 19 to 59 is 40 of those 82, or about position 9708.
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 19901.0 * 40 / 82);
    EXPECT_DOUBLE_EQ(view->getTargetPosition(), view->getVerticalPosition()) << "no easing against the thumb";
    view->pointerUp(192, 59, 0);
    frame();
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 19901.0 * 40 / 82) << "no glide after a thumb drag";
    EXPECT_TRUE(rows.clicks.empty());
    EXPECT_TRUE(rows.swipes.empty());
}

TEST_F(TableViewTest, ComposesCutRowsAndTheirPictures)
{
    rows.wantsPictures = true;
    make(30, 200, 100, 2.0f);
    view->scrollToRow(6);   // (6 + 1) * 20 - 100 + 1 = 41: row 2 cut by 1 at the top
    frame();
    ASSERT_DOUBLE_EQ(view->getVerticalPosition(), 41);
    rows.pending.push_back({2, FakeRowDelegate::keyOf(2), 40, 40, true});
    rows.pending.push_back({7, FakeRowDelegate::keyOf(7), 40, 40, true});
    // A frame of no length moves and fades nothing, and the offset of 10, 30 shows that only
    // destinations shift and sources do not.
    frame(0.0, 10, 30);

    EXPECT_EQ(view->getFirstVisibleRow(), 2);
    EXPECT_EQ(view->getFirstRowOffset(), -1);
    const std::vector<const RecordedCall*> quads = rowQuads();
    ASSERT_EQ(quads.size(), 6u) << "rows 2 to 7";
    // Source x, y, width, height, then destination x, y, width, height.
    auto expectRect = [](const RecordedCall* call, std::vector<float> expected) {
        for (size_t at = 0; at < expected.size(); ++at)
            EXPECT_FLOAT_EQ(call->value(int32_t(at)), expected[at]) << "value " << at;
    };
    expectRect(quads[0], {0, 1, 200, 19, 10, 30, 200, 19});
    expectRect(quads[1], {0, 0, 200, 20, 10, 49, 200, 20});
    // The view covers 41 to 141, so one unit of row 7 is left, at 30 + 19 + 4 * 20 = 129.
    expectRect(quads[5], {0, 0, 200, 1, 10, 129, 200, 1});

    const ZBTableViewCell* top = view->getVisibleCells().front().get();
    const ZBTableViewCell* bottom = view->getVisibleCells().back().get();
    ASSERT_EQ(top->row, 2);
    ASSERT_EQ(bottom->row, 7);
    const auto pictures = context->callsNamed("drawTextureRect");
    std::vector<const RecordedCall*> topPicture, bottomPicture;
    for (const RecordedCall* call : pictures) {
        if (call->texture == top->imageTexture.get())
            topPicture.push_back(call);
        if (call->texture == bottom->imageTexture.get())
            bottomPicture.push_back(call);
    }
    ASSERT_EQ(topPicture.size(), 1u);
    ASSERT_EQ(bottomPicture.size(), 1u);
    // 40 picture pixels over a 20-unit row at scale 2: one unit cut is two pixels, one logical unit.
    expectRect(topPicture[0], {0, 1, 20, 19, 10, 30, 20, 19});
    expectRect(bottomPicture[0], {0, 0, 20, 1, 10, 129, 20, 1});

    // One quad per row, one per picture, and the vertical bar (the horizontal one is hidden).
    EXPECT_EQ(quadCount(), 6u + 2u + 1u);
    const auto bars = context->callsNamed("drawTexture");
    ASSERT_EQ(bars.size(), 1u);
    // The bar is 16 wide and ends at the view's right edge: 10 + 200 - 16 = 194.
    expectRect(bars[0], {0, 0, 16, 100, 194, 30});
}

TEST_F(TableViewTest, ScrolledSidewaysRowsKeepTheirPictureAtTheLeftEdge)
{
    rows.wantsPictures = true;
    make(30);
    view->setSize(200, 100, 400, 1.0f);
    frame();
    // The content is 400 wide in a view of 200, so the rows can move sideways. Value 0 of a call
    // is the source x and value 4 the destination x.
    view->scrollHorizontally(50);
    rows.pending.push_back({0, FakeRowDelegate::keyOf(0), 20, 20, true});
    frame();
    EXPECT_EQ(view->getScrollPosition(), 50);
    const ZBTableViewCell* cell = view->getVisibleCells().front().get();
    const auto calls = context->callsNamed("drawTextureRect");
    for (const RecordedCall* call : calls) {
        if (call->texture == cell->texture.get()) {
            EXPECT_EQ(call->value(0), 50) << "the row's source starts at the horizontal offset";
        }
        if (call->texture == cell->imageTexture.get()) {
            EXPECT_EQ(call->value(4), 0) << "the picture stays at the view's left edge";
        }
    }
    EXPECT_EQ(context->callsNamed("drawTexture").size(), 2u) << "both bars shown";
}

TEST_F(TableViewTest, OneRowScrolledInRecyclesOneCellAndPaintsOneRow)
{
    make(30);
    frame();
    EXPECT_EQ(rows.painted, rowRange(0, 4));
    forget();
    // frame() does not clear this list, so comparing its size covers every frame the drag draws.
    const size_t texturesBefore = context->texturesMade.size();
    dragBy(20);
    EXPECT_EQ(rows.recycled, Rows{0});
    EXPECT_EQ(rows.painted, Rows{5});
    EXPECT_EQ(context->texturesMade.size(), texturesBefore) << "row 5 took row 0's cell";
    EXPECT_EQ(view->getPooledCellCount(), 0u);
    EXPECT_EQ(rowQuads().size(), 5u);

    forget();
    frame();
    EXPECT_TRUE(rows.painted.empty()) << "a still frame paints nothing";
    EXPECT_EQ(rowQuads().size(), 5u);
}

TEST_F(TableViewTest, InvalidatedRowsAloneArePainted)
{
    make(30);
    frame();
    forget();
    // Marks one cell to be painted again while it stays in place, so the other four visible rows
    // keep their pixels.
    view->invalidateRow(3);
    view->invalidateRow(25);   // not visible: ignored
    frame();
    EXPECT_EQ(rows.painted, Rows{3});
    forget();
    frame();
    EXPECT_TRUE(rows.painted.empty());
}

TEST_F(TableViewTest, CountChangeWithoutReloadLogsAndLeavesTheGap)
{
    make(10);
    frame();
    view->scrollToRow(9);   // 101: rows 5 to 9 and one pixel below
    // At 101 the first unit of row 5 is cut off; going back to 100 lines up rows 5 to 9 exactly
    // with the view.
    view->scrollToRow(5);   // 100
    frame();
    ASSERT_EQ(view->getFirstVisibleRow(), 5);
    rows.count = 7;
    forget();
    // Without this the cached cells would still be shown and the delegate's new count would not
    // matter. With it all five cells are given up, and rows 7 to 9 cannot be had again.
    view->setNeedsRedraw();
    testing::internal::CaptureStderr();
    frame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("intervals: ERROR - can not find row 7 in cache, leaving empty space"), std::string::npos);
    EXPECT_NE(log.find("can not find row 9 in cache"), std::string::npos);
    EXPECT_EQ(rows.painted, (Rows{5, 6})) << "rows the delegate no longer has are never painted";
    const auto quads = rowQuads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1]->value(5), 20);

    forget();
    view->reloadData(false);
    // The content now ends at 140 - 100 = 40, so 60 units lie between the view and its place. At
    // an eighth per frame that takes a little over thirty frames, and 60 leave room.
    for (int32_t step = 0; step < 60; ++step)
        frame();
    EXPECT_EQ(view->getContentHeight(), 140);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 40.0) << "pulled back inside the shorter content";
    EXPECT_EQ(rowQuads().size(), 5u);
}

TEST_F(TableViewTest, EveryReturnToThePoolIsReported)
{
    make(30);
    frame();
    forget();
    // Drops the cells on the next frame, so each visible row is first reported as recycled and
    // then painted again, even though nothing moved.
    view->setNeedsRedraw();
    frame();
    EXPECT_EQ(rows.recycled, rowRange(0, 4));
    EXPECT_EQ(rows.painted, rowRange(0, 4));

    forget();
    // Unlike a redraw this empties the pool too and gives up the textures, so the next frame has
    // to create them all.
    view->clearRowCache();
    EXPECT_EQ(rows.recycled, rowRange(0, 4));
    EXPECT_EQ(view->getPooledCellCount(), 0u);
    EXPECT_TRUE(view->getVisibleCells().empty());
    frame();
    EXPECT_EQ(rows.painted, rowRange(0, 4));
    EXPECT_EQ(context->callsNamed("createTexture").size(), 6u) << "five rows and the vertical bar, made again";

    forget();
    view.reset();
    EXPECT_EQ(rows.recycled, rowRange(0, 4)) << "destruction recycles each visible cell once";
}

TEST_F(TableViewTest, ReloadSumsHeightsAndCanResetThePosition)
{
    make(30);
    frame();
    dragBy(100);
    rows.count = 50;
    view->reloadData(false);
    EXPECT_EQ(view->getContentHeight(), 1000);
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 100);
    // Position and target both go to 0; a target left at 100 would make the view glide away again.
    view->reloadData(true);
    frame();
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 0);
    EXPECT_DOUBLE_EQ(view->getTargetPosition(), 0);
}

TEST_F(TableViewTest, HeightsBelowOneCountAsOne)
{
    // The three rows below 1 take one unit each, so the content is 1 + 1 + 1 + 20 = 23 high and
    // row 3 starts at 3.
    rows.heights = {0, -5, 0, 20};
    make(0);
    EXPECT_EQ(view->getContentHeight(), 23);
    frame();
    EXPECT_EQ(view->getVisibleCells().size(), 4u);
    int32_t row = -1, offset = -1;
    float fraction = -1;
    // 1.5 lies half a unit into row 1. The offset is cut to whole units, and the fraction is taken
    // from that offset, so both are 0.
    view->rowAtPosition(1.5f, row, offset, fraction);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(fraction, 0.0f);
    // 13 - 3 = 10 units into a row of 20 gives the fraction 0.5.
    view->rowAtPosition(13, row, offset, fraction);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(offset, 10);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    view->rowAtPosition(40, row, offset, fraction);
    EXPECT_EQ(row, -1) << "below the rows";
}

TEST_F(TableViewTest, WheelGlidesAndSidewaysScrollNeedsTheBar)
{
    make(30);
    frame();
    // The wheel moves only the target. The first frame covers an eighth of the 80 units, and the
    // remaining 70 are done after some thirty more.
    view->scrollVertically(80);
    frame();
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 10);
    for (int32_t step = 0; step < 60; ++step)
        frame();
    EXPECT_DOUBLE_EQ(view->getVerticalPosition(), 80);

    view->scrollHorizontally(30);
    frame();
    EXPECT_EQ(view->getScrollPosition(), 0) << "the content is as wide as the view";
    view->setSize(200, 100, 300, 1.0f);
    frame();
    // Sideways scrolling is not eased: the full 30 units are there after one frame.
    view->scrollHorizontally(30);
    frame();
    EXPECT_EQ(view->getScrollPosition(), 30);
}

TEST_F(TableViewTest, BarsFadeAndRepaintOnlyWhenTheThumbMoves)
{
    make(30);
    frame();
    ASSERT_EQ(context->callsNamed("drawTexture").size(), 1u);
    RecordingTexture* bar = dynamic_cast<RecordingTexture*>(context->callsNamed("drawTexture")[0]->texture);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->uploads, 1);
    // Value 9 of a drawTexture call is the opacity. The bar is drawn even at 0, so its texture
    // exists before it is first shown.
    EXPECT_EQ(context->callsNamed("drawTexture")[0]->value(9), 0.0f) << "invisible until shown";

    view->showScrollBars();
    // Fading in adds 6 per second: 0.6 after the first 0.1 s, then 1.2, which is held at 1.
    frame(0.1);
    EXPECT_FLOAT_EQ(view->getScrollBarOpacity(), 0.6f);
    frame(0.1);
    EXPECT_FLOAT_EQ(view->getScrollBarOpacity(), 1.0f);
    EXPECT_EQ(context->callsNamed("drawTexture").size(), 0u);
    EXPECT_EQ(context->callsNamed("drawTextureRect").back()->texture, bar) << "opaque";
    EXPECT_EQ(bar->uploads, 1) << "the thumb did not move";
    // The thumb is about 16 high and starts at 2, so y 10 lies inside it and y 40 below it. An
    // alpha of 204 is 0.8 * 255.
    EXPECT_EQ(bar->pixel(8, 10)[3], 204) << "the thumb's fill at 0.8";
    EXPECT_EQ(bar->pixel(8, 40)[3], 0);

    dragBy(1);   // the thumb moves by a sixth of a pixel: its pixels stay
    frame();
    EXPECT_EQ(bar->uploads, 1);
    // Position 101 of 501 moves the thumb by about 16.5, so it now spans roughly 18 to 35: y 10 is
    // clear and y 25 is filled.
    dragBy(100);
    frame();
    EXPECT_EQ(bar->uploads, 2);
    EXPECT_EQ(bar->pixel(8, 10)[3], 0) << "the thumb left the top";
    EXPECT_EQ(bar->pixel(8, 25)[3], 204);

    view->hideScrollBars();
    // Fading out is faster, 8 per second: 0.05 s takes off 0.4, and the next 0.1 s would go below
    // 0 and stops there.
    frame(0.05);
    EXPECT_FLOAT_EQ(view->getScrollBarOpacity(), 0.6f);
    frame(0.1);
    EXPECT_FLOAT_EQ(view->getScrollBarOpacity(), 0.0f);

    rows.count = 3;
    view->reloadData(true);
    frame();
    EXPECT_EQ(context->callsNamed("drawTexture").size(), 0u) << "content fits: no bar";
    EXPECT_EQ(view->getVerticalThumbSize(), -1.0f);
}

} // namespace
