/*
 * Drives a grid of cells and an XY pad with pointer events and setter calls, then compares the
 * callbacks they record and the pixels they draw with exact values. Both suites share one fixture,
 * which holds a painted skin picture whose flat colours tell which part was drawn where. The
 * callback slots write to a log outside the fixture, so it is emptied before each test and again
 * wherever a test counts afresh. Drawing goes through a recording context: clear its calls, draw
 * the node, then turn the calls into a screen of pixels to sample.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodeXYPad.h"
#include "tests/gui_nodes/EditNodesTestSupport.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

// The skin picture of the tests: the grid's off picture, its on picture and the highlight, the
// pad's picture, its over picture and the two cursors.
const Rgb kOff{40, 40, 40}, kOn{0, 200, 0}, kHighlight{255, 255, 255};
const Rgb kPad{0, 0, 120}, kPadOver{0, 0, 220}, kCursor{200, 0, 0}, kCursorOver{255, 160, 0};
// Each region is x, y, width, height and colour. The positions must agree with the attributes
// given in make and makePad: sely 50 finds kOn at (0, 50), and overy 200 finds kPadOver at (0,
// 200). Moving a region here without its attribute makes the colour checks sample the wrong part.
const std::vector<ColourRegion> kPicture = {
    {0, 0, 80, 40, kOff},          {0, 50, 80, 40, kOn},          {100, 0, 10, 10, kHighlight},
    {0, 100, 116, 66, kPad},       {0, 200, 116, 66, kPadOver},   {200, 0, 16, 16, kCursor},
    {220, 0, 16, 16, kCursorOver},
};

class GridTest : public testing::Test {
protected:
    // The log outlives a test, so entries left by an earlier one would break the comparisons of
    // the whole vector. A fatal failure here also keeps the test body from running, so no pixel is
    // judged against a picture that did not load.
    void SetUp() override
    {
        callbackLog().clear();
        ASSERT_TRUE(painted.loaded);
    }

    // A 2 x 4 grid of 20 x 20 cells at (300, 100) with the test picture's parts.
    std::unique_ptr<ZBNodeGrid> make(bool highlight, ZBSkin* skin = nullptr)
    {
        // A null skin argument selects the painted skin, while mirror tests pass a skin of their
        // own. The last argument, -2, is the deck; it comes back as the last number of a release,
        // where a press has the column.
        auto grid = std::make_unique<ZBNodeGrid>(skin ? skin : &painted.skin, nullptr, 1.0f, -1, -2);
        std::vector<std::pair<const char*, const char*>> values = {
            {"posx", "300"}, {"posy", "100"}, {"width", "80"}, {"height", "40"}, {"totalrows", "2"},
            {"totalcolumns", "4"}, {"upx", "0"}, {"upy", "0"}, {"selx", "0"}, {"sely", "50"}};
        // These attributes are what turns cellOverEnabled on. Without them the grid marks the
        // hovered cell by drawing its on picture instead.
        if (highlight)
            values.insert(values.end(), {{"celloverx", "100"}, {"cellovery", "0"}, {"celloverw", "10"},
                                         {"celloverh", "10"}, {"celloveroffsetx", "5"}, {"celloveroffsety", "5"},
                                         {"celloverspacex", "10"}, {"celloverspacey", "10"}});
        ZBAttributeMap attributes;
        for (const auto& [name, value] : values)
            attributes.setString(name, value);
        grid->readAttributes(&attributes);
        grid->visible = 1;
        grid->callbackParam = 9;
        grid->onPress = &PressSlot::press;
        grid->onRelease = &ReleaseSlot::press;
        return grid;
    }

    // What a frame of the grid shows, as pixels of the area 80 x 40 at its place.
    std::vector<Rgb> frame(ZBNodeGrid& grid)
    {
        // Calls of an earlier draw would be painted into the same screen, so they go first. The
        // 400 x 150 screen is large enough for the grid's area, x 300 to 379 and y 100 to 139,
        // which is then copied out row by row.
        painted.context->calls.clear();
        grid.draw(0.0f, painted.context.get(), 300, 100);
        const std::vector<Rgb> screen = painted.frame(400, 150);
        std::vector<Rgb> area;
        for (int y = 100; y < 140; ++y)
            for (int x = 300; x < 380; ++x)
                area.push_back(screen[size_t(y) * 400 + size_t(x)]);
        return area;
    }
    // The sample point is dx, dy inside the cell, by default its centre. The arithmetic holds for
    // the 80 pixel wide area of frame with cells of 20 x 20: cell (1, 3) at its centre is row 30,
    // column 70, index 30 * 80 + 70 = 2470.
    static Rgb cellColour(const std::vector<Rgb>& area, int row, int column, int dx = 10, int dy = 10)
    {
        return area[size_t(row * 20 + dy) * 80 + size_t(column * 20 + dx)];
    }

    // Nodes keep working with this skin while they live. Those made in a test body are destroyed
    // before the fixture, so the skin outlasts them.
    PaintedSkin painted{kPicture};
};

using PadTest = GridTest;

// The deck, 1 by default, is reported as the last number of each pad callback and callbackParam 3
// as the one before it. The pad's picture starts at y 100 and its over picture at y 200 of the
// skin, matching kPicture.
std::unique_ptr<ZBNodeXYPad> makePad(ZBSkin* skin, int32_t deck = 1)
{
    auto pad = std::make_unique<ZBNodeXYPad>(skin, nullptr, 1.0f, 739, deck);
    const ZBAttributeMap attributes =
        attributesOf({{"posx", "10"}, {"posy", "20"}, {"width", "116"}, {"height", "66"}, {"upx", "0"},
                      {"upy", "100"}, {"overx", "0"}, {"overy", "200"}, {"cursorupx", "200"}, {"cursorupy", "0"},
                      {"cursoroverx", "220"}, {"cursorovery", "0"}});
    pad->readAttributes(&attributes);
    pad->visible = 1;
    pad->callbackParam = 3;
    pad->onPress = &PressSlot::move;
    pad->onRelease = &ReleaseSlot::move;
    pad->onMove = &MoveSlot::move;
    return pad;
}

}  // namespace

TEST_F(GridTest, APressReportsTheCellWithTheColumnInPlaceOfTheDeck)
{
    auto grid = make(false);
    // The size in pixels grows with the number of cells so that a cell stays 20 x 20. The point
    // (155, 75) then falls in column 155 / 20 = 7 and row 75 / 20 = 3.
    grid->setGridSize(4, 8);
    grid->width = 160;
    grid->height = 80;
    // The bottom-right cell of 4 x 8 cells of 20 x 20.
    EXPECT_TRUE(sendPointer(*grid, ZBNodeEventPointerDown, 155, 75, 0));
    EXPECT_TRUE(sendPointer(*grid, ZBNodeEventPointerUp, 155, 75, 0));
    EXPECT_TRUE(sendPointer(*grid, ZBNodeEventPointerDown, 5, 5, 1)) << "other buttons: handled, nothing done";
    // The press carries row 3 first and column 7 last. The release names no cell: its row is -1
    // and its last number is the deck, -2. The press of button 1 adds no entry although it
    // returned true.
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", 3, 0, 0, -2, 9, 7, grid.get()},
                                                        {"release", -1, 0, 0, -2, 9, -2, grid.get()}}));
    EXPECT_EQ(grid->clickedRow, 3);
    EXPECT_EQ(grid->clickedColumn, 7);
    EXPECT_FALSE(sendPointer(*grid, ZBNodeEventWheel, 5, 5, 0));
    grid->visible = 0;
    EXPECT_FALSE(sendPointer(*grid, ZBNodeEventPointerDown, 5, 5, 0)) << "a hidden grid takes nothing";
}

TEST_F(GridTest, CellsOutsideTheGridAreIgnoredAndLargeSkinSizesAreCutTo32)
{
    auto grid = make(false);
    EXPECT_EQ(grid->getRows(), 2);
    EXPECT_EQ(grid->getColumns(), 4);
    // Each call misses the 2 x 4 grid by one: row 2 is past the last row, column -1 before the
    // first, column 4 past the last. The true asks for a callback, so an empty log shows that the
    // call was dropped and not merely silent.
    grid->setCellState(2, 0, 1, true);
    grid->setCellState(0, -1, 1, true);
    grid->clickCell(0, 4);
    EXPECT_TRUE(callbackLog().empty());
    EXPECT_EQ(grid->getCellState(5, 5), 0);
    // "gridCellSelect" with 5 stores the state it is given, without a callback.
    grid->setCellState(1, 3, 1, false);
    EXPECT_EQ(grid->getCellState(1, 3), 1);
    EXPECT_TRUE(callbackLog().empty());

    ZBNodeGrid single(nullptr, nullptr, 1.0f, -1, -2);
    single.setGridSize(1, 1);
    single.onPress = &PressSlot::press;
    single.setCellState(1, 1, 1, true);
    EXPECT_TRUE(callbackLog().empty()) << "cell (1, 1) lies outside a 1 x 1 grid";

    // Capturing starts before the first grid reads its attributes and spans both grids, because
    // the message is expected once for the two together and not once for each.
    testing::internal::CaptureStderr();
    ZBNodeGrid large(nullptr, nullptr, 1.0f, -1, -2);
    const ZBAttributeMap asked = attributesOf({{"totalrows", "40"}, {"totalcolumns", "50"}});
    large.readAttributes(&asked);
    ZBNodeGrid again(nullptr, nullptr, 1.0f, -1, -2);
    again.readAttributes(&asked);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(large.getRows(), 32);
    EXPECT_EQ(large.getColumns(), 32);
    // The last cell of the cut grid can be written and read back, so its storage covers the full
    // 32 x 32.
    large.setCellState(31, 31, 1, false);
    EXPECT_EQ(large.getCellState(31, 31), 1);
    const size_t first = logged.find("grid: 40 rows asked for, 32 kept");
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("grid:", first + 1), std::string::npos) << "said once: " << logged;
    // The map leaves out totalcolumns. The columns fall to the default of 2 rather than staying at
    // 32, so reading attributes again does not keep values from the previous read.
    const ZBAttributeMap small = attributesOf({{"totalrows", "0"}});
    large.readAttributes(&small);
    EXPECT_EQ(large.getRows(), 1) << "raised to 1";
    EXPECT_EQ(large.getColumns(), 2) << "the default";
}

TEST_F(GridTest, OnCellsShowTheSelPictureAndWithoutHighlightSoDoesTheHoveredCell)
{
    auto grid = make(false);
    grid->setCellState(0, 1, 1, false);
    std::vector<Rgb> area = frame(*grid);
    EXPECT_EQ(cellColour(area, 0, 0), kOff);
    EXPECT_EQ(cellColour(area, 0, 1), kOn);
    EXPECT_EQ(cellColour(area, 1, 3), kOff);

    // The button is -1, as no button is held. The point (65, 25) lies in column 3, row 1; the
    // later move to (45, 5) lies in column 2, row 0, and must turn the first cell off again.
    sendPointer(*grid, ZBNodeEventPointerEnter, 65, 25, -1);
    area = frame(*grid);
    EXPECT_EQ(cellColour(area, 1, 3), kOn) << "hovered";
    sendPointer(*grid, ZBNodeEventPointerMove, 45, 5, -1);
    area = frame(*grid);
    EXPECT_EQ(cellColour(area, 1, 3), kOff);
    EXPECT_EQ(cellColour(area, 0, 2), kOn);
    sendPointer(*grid, ZBNodeEventPointerLeave, 45, 5, -1);
    area = frame(*grid);
    EXPECT_EQ(cellColour(area, 0, 2), kOff) << "back to off once the pointer left";
    // Cell (0, 1) was switched on by state, not by hovering, so the pointer leaving does not
    // affect it.
    EXPECT_EQ(cellColour(area, 0, 1), kOn);
}

TEST_F(GridTest, TheHighlightPictureMarksTheHoveredAndTheClickedCell)
{
    auto grid = make(true);
    EXPECT_TRUE(grid->cellOverEnabled);
    sendPointer(*grid, ZBNodeEventPointerDown, 25, 5, 0);   // cell (0, 1)
    sendPointer(*grid, ZBNodeEventPointerMove, 65, 25, 0);  // hover (1, 3)
    const std::vector<Rgb> area = frame(*grid);
    // Highlights sit at offset 5 + index x (10 + 10): (0, 1) at x 25, y 5; (1, 3) at x 65, y 25.
    EXPECT_EQ(cellColour(area, 0, 1, 5, 5), kHighlight);
    EXPECT_EQ(cellColour(area, 1, 3, 5, 5), kHighlight);
    // The 10 x 10 highlight covers offsets 5 to 14 of a cell, so offset 15 is the first pixel
    // beyond it and shows the cell's own picture.
    EXPECT_EQ(cellColour(area, 1, 3, 15, 15), kOff) << "the hovered cell itself stays off with a highlight";
    EXPECT_EQ(cellColour(area, 0, 0, 5, 5), kOff);
}

TEST_F(GridTest, AClickOnAMirrorActsOnItsMasterAndEveryMirrorShowsIt)
{
    auto master = make(false);
    // Declared before the mirrors, so it is destroyed after the grids that point to it.
    ZBSkin otherSkin(nullptr);
    auto first = make(false, &otherSkin), second = make(false, &otherSkin);
    ZBDrawNode::addMirror(master.get(), first.get());
    ZBDrawNode::addMirror(master.get(), second.get());
    EXPECT_EQ(first->onPress, master->onPress);
    callbackLog().clear();
    // The call goes to the mirror but the logged node is the master, and there is one entry. The
    // row and column are nevertheless stored in all three grids.
    first->clickCell(1, 2);
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", 1, 0, 0, -2, 9, 2, master.get()}}));
    for (ZBNodeGrid* grid : {master.get(), first.get(), second.get()}) {
        EXPECT_EQ(grid->clickedRow, 1);
        EXPECT_EQ(grid->clickedColumn, 2);
    }
    // The true lets the master report this change, which is the second entry in the log. Two
    // mirrors reporting as well would make four.
    master->setCellState(0, 3, 1, true);
    EXPECT_EQ(second->getCellState(0, 3), 1);
    EXPECT_EQ(callbackLog().size(), 2u) << "the mirrors follow without callbacks";
    // A mirror's own pointer events stay its own.
    callbackLog().clear();
    // In contrast to clickCell, a pointer event is reported with the mirror itself as its node and
    // is not handed to the master.
    sendPointer(*second, ZBNodeEventPointerDown, 5, 25, 0);
    ASSERT_EQ(callbackLog().size(), 1u);
    EXPECT_EQ(callbackLog()[0].node, second.get());
}

TEST_F(PadTest, PressMoveAndReleaseReportBothAxesInThousandths)
{
    auto pad = makePad(&painted.skin);
    EXPECT_EQ(pad->reportedX(), 0) << "the cursor starts at the top left";
    EXPECT_EQ(pad->cursorX, 0);
    // 116 x 66 with a 16 x 16 cursor: travel 100 x 50.
    sendPointer(*pad, ZBNodeEventPointerDown, 58, 33, 0);
    // Events go straight to the node here, so the test has to set the held button that a drag
    // depends on. With it cleared, the move to (20, 20) adds no entry.
    pad->pressed[0] = 1;   // as the skin marks the held button
    sendPointer(*pad, ZBNodeEventPointerMove, 300, 41, 0);
    sendPointer(*pad, ZBNodeEventPointerMove, 400, -20, 0);
    pad->pressed[0] = 0;
    sendPointer(*pad, ZBNodeEventPointerMove, 20, 20, -1);   // no button held: nothing
    sendPointer(*pad, ZBNodeEventPointerUp, 400, -20, 0);
    EXPECT_EQ(callbackLog(), (std::vector<CallbackCall>{{"press", 1, 500, 500, 0, 3, 1, pad.get()},
                                                        {"move", -1, 1000, 660, 0, 3, 1, pad.get()},
                                                        {"move", -1, 1000, 0, 0, 3, 1, pad.get()},
                                                        {"release", 0, 1000, 0, 0, 3, 1, pad.get()}}));
    EXPECT_TRUE(sendPointer(*pad, ZBNodeEventPointerEnter, 1, 1, -1));
    EXPECT_FALSE(sendPointer(*pad, ZBNodeEventWheel, 1, 1, -1));
    pad->visible = 0;
    EXPECT_FALSE(sendPointer(*pad, ZBNodeEventPointerDown, 1, 1, 0));
}

TEST_F(PadTest, SetValuesPlacesTheCursorOnTheTravelWithoutClamping)
{
    auto pad = makePad(&painted.skin);
    ZBSkin otherSkin(nullptr);
    auto mirror = makePad(&otherSkin);
    ZBDrawNode::addMirror(pad.get(), mirror.get());
    pad->setValues(0.25f, 1.0f);
    EXPECT_EQ(pad->cursorX, 25);
    EXPECT_EQ(pad->cursorY, 50);
    EXPECT_EQ(mirror->cursorX, 25);
    // Values set by code may leave the range 0 to 1, unlike pointer positions: 1.5 of the travel
    // of 100 is 150, and -0.5 of 50 is -25. The reported value follows, 1500 rather than 1000.
    pad->setValues(1.5f, -0.5f);
    EXPECT_EQ(pad->valueX, 1.5f);
    EXPECT_EQ(pad->cursorX, 150);
    EXPECT_EQ(pad->cursorY, -25);
    EXPECT_EQ(pad->reportedX(), 1500);
    EXPECT_TRUE(callbackLog().empty()) << "no callback";

    // The cursor picture at travel x value, the pad picture at the pad's place.
    pad->setValues(0.25f, 1.0f);
    painted.context->calls.clear();
    pad->draw(0.0f, painted.context.get(), 10, 20);
    std::vector<Rgb> screen = painted.frame(200, 120);
    // The screen is captured by reference, so the same lambda reads the second frame once screen
    // is assigned again.
    const auto at = [&](int x, int y) { return screen[size_t(y) * 200 + size_t(x)]; };
    // This is the pad's place plus the cursor's offset plus half the cursor, (43, 78). The next
    // check is two pixels left of the cursor's edge, where the pad shows again.
    EXPECT_EQ(at(10 + 25 + 8, 20 + 50 + 8), kCursor);
    EXPECT_EQ(at(10 + 25 - 2, 20 + 50 + 8), kPad);
    EXPECT_EQ(at(10 + 5, 20 + 5), kPad);
    // Hovered: the over pictures.
    pad->hovered = 1;
    painted.context->calls.clear();
    pad->draw(0.0f, painted.context.get(), 10, 20);
    screen = painted.frame(200, 120);
    EXPECT_EQ(at(10 + 25 + 8, 20 + 50 + 8), kCursorOver);
    EXPECT_EQ(at(10 + 5, 20 + 5), kPadOver);

    // A mirror made later takes the values and the callbacks.
    auto late = makePad(&otherSkin);
    // Emptied first, since makePad had already set it; the equality below can then come only from
    // addMirror.
    late->onPress = nullptr;
    ZBDrawNode::addMirror(pad.get(), late.get());
    EXPECT_EQ(late->cursorX, 25);
    EXPECT_EQ(late->onPress, pad->onPress);
}
