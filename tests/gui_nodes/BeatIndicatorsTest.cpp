// The beat indicators: the phase bar from the middle, the lit beat of the bar and the step cells
// of a sequencer, drawn as parts of the skin image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeBeatPos.h"
#include "gui_nodes/ZBNodeSequencerPos.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

// The source and destination rectangles of the recorded drawTextureRect calls:
// {srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH}.
std::vector<std::vector<float>> rectangles(const RecordingRenderContext& context)
{
    std::vector<std::vector<float>> out;
    // A recorded call is cut to its first eight values, so two frames compare equal when their
    // rectangles do, whatever else the call carried.
    for (const RecordedCall* call : context.callsNamed("drawTextureRect"))
        out.emplace_back(call->values.begin(), call->values.begin() + 8);
    return out;
}

class BeatIndicators : public testing::Test {
protected:
    void SetUp() override
    {
        recordedCallbacks().clear();
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // image that did not load.
        ASSERT_TRUE(image.loaded);
    }

    template <typename Node>
    void read(Node& node, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        const ZBAttributeMap attributes = attributesOf(values);
        node.readAttributes(&attributes);
        // The recorder's number comes first in a logged callback: 0 stands for press and 1 for
        // release. The 6 set below is the third value of the record.
        node.onPress = recorderOf(0);
        node.onRelease = recorderOf(1);
        node.callbackParam = 6;
    }

    std::vector<std::vector<float>> frame(ZBDrawNode& node, float atX, float atY)
    {
        // Earlier calls are dropped first, so the returned rectangles belong to this one frame.
        image.context->calls.clear();
        node.draw(1.0f / 60, image.context.get(), atX, atY);
        return rectangles(*image.context);
    }

    LoadedSkinImage image;
};

TEST_F(BeatIndicators, PhaseBarGrowsFromTheMiddle)
{
    ZBNodeBeatDiff bar(&image.skin, nullptr, 1.0f, 40, 0);
    read(bar, {{"posx", "10"}, {"posy", "20"}, {"width", "200"}, {"height", "12"}, {"upx", "0"}, {"upy", "400"},
               {"onx", "0"}, {"ony", "420"}});
    // The bar is 200 wide, so each side has 100 pixels for a full difference. For -0.5 the lit
    // part is 50 wide and starts 100 - 50 = 50 into the bar: source x 50, destination x 10 + 50 =
    // 60. Positive values start at 100 instead, so 0.25 covers 100 to 125.
    struct {
        float difference;
        std::vector<std::vector<float>> drawn;
    } cases[] = {
        {0.0f, {{0, 400, 200, 12, 10, 20, 200, 12}}},   // the background only
        {-0.5f, {{0, 400, 200, 12, 10, 20, 200, 12}, {50, 420, 50, 12, 60, 20, 50, 12}}},   // 50 wide, ends at the middle
        {0.25f, {{0, 400, 200, 12, 10, 20, 200, 12}, {100, 420, 25, 12, 110, 20, 25, 12}}},
        {1.0f, {{0, 400, 200, 12, 10, 20, 200, 12}, {100, 420, 100, 12, 110, 20, 100, 12}}},
    };
    for (const auto& c : cases) {
        bar.setDifference(c.difference);
        EXPECT_EQ(frame(bar, 10, 20), c.drawn) << c.difference;
    }
    // A background that the skin's own picture already shows there is not drawn twice.
    bar.setDifference(0);
    // The node is drawn at 0, 400, exactly where "upx" and "upy" take the background from, and
    // with a difference of 0 there is no lit part either, so the frame is empty.
    EXPECT_TRUE(frame(bar, 0, 400).empty());
}

