// The crossfader curve editor (picking, dragging, reporting, reading the curves, drawing its
// handles) and the waveform overview (painting its data once, repainting after a lost texture or
// new data, mirrors, pointer callbacks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui_nodes/ZBNodeCFCurve.h"
#include "gui_nodes/ZBNodeWaveform.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

// --- Curve editor ------------------------------------------------------------------------------

class CurveEditor : public testing::Test {
protected:
    // The recorder's list outlives a test, so it is emptied first; otherwise the counts checked
    // below would include calls from earlier tests. The 7 set here comes back as the third field
    // of each recorded callback, which is how the tests see that the parameter is passed through.
    void SetUp() override
    {
        recordedCallbacks().clear();
        ASSERT_TRUE(image.loaded);
        read(curve, {});
        curve.onPress = recorderOf(0);
        curve.callbackParam = 7;
    }

    // A 200 × 100 editor at (10, 20): the pick radius is (200 + 100) / 20 = 15.
    static void read(ZBNodeCFCurve& node, std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        // The position (10, 20) does not enter the pointer coordinates used below: those are local
        // to the node, so curve point (0.4, 0) is pressed at (80, 0), not at (90, 20).
        ZBAttributeMap attributes = attributesOf({{"posx", "10"}, {"posy", "20"}, {"width", "200"}, {"height", "100"},
                                                  {"upx", "0"}, {"upy", "300"}, {"leftcolor", "#FF0000"},
                                                  {"rightcolor", "#0000FF"}, {"linewidth", "4"}});
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        node.readAttributes(&attributes);
    }

    // A left press, moves through the points and the release, with the button marked held.
    void drag(std::initializer_list<std::pair<float, float>> path)
    {
        // The path needs at least one point, since the first is read without a check. A path of
        // one point gives a press and a release with no move between. The held mark is set before
        // the press and cleared before the release, so the node sees the button as up when the
        // release arrives, at the last point of the path.
        auto at = *path.begin();
        curve.pressed[0] = 1;
        sendPointer(curve, ZBNodeEventPointerDown, 0, at.first, at.second);
        for (auto step = path.begin() + 1; step != path.end(); ++step) {
            at = *step;
            sendPointer(curve, ZBNodeEventPointerMove, 0, at.first, at.second);
        }
        curve.pressed[0] = 0;
        sendPointer(curve, ZBNodeEventPointerUp, 0, at.first, at.second);
    }

    // Returns a copy, so a test can keep the points from before an action and compare them
    // afterwards. 0 picks the first curve and any other number the second.
    std::vector<ZBCurvePoint> points(int32_t list) const
    {
        std::vector<ZBCurvePoint> first, second;
        curve.getPoints(first, second);
        return list == 0 ? first : second;
    }

    // Must stay declared before the node: the curve keeps a pointer to this skin, and members are
    // destroyed in reverse order, so the skin outlives it.
    LoadedSkinImage image;
    ZBNodeCFCurve curve{&image.skin, nullptr, 1.0f, 741, -1};
};

