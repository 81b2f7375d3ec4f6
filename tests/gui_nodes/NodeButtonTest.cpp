/*
 * Drives a button node through skin attributes, pointer, MIDI and shortcut events and draw calls,
 * then checks which callbacks fired, which look was chosen and what was drawn. The fixture empties
 * a callback list that outlives a single test and binds a recorder to each slot, so an event ends
 * as an entry that the tests read back. Drawing goes to a recording context, whose calls pile up
 * until a test clears them. The label is painted into a texture only after something marks it, so
 * several tests clear the mark before acting. The last test stands outside the fixture and runs
 * setters against a drawing thread.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "common/ZBGlobalTaskDispatch.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBNodeMakers.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "tests/gui_nodes/WidgetTestSupport.h"

namespace {

using Colour = std::array<float, 4>;

// Each test gets a fresh button on a freshly loaded skin image. The button starts as a visible
// push button, not a switch, so tests of kept state call setSwitchMode(true) first.
class NodeButton : public testing::Test {
protected:
    void SetUp() override
    {
        // The list is shared by the tests of the process, so entries left by an earlier one would
        // be counted here.
        recordedCallbacks().clear();
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is drawn from an
        // image that failed to load.
        ASSERT_TRUE(image.loaded);
        // A hidden button keeps its state even when it is no switch, so it must be visible for the
        // ordinary push button rules to apply.
        button.visible = 1;
        bindRecorder(button);
    }

    // Static and given the node, so that tests can also bind buttons they build themselves.
    static void bindRecorder(ZBNodeButton& node)
    {
        for (int32_t slot = 0; slot < ZBNodeButton::kCallbackCount; ++slot)
            node.setCallback(slot, recorderOf(slot));
    }

    // The calls' slots and states, each as slot × 10 + state.
    static std::vector<int32_t> slotsAndStates()
    {
        // The sum can be read back because a state is 0 or 1: 31 is slot 3 with state 1. Slot 0 is
        // the press and 1 its release, 2 and 3 are the same for the right button, and 4 is the
        // double click.
        std::vector<int32_t> out;
        for (const RecordedCallback& call : recordedCallbacks())
            out.push_back(call.slot * 10 + call.value);
        return out;
    }

    // The position is passed in for each draw and need not match the node's own "posx" and "posy".
    // The step is the frame's time in seconds.
    void drawAt(float atX, float atY, float step = 1.0f / 60)
    {
        button.draw(step, image.context.get(), atX, atY);
    }

    // The image must be declared before the button, which takes the address of its skin: members
    // are built in this order and destroyed in reverse, so the skin outlives the button.
    LoadedSkinImage image;
    ZBNodeButton button{&image.skin, nullptr, 1.0f, 12, 0};
};

TEST_F(NodeButton, ConstructorMakesAMappablePushButtonWithOneShortcutAndNoDoubleClick)
{
    // Neither a skin nor a second object is needed to build a button, which the tests with their
    // own buttons rely on.
    ZBNodeButton fresh(nullptr, nullptr, 1.0f, 5, 1);
    EXPECT_TRUE(fresh.isMappable());
    EXPECT_EQ(fresh.getShortcutCount(), 1);
    EXPECT_EQ(fresh.getMidiMappingCount(), 1);
    EXPECT_FALSE(fresh.doubleClickEnabled);
    for (ZBNodeControlCallback callback : fresh.callbacks)
        EXPECT_EQ(callback, nullptr);
    // -1 is the idle value of the hold timer; a deferred shortcut has to bring it back to this
    // after the release.
    EXPECT_EQ(fresh.holdTimer.load(), -1.0);
    EXPECT_FALSE(fresh.isSwitchMode());
}

TEST_F(NodeButton, AttributesFollowTheirDefaultsAndColourChains)
{
    // Cleared first, so the check at the end of this block proves that reading attributes marks
    // the label.
    button.labelDirty = 0;
    ZBAttributeMap plain = attributesOf({{"width", "40"}, {"height", "20"}});
    button.readAttributes(&plain);
    EXPECT_FALSE(button.isSwitch);
    EXPECT_FALSE(button.showLabel);
    // Colours are red, green, blue and alpha from 0 to 1, so a missing colour means opaque black,
    // not clear.
    EXPECT_EQ(button.backColor, (Colour{0, 0, 0, 1}));
    EXPECT_EQ(button.fontColorSwitched, (Colour{0, 0, 0, 1}));
    EXPECT_EQ(button.fontName, ZBString("Arial"));
    EXPECT_EQ(button.fontSize, 12.0f);
    EXPECT_EQ(button.fontAlign, 0);
    EXPECT_EQ(button.fontStyle, -1);
    EXPECT_EQ(button.badgeCount, -1);
    EXPECT_TRUE(button.mouseOverEnabled);
    EXPECT_TRUE(button.labelDirty);

    // "fontcolorpressed" falls back to "fontcolor", "fontcolorswitched" to the pressed colour.
    ZBAttributeMap chained = attributesOf({{"fontcolor", "#FF0000"}, {"isswitch", "yes"}, {"showlabel", "true"},
                                           {"transparent", "true"}, {"fontsize", "9.5"}, {"fontalign", "left"},
                                           {"fontstyle", "bold"}, {"badges", "4"}, {"badgew", "10"},
                                           {"badgeposx", "3"}, {"mouseoverdisabled", "true"}});
    button.readAttributes(&chained);
    EXPECT_EQ(button.fontColorPressed, (Colour{1, 0, 0, 1}));
    EXPECT_EQ(button.fontColorSwitched, (Colour{1, 0, 0, 1}));
    EXPECT_TRUE(button.isSwitch && button.showLabel && button.transparent);
    EXPECT_EQ(button.fontSize, 9.5f);
    EXPECT_EQ(button.fontAlign, 7);
    EXPECT_EQ(button.fontStyle, 0);
    EXPECT_EQ(button.badgeCount, 4);
    EXPECT_EQ(button.badgeWidth, 10.0f);
    EXPECT_EQ(button.badgePosX, 3.0f);
    EXPECT_FALSE(button.mouseOverEnabled);

    // The chain is worked out anew from each map. With red as "fontcolor" and green as
    // "fontcolorpressed", the switched colour is green, the nearer link, although the previous map
    // had left it red.
    ZBAttributeMap pressedOnly = attributesOf({{"fontcolor", "#FF0000"}, {"fontcolorpressed", "#00FF00"}});
    button.readAttributes(&pressedOnly);
    EXPECT_EQ(button.fontColor, (Colour{1, 0, 0, 1}));
    EXPECT_EQ(button.fontColorSwitched, (Colour{0, 1, 0, 1}));

    // Code's choice of the hover look outlives the skin's attribute.
    button.setMouseOverEnabled(true);
    button.readAttributes(&chained);
    EXPECT_TRUE(button.mouseOverEnabled);
}

TEST_F(NodeButton, ANonEmptyCaptionAttributeShowsTheLabel)
{
    // An attribute that is present but empty counts as no caption, so the label stays off.
    ZBAttributeMap empty = attributesOf({{"caption", ""}});
    button.readAttributes(&empty);
    EXPECT_FALSE(button.showLabel);
    ZBAttributeMap withCaption = attributesOf({{"caption", "SYNC"}});
    button.readAttributes(&withCaption);
    EXPECT_TRUE(button.showLabel);
    EXPECT_EQ(button.getCaption(), ZBString("SYNC"));
}

TEST_F(NodeButton, OnlyASwitchOrAHiddenButtonKeepsItsState)
{
    // On a visible push button the call is dropped as far as state and callbacks go, yet it still
    // marks the label for repainting.
    button.labelDirty = 0;
    button.setSwitchState(true, true);
    EXPECT_FALSE(button.switchState);
    EXPECT_FALSE(button.getSwitchState());
    EXPECT_TRUE(recordedCallbacks().empty());
    EXPECT_TRUE(button.labelDirty);

    // Both modes must behave alike while the button is hidden, because being hidden is enough to
    // keep the state.
    for (bool isSwitch : {false, true}) {
        recordedCallbacks().clear();
        ZBNodeButton hidden(nullptr, nullptr, 1.0f, 3, -1);
        bindRecorder(hidden);
        hidden.visible = 0;
        hidden.isSwitch = isSwitch;
        // The second argument asks for callbacks. One change of state then reports a whole click,
        // slot 0 followed by slot 1, both carrying the new state: 1 and 11.
        hidden.setSwitchState(true, true);
        EXPECT_TRUE(hidden.getSwitchState()) << isSwitch;
        EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{1, 11})) << "press, then release, both with state 1";
        // Without callbacks the state still changes, but the list stays at the two entries from
        // the call before.
        hidden.setSwitchState(false, false);
        EXPECT_FALSE(hidden.getSwitchState());
        EXPECT_EQ(recordedCallbacks().size(), 2u);
    }

    // Once the skin shows a push button its kept state no longer counts.
    ZBNodeButton shown(nullptr, nullptr, 1.0f, 3, -1);
    // The state is kept here because the button has not been made visible yet. The getter weighs
    // visibility at the time of asking, so showing the button is enough to make it answer false.
    shown.setSwitchState(true, false);
    EXPECT_TRUE(shown.getSwitchState());
    shown.visible = 1;
    EXPECT_FALSE(shown.getSwitchState());
}

TEST_F(NodeButton, SwitchModeAndCaptionMarkTheLabel)
{
    button.setSwitchMode(true);
    button.setSwitchState(true, false);
    button.labelDirty = 0;
    // The mode is already on, and still the call switches the state off and marks the label. A
    // caller that sets the mode again must therefore set the state again afterwards.
    button.setSwitchMode(true);
    EXPECT_FALSE(button.switchState) << "a mode change turns the state off";
    EXPECT_TRUE(button.labelDirty);

    button.labelDirty = 0;
    button.setCaption(ZBString("Play"));
    EXPECT_TRUE(button.showLabel && button.labelDirty);
    // Setting an equal caption leaves the label unmarked, which spares a repaint when the
    // application sends the same text repeatedly.
    button.labelDirty = 0;
    button.setCaption(ZBString("Play"));
    EXPECT_FALSE(button.labelDirty);
    button.setCaption(ZBString("PLAY"));
    EXPECT_TRUE(button.labelDirty) << "case counts";
}

TEST_F(NodeButton, ASwitchToggledByTheLeftButtonCallsBackWithItsNewState)
{
    // The state flips on the press, and the release only reports it. From off, the first click
    // gives slot 0 and slot 1 with state 1 (1, 11), the second gives both with state 0 (0, 10).
    button.setSwitchMode(true);
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerDown, 0));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerUp, 0));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerDown, 0));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerUp, 0));
    EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{1, 11, 0, 10}));
    const RecordedCallback& first = recordedCallbacks()[0];
    EXPECT_EQ(first.deck, 0);
    EXPECT_EQ(first.callbackParam, -1);
    EXPECT_EQ(first.node, &button);

    // The switch is off again after two clicks, so the right button turns it on and reports 21 and
    // 31. Button 2 is taken as well, since both events return true, but it adds no entry.
    recordedCallbacks().clear();
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerDown, 1));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerUp, 1));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerDown, 2));
    EXPECT_TRUE(sendPointer(button, ZBNodeEventPointerUp, 2));
    EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{21, 31})) << "right button toggles too; others call nothing";
}

TEST_F(NodeButton, MidiMessagesPressAndReleaseByTheirStatus)
{
    button.setSwitchMode(true);
    struct Case {
        int32_t status;
        int32_t value;
        std::vector<int32_t> calls;   // slot × 10 + state
    };
    // The rows depend on their order, because the switch state carries over from one to the next.
    // It goes on with the first row and off with the second, stays off through the two releases,
    // and goes on with the note-on of value 100, which therefore reports 1. Moving a row changes
    // the states expected after it.
    const Case cases[] = {
        {0xB0, 0, {1, 11}},     // a control change of any value is one click
        {0xB0, 127, {0, 10}},
        {0x90, 0, {10}},         // note-on 0 releases without toggling
        {0x80, 64, {10}},
        {0x90, 100, {1}},
        {0x90, -1, {}},          // nothing for a negative value
        {0xE0, 64, {}},
    };
    for (const Case& c : cases) {
        // Only the recorded calls are cleared for each row, not the button's state.
        recordedCallbacks().clear();
        // The message is taken even when it calls nothing, as with the pitch bend status 0xE0.
        EXPECT_TRUE(sendMidi(button, c.status, c.value)) << c.status << " " << c.value;
        EXPECT_EQ(slotsAndStates(), c.calls) << c.status << " " << c.value;
    }
}

TEST_F(NodeButton, ShortcutsDoubleClicksAndDisabledButtons)
{
    button.setSwitchMode(true);
    // A shortcut that is not deferred is a complete click at once: it toggles the switch and
    // reports both press and release.
    EXPECT_TRUE(sendShortcut(button, 0));
    EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{1, 11}));

    recordedCallbacks().clear();
    button.labelDirty = 0;
    // The double click reports the state left by the shortcut, 1, without toggling it, hence 41
    // and not 40. It also marks the label, which other tests use to force a repaint.
    EXPECT_TRUE(button.onEvent(ZBNodeEventDoubleClick, 0, 0, 0, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1));
    EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{41}));
    EXPECT_TRUE(button.labelDirty);

    // Enter, leave and move are taken although they call nothing, while the wheel, key, focus and
    // other pointer kinds are refused.
    for (int32_t kind : {ZBNodeEventPointerEnter, ZBNodeEventPointerLeave, ZBNodeEventPointerMove})
        EXPECT_TRUE(sendPointer(button, kind, -1));
    for (int32_t kind : {ZBNodeEventWheel, ZBNodeEventKey, ZBNodeEventFocusGained, ZBNodeEventOtherPointer})
        EXPECT_FALSE(sendPointer(button, kind, -1)) << kind;

    recordedCallbacks().clear();
    // A disabled button refuses the event itself, so the result is false and not just an empty
    // list of calls.
    button.setEnabled(false, false);
    EXPECT_FALSE(sendPointer(button, ZBNodeEventPointerDown, 0));
    EXPECT_FALSE(sendMidi(button, 0xB0, 1));
    EXPECT_TRUE(recordedCallbacks().empty());
}

// A deferred shortcut travels through the GUI queue and then the main queue, where the callbacks
// run. Repeats that arrive while the key counts as held extend the hold, so 67 repeats (0 to 1980
// ms) end in one press and one release.
TEST_F(NodeButton, ADeferredShortcutRepeatedForTwoSecondsIsOnePressAndOneRelease)
{
    ZBGlobalTaskDispatch dispatch;
    button.setTaskDispatch(&dispatch);
    button.setSwitchMode(true);
    button.setShortcutDeferred(true);
    // Time in milliseconds: key repeats every 30 ms for 2 s, frames every 10 ms; the GUI queue
    // is drained by the frame update, the main queue after each frame.
    int32_t pressAt = -1, releaseAt = -1, lastRepeat = -1;
    // No real time passes in this loop: the clock moves only through the 0.010 s step given to the
    // draw, which has to match the 10 ms of each turn. The queues are run in the order of a real
    // frame, so the first press gets through both within the turn at 0.
    for (int32_t now = 0; now <= 3000; now += 10) {
        if (now % 30 == 0 && now < 2000) {
            EXPECT_TRUE(sendShortcut(button, 0));
            lastRepeat = now;
        }
        dispatch.runGUIQueue();
        drawAt(0, 0, 0.010f);
        dispatch.runMainQueue();
        // The list is never cleared during the loop, so the checks for a negative time keep the
        // first turn in which each call was seen.
        for (const RecordedCallback& call : recordedCallbacks()) {
            if (call.slot == ZBNodeButton::kPress && pressAt < 0)
                pressAt = now;
            if (call.slot == ZBNodeButton::kRelease && releaseAt < 0)
                releaseAt = now;
        }
    }
    EXPECT_EQ(slotsAndStates(), (std::vector<int32_t>{0, 10})) << "a switch does not toggle on this road";
    EXPECT_EQ(pressAt, 0);
    // The last repeat comes at 1980 ms, so the release has to fall between 2230 and 2250 ms. The
    // span of 20 ms leaves room for the frame in which the hold runs out and for the queue after
    // it.
    EXPECT_GE(releaseAt - lastRepeat, 250);
    EXPECT_LE(releaseAt - lastRepeat, 270);
    EXPECT_EQ(button.holdTimer.load(), -1.0);
}

TEST_F(NodeButton, AQueuedTaskOfADeletedButtonDoesNothing)
{
    ZBGlobalTaskDispatch dispatch;
    auto doomed = std::make_unique<ZBNodeButton>(nullptr, nullptr, 1.0f, 1, -1);
    bindRecorder(*doomed);
    doomed->setTaskDispatch(&dispatch);
    doomed->setShortcutDeferred(true);
    sendShortcut(*doomed, 0);
    // Running the GUI queue while the button is alive moves the work on to the main queue. The
    // button then goes before that queue runs, so the waiting task has to notice that its button
    // is gone.
    dispatch.runGUIQueue();
    doomed.reset();
    dispatch.runMainQueue();
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(NodeButton, AQueuedTaskOfAButtonWhoseSkinWentLooksAtTheButtonFirst)
{
    ZBGlobalTaskDispatch dispatch;
    // Held by pointer so that the test decides when the skin dies. The button goes first because
    // it refers to the skin. A task that took the skin's lock before looking at the button would
    // reach for a lock that no longer exists.
    auto doomedSkin = std::make_unique<ZBSkin>(nullptr);
    auto doomed = std::make_unique<ZBNodeButton>(doomedSkin.get(), nullptr, 1.0f, 1, -1);
    bindRecorder(*doomed);
    doomed->setTaskDispatch(&dispatch);
    doomed->setShortcutDeferred(true);
    sendShortcut(*doomed, 0);
    dispatch.runGUIQueue();
    // An extra screen closed: its buttons go, then its skin (and the skin's lock).
    doomed.reset();
    doomedSkin.reset();
    dispatch.runMainQueue();
    EXPECT_TRUE(recordedCallbacks().empty());
}

TEST_F(NodeButton, AMirrorPressActsOnTheMasterAndFollowsIt)
{
    // The mirror lives on a second skin with its own lock, so the test can tell whose lock is held
    // when the master acts.
    LoadedSkinImage second;
    ZBNodeButton mirror(&second.skin, nullptr, 1.0f, 12, 0);
    mirror.visible = 1;
    button.setSwitchMode(true);
    mirror.setSwitchMode(true);
    button.setCaption(ZBString("CUE"));
    button.setBadge(2);
    // The master comes first, the mirror second. No recorder is bound to the mirror, so the
    // callbacks compared below can only have come from the copy.
    ZBDrawNode::addMirror(&button, &mirror);
    mirror.copyFromMaster();
    EXPECT_EQ(mirror.callbacks, button.callbacks);
    EXPECT_EQ(mirror.getCaption(), ZBString("CUE"));
    EXPECT_EQ(mirror.getBadge(), 2);

    // The callback below is a lambda without captures, so it can reach only static variables. They
    // keep their values between runs in one process, hence the assignments before use.
    static bool masterLockedInCallback = false;
    static ZBSkin* masterSkin = nullptr;
    masterSkin = &image.skin;
    masterLockedInCallback = false;
    button.setCallback(ZBNodeButton::kRightPress, [](int32_t, int32_t, int32_t, ZBDrawNode*) {
        masterLockedInCallback = masterSkin->isLockedByThisThread();
    });
    EXPECT_TRUE(sendPointer(mirror, ZBNodeEventPointerDown, 1));
    EXPECT_TRUE(masterLockedInCallback) << "the master acts under its own skin's lock";
    EXPECT_FALSE(image.skin.isLockedByThisThread());
    recordedCallbacks().clear();
    // The right press has switched the master on. It is set back silently, so that the left press
    // below turns it on and reports 1.
    button.setSwitchState(false, false);

    EXPECT_TRUE(sendPointer(mirror, ZBNodeEventPointerDown, 0));
    ASSERT_EQ(recordedCallbacks().size(), 1u);
    EXPECT_EQ(recordedCallbacks()[0].node, &button) << "the master's callback with the master";
    EXPECT_EQ(recordedCallbacks()[0].value, 1);
    EXPECT_TRUE(button.getSwitchState());
    EXPECT_TRUE(mirror.getSwitchState()) << "the mirror follows through the master's setSwitchState";

    // Hover and caption set on the master reach the mirror straight away, without another
    // copyFromMaster.
    button.setOver(true);
    button.setCaption(ZBString("CUE 2"));
    button.setShortcutDeferred(true);
    EXPECT_TRUE(mirror.isOver());
    EXPECT_EQ(mirror.getCaption(), ZBString("CUE 2"));
    EXPECT_FALSE(mirror.isShortcutDeferred()) << "deferral is the node's own";
}

TEST_F(NodeButton, TheLookTableGivesImageOffsetAndLabelColour)
{
    // Each look has its own x from 1 to 6 with y at 100, so the x alone tells which image was
    // chosen. None equals the node's position, as such an image would not be drawn.
    ZBAttributeMap looks = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "30"}, {"height", "10"},
                                         {"upx", "1"}, {"upy", "100"}, {"overx", "2"}, {"overy", "100"},
                                         {"downx", "3"}, {"downy", "100"}, {"selx", "4"}, {"sely", "100"},
                                         {"overselx", "5"}, {"oversely", "100"}, {"downselx", "6"},
                                         {"downsely", "100"}, {"fontcolor", "#100000"},
                                         {"fontcolorpressed", "#200000"}, {"fontcolorswitched", "#300000"}});
    button.readAttributes(&looks);
    const Colour normal = button.fontColor, pressedColour = button.fontColorPressed,
                 switched = button.fontColorSwitched;
    struct Row {
        bool isSwitch, on, highlighted, held;
        float imageX;
        Colour label;
    };
    // Held wins over highlighted, and a switch that is on uses the three "sel" images. The pressed
    // colour belongs to push buttons: a held switch that is off shows image 3 but keeps the normal
    // colour.
    const Row rows[] = {
        {false, false, false, false, 1, normal},   {false, false, false, true, 3, pressedColour},
        {false, false, true, false, 2, normal},    {false, false, true, true, 3, pressedColour},
        {true, false, false, false, 1, normal},    {true, false, false, true, 3, normal},
        {true, false, true, false, 2, normal},     {true, false, true, true, 3, normal},
        {true, true, false, false, 4, switched},   {true, true, false, true, 6, switched},
        {true, true, true, false, 5, switched},    {true, true, true, true, 6, switched},
    };
    int32_t index = 0;
    for (const Row& row : rows) {
        // The mode goes first because setting it turns the state off; in the other order the rows
        // with an on switch would be tested as off.
        button.setSwitchMode(row.isSwitch);
        button.setSwitchState(row.on, false);
        // Highlighted by the pointer (and hover allowed) or by code, alike.
        button.hovered = row.highlighted && index % 2 == 0;
        button.setOver(row.highlighted && index % 2 == 1);
        // The row number picks which mouse button holds the node. Row 3 is highlighted through
        // setOver (3 % 2 is 1) and held by the second entry (3 % 4 is 3), and must look like row
        // 1.
        button.pressed = {row.held && index % 4 < 2, row.held && index % 4 >= 2, 0};
        float imageX = -1, imageY = -1;
        EXPECT_EQ(button.chooseLook(imageX, imageY), row.label) << index;
        EXPECT_EQ(imageX, row.imageX) << index;
        EXPECT_EQ(imageY, 100.0f) << index;

        image.context->calls.clear();
        drawAt(50, 60);
        const auto rects = image.context->callsNamed("drawTextureRect");
        ASSERT_EQ(rects.size(), 1u) << index;
        EXPECT_EQ(rects[0]->texture, image.mainTexture());
        // Values 0 and 1 are the place in the skin image, 4 to 7 the target's position and size.
        // The target x is the 50 passed to the draw, not "posx".
        EXPECT_EQ(rects[0]->value(0), row.imageX) << index;
        EXPECT_EQ(rects[0]->value(1), 100.0f);
        EXPECT_EQ(rects[0]->value(4), 50.0f);
        EXPECT_EQ(rects[0]->value(7), 10.0f);
        EXPECT_EQ(rects[0]->number, 1);
        ++index;
    }

    // Hover counts only while allowed.
    button.setSwitchMode(false);
    // The last row leaves the button highlighted by code and held, and either would hide what this
    // check is about.
    button.setOver(false);
    button.pressed = {0, 0, 0};
    button.hovered = 1;
    button.setMouseOverEnabled(false);
    float imageX = -1, imageY = -1;
    button.chooseLook(imageX, imageY);
    EXPECT_EQ(imageX, 1.0f);
}

TEST_F(NodeButton, AnImageOffsetAtTheNodesPositionDrawsNothing)
{
    // No "upx" or "upy" is given, so the up image falls back to 20, 30. That equals the node's
    // position and means there is nothing to draw. The hover image at 40, 30 differs in x, which
    // is enough.
    ZBAttributeMap inPlace = attributesOf({{"posx", "20"}, {"posy", "30"}, {"width", "10"}, {"height", "10"},
                                           {"overx", "40"}, {"overy", "30"}});
    button.readAttributes(&inPlace);
    drawAt(20, 30);
    EXPECT_TRUE(image.context->callsNamed("drawTextureRect").empty()) << "up falls back to the position";
    button.hovered = 1;
    drawAt(20, 30);
    EXPECT_EQ(image.context->callsNamed("drawTextureRect").size(), 1u);
}

TEST_F(NodeButton, TheBadgeIsTheLastOneWhenTheIndexRunsPastTheStrip)
{
    ZBAttributeMap badges = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "10"}, {"height", "10"},
                                          {"badges", "4"}, {"badgew", "12.5"}, {"badgeh", "8"}, {"badgeupx", "100"},
                                          {"badgeupy", "500"}, {"badgeposx", "2"}, {"badgeposy", "3"}});
    button.readAttributes(&badges);
    drawAt(0, 0);
    EXPECT_TRUE(image.context->callsNamed("drawTextureRect").empty()) << "no badge before setBadge";
    // The strip has four badges, so index 9 becomes 3. The source x is 3 × 12.5 = 37.5, cut to 37,
    // plus 100: 137. Only the offset is cut; the width stays 12.5.
    button.setBadge(9);
    drawAt(0, 0);
    const auto rects = image.context->callsNamed("drawTextureRect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->value(0), std::trunc(3 * 12.5f) + 100);
    EXPECT_EQ(rects[0]->value(1), 500.0f);
    EXPECT_EQ(rects[0]->value(2), 12.5f);
    EXPECT_EQ(rects[0]->value(4), 2.0f);
    EXPECT_EQ(rects[0]->value(5), 3.0f);
}

TEST_F(NodeButton, TheLabelIsRepaintedOnlyAfterAMarkAndDrawnPremultiplied)
{
    ZBAttributeMap label = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "30"},
                                         {"caption", "LOAD"}, {"fontcolor", "#FFFFFF"}, {"backcolor", "#0000FF"}});
    button.readAttributes(&label);
    button.setSwitchMode(true);
    drawAt(0, 0);
    ASSERT_TRUE(button.texture);
    // The pointer is good for as long as repainting reuses the texture, which the rising upload
    // count below relies on. After releaseTexture it must be fetched again from the button.
    auto* texture = static_cast<RecordingTexture*>(button.texture.get());
    EXPECT_EQ(texture->uploads, 1);
    EXPECT_EQ(texture->width, 100);
    EXPECT_EQ(texture->pixel(0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "the back colour";
    const auto drawn = image.context->callsNamed("drawTextureRect");
    ASSERT_FALSE(drawn.empty());
    // The label is the last rectangle of the frame, on top of the others. Its number is 2, where
    // the images of the skin use 1.
    EXPECT_EQ(drawn.back()->texture, texture);
    EXPECT_EQ(drawn.back()->number, 2);

    drawAt(0, 0);
    button.setCaption(ZBString("LOAD"));
    drawAt(0, 0);
    EXPECT_EQ(texture->uploads, 1) << "nothing marked";

    int32_t expected = 1;
    // The plus turns each lambda into a plain function pointer. Without it the lambdas would have
    // different types and could not form one list.
    const auto marks = {
        +[](ZBNodeButton& b) { b.setCaption(ZBString("EJECT")); },
        +[](ZBNodeButton& b) { b.setSwitchState(true, false); },
        +[](ZBNodeButton& b) { sendPointer(b, ZBNodeEventPointerUp, 0); },
        +[](ZBNodeButton& b) {
            b.onEvent(ZBNodeEventDoubleClick, 0, 0, 0, 0, -1, 0, -1, -1, -1, kZBNodeEventTag, -1);
        },
    };
    for (auto mark : marks) {
        // Each mark is followed by a draw of its own, since two marks before one draw would cost
        // only one upload. The count runs from 1 to 5.
        mark(button);
        drawAt(0, 0);
        EXPECT_EQ(texture->uploads, ++expected);
    }

    // A released texture is made and painted again.
    button.releaseTexture();
    drawAt(0, 0);
    ASSERT_TRUE(button.texture);
    // The count starts over at 1 because this is a new texture object.
    EXPECT_EQ(static_cast<RecordingTexture*>(button.texture.get())->uploads, 1);

    // A transparent label keeps the canvas clear around the text.
    ZBAttributeMap clear = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "30"},
                                         {"caption", "LOAD"}, {"transparent", "true"}});
    button.readAttributes(&clear);
    drawAt(0, 0);
    EXPECT_EQ(static_cast<RecordingTexture*>(button.texture.get())->pixel(0, 0)[3], 0);
}

TEST_F(NodeButton, TheLabelIsPaintedInTheColourOfTheLookAtThatMoment)
{
    ZBAttributeMap label = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "100"}, {"height", "30"},
                                         {"caption", "MMMM"}, {"fontsize", "20"}, {"transparent", "yes"},
                                         {"fontcolor", "#FF0000"}, {"fontcolorpressed", "#00FF00"}});
    button.readAttributes(&label);
    // Whether some pixel of the label is mostly the colour's channel.
    auto labelShows = [&](int channel) {
        auto* texture = static_cast<RecordingTexture*>(button.texture.get());
        for (int32_t py = 0; py < 30; ++py)
            for (int32_t px = 0; px < 100; ++px) {
                const auto pixel = texture->pixel(px, py);
                if (pixel[3] > 200 && pixel[size_t(channel)] > 200 && pixel[size_t(1 - channel)] < 60)
                    return true;
            }
        return false;
    };
    drawAt(0, 0);
    EXPECT_TRUE(labelShows(0)) << "red while up";
    // Writing the field directly marks nothing, so the label keeps its old colour for the moment
    // although the look has changed.
    button.pressed[0] = 1;
    drawAt(0, 0);
    EXPECT_TRUE(labelShows(0)) << "not repainted until marked";
    // Sent only for the mark it leaves. It does not clear the held state, so the repaint picks the
    // pressed colour, green.
    sendPointer(button, ZBNodeEventDoubleClick, 0);
    drawAt(0, 0);
    EXPECT_TRUE(labelShows(1)) << "green while pressed";
}

TEST_F(NodeButton, TheMakerReplacesThePlainNodeOfButtons)
{
    ZBNodeButton::registerMaker();
    std::unique_ptr<ZBDrawNode> made = image.skin.createNode(1, 7, 0, nullptr, false);
    EXPECT_NE(dynamic_cast<ZBNodeButton*>(made.get()), nullptr);
    // The makers are registered for the whole process, so the entry is taken out again for the
    // tests that follow.
    ZBNodeMakers::setMaker(1, nullptr);
}

}  // namespace

namespace {

// The drawing thread holds the skin lock for a frame; the application's setters take it too, so
// the two never touch a button or slider at once (ThreadSanitizer watches this test).
TEST(WidgetSkinLock, SettersAndDrawingMeetUnderTheSkinLock)
{
    LoadedSkinImage image;
    ASSERT_TRUE(image.loaded);
    ZBNodeButton button(&image.skin, nullptr, 1.0f, 12, 0);
    ZBAttributeMap label = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "60"}, {"height", "20"},
                                         {"caption", "PLAY"}, {"isswitch", "yes"}});
    button.readAttributes(&label);
    ZBNodeSliderKnob fader(&image.skin, nullptr, 1.0f, 13, 0);
    ZBAttributeMap faderLook = attributesOf({{"posx", "0"}, {"posy", "0"}, {"width", "20"}, {"height", "110"},
                                             {"cursorwidth", "20"}, {"cursorheight", "10"}});
    fader.readAttributes(&faderLook);

    std::atomic<bool> done{false};
    std::thread drawing([&] {
        // Textures belong to the thread that draws; this thread makes and writes them all.
        while (!done.load()) {
            // Taken for each frame and given up between frames, so the setters on the main thread
            // get their turn.
            ZBSkin::LockGuard frame(image.skin);
            image.context->calls.clear();
            button.draw(0.01f, image.context.get(), 0, 0);
            fader.draw(0.01f, image.context.get(), 0, 0);
        }
    });
    // The setters are called without a guard because they lock for themselves. The different
    // remainders keep caption, badge, value and range changing in ever new combinations.
    for (int32_t i = 0; i < 300; ++i) {
        button.setSwitchState(i % 2 == 0, false);
        button.setCaption(ZBString(i % 3 == 0 ? "PLAY" : "PAUSE"));
        button.setBadge(i % 4);
        fader.setValue(i % 100, false, true);
        fader.setRange(0, 100 + i % 5, i % 100, false, false);
    }
    done = true;
    // The thread must be joined before the locals it refers to are destroyed, and a thread object
    // destroyed while joinable ends the program.
    drawing.join();
    // The last turn is i = 299: the value is 299 % 100 = 99 in a range from 0 to 104, so it is not
    // clipped.
    EXPECT_EQ(fader.getValue(), 99);
}

}  // namespace
