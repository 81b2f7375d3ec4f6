/*
 * Tests the value logic of ZBNodeSliderKnob without drawing anything: attributes, ranges, pointer
 * and MIDI input, mirrors, markers and graph data. The fixture builds a node and puts a recorder
 * into each callback slot; the tests then drive it through setters or events and compare the
 * value, the cursor and the recorded calls. The record is one list shared by all nodes, so it is
 * cleared before each test, again whenever the fixture makes a node, and by hand where earlier
 * calls would mix in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

class NodeSliderKnob : public testing::Test {
protected:
    void SetUp() override { recordedCallbacks().clear(); }

    // A slider (or knob) of the given size with every callback recorded.
    static std::unique_ptr<ZBNodeSliderKnob> make(bool knob, int32_t w = 20, int32_t h = 110, bool reversed = false,
                                                  int32_t cursorW = 20, int32_t cursorH = 10)
    {
        // No skin is given, since these nodes are not drawn. The default height of 110 less the
        // cursor's 10 leaves a vertical track of 100 pixels, so in the range 0 to 100 one unit is
        // one pixel.
        auto node = std::make_unique<ZBNodeSliderKnob>(nullptr, nullptr, 1.0f, 40, 1);
        const std::string wText = std::to_string(w), hText = std::to_string(h), cwText = std::to_string(cursorW),
                          chText = std::to_string(cursorH);
        ZBAttributeMap attributes = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", wText.c_str()},
                                                  {"height", hText.c_str()}, {"cursorwidth", cwText.c_str()},
                                                  {"cursorheight", chText.c_str()}, {"isknob", knob ? "yes" : "no"},
                                                  {"reversed", reversed ? "true" : "false"}});
        node->readAttributes(&attributes);
        for (int32_t slot = 0; slot < ZBNodeSliderKnob::kCallbackCount; ++slot)
            node->setCallback(slot, recorderOf(slot));
        // Whatever the setup recorded is dropped. This also drops the calls of nodes made earlier
        // in the same test, so make all nodes before the step whose calls are compared.
        recordedCallbacks().clear();
        return node;
    }

    // The recorded (slot, value) pairs as slot × 1000 + value.
    static std::vector<int32_t> calls()
    {
        // Slot 1 with 30 reads 1030 and slot 0 with 30 just 30. The coding is unique only for
        // values from 0 to 999: slot 1 with -1 would read 999, the same as slot 0 with 999.
        std::vector<int32_t> out;
        for (const RecordedCallback& call : recordedCallbacks())
            out.push_back(call.slot * 1000 + call.value);
        return out;
    }

    // The skin engine marks a button held before it delivers the press, and clears it before the release.
    static void press(ZBNodeSliderKnob& node, int32_t pointer, float px, float py)
    {
        node.pressed[size_t(pointer)] = 1;
        sendPointer(node, ZBNodeEventPointerDown, pointer, px, py);
    }
    static void release(ZBNodeSliderKnob& node, int32_t pointer, float px, float py)
    {
        node.pressed[size_t(pointer)] = 0;
        sendPointer(node, ZBNodeEventPointerUp, pointer, px, py);
    }
};

TEST_F(NodeSliderKnob, ConstructorSettings)
{
    ZBNodeSliderKnob fresh(nullptr, nullptr, 1.0f, 1, -1);
    EXPECT_TRUE(fresh.isMappable());
    EXPECT_EQ(fresh.getShortcutCount(), 2);
    EXPECT_EQ(fresh.getMidiMappingCount(), 1);
    EXPECT_TRUE(fresh.doubleClickEnabled);
    EXPECT_TRUE(fresh.isDoubleClickReset());
    EXPECT_EQ(fresh.getValue(), 0);
    EXPECT_EQ(fresh.getMaximum(), 100);
    EXPECT_EQ(fresh.steps, 20);
}

TEST_F(NodeSliderKnob, AttributesDecideTheFormAndDefaults)
{
    auto wide = make(false, 200, 20);
    EXPECT_TRUE(wide->horizontal);
    auto square = make(false, 30, 30);
    EXPECT_FALSE(square->horizontal) << "a square slider is vertical";

    ZBNodeSliderKnob knob(nullptr, nullptr, 1.0f, 1, -1);
    // The flags are cleared first, so that finding them set afterwards proves that readAttributes
    // marks everything for rendering.
    knob.graphDirty = knob.markersDirty = knob.arcDirty = 0;
    // The rotation and linewidth lie below their minimums and cursoroverx is negative. The
    // attributes cursorovery and focusedcursorcolor are left out to show what they fall back to:
    // the up offset 8 and the cursor colour.
    ZBAttributeMap attributes = attributesOf({{"isknob", "yes"}, {"rotation", "200"}, {"linewidth", "0.5"},
                                              {"cursorcolor", "#FF0000"}, {"cursorupx", "7"}, {"cursorupy", "8"},
                                              {"cursoroverx", "-4"}, {"radius", "12"}, {"innerradius", "5"}});
    knob.readAttributes(&attributes);
    EXPECT_TRUE(knob.isKnob);
    EXPECT_EQ(knob.rotation, 270.0f) << "raised to 270";
    EXPECT_EQ(knob.lineWidth, 1.0f);
    EXPECT_EQ(knob.focusedCursorColor, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(knob.cursorOverX, 7) << "a negative over offset falls back to up";
    EXPECT_EQ(knob.cursorOverY, 8);
    EXPECT_EQ(knob.radius, 12.0f);
    EXPECT_EQ(knob.innerRadius, 5.0f);
    EXPECT_TRUE(knob.graphDirty && knob.markersDirty && knob.arcDirty);
    EXPECT_EQ(knob.lastDrawnAngle, -1);
}

TEST_F(NodeSliderKnob, SetValueClampsAndSpeaksExternalValues)
{
    for (bool knob : {false, true}) {
        auto node = make(knob, 20, 110);
        node->setRange(0, 127, 0, false, false);
        recordedCallbacks().clear();
        node->setValue(500, true, true);
        EXPECT_EQ(node->getValue(), 127) << knob;
        EXPECT_EQ(calls(), (std::vector<int32_t>{127, 1127})) << "value, then user change";

        // Reversed keeps 100 - 30 = 70 inside, while getValue and the callbacks speak 30. The
        // cursor and angle follow the inner value, so they match those of a plain node at 70.
        auto reversed = make(knob, 20, 110, true);
        auto plain = make(knob, 20, 110);
        plain->setValue(70, false, false);
        recordedCallbacks().clear();
        reversed->setValue(30, true, true);
        EXPECT_EQ(reversed->getValue(), 30) << knob;
        EXPECT_EQ(reversed->rawValue, 70);
        EXPECT_EQ(calls(), (std::vector<int32_t>{30, 1030}));
        EXPECT_EQ(reversed->cursorPos, plain->cursorPos) << "drawn where 70 would be";
        EXPECT_EQ(reversed->angle, plain->angle);
    }
}

TEST_F(NodeSliderKnob, CursorPositionsOfBothOrientations)
{
    auto vertical = make(false, 20, 110);   // track 100, maximum at the top
    vertical->setValue(25, false, false);
    EXPECT_EQ(vertical->cursorPos, 75);
    auto horizontal = make(false, 120, 20, false, 20, 20);   // track 100
    horizontal->setValue(25, false, false);
    EXPECT_EQ(horizontal->cursorPos, 25);
    auto knob = make(true, 50, 50);
    knob->setValue(50, false, false);
    EXPECT_DOUBLE_EQ(knob->angle, 135.0);
}

TEST_F(NodeSliderKnob, RangeGuardsAndSymmetry)
{
    auto slider = make(false);
    slider->setRange(5, 5, 9, true, true);
    EXPECT_EQ(slider->rawValue, 5);
    EXPECT_TRUE(recordedCallbacks().empty()) << "minimum = maximum notifies nothing";

    auto knob = make(true, 50, 50);
    knob->setValue(40, false, false);
    // The fields are written directly, so the value of 40 stays outside the new range, and
    // setValue leaves it there instead of clamping it.
    knob->minimum = 10;
    knob->maximum = 0;
    knob->setValue(5, true, true);
    EXPECT_EQ(knob->rawValue, 40) << "an upside-down knob ignores setValue";
    EXPECT_TRUE(recordedCallbacks().empty());

    struct Case {
        int32_t minimum, maximum;
        bool symmetric;
    };
    for (const Case& c : {Case{-100, 100, true}, Case{0, 1, true}, Case{0, 127, false}}) {
        slider->setRange(c.minimum, c.maximum, 0, false, false);
        EXPECT_EQ(slider->symmetric, c.symmetric) << c.minimum << ".." << c.maximum;
    }

    slider->setRange(0, 100, 80, false, false);
    slider->setMaximum(50, false, false);
    EXPECT_EQ(slider->getValue(), 50);
    // The new minimum of 60 lies above the maximum of 50 just set, and the value follows it up
    // instead of staying at 50.
    slider->setMinimum(60, false, false);
    EXPECT_EQ(slider->getValue(), 60);
}

TEST_F(NodeSliderKnob, MidiControlChangesNotesAndShortcuts)
{
    auto node = make(true, 50, 50);
    struct Case {
        int32_t minimum, maximum, status, value, expected;
    };
    // In a symmetric range 63 and 64 both mean the middle. Plain scaling would miss 0 on both
    // sides: 63 / 127 * 200 - 100 is about -0.8, and 64 gives about 0.8. A one-sided range such as
    // 0 to 127 takes 64 as it is.
    const Case cases[] = {
        {-100, 100, 0xB0, 64, 0}, {-100, 100, 0xB0, 63, 0}, {-100, 100, 0xE0, 64, 0}, {0, 127, 0xB0, 64, 64},
        {0, 127, 0xB0, 0, 0},     {0, 127, 0xB0, 127, 127}, {-100, 100, 0xB0, 127, 100},
    };
    for (const Case& c : cases) {
        // Each case starts from 1, which none of them expects, so an ignored message would show.
        node->setRange(c.minimum, c.maximum, 1, false, false);
        recordedCallbacks().clear();
        EXPECT_TRUE(sendMidi(*node, c.status, c.value));
        EXPECT_EQ(node->getValue(), c.expected) << c.minimum << " " << c.status << " " << c.value;
        EXPECT_EQ(recordedCallbacks().size(), 2u);
    }

    // A note-on steps a symmetric knob from the minimum to the middle, the maximum and round
    // again; in the range 0 to 127 it goes from 10 straight to the maximum.
    node->setRange(-100, 100, -100, false, false);
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        sendMidi(*node, 0x90, 127);
        seen.push_back(node->getValue());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 100, -100}));
    node->setRange(0, 127, 10, false, false);
    sendMidi(*node, 0x90, 1);
    EXPECT_EQ(node->getValue(), 127);
    sendMidi(*node, 0x90, 0);
    sendMidi(*node, 0x80, 0);
    EXPECT_EQ(node->getValue(), 127) << "note-off and note-on 0 do nothing";

    auto slider = make(false);
    slider->setRange(0, 127, 50, false, false);
    // Shortcut 1 steps up and 0 down, by the range divided by the 20 steps: 127 / 20 = 6.35,
    // rounded to 6, so 50 goes to 56 and then down twice to 44.
    EXPECT_TRUE(sendShortcut(*slider, 1));
    EXPECT_EQ(slider->getValue(), 56) << "lrintf(127 / 20) = 6";
    sendShortcut(*slider, 0);
    sendShortcut(*slider, 0);
    EXPECT_EQ(slider->getValue(), 44);
}

TEST_F(NodeSliderKnob, APressAwayFromTheCursorCentresItAndOnTheCursorKeepsTheGrab)
{
    auto slider = make(false, 120, 20, false, 20, 20);   // horizontal, track 100, 0..100
    slider->setValue(0, false, false);
    // The cursor covers 0 to 19, so 60 misses it and it jumps to 60 - 20 / 2 = 50. The grab offset
    // of 10 then holds for the drag: pointer 75 gives 75 - 10 = 65.
    press(*slider, 0, 60, 5);
    EXPECT_EQ(slider->cursorPos, 50) << "its middle under the pointer";
    EXPECT_EQ(slider->getValue(), 50);
    EXPECT_EQ(slider->grabOffset, 10);
    EXPECT_EQ(calls(), (std::vector<int32_t>{50, 1050}));
    sendPointer(*slider, ZBNodeEventPointerMove, -1, 75, 5);
    EXPECT_EQ(slider->cursorPos, 65);
    release(*slider, 0, 75, 5);
    EXPECT_EQ(recordedCallbacks().back().slot, ZBNodeSliderKnob::kRelease);
    EXPECT_EQ(recordedCallbacks().back().value, 65);
    EXPECT_FALSE(slider->dragging);

    press(*slider, 0, 68, 5);   // on the cursor (65..84), 3 in
    EXPECT_EQ(slider->grabOffset, 3);
    EXPECT_EQ(slider->cursorPos, 65);
    sendPointer(*slider, ZBNodeEventPointerMove, -1, 78, 5);
    EXPECT_EQ(slider->cursorPos, 75);
    release(*slider, 0, 78, 5);
    recordedCallbacks().clear();
    sendPointer(*slider, ZBNodeEventPointerMove, -1, 10, 5);
    EXPECT_TRUE(recordedCallbacks().empty()) << "moves without a button do nothing";
}

TEST_F(NodeSliderKnob, TheRightButtonPreviewsAndSpringsBack)
{
    auto slider = make(false, 120, 20, false, 20, 20);
    slider->setValue(20, false, false);
    press(*slider, 1, 90, 5);
    EXPECT_EQ(slider->getValue(), 80);
    release(*slider, 1, 90, 5);
    EXPECT_EQ(slider->getValue(), 20);
    EXPECT_EQ(calls().back(), 1020) << "restored with both notifications";

    press(*slider, 1, 90, 5);
    recordedCallbacks().clear();
    // No release is sent: leaving with the button still held ends the preview, and the user-change
    // slot stays quiet.
    sendPointer(*slider, ZBNodeEventPointerLeave, -1, 130, 5);
    EXPECT_EQ(slider->getValue(), 20);
    EXPECT_EQ(calls(), (std::vector<int32_t>{20})) << "leaving restores with the value notification only";
}

TEST_F(NodeSliderKnob, AfterADoubleClickResetAHeldSliderStaysPut)
{
    auto slider = make(false, 120, 20, false, 20, 20);
    slider->setDoubleClickReset(true, 40);
    slider->setValue(90, false, false);
    slider->pressed[0] = 1;   // the second press arrives as a double click
    EXPECT_TRUE(slider->onEvent(ZBNodeEventDoubleClick, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
    EXPECT_EQ(slider->getValue(), 40);
    const int32_t cursor = slider->cursorPos;
    // While the button is held after the reset, both the drag and setValue are ignored; otherwise
    // the slider would leave 40 at the first movement. The release lifts this.
    sendPointer(*slider, ZBNodeEventPointerMove, -1, 100, 5);
    slider->setValue(10, false, true);
    EXPECT_EQ(slider->getValue(), 40);
    EXPECT_EQ(slider->cursorPos, cursor);
    release(*slider, 0, 100, 5);
    slider->setValue(10, false, false);
    EXPECT_EQ(slider->getValue(), 10);
}

TEST_F(NodeSliderKnob, KnobsTurnTwoDegreesPerPixelAndResetOnTheRightButton)
{
    auto knob = make(true, 50, 50);
    knob->setRange(-135, 135, -135, false, false);   // one unit per degree
    press(*knob, 0, 20, 20);
    EXPECT_TRUE(recordedCallbacks().empty()) << "a press does not change the value";
    sendPointer(*knob, ZBNodeEventPointerMove, -1, 30, 15);   // 10 right, 5 up: 30 degrees
    EXPECT_EQ(knob->getValue(), -105);
    sendPointer(*knob, ZBNodeEventPointerMove, -1, 300, 20);
    EXPECT_EQ(knob->getValue(), 135) << "clamped to the sweep";
    release(*knob, 0, 300, 20);
    // The right button resets a knob at the press, unlike a slider, where it previews. A
    // lastDrawnAngle of -1 lies outside the sweep, so it cannot match the angle of the next draw.
    press(*knob, 1, 0, 0);
    EXPECT_EQ(knob->getValue(), 0);
    EXPECT_EQ(knob->lastDrawnAngle, -1);
}

TEST_F(NodeSliderKnob, ButtonModeCallsItsFiveSlotsAndWheelsAreNotHandled)
{
    auto slider = make(false);
    // In button mode each of these events makes exactly one call and leaves the value alone,
    // whereas normally a press at this place would move the cursor. The five codes follow the
    // order in which the events are sent.
    slider->setButtonMode(true);
    slider->setValue(30, false, false);
    press(*slider, 0, 5, 5);
    release(*slider, 0, 5, 5);
    press(*slider, 1, 5, 5);
    release(*slider, 1, 5, 5);
    slider->onEvent(ZBNodeEventDoubleClick, 0, 5, 5, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
    EXPECT_EQ(calls(), (std::vector<int32_t>{2999, 3999, 4999, 5999, 6999}));
    EXPECT_EQ(slider->getValue(), 30);

    EXPECT_FALSE(sendPointer(*slider, ZBNodeEventWheel, -1));
    EXPECT_FALSE(sendPointer(*slider, ZBNodeEventWheelHorizontal, -1));
    EXPECT_FALSE(sendPointer(*slider, ZBNodeEventKey, -1));
}

TEST_F(NodeSliderKnob, MirrorsPassUserChangesToTheTopmostMaster)
{
    auto top = make(false);
    auto middle = make(false);
    auto bottom = make(false);
    top->setRange(0, 127, 10, false, false);
    ZBDrawNode::addMirror(top.get(), middle.get());
    ZBDrawNode::addMirror(middle.get(), bottom.get());
    EXPECT_EQ(middle->getMaximum(), 127) << "taken from the master";
    EXPECT_EQ(bottom->getMaximum(), 127);
    EXPECT_EQ(bottom->getValue(), 10);
    top->setMaximum(120, false, false);
    EXPECT_EQ(bottom->getMaximum(), 120) << "passed on down the chain";
    EXPECT_EQ(bottom->callbacks, top->callbacks);

    recordedCallbacks().clear();
    // The change climbs from the bottom to the top and reaches all three nodes, yet one call is
    // recorded, on the topmost node.
    bottom->setValue(77, true, false);
    ASSERT_EQ(recordedCallbacks().size(), 1u);
    EXPECT_EQ(recordedCallbacks()[0].node, top.get());
    EXPECT_EQ(middle->getValue(), 77);
    EXPECT_EQ(bottom->getValue(), 77);

    bottom->setValue(5, false, false);
    EXPECT_EQ(top->getValue(), 77) << "a silent value stays on the node";
}

TEST_F(NodeSliderKnob, MarkersAndGraphs)
{
    auto slider = make(false, 200, 20);
    std::vector<ZBSliderMarker> given(2);
    given[0].text = ZBString("CUE");
    given[0].position = 0.25f;
    given[1].position = 0.75f;
    given[1].kind = 3;
    slider->setMarkers(given.data(), 2);
    EXPECT_TRUE(slider->markersShown && slider->markersDirty);
    EXPECT_EQ(slider->markerCount, 2);

    slider->markersDirty = 0;
    // New text and colour alone do not mark the markers, and the node keeps its old copy. They are
    // taken over with the next change that does count, such as the line width below.
    given[0].text = ZBString("NEW");
    given[1].color = {1, 1, 1, 1};
    slider->setMarkers(given.data(), 2);
    EXPECT_FALSE(slider->markersDirty) << "same places, new texts: nothing marked";
    EXPECT_EQ(slider->markers[0].text, ZBString("CUE"));

    given[1].lineWidth = 2;
    slider->setMarkers(given.data(), 2);
    EXPECT_TRUE(slider->markersDirty);
    EXPECT_EQ(slider->markers[0].text, ZBString("NEW"));

    slider->markersDirty = 0;
    // An empty list is a change as well: it marks the markers for rendering, while the shown flag
    // stays set.
    slider->setMarkers(nullptr, 0);
    EXPECT_EQ(slider->markerCount, 0);
    EXPECT_TRUE(slider->markers.empty());
    EXPECT_TRUE(slider->markersDirty);
    EXPECT_TRUE(slider->markersShown);

    // The caller must keep the samples alive for as long as the node holds the pointer; passing
    // null lets go of it.
    const std::vector<float> values(50, 0.5f);
    slider->graphDirty = 0;
    slider->setGraphData(values.data(), 50, 2.0f);
    EXPECT_EQ(slider->graphData, values.data()) << "kept, not copied";
    EXPECT_EQ(slider->graphCount, 50);
    EXPECT_TRUE(slider->graphDirty);
    slider->setGraphData(nullptr, 0, 1.0f);
    EXPECT_EQ(slider->graphData, nullptr);
}

TEST_F(NodeSliderKnob, TheMakerReplacesThePlainNodeOfSliders)
{
    ZBSkin skin(nullptr);
    // The maker table is shared, so the entry for type 2 is set back to null at the end. The check
    // before that is an EXPECT, so a failure does not skip the reset.
    ZBNodeSliderKnob::registerMaker();
    std::unique_ptr<ZBDrawNode> made = skin.createNode(2, 7, 0, nullptr, false);
    EXPECT_NE(dynamic_cast<ZBNodeSliderKnob*>(made.get()), nullptr);
    ZBNodeMakers::setMaker(2, nullptr);
}

}  // namespace