TEST_F(CurveEditor, StartsWithTheTwoCurvesAndTheSkinsLook)
{
    // The third value marks a locked point. Both ends of each curve are locked, which leaves two
    // points per curve that can be dragged.
    const std::vector<ZBCurvePoint> left{{0, 0, true}, {0.4f, 0, false}, {0.9f, 1, false}, {1, 1, true}};
    const std::vector<ZBCurvePoint> right{{0, 1, true}, {0.1f, 1, false}, {0.6f, 0, false}, {1, 0, true}};
    EXPECT_EQ(points(0), left);
    EXPECT_EQ(points(1), right);
    int32_t count0 = 0, count1 = 0;
    curve.getPointCounts(count0, count1);
    EXPECT_EQ(count0, 4);
    EXPECT_EQ(count1, 4);
    EXPECT_FLOAT_EQ(curve.lineWidth, 4);
    EXPECT_FLOAT_EQ(curve.leftColor[0], 1);
    EXPECT_FLOAT_EQ(curve.rightColor[2], 1);
    EXPECT_TRUE(curve.curveDirty);

    // A node that reads an empty attribute map shows the defaults: line width 3 and opaque black
    // instead of the fixture's 4 and red.
    ZBNodeCFCurve plain(&image.skin, nullptr, 1.0f, 741, -1);
    ZBAttributeMap none;
    plain.readAttributes(&none);
    EXPECT_FLOAT_EQ(plain.lineWidth, 3);
    EXPECT_EQ(plain.leftColor, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(CurveEditor, ValueAtReadsTheOtherSidesCurve)
{
    // The sides are crossed: side 0 is answered from curve 1 and side 1 from curve 0. Levels
    // between two points are linear, so x 0.35 on side 0 lies (0.35 - 0.1) / (0.6 - 0.1) = 0.5 of
    // the way from level 1 down to 0. A result of -1 means there is no level for that x or side,
    // so it must not be taken as a volume.
    struct Case {
        float x;
        int32_t side;
        float level;
    } cases[] = {
        {0.35f, 0, 0.5f},   // curve 1 between (0.1, 1) and (0.6, 0)
        {0.35f, 1, 0.0f},   // curve 0 between (0, 0) and (0.4, 0)
        {0.65f, 1, 0.5f},   // curve 0 between (0.4, 0) and (0.9, 1)
        {0.0f, 0, 1.0f},
        {1.0f, 1, 1.0f},
        {1.5f, 0, -1.0f},   // outside every pair
        {0.5f, 2, -1.0f},   // no such side
    };
    for (const Case& c : cases)
        EXPECT_NEAR(curve.valueAt(c.x, c.side), c.level, 1e-6) << "x " << c.x << " side " << c.side;
}

TEST_F(CurveEditor, AStepOfOneXGivesItsFirstLevelInsteadOfDividingByZero)
{
    // Two neighbours share x 0.5, so the span between them is 0. The level there is that of the
    // earlier point, 0.3, and just past the step the later one counts: x 0.75 is halfway from
    // (0.5, 0.9) to (1, 1), which gives 0.95. The curve is read through side 1 because the sides
    // are crossed.
    curve.setPoints({{0, 0.2f, true}, {0.5f, 0.3f, false}, {0.5f, 0.9f, false}, {1, 1, true}}, {});
    EXPECT_FLOAT_EQ(curve.valueAt(0.5f, 1), 0.3f);
    EXPECT_TRUE(std::isfinite(curve.valueAt(0.5f, 1)));
    EXPECT_NEAR(curve.valueAt(0.75f, 1), 0.95f, 1e-6);
}

TEST_F(CurveEditor, SetPointsReplacesOnlyCurvesOfMoreThanOnePointAndAlwaysNotifies)
{
    const std::vector<ZBCurvePoint> before = points(0);
    const std::vector<ZBCurvePoint> newRight{{0, 0.5f, true}, {1, 0.5f, true}};
    // Reading the attributes left the mark set, so it is cleared by hand; only then does the check
    // below show that setPoints sets it.
    curve.curveDirty = false;
    // The first list has one point and is ignored, the second has two and replaces its curve. Each
    // list is judged on its own, so one refused list does not hold back the other.
    curve.setPoints({{0.5f, 0.5f, false}}, newRight);
    EXPECT_EQ(points(0), before);
    EXPECT_EQ(points(1), newRight);
    EXPECT_TRUE(curve.curveDirty);
    ASSERT_EQ(recordedCallbacks().size(), 1u);
    // The second field is 0 for a change made by setPoints and 1 for one made by dragging, as the
    // drag test expects, so a callback can tell the two apart.
    EXPECT_EQ(recordedCallbacks()[0], (RecordedCallback{0, 0, 7, -1, &curve}));

    recordedCallbacks().clear();
    // Two empty lists change neither curve, yet the callback still runs once. Callers cannot take
    // a call as proof that a point moved.
    curve.setPoints({}, {});
    EXPECT_EQ(points(1), newRight);
    EXPECT_EQ(recordedCallbacks().size(), 1u);
}

TEST_F(CurveEditor, APressPicksTheNearestUnlockedPointAndLogsIt)
{
    // (0.4, 0) of curve 0 sits at (80, 0); (0.6, 0) of curve 1 at (120, 0).
    testing::internal::CaptureStderr();
    // (84, 3) is 4 across and 3 down from the handle at (80, 0), so the distance is 5, well inside
    // the radius of 15.
    sendPointer(curve, ZBNodeEventPointerDown, 0, 84, 3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(curve.selectedCurve(), 0);
    // Two ways of counting meet here. selectedIndex() is the position in the whole list, where the
    // locked start is 0, so this point is 1; the log line counts unlocked points only and calls
    // the same point 0. Below, index 2 is logged as 1 for the same reason.
    EXPECT_EQ(curve.selectedIndex(), 1);
    EXPECT_NE(log.find("selectedPoint=0, selectedPointList=0, bestDistance=5.0"), std::string::npos) << log;

    // (0.6, 0) of curve 1 is the second unlocked point of its curve.
    sendPointer(curve, ZBNodeEventPointerUp, 0, 84, 3);
    testing::internal::CaptureStderr();
    sendPointer(curve, ZBNodeEventPointerDown, 0, 121, 0);
    const std::string second = testing::internal::GetCapturedStderr();
    EXPECT_EQ(curve.selectedCurve(), 1);
    EXPECT_EQ(curve.selectedIndex(), 2);
    EXPECT_NE(second.find("selectedPoint=1, selectedPointList=1, bestDistance=1.0"), std::string::npos) << second;
}

TEST_F(CurveEditor, APressOutsideTheRadiusSelectsNothingAndMovesChangeNothing)
{
    const auto left = points(0), right = points(1);
    testing::internal::CaptureStderr();
    // The press decides alone: the later moves run with the button held, but as nothing was picked
    // they have no point to carry and the release has nothing to report.
    drag({{80, 16}, {90, 30}, {150, 80}});   // 16 from (80, 0): outside 15
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("selectedPoint="), std::string::npos);
    EXPECT_EQ(points(0), left);
    EXPECT_EQ(points(1), right);
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(CurveEditor, LockedEndsAreNeverPicked)
{
    // Right on (0, 0) of curve 0 and (0, 100) of curve 1; (0.1, 1) of curve 1 at (20, 100) is
    // farther than the radius from (0, 100) only when the radius is 15 and it is 20 away.
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.0f, 100.0f}, {200.0f, 100.0f}, {200.0f, 0.0f}}) {
        // No corner has an unlocked point within 15 pixels. (0.9, 1) sits at (180, 100), 20 away
        // from the lower right corner, and the upper corners are 80 away from the nearest one, so
        // a selection here could only be a locked end.
        sendPointer(curve, ZBNodeEventPointerDown, 0, x, y);
        EXPECT_EQ(curve.selectedCurve(), -1) << x << ", " << y;
        sendPointer(curve, ZBNodeEventPointerUp, 0, x, y);
    }
}