TEST_F(BeatIndicators, BeatOfTheBarLightsOneBlock)
{
    ZBNodeBeatPos beats(&image.skin, nullptr, 1.0f, 41, 1);
    read(beats, {{"posx", "0"}, {"posy", "0"}, {"width", "200"}, {"height", "20"}, {"upx", "0"}, {"upy", "500"},
                 {"onx", "0"}, {"ony", "530"}});
    EXPECT_EQ(beats.elementWidth, 50) << "a quarter of the long side without \"elementwidth\"";
    // One rectangle means the background alone, two mean background and lit block. Beats run from
    // 0 to 3; -1 and 4 light nothing. Beat 2 starts at 2 * 50 = 100, both in the picture and,
    // after adding the node's x of 5, on the screen.
    struct {
        int32_t beat;
        size_t rectangles;
        float along;
    } cases[] = {{-1, 1, 0}, {4, 1, 0}, {0, 2, 0}, {2, 2, 100}, {3, 2, 150}};
    for (const auto& c : cases) {
        beats.setBeat(c.beat);
        const auto drawn = frame(beats, 5, 6);
        ASSERT_EQ(drawn.size(), c.rectangles) << "beat " << c.beat;
        if (c.rectangles == 2) {
            EXPECT_EQ(drawn[1], (std::vector<float>{c.along, 530, 50, 20, 5 + c.along, 6, 50, 20})) << c.beat;
        }
    }

    // Taller than wide: blocks run downwards; an element width below 2 becomes 2; an offset
    // moves the first block.
    ZBNodeBeatPos column(&image.skin, nullptr, 1.0f, 41, 0);
    read(column, {{"posx", "0"}, {"posy", "0"}, {"width", "10"}, {"height", "40"}, {"upx", "0"}, {"upy", "500"},
                  {"onx", "20"}, {"ony", "500"}, {"elementwidth", "1"}, {"firstelementoffset", "3"}});
    EXPECT_EQ(column.elementWidth, 2);
    column.setBeat(1);
    const auto drawn = frame(column, 0, 0);
    ASSERT_EQ(drawn.size(), 2u);
    // Beat 1 starts at the offset 3 plus one block of 2, that is 5 down the column: source y 500 +
    // 5 and destination y 5. The block keeps the full width of 10.
    EXPECT_EQ(drawn[1], (std::vector<float>{20, 505, 10, 2, 0, 5, 10, 2}));
}

TEST_F(BeatIndicators, SequencerCellsToggleUnderThePointerAndShowTheCursor)
{
    ZBNodeSequencerPos steps(&image.skin, nullptr, 1.0f, 42, 0);
    read(steps, {{"posx", "0"}, {"posy", "0"}, {"width", "160"}, {"height", "10"}, {"cellcursorx", "0"},
                 {"cellcursory", "600"}, {"cellselectedx", "20"}, {"cellselectedy", "600"}});
    // Without "totalcells" the row has 16 cells, which at 10 pixels each just fill the width of
    // 160.
    EXPECT_EQ(steps.getTotalCells(), 16);
    EXPECT_TRUE(steps.horizontal);
    EXPECT_EQ(steps.cellWidth, 10) << "the short side without \"cellwidth\"";

    // The third cell twice: on, then off, the first callback hearing 2 each time.
    for (int press = 0; press < 2; ++press) {
        // x 25 divided by the cell width 10 gives cell 2. The press toggles the cell and reports
        // its index; the release reports -1.
        sendPointer(steps, ZBNodeEventPointerDown, 0, 25, 5);
        sendPointer(steps, ZBNodeEventPointerUp, 0, 25, 5);
        EXPECT_EQ(steps.getCellState(2), press == 0 ? 1 : 0);
    }
    EXPECT_EQ(recordedCallbacks(), (std::vector<RecordedCallback>{{0, 2, 6, 0, &steps}, {1, -1, 6, 0, &steps},
                                                                  {0, 2, 6, 0, &steps}, {1, -1, 6, 0, &steps}}));
    recordedCallbacks().clear();
    // The sixteen cells end at x 160, so 170 hits none and the press callback stays silent.
    sendPointer(steps, ZBNodeEventPointerDown, 0, 170, 5);   // past the last cell
    sendPointer(steps, ZBNodeEventPointerDown, 1, 25, 5);    // another button
    EXPECT_TRUE(recordedCallbacks().empty());
    // Indexes outside the row, on either side, read as 0 and are no error.
    EXPECT_EQ(steps.getCellState(-1), 0);
    EXPECT_EQ(steps.getCellState(16), 0);

    sendPointer(steps, ZBNodeEventPointerDown, 0, 55, 5);   // cell 5 on
    steps.setCursor(7);
    steps.setCursor(16);   // past the row: ignored
    EXPECT_EQ(steps.getCursor(), 7);
    // Cell 5 lies at x 50 and takes its picture from x 20, the selected one; the cursor at cell 7
    // lies at x 70 and takes it from x 0. The cursor comes last and so lies on top.
    EXPECT_EQ(frame(steps, 0, 0),
              (std::vector<std::vector<float>>{{20, 600, 10, 10, 50, 0, 10, 10}, {0, 600, 10, 10, 70, 0, 10, 10}}))
        << "the switched-on cell, then the cursor; no background";
    // Unlike 16, the value -1 is accepted and takes the cursor away, which leaves the rectangle of
    // the lit cell 5.
    steps.setCursor(-1);
    EXPECT_EQ(frame(steps, 0, 0).size(), 1u);
}

