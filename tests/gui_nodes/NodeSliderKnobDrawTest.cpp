/*
 * Checks what a ZBNodeSliderKnob paints, using a context that records draw calls and textures that
 * count uploads and keep pixels. A test builds a node from a few attributes, sets a value or flag,
 * draws one frame and inspects the recorded rectangles or single pixels. Recorded calls are
 * cleared before each frame, while upload counts live in the textures and run on, which is how a
 * fresh rendering is told from a reused one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/ZBDrawContext.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

// Nodes are built on the address of this fixture's skin, so they must not outlive it; the tests
// keep them in locals, which are gone first.
class SliderKnobDrawing : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(image.loaded); }

    // A node at (0, 0) of the skin with the attributes given over a plain slider's.
    std::unique_ptr<ZBNodeSliderKnob> make(std::initializer_list<std::pair<const char*, const char*>> extra)
    {
        auto node = std::make_unique<ZBNodeSliderKnob>(&image.skin, nullptr, 1.0f, 40, 0);
        ZBAttributeMap attributes = attributesOf({{"posx", "0"}, {"posy", "0"}});
        for (const auto& [name, value] : extra)
            attributes.setString(name, value);
        node->readAttributes(&attributes);
        return node;
    }

    void drawOnce(ZBNodeSliderKnob& node)
    {
        // Counts then refer to this frame alone. Pointers to calls recorded earlier must be
        // fetched again after each draw.
        image.context->calls.clear();
        node.draw(1.0f / 60, image.context.get(), 0, 0);
    }

    // Skin-image rectangles drawn from source x.
    std::vector<const RecordedCall*> skinRectsFrom(float sourceX) const
    {
        // Values 0 to 3 are the source x, y, width and height, and 4 to 6 the target x, y and
        // width. The window is half open: from 130 it takes 130 to 229, which catches a fill
        // starting at 170 but not a background at 0.
        std::vector<const RecordedCall*> found;
        for (const RecordedCall* call : image.context->callsNamed("drawTextureRect"))
            if (call->texture == image.mainTexture() && call->value(0) >= sourceX && call->value(0) < sourceX + 100)
                found.push_back(call);
        return found;
    }

    LoadedSkinImage image;
};

TEST_F(SliderKnobDrawing, TheFilledPartFollowsTheCursorFromTheRightEdge)
{
    // Horizontal 0..100 on a track of 100: up at x 0, sel at x 150 (source rectangles start there).
    auto slider = make({{"width", "120"}, {"height", "20"}, {"cursorwidth", "20"}, {"cursorheight", "20"},
                        {"upx", "0"}, {"upy", "300"}, {"selx", "130"}, {"sely", "300"}});
    slider->setValue(30, false, false);   // cursor at 30, its middle at 40
    drawOnce(*slider);
    auto filled = skinRectsFrom(130);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0]->value(0), 130.0f);
    EXPECT_EQ(filled[0]->value(2), 40.0f) << "from the left edge to the cursor's middle";
    EXPECT_EQ(filled[0]->value(4), 0.0f);

    // Raw is 100 - 70 = 30, so the cursor stays but the fill changes sides: it starts at 40 on the
    // slider, at 130 + 40 = 170 in the image, and is 120 - 40 = 80 wide.
    slider->reversed = 1;
    slider->setValue(70, false, false);   // raw 30: the same place
    drawOnce(*slider);
    filled = skinRectsFrom(130);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0]->value(0), 170.0f) << "from the cursor's middle to the right edge";
    EXPECT_EQ(filled[0]->value(2), 80.0f);
    EXPECT_EQ(filled[0]->value(4), 40.0f);
}

TEST_F(SliderKnobDrawing, VerticalAndSymmetricFilledParts)
{
    auto slider = make({{"width", "20"}, {"height", "110"}, {"cursorwidth", "20"}, {"cursorheight", "10"},
                        {"upx", "0"}, {"upy", "300"}, {"selx", "130"}, {"sely", "300"}});
    // The maximum is at the top, so 75 puts the cursor at 100 - 75 = 25. From its middle at 30 the
    // fill takes source y 300 + 30 = 330 and height 110 - 30 = 80.
    slider->setValue(75, false, false);   // cursor at 25, middle 30
    drawOnce(*slider);
    auto filled = skinRectsFrom(130);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0]->value(1), 330.0f) << "from the cursor down to the bottom";
    EXPECT_EQ(filled[0]->value(3), 80.0f);

    // In a symmetric range the fill runs between the cursor and the track's middle at 55. A
    // distance of 0 or 1 draws nothing; a value of 20 gives 55 - 35 = 20 pixels from source y 335.
    slider->setRange(-50, 50, 0, false, false);   // cursor at 50, middle 55 = the track's middle
    drawOnce(*slider);
    EXPECT_TRUE(skinRectsFrom(130).empty()) << "within a pixel of the middle";
    slider->setValue(1, false, false);            // cursor at 49, middle 54
    drawOnce(*slider);
    EXPECT_TRUE(skinRectsFrom(130).empty());
    slider->setValue(20, false, false);           // cursor at 30, middle 35
    drawOnce(*slider);
    filled = skinRectsFrom(130);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0]->value(1), 335.0f);
    EXPECT_EQ(filled[0]->value(3), 20.0f) << "from the cursor's middle to the track's middle";

    slider->selForceNotSymmetric = 1;
    drawOnce(*slider);
    EXPECT_EQ(skinRectsFrom(130)[0]->value(3), 75.0f);
}

TEST_F(SliderKnobDrawing, ASelOffsetEqualToTheUpOffsetShowsNoFilledPartUnlessHovered)
{
    // No sel offset is given. The windows from 0 and from 130 do not overlap, so the over
    // background and the fill can be counted apart.
    auto slider = make({{"width", "120"}, {"height", "20"}, {"cursorwidth", "20"}, {"cursorheight", "20"},
                        {"upx", "0"}, {"upy", "300"}, {"overx", "130"}, {"overy", "300"}});
    slider->setValue(50, false, false);
    drawOnce(*slider);
    EXPECT_EQ(skinRectsFrom(0).size(), 1u) << "the background only";
    slider->hovered = 1;
    drawOnce(*slider);
    EXPECT_EQ(skinRectsFrom(130).size(), 1u) << "the over background";
    EXPECT_EQ(skinRectsFrom(0).size(), 1u) << "and the filled part from sel = up";
}

TEST_F(SliderKnobDrawing, TheCursorImageSwitchesOnHover)
{
    auto slider = make({{"width", "120"}, {"height", "20"}, {"cursorwidth", "20"}, {"cursorheight", "20"},
                        {"upx", "0"}, {"upy", "0"}, {"cursorupx", "200"}, {"cursorupy", "400"},
                        {"cursoroverx", "230"}});
    slider->setValue(25, false, false);
    drawOnce(*slider);
    auto cursor = skinRectsFrom(200);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0]->value(4), 25.0f);
    EXPECT_EQ(cursor[0]->value(6), 20.0f);
    // A window from 200 would also take in the over image, so the next check starts at 230, where
    // an up image at 200 cannot count.
    slider->hovered = 1;
    drawOnce(*slider);
    EXPECT_EQ(skinRectsFrom(230).size(), 1u);
}

TEST_F(SliderKnobDrawing, TheGraphIsRenderedOnlyWhenMarked)
{
    auto slider = make({{"width", "100"}, {"height", "20"}, {"datacolor", "#FF0000"}});
    // The node keeps the pointer and copies nothing, so this vector must stay alive and in place
    // as long as it is drawn from.
    std::vector<float> values(1000, 0.5f);
    slider->setGraphData(values.data(), 1000, 1.0f);
    drawOnce(*slider);
    ASSERT_TRUE(slider->texture);
    auto* texture = static_cast<RecordingTexture*>(slider->texture.get());
    EXPECT_EQ(texture->uploads, 1);
    EXPECT_GT(texture->pixel(50, 10)[3], 0);
    drawOnce(*slider);
    EXPECT_EQ(texture->uploads, 1);
    slider->setGraphData(values.data(), 1000, 0.5f);
    drawOnce(*slider);
    EXPECT_EQ(texture->uploads, 2);
    slider->setGraphData(nullptr, 0, 1.0f);
    drawOnce(*slider);
    EXPECT_TRUE(image.context->callsNamed("drawTextureRect").size() <= 1u) << "no graph drawn";
}

TEST_F(SliderKnobDrawing, MarkerLabelsSitBesideTheirLinesAndHiddenKindsAreLeftOut)
{
    auto slider = make({{"width", "200"}, {"height", "30"}});
    std::vector<ZBSliderMarker> markers(1);
    markers[0].text = ZBString("CUE");
    markers[0].color = {1, 1, 1, 1};
    struct Case {
        float position;
        bool labelLeft;
    };
    for (const Case& c : {Case{0.75f, true}, Case{0.5f, false}}) {
        markers[0].position = c.position;
        slider->setMarkers(markers.data(), 1);
        drawOnce(*slider);
        ASSERT_TRUE(slider->markerTexture);
        auto* texture = static_cast<RecordingTexture*>(slider->markerTexture.get());
        // 198 * 0.75 = 148.5, which lrintf takes to the even 148 in the default rounding mode; 198
        // * 0.5 is exactly 99.
        const int32_t line = int32_t(std::lrintf(198 * c.position));
        const auto left = texture->pixel(line - 6, 6), right = texture->pixel(line + 6, 6);
        EXPECT_EQ(left[3] > 0, c.labelLeft) << c.position;
        EXPECT_EQ(right[3] > 0, !c.labelLeft) << c.position;
        EXPECT_EQ(texture->pixel(line, 20)[3], 255) << "the line";
    }

    // Same places with a new text: nothing is rendered again.
    auto* texture = static_cast<RecordingTexture*>(slider->markerTexture.get());
    const int32_t uploads = texture->uploads;
    markers[0].text = ZBString("LOOP");
    slider->setMarkers(markers.data(), 1);
    drawOnce(*slider);
    EXPECT_EQ(texture->uploads, uploads);

    // A changed kind marks the markers again, so the same texture is rendered anew and must come
    // out empty in the rows where line and label showed before.
    for (int32_t kind : {32, 128}) {
        markers[0].kind = kind;
        slider->setMarkers(markers.data(), 1);
        drawOnce(*slider);
        bool anything = false;
        for (int32_t px = 0; px < 200; ++px)
            anything = anything || texture->pixel(px, 20)[3] != 0 || texture->pixel(px, 6)[3] != 0;
        EXPECT_FALSE(anything) << kind;
    }

    auto tall = make({{"width", "20"}, {"height", "200"}});
    // Back to a visible kind, so that the missing texture is due to the slider's shape.
    markers[0].kind = 0;
    tall->setMarkers(markers.data(), 1);
    drawOnce(*tall);
    EXPECT_FALSE(tall->markerTexture) << "a tall slider shows no markers";
}

TEST_F(SliderKnobDrawing, AKnobSweepsItsRotationCentredOnStraightUp)
{
    auto knob = make({{"isknob", "yes"}, {"width", "50"}, {"height", "50"}, {"rotation", "300"}});
    // Straight up is 270, with half the sweep on each side: 270 - 150 = 120 and 270 + 150 = 420,
    // which is not wrapped to 60.
    knob->setRange(0, 100, 0, false, false);
    EXPECT_DOUBLE_EQ(knob->getDrawingAngle(), 120.0);
    knob->setValue(100, false, false);
    EXPECT_DOUBLE_EQ(knob->getDrawingAngle(), 420.0);
    knob->setValue(50, false, false);
    EXPECT_DOUBLE_EQ(knob->getDrawingAngle(), 270.0);
}

TEST_F(SliderKnobDrawing, TheArcIsRenderedOnlyWhenTheAngleChangesAndDrawnThroughItsMask)
{
    auto knob = make({{"isknob", "yes"}, {"width", "60"}, {"height", "60"}, {"upx", "0"}, {"upy", "500"},
                      {"selx", "100"}, {"sely", "500"}, {"progressmaskx", "10"}, {"progressmasky", "600"}});
    knob->setValue(30, false, false);
    drawOnce(*knob);
    ASSERT_TRUE(knob->arcTexture);
    auto* arc = static_cast<RecordingTexture*>(knob->arcTexture.get());
    EXPECT_EQ(arc->uploads, 1);
    const auto masked = image.context->callsNamed("drawTextureMasked");
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(masked[0]->mask1, arc);
    EXPECT_EQ(masked[0]->mask2, image.mainTexture());
    EXPECT_EQ(masked[0]->value(0), 100.0f);
    EXPECT_EQ(masked[0]->value(9), 600.0f);

    drawOnce(*knob);
    EXPECT_EQ(arc->uploads, 1);
    knob->setValue(31, false, false);
    drawOnce(*knob);
    EXPECT_EQ(arc->uploads, 2);
    // The value stays at 31, so this upload comes from the event and not from a changed angle.
    sendPointer(*knob, ZBNodeEventPointerEnter, -1);
    drawOnce(*knob);
    EXPECT_EQ(arc->uploads, 3) << "events 0, 1, 3 and 4 ask for a repaint";

    // A white pie from the start of the sweep: lit on the left, dark at the bottom right.
    EXPECT_GT(arc->pixel(10, 35)[3], 0);
    EXPECT_EQ(arc->pixel(45, 45)[3], 0);
}

TEST_F(SliderKnobDrawing, ALinePointerIsCursorSizeLongAndEndsOnTheRadius)
{
    auto knob = make({{"isknob", "yes"}, {"width", "100"}, {"height", "100"}, {"radius", "40"},
                      {"cursorsize", "4"}, {"useline", "yes"}, {"cursorcolor", "#FF0000"}});
    knob->setValue(50, false, false);   // straight up
    drawOnce(*knob);
    ASSERT_TRUE(knob->texture);
    auto* pointer = static_cast<RecordingTexture*>(knob->texture.get());
    // The pointer is centred between columns 49 and 50, so either may be lit. It runs inwards from
    // row 50 - 40 = 10 for 4 pixels; rows 9, 10, 14 and 15 are left open, as its edges may cover
    // them partly.
    auto litAt = [&](int32_t row) { return pointer->pixel(49, row)[3] > 0 || pointer->pixel(50, row)[3] > 0; };
    for (int32_t row : {11, 12, 13})
        EXPECT_TRUE(litAt(row)) << row;
    for (int32_t row : {7, 8, 16, 17, 50})
        EXPECT_FALSE(litAt(row)) << row;
    drawOnce(*knob);
    EXPECT_EQ(pointer->uploads, 1);
}

TEST_F(SliderKnobDrawing, ACapImageTurnsWithTheValue)
{
    auto knob = make({{"isknob", "yes"}, {"width", "60"}, {"height", "60"}, {"cursorwidth", "40"},
                      {"cursorheight", "40"}, {"cursorupx", "150"}, {"cursorupy", "700"}});
    // The drawing angle is 270 + 135 = 405. Straight up would give a full turn of 360, and here it
    // is 495, passed on without being reduced.
    knob->setValue(100, false, false);
    drawOnce(*knob);
    const auto caps = image.context->callsNamed("drawTexture");
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0]->value(0), 150.0f);
    EXPECT_EQ(caps[0]->value(4), 10.0f) << "centred";
    EXPECT_DOUBLE_EQ(caps[0]->value(8), 360 - 270 + 405.0) << "rotation";
}

TEST_F(SliderKnobDrawing, ASmallCursorImageRidesOnTheRadiusUnturned)
{
    auto knob = make({{"isknob", "yes"}, {"width", "60"}, {"height", "60"}, {"radius", "20"}, {"cursorwidth", "9"},
                      {"cursorheight", "7"}, {"cursorupx", "150"}, {"cursorupy", "700"}});
    knob->setValue(50, false, false);   // straight up: (30, 10) is the cursor's centre
    drawOnce(*knob);
    const auto cursor = skinRectsFrom(150);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_NEAR(cursor[0]->value(4), 30 - 4, 1e-4);
    EXPECT_NEAR(cursor[0]->value(5), 10 - 3, 1e-4);
    EXPECT_EQ(cursor[0]->value(6), 9.0f);
}

TEST_F(SliderKnobDrawing, ADotPointerTakesTheFocusedColourWhenHovered)
{
    auto knob = make({{"isknob", "yes"}, {"width", "60"}, {"height", "60"}, {"radius", "20"}, {"cursorsize", "3"},
                      {"cursorcolor", "#FF0000"}, {"focusedcursorcolor", "#00FF00"}});
    knob->setValue(50, false, false);
    drawOnce(*knob);
    auto* dot = static_cast<RecordingTexture*>(knob->texture.get());
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->pixel(30, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(dot->pixel(30, 30)[3], 0);
    // The event asks for a new rendering, and the hover flag, set by hand, selects the focused
    // colour.
    sendPointer(*knob, ZBNodeEventPointerEnter, -1);
    knob->hovered = 1;
    drawOnce(*knob);
    EXPECT_EQ(dot->pixel(30, 10), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(SliderKnobDrawing, ReleasedTexturesAreMadeAndRenderedAgain)
{
    auto knob = make({{"isknob", "yes"}, {"width", "60"}, {"height", "60"}, {"selx", "100"}, {"sely", "500"}});
    drawOnce(*knob);
    ASSERT_TRUE(knob->arcTexture);
    // This drops the texture object, so the pointer must be fetched again below and the new object
    // counts from 1. With textureDirty set, the next draw renders although the angle is unchanged.
    knob->releaseTexture();
    EXPECT_FALSE(knob->arcTexture);
    EXPECT_TRUE(knob->textureDirty);
    drawOnce(*knob);
    ASSERT_TRUE(knob->arcTexture);
    EXPECT_EQ(static_cast<RecordingTexture*>(knob->arcTexture.get())->uploads, 1);
    EXPECT_FALSE(knob->textureDirty);

    auto slider = make({{"width", "200"}, {"height", "30"}});
    ZBSliderMarker marker;
    marker.position = 0.5f;
    slider->setMarkers(&marker, 1);
    drawOnce(*slider);
    // The markers are not set again, so their texture is rebuilt from the node's own copy.
    slider->releaseTexture();
    EXPECT_FALSE(slider->markerTexture);
    drawOnce(*slider);
    EXPECT_TRUE(slider->markerTexture);
}

}  // namespace