TEST_F(CurveEditor, ADragMovesThePointStopsAtTheEdgesAndReportsOnceOnRelease)
{
    // The result follows the last move: 130 / 200 = 0.65 and 60 / 100 = 0.6. Two moves still lead
    // to a single callback, which comes with the release.
    drag({{80, 0}, {100, 50}, {130, 60}});
    EXPECT_NEAR(points(0)[1].x, 0.65f, 1e-6);
    EXPECT_NEAR(points(0)[1].y, 0.6f, 1e-6);
    ASSERT_EQ(recordedCallbacks().size(), 1u);
    EXPECT_EQ(recordedCallbacks()[0], (RecordedCallback{0, 1, 7, -1, &curve}));

    // Far beyond the right and bottom edges, then past the left and top ones.
    recordedCallbacks().clear();
    // Each drag must start where the previous one left the point, here (0.65, 0.6) at (130, 60),
    // or the press would miss it.
    drag({{130, 60}, {900, 900}});
    EXPECT_FLOAT_EQ(points(0)[1].x, 1);
    EXPECT_FLOAT_EQ(points(0)[1].y, 1);
    // The dragged point now lies exactly on the locked end (1, 1) of the same curve. The press
    // still takes the unlocked one, so a point pushed into a corner can be pulled out again.
    drag({{200, 100}, {-900, -900}});
    EXPECT_FLOAT_EQ(points(0)[1].x, 0);
    EXPECT_FLOAT_EQ(points(0)[1].y, 0);
    EXPECT_EQ(recordedCallbacks().size(), 2u);
    // The list keeps its order although the point now lies left of its neighbour's x.
    EXPECT_FLOAT_EQ(points(0)[2].x, 0.9f);
}