TEST_F(BeatIndicators, SequencerSizesAreHeldToItsTable)
{
    testing::internal::CaptureStderr();
    ZBNodeSequencerPos steps(&image.skin, nullptr, 1.0f, 42, 0);
    // Requests are held between 1 and 32 cells, and the same node is read again for each, so a new
    // count replaces the old one.
    struct {
        const char* asked;
        int32_t cells;
    } cases[] = {{"64", 32}, {"0", 1}, {"-3", 1}, {"8", 8}};
    for (const auto& c : cases) {
        read(steps, {{"posx", "0"}, {"posy", "0"}, {"width", "10"}, {"height", "320"}, {"totalcells", c.asked}});
        EXPECT_EQ(steps.getTotalCells(), c.cells) << c.asked;
    }
    EXPECT_FALSE(steps.horizontal);
    read(steps, {{"posx", "0"}, {"posy", "0"}, {"width", "10"}, {"height", "320"}, {"totalcells", "64"}});
    // 320 pixels over 32 cells make 10 each, and y 319 / 10 gives 31, the highest index of the
    // table.
    sendPointer(steps, ZBNodeEventPointerDown, 0, 5, 319);   // the last of 32 cells, 10 high each
    EXPECT_EQ(steps.getCellState(31), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // The search goes on one character behind the last hit, so each message is counted once. Two
    // requests for 64 cells were made, yet at most one line may appear.
    for (size_t at = log.find("a sequencer of"); at != std::string::npos; at = log.find("a sequencer of", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u) << "logged once: " << log;
}

TEST_F(BeatIndicators, InputRulesAndMirrors)
{
    ZBNodeBeatPos beats(&image.skin, nullptr, 1.0f, 41, 1);
    read(beats, {{"posx", "0"}, {"posy", "0"}, {"width", "40"}, {"height", "10"}});
    // A move and a press of another button are accepted as well, though just the first press and
    // its release are logged.
    EXPECT_TRUE(sendPointer(beats, ZBNodeEventPointerDown, 0));
    EXPECT_TRUE(sendPointer(beats, ZBNodeEventPointerUp, 0));
    EXPECT_TRUE(sendPointer(beats, ZBNodeEventPointerMove, -1));
    EXPECT_TRUE(sendPointer(beats, ZBNodeEventPointerDown, 1));
    EXPECT_FALSE(sendMidi(beats, 0x90, 100));
    EXPECT_EQ(recordedCallbacks(), (std::vector<RecordedCallback>{{0, -1, 6, 1, &beats}, {1, -1, 6, 1, &beats}}));
    beats.visible = 0;
    EXPECT_FALSE(sendPointer(beats, ZBNodeEventPointerDown, 0));

    ZBNodeBeatPos beatsMirror(&image.skin, nullptr, 1.0f, 41, 1);
    // The beat is set before the mirror joins, so addMirror() itself must hand over the present
    // state; the later setBeat(1) then shows that changes are passed on. The bar and the sequencer
    // are checked in the same two steps.
    beats.setBeat(3);
    ZBDrawNode::addMirror(&beats, &beatsMirror);
    EXPECT_EQ(beatsMirror.getBeat(), 3);
    EXPECT_EQ(beatsMirror.onPress, recorderOf(0));
    beats.setBeat(1);
    EXPECT_EQ(beatsMirror.getBeat(), 1);

    ZBNodeBeatDiff bar(&image.skin, nullptr, 1.0f, 40, 0), barMirror(&image.skin, nullptr, 1.0f, 40, 0);
    bar.setDifference(0.3f);
    ZBDrawNode::addMirror(&bar, &barMirror);
    EXPECT_FLOAT_EQ(barMirror.getDifference(), 0.3f);
    bar.setDifference(-0.1f);
    EXPECT_FLOAT_EQ(barMirror.getDifference(), -0.1f);

    ZBNodeSequencerPos steps(&image.skin, nullptr, 1.0f, 42, 0), stepsMirror(&image.skin, nullptr, 1.0f, 42, 0);
    read(steps, {{"posx", "0"}, {"posy", "0"}, {"width", "80"}, {"height", "10"}, {"totalcells", "8"}});
    // x 35 lies in cell 3, since the cell width falls back to the height of 10. The mirror takes
    // over this cell state and the count of 8 when it is added.
    sendPointer(steps, ZBNodeEventPointerDown, 0, 35, 5);
    ZBDrawNode::addMirror(&steps, &stepsMirror);
    EXPECT_EQ(stepsMirror.getTotalCells(), 8);
    EXPECT_EQ(stepsMirror.getCellState(3), 1);
    steps.setCursor(4);
    EXPECT_EQ(stepsMirror.getCursor(), 4);
}

}  // namespace