TEST_F(CurveEditor, PressAndReleaseWithoutAMoveCallNothing)
{
    // The press does pick the point at (80, 0), but without a move nothing changed, so the release
    // stays silent.
    drag({{80, 0}});
    EXPECT_TRUE(recordedCallbacks().empty());
    // The right button picks nothing either.
    curve.pressed[1] = 1;
    sendPointer(curve, ZBNodeEventPointerDown, 1, 80, 0);
    sendPointer(curve, ZBNodeEventPointerMove, 1, 100, 40);
    sendPointer(curve, ZBNodeEventPointerUp, 1, 100, 40);
    EXPECT_FLOAT_EQ(points(0)[1].x, 0.4f);
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(CurveEditor, ANodeWithoutAreaIgnoresMoves)
{
    // The press comes while the node still has its size, so a point is selected and the moves
    // below have something they could shift.
    sendPointer(curve, ZBNodeEventPointerDown, 0, 80, 0);
    ASSERT_EQ(curve.selectedCurve(), 0);
    curve.width = 0;
    sendPointer(curve, ZBNodeEventPointerMove, 0, 90, 10);
    // The width is restored before the height is set to 0, so each zero dimension is tested by
    // itself.
    curve.width = 200;
    curve.height = 0;
    sendPointer(curve, ZBNodeEventPointerMove, 0, 90, 10);
    sendPointer(curve, ZBNodeEventPointerUp, 0, 90, 10);
    EXPECT_FLOAT_EQ(points(0)[1].x, 0.4f);
    EXPECT_FLOAT_EQ(points(0)[1].y, 0.0f);
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(CurveEditor, EventsWhileHiddenAreNotHandled)
{
    curve.visible = 0;
    // While hidden, the node turns down even a press right on a handle. Once visible it still
    // returns false for a key event, but true for a pointer entering.
    EXPECT_FALSE(curve.onEvent(ZBNodeEventPointerDown, 0, 80, 0, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
    curve.visible = 1;
    EXPECT_FALSE(curve.onEvent(ZBNodeEventKey, 0, 80, 0, 0, 65, 0, -1, -1, -1, kZBNodeEventTag, -1));
    EXPECT_TRUE(curve.onEvent(ZBNodeEventPointerEnter, 0, 80, 0, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
}

TEST_F(CurveEditor, DrawsHandleSquaresAtTheInsetPositions)
{
    // The recording context keeps its calls from frame to frame; clearing them makes the counts
    // below belong to this one draw.
    image.context->calls.clear();
    curve.draw(1.0f / 60, image.context.get(), 10, 20);
    ASSERT_NE(curve.texture, nullptr);
    EXPECT_FALSE(curve.curveDirty);
    // The cast holds because the texture was made by the recording context used for the draw,
    // whose textures keep their pixels and count their uploads.
    const auto* texture = static_cast<RecordingTexture*>(curve.texture.get());
    ASSERT_EQ(texture->width, 200);
    ASSERT_EQ(texture->height, 100);
    // Inset 4 / 2 + 1 = 3; spans 200 - 7 = 193 and 100 - 7 = 93. Handles are 8 wide.
    const auto at = [](float px, float py) {
        // Worked through for (0.4, 0): 193 * 0.4 + 3 = 80.2 gives column 80, and 93 * 0 + 3 gives
        // row 3. The inset keeps the end handles and the line's thickness near the border from
        // being placed on the very edge.
        return std::pair{int32_t(std::lround(193 * px + 3)), int32_t(std::lround(93 * py + 3))};
    };
    // Six of the eight points are sampled, locked ends among them, since those get a handle too
    // even though they cannot be picked. Red belongs to the first curve and blue to the second.
    struct Handle {
        float px, py;
        bool red;
    } handles[] = {{0.4f, 0, true}, {0.9f, 1, true}, {0, 0, true}, {0.1f, 1, false}, {0.6f, 0, false}, {1, 0, false}};
    for (const Handle& h : handles) {
        // The sample goes toward the middle of the canvas. An 8 pixel square reaches 4 from its
        // centre, so 3 is still inside it: the handle at (80, 3) is read at (83, 6).
        const auto [cx, cy] = at(h.px, h.py);
        // A pixel inside the square, off the curve's line: three pixels across from the centre.
        const int32_t sx = cx + (h.px < 0.5f ? 3 : -3), sy = cy + (h.py < 0.5f ? 3 : -3);
        const auto pixel = texture->pixel(sx, sy);
        EXPECT_EQ(pixel[3], 255) << h.px << ", " << h.py;
        EXPECT_EQ(pixel[0], h.red ? 255 : 0) << h.px << ", " << h.py;
        EXPECT_EQ(pixel[2], h.red ? 0 : 255) << h.px << ", " << h.py;
    }
    // Away from every line and handle the canvas stays clear.
    EXPECT_EQ(texture->pixel(100, 30)[3], 0);

    // The up picture under it, then the canvas at its own size.
    const auto rects = image.context->callsNamed("drawTextureRect");
    ASSERT_FALSE(rects.empty());
    const auto drawn = image.context->callsNamed("drawTexture");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->texture, curve.texture.get());
    // Values 4 and 5 of the recorded call are the position, which must equal the one passed to
    // draw().
    EXPECT_FLOAT_EQ(drawn[0]->value(4), 10);
    EXPECT_FLOAT_EQ(drawn[0]->value(5), 20);

    // Nothing changed: the canvas is not painted again.
    const int32_t uploads = texture->uploads;
    curve.draw(1.0f / 60, image.context.get(), 10, 20);
    EXPECT_EQ(texture->uploads, uploads);
}

TEST_F(CurveEditor, AMirrorTakesTheMastersCurvesAndCallbackButEditsItsOwn)
{
    // The master is changed first, so equal points on the mirror can only come from addMirror and
    // not from the defaults both nodes start with.
    curve.setPoints({{0, 0, true}, {0.5f, 0.5f, false}, {1, 1, true}}, {});
    ZBNodeCFCurve mirror(&image.skin, nullptr, 1.0f, 741, -1);
    read(mirror, {});
    ZBDrawNode::addMirror(&curve, &mirror);
    std::vector<ZBCurvePoint> first, second;
    mirror.getPoints(first, second);
    EXPECT_EQ(first, points(0));
    EXPECT_EQ(mirror.onPress, curve.onPress);

    // setPoints above has already called the recorder through the master; without this the single
    // call expected from the mirror's drag would not be the only one.
    recordedCallbacks().clear();
    mirror.pressed[0] = 1;
    // (100, 50) is where the copied point (0.5, 0.5) sits. Moving to 120 gives 120 / 200 = 0.6 on
    // the mirror, while the master keeps 0.5: the curves are copied when the mirror is added and a
    // later drag does not flow back.
    sendPointer(mirror, ZBNodeEventPointerDown, 0, 100, 50);
    sendPointer(mirror, ZBNodeEventPointerMove, 0, 120, 50);
    sendPointer(mirror, ZBNodeEventPointerUp, 0, 120, 50);
    mirror.getPoints(first, second);
    EXPECT_FLOAT_EQ(first[1].x, 0.6f);
    EXPECT_FLOAT_EQ(points(0)[1].x, 0.5f);
    ASSERT_EQ(recordedCallbacks().size(), 1u);
    EXPECT_EQ(recordedCallbacks()[0].node, &mirror);
}

// --- Waveform overview -------------------------------------------------------------------------

class WaveformOverview : public testing::Test {
protected:
    // Moves are recorded apart from button callbacks, so both lists have to be emptied. No data is
    // set here; each test supplies its own.
    void SetUp() override
    {
        recordedCallbacks().clear();
        recordedMoves().clear();
        ASSERT_TRUE(image.loaded);
        read(overview, 200, 40);
    }

    static void read(ZBNodeWaveform& node, int32_t width, int32_t height)
    {
        // The strings are named because the attribute list takes their c_str() pointers, which
        // must stay valid until the map has been built.
        const std::string w = std::to_string(width), h = std::to_string(height);
        ZBAttributeMap attributes = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", w.c_str()},
                                                  {"height", h.c_str()}, {"datacolor", "#00FF00C0"}});
        node.readAttributes(&attributes);
    }

    // A sine of full magnitude in the middle half and silence around it.
    static ZBNodeWaveform::Values signal(size_t count)
    {
        // With 2000 values, indices 500 to 1499 are loud. On a node 200 pixels wide that is 10
        // values per column, so columns 50 to 149 show the sine and the rest are silent.
        auto values = std::make_shared<std::vector<float>>(count, 0.0f);
        for (size_t i = count / 4; i < 3 * count / 4; ++i)
            (*values)[i] = float(std::sin(double(i) * 0.3));
        return values;
    }

    // Clears the recorded calls before drawing, so checks after it see this frame alone. The node
    // is drawn at (5, 6), not at its own position of (0, 0), which lets a test tell which of the
    // two was used.
    void drawFrame(ZBNodeWaveform& node)
    {
        image.context->calls.clear();
        node.draw(1.0f / 60, image.context.get(), 5, 6);
    }

    // Gives null as long as the node has not painted, so tests check node.texture before they read
    // pixels through it.
    RecordingTexture* texture(ZBNodeWaveform& node) { return static_cast<RecordingTexture*>(node.texture.get()); }

    LoadedSkinImage image;
    ZBNodeWaveform overview{&image.skin, nullptr, 1.0f, 200, 0};
};

TEST_F(WaveformOverview, WithoutDataNothingOfItsOwnIsDrawnAndTheDirtyMarkStays)
{
    ZBDrawNode child(&image.skin, &overview, 1.0f, -1, -1, -1);
    child.visible = 1;
    overview.children.push_back(&child);
    drawFrame(overview);
    EXPECT_EQ(overview.texture, nullptr);
    EXPECT_TRUE(image.context->callsNamed("drawTextureRect").empty());
    EXPECT_EQ(overview.dataDirty, 1);

    // An array with a count of 0 is treated like no data at all. The mark stays at 1, so the first
    // frame with real values will still paint.
    overview.setData(signal(100), 0, 1.0f);
    drawFrame(overview);
    EXPECT_EQ(overview.texture, nullptr);
    EXPECT_EQ(overview.dataDirty, 1);
    // The child is a local and is destroyed before the fixture's node, so its pointer is taken out
    // of the list first. The checks above are EXPECT, which do not end the test early, so this
    // line is reached.
    overview.children.clear();
}

TEST_F(WaveformOverview, AWideNodeDrawsHalfAlphaMeansAndATallOnePeaks)
{
    overview.setData(signal(2000), 2000, 1.0f);
    drawFrame(overview);
    ASSERT_NE(overview.texture, nullptr);
    EXPECT_EQ(overview.dataDirty, 0);
    // The middle of the loud half: four quarter-pixel lines at half of 0xC0's alpha blend over
    // each other, which no single line at the colour's own alpha gives.
    const auto loud = texture(overview)->pixel(100, 20);
    EXPECT_GT(loud[1], 200);
    EXPECT_EQ(loud[0], 0);
    // 0xC0 is 192 and half of it 96. Alpha must exceed 104, which a single half-alpha line would
    // not, and must also differ from 192 by more than 8, which rules out one line at full alpha.
    EXPECT_GT(loud[3], 0xC0 / 2 + 8) << int(loud[3]);
    EXPECT_GT(std::abs(int(loud[3]) - 0xC0), 8) << int(loud[3]);
    // The silent start shows nothing away from the middle row.
    EXPECT_EQ(texture(overview)->pixel(10, 5)[3], 0);
    const auto drawn = image.context->callsNamed("drawTextureRect");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->texture, overview.texture.get());
    EXPECT_FLOAT_EQ(drawn[0]->value(4), 5);
    EXPECT_FLOAT_EQ(drawn[0]->value(5), 6);

    // On a node taller than wide the values run down the rows. (20, 100) is the middle column at
    // the middle row, inside the loud half.
    ZBNodeWaveform tall(&image.skin, nullptr, 1.0f, 200, 0);
    read(tall, 40, 200);
    tall.setData(signal(2000), 2000, 1.0f);
    drawFrame(tall);
    ASSERT_NE(tall.texture, nullptr);
    const auto peak = texture(tall)->pixel(20, 100);
    EXPECT_GT(peak[1], 200);
    EXPECT_NEAR(peak[3], 0xC0, 2) << "one line per row at the colour's alpha";
}

TEST_F(WaveformOverview, PaintsOnceAndAgainAfterALostTextureOrNewData)
{
    auto values = signal(1000);
    overview.setData(values, 1000, 1.0f);
    drawFrame(overview);
    // A copy of the pixels, because the texture they belong to is released further down.
    const std::vector<uint8_t> first = texture(overview)->lastPixels;
    const int32_t uploads = texture(overview)->uploads;
    drawFrame(overview);
    EXPECT_EQ(texture(overview)->uploads, uploads);

    // Only the texture is dropped. The next draw has to build it again from the values the node
    // kept, with exactly the same pixels.
    overview.releaseTexture();
    EXPECT_EQ(overview.texture, nullptr);
    drawFrame(overview);
    ASSERT_NE(overview.texture, nullptr);
    EXPECT_EQ(texture(overview)->lastPixels, first);

    // The owner drops its array: the node still holds the values it shows.
    values.reset();
    // The signal and count are the same as before, so the differing picture comes from the third
    // argument alone, now 0.5 instead of 1.
    overview.setData(signal(1000), 1000, 0.5f);
    drawFrame(overview);
    EXPECT_NE(texture(overview)->lastPixels, first);
}

TEST_F(WaveformOverview, ACountBeyondTheArrayIsCutToIt)
{
    // The count is cut from 5000 to the 100 values that exist, so painting cannot read past the
    // end of the array.
    overview.setData(signal(100), 5000, 1.0f);
    EXPECT_EQ(overview.dataCount, 100);
    drawFrame(overview);
    EXPECT_NE(overview.texture, nullptr);
}

TEST_F(WaveformOverview, SetDataOnTheMasterRepaintsItsMirror)
{
    ZBNodeWaveform mirror(&image.skin, nullptr, 1.0f, 200, 0);
    read(mirror, 200, 40);
    overview.onPress = recorderOf(0);
    overview.onPointerMove = recordMove;
    ZBDrawNode::addMirror(&overview, &mirror);
    EXPECT_EQ(mirror.onPress, overview.onPress);
    EXPECT_EQ(mirror.onPointerMove, &recordMove);
    // The mirror is drawn once while neither node has data. It must not lose its dirty mark over
    // this, or the data that arrives later would not be painted.
    drawFrame(mirror);
    EXPECT_EQ(mirror.texture, nullptr);

    // Only the master is called, yet the mirror gets the values, the count and the dirty mark. As
    // both are 200 × 40, their pixels must then match byte for byte.
    overview.setData(signal(1000), 1000, 1.0f);
    EXPECT_EQ(mirror.dataDirty, 1);
    EXPECT_EQ(mirror.dataCount, 1000);
    drawFrame(mirror);
    ASSERT_NE(mirror.texture, nullptr);
    drawFrame(overview);
    EXPECT_EQ(texture(mirror)->lastPixels, texture(overview)->lastPixels);

    // A mirror made after the data came takes it over at once.
    ZBNodeWaveform late(&image.skin, nullptr, 1.0f, 200, 0);
    read(late, 200, 40);
    ZBDrawNode::addMirror(&overview, &late);
    // Comparing the shared pointers shows that both nodes hold the same array rather than equal
    // copies of it.
    EXPECT_EQ(late.data, overview.data);
    EXPECT_EQ(late.dataDirty, 1);
}

TEST_F(WaveformOverview, EachButtonCallsOnlyItsOwnCallbacks)
{
    overview.onPress = recorderOf(0);
    overview.onRelease = recorderOf(1);
    overview.onRightPress = recorderOf(2);
    overview.onRightRelease = recorderOf(3);
    overview.onPointerMove = recordMove;
    overview.callbackParam = 9;

    // The slot numbers follow the assignments above: button 1 reaches slots 2 and 3, button 0
    // reaches 0 and 1. The list is cleared between the two so that each pair is checked alone.
    sendPointer(overview, ZBNodeEventPointerDown, 1, 10, 10);
    sendPointer(overview, ZBNodeEventPointerUp, 1, 10, 10);
    EXPECT_EQ(recordedSlots(), (std::vector<int32_t>{2, 3}));
    recordedCallbacks().clear();
    sendPointer(overview, ZBNodeEventPointerDown, 0, 10, 10);
    sendPointer(overview, ZBNodeEventPointerUp, 0, 10, 10);
    EXPECT_EQ(recordedSlots(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(recordedCallbacks()[0], (RecordedCallback{0, -1, 9, 0, &overview}));
    recordedCallbacks().clear();
    // The middle button is handled without a call.
    EXPECT_TRUE(sendPointer(overview, ZBNodeEventPointerDown, 2, 10, 10));
    EXPECT_TRUE(recordedCallbacks().empty());

    // The position is cut to whole numbers and not rounded: 12.7 arrives as 12 and 3.2 as 3.
    sendPointer(overview, ZBNodeEventPointerMove, 0, 12.7f, 3.2f);
    EXPECT_EQ(recordedMoves(), (std::vector<RecordedMove>{{-1, 12, 3, 0, 9, 0}}));
    EXPECT_FALSE(overview.onEvent(ZBNodeEventWheel, 10, 1, 1, -1, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
}

}  // namespace
