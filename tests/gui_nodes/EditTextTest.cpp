/*
 * Runs an edit field without a skin and checks its text, caret, focus, drawing, callbacks and
 * mirrors. Key, pointer and focus events go in through the node's event handling, and three
 * recorders add what comes back to one shared list in the order it arrives. A drawn frame also
 * moves the field's clock on, so blinking and the delayed Enter are driven by the seconds given to
 * each frame and not by real time. That Enter travels through a task queue, which the test has to
 * run before it can be seen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBKeyCodes.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "tests/gui_nodes/EditNodesTestSupport.h"
#include "tests/gui_nodes/NodeTestSupport.h"

using namespace nodetest;

namespace {

// value is a change kind for 'c' and a key code for the other two. An edit by key gives kind 1 and
// then 2, setText gives 2 alone, and focus gives 16 when gained and 32 when lost. Reports made by
// keyed hold a fixed deck of 0.
struct Report {
    char what;   // 'c' change, 'r' release (a key code), 'k' key callback
    int32_t value, deck;
    bool operator==(const Report&) const = default;
};
std::vector<Report> reports;
// What keyed returns, so that a test can choose whether the callback takes the key.
bool keyAnswer = true;

void changed(int32_t kind, int32_t, int32_t deck, ZBDrawNode*) { reports.push_back({'c', kind, deck}); }
void released(int32_t key, int32_t, int32_t deck, ZBDrawNode*) { reports.push_back({'r', key, deck}); }
bool keyed(int32_t key, int32_t, ZBDrawNode*, int32_t)
{
    reports.push_back({'k', key, 0});
    return keyAnswer;
}

const Rgb kBack{0, 0, 0};

class EditTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        reports.clear();
        keyAnswer = true;
        context = makeRecordingContext();
        field.setTaskDispatch(&dispatch);
        field.blinkPeriod = 0.5f;   // whatever the desktop's caret does
        read(field, {{"posx", "10"}, {"posy", "20"}, {"width", "200"}, {"height", "24"}, {"fontcolor", "#FFFFFF"},
                     {"fontalign", "left"}});
        field.changeCallback = changed;
    }

    static void read(ZBNodeEditText& node, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        const ZBAttributeMap attributes = attributesOf(values);
        node.readAttributes(&attributes);
        node.visible = 1;
    }
    static bool key(ZBNodeEditText& node, int32_t code, int32_t modifiers = 0)
    {
        return node.processEvent(ZBNodeEventKey, 0, 0, 0, -1, code, modifiers, 0, 0, 0, kZBNodeEventTag, node.deck);
    }
    // Sends each byte as a key code of its own, so it suits ASCII text only; a character of
    // several UTF-8 bytes would arrive in pieces.
    static void type(ZBNodeEditText& node, const std::string& text)
    {
        for (char c : text)
            key(node, c);
    }
    // deck is the event's own and is what the change callback reports, whatever deck the field
    // has.
    static void focus(ZBNodeEditText& node, bool gained, int32_t deck = -1)
    {
        node.processEvent(gained ? ZBNodeEventFocusGained : ZBNodeEventFocusLost, 0, 0, 0, -1, 0, 0, 0, 0, 0,
                          kZBNodeEventTag, deck);
    }
    // seconds is the time passed since the last frame; 0 redraws without moving the blink or the
    // delayed Enter on.
    RecordingTexture* frame(float seconds = 0.0f)
    {
        context->calls.clear();
        field.draw(seconds, context.get(), field.x, field.y);
        return dynamic_cast<RecordingTexture*>(field.texture.get());
    }
    // Sets the text and lets a frame lay it out, as the program does before anyone types.
    void start(const char* text)
    {
        field.setText(ZBString(text));
        frame();
        reports.clear();
    }
    std::vector<int32_t> changeKinds() const
    {
        std::vector<int32_t> kinds;
        for (const Report& report : reports)
            if (report.what == 'c')
                kinds.push_back(report.value);
        return kinds;
    }

    ZBGlobalTaskDispatch dispatch;
    std::shared_ptr<RecordingRenderContext> context;
    ZBNodeEditText field{nullptr, nullptr, 1.0f, 740, -1};
};

}  // namespace

TEST_F(EditTextTest, ANewFieldHoldsTextAndTheSameTextChangesNothing)
{
    ZBNodeEditText fresh(nullptr, nullptr, 1.0f, 740, -1);
    EXPECT_EQ(fresh.getText(), ZBString("text"));
    EXPECT_TRUE(fresh.acceptsFocus());
    EXPECT_FALSE(fresh.allowsShortcutKeys());
    fresh.changeCallback = changed;
    fresh.setText(ZBString("text"));
    EXPECT_TRUE(reports.empty());
    fresh.setText(ZBString("x"));
    EXPECT_EQ(reports, (std::vector<Report>{{'c', 2, -1}}));
}

TEST_F(EditTextTest, EditingKeysMoveTheCaretAndEditTheText)
{
    struct Case {
        const char* text;
        int32_t caret;
        int32_t key;
        const char* after;
        int32_t caretAfter;
        std::vector<int32_t> kinds;
    };
    // The two lists a key can leave in this table: a change to the text reports 1 and then 2,
    // while a caret move, or a key with nothing to delete, reports nothing.
    const std::vector<int32_t> edit = {1, 2}, none = {};
    for (const Case& c : {Case{"abc", 2, ZBKeyBackspace, "ac", 1, edit}, Case{"abc", 0, ZBKeyDelete, "bc", 0, edit},
                          Case{"abc", 0, ZBKeyBackspace, "abc", 0, none}, Case{"abc", 3, ZBKeyDelete, "abc", 3, none},
                          Case{"abc", 3, ZBKeyBackspace, "ab", 2, edit}, Case{"abc", 2, ZBKeyHome, "abc", 0, none},
                          Case{"abc", 1, ZBKeyEnd, "abc", 3, none}, Case{"abc", 2, ZBKeyPageUp, "abc", 0, none},
                          Case{"abc", 0, ZBKeyPageDown, "abc", 3, none}, Case{"abc", 0, ZBKeyLeft, "abc", 0, none},
                          Case{"abc", 3, ZBKeyRight, "abc", 3, none}, Case{"abc", 1, ZBKeyRight, "abc", 2, none},
                          Case{"abc", 1, 'x', "axbc", 2, edit}, Case{"", 0, 0x00E9, "\xC3\xA9", 1, edit}}) {
        SCOPED_TRACE(std::string(c.text) + " caret " + std::to_string(c.caret) + " key " + std::to_string(c.key));
        start(c.text);
        // Set after start, so that the text is laid out first. Backspace at 2 in "abc" then takes
        // the b and moves the caret to 1; Delete at 0 takes the a and leaves the caret where it
        // is.
        field.caretPos = c.caret;
        EXPECT_TRUE(key(field, c.key));
        // Compared as UTF-8: key 0x00E9 gives two bytes but moves the caret by 1, as it counts
        // characters.
        EXPECT_EQ(field.getText().toStdString(), c.after);
        EXPECT_EQ(field.caretPos, c.caretAfter);
        EXPECT_EQ(changeKinds(), c.kinds);
        EXPECT_TRUE(field.caretVisible);
    }
    // Typing "ab" at the end of "x".
    start("x");
    field.caretPos = 1;
    type(field, "ab");
    EXPECT_EQ(field.getText(), ZBString("xab"));
    EXPECT_EQ(field.caretPos, 3);
    EXPECT_EQ(changeKinds(), (std::vector<int32_t>{1, 2, 1, 2}));
}

TEST_F(EditTextTest, KeysTheFieldDoesNotUseGoToTheReleaseCallbackElseToTheKeyCallback)
{
    start("abc");
    for (int32_t code : {ZBKeyUp, ZBKeyDown, ZBKeyEnter, ZBKeyEscape, ZBKeyTab})
        EXPECT_FALSE(key(field, code)) << "nobody takes it";
    field.keyCallback = keyed;
    // The field hands on the callback's own answer, first false, then true.
    keyAnswer = false;
    EXPECT_FALSE(key(field, ZBKeyEnter));
    keyAnswer = true;
    EXPECT_TRUE(key(field, ZBKeyTab));
    // From here on both callbacks are set and the release callback wins: Escape leaves an 'r' and
    // no 'k'.
    field.releaseCallback = released;
    EXPECT_TRUE(key(field, ZBKeyEscape));
    EXPECT_EQ(reports, (std::vector<Report>{{'k', ZBKeyEnter, 0}, {'k', ZBKeyTab, 0}, {'r', ZBKeyEscape, -1}}));
    // Shortcuts and keys without a character are neither typed nor handled: they go on to the
    // program's keyboard handling (Ctrl+F finds the search field, F-keys are shortcuts).
    reports.clear();
    EXPECT_FALSE(key(field, 'f', ZBModifierCtrl));
    // 6 is a control code with no character to type, even without a modifier.
    EXPECT_FALSE(key(field, 6));
    EXPECT_FALSE(key(field, ZBKeyF1 + 4));
    EXPECT_FALSE(key(field, ZBKeyInsert));
    EXPECT_TRUE(key(field, 'F', ZBModifierShift));
    EXPECT_EQ(field.getText(), ZBString("abcF"));
}

TEST_F(EditTextTest, FocusBeginsAndEndsEditing)
{
    start("hello");
    field.caretPos = 1;
    // The field's own deck is -1, so the 1 in the reports can only come from the event. The caret
    // jumps from 1 to the end, 5.
    focus(field, true, 1);
    EXPECT_EQ(field.caretPos, 5);
    EXPECT_TRUE(field.caretVisible);
    EXPECT_TRUE(field.isEditing());
    focus(field, false, 1);
    EXPECT_FALSE(field.caretVisible);
    EXPECT_FALSE(field.isEditing());
    EXPECT_EQ(reports, (std::vector<Report>{{'c', 16, 1}, {'c', 32, 1}})) << "the event's deck";
    EXPECT_FALSE(field.processEvent(ZBNodeEventWheel, 0, 0, 0, 0, 0, 0, 0, 0, 0, kZBNodeEventTag, -1));
    EXPECT_TRUE(sendPointer(field, ZBNodeEventDoubleClick, 1, 1, 0));
}

TEST_F(EditTextTest, APressPutsTheCaretAtTheNearestBoundary)
{
    start("Wide");
    const std::vector<float> offsets = field.caretOffsets;
    ASSERT_EQ(offsets.size(), 5u);
    for (size_t k = 1; k < offsets.size(); ++k)
        EXPECT_GT(offsets[k], offsets[k - 1]) << k;
    // One pixel short of boundary 1 is nearer to it than to 0, and half a pixel past the middle of
    // the second letter already belongs to boundary 2. Points left of the text or beyond its end
    // go to 0 and 4.
    const float nearFirst = offsets[1] - 1.0f;
    const float justPastMiddle = (offsets[1] + offsets[2]) / 2.0f + 0.5f;
    for (const auto& [x, boundary] : std::vector<std::pair<float, int32_t>>{
             {-5.0f, 0}, {0.5f, 0}, {nearFirst, 1}, {justPastMiddle, 2}, {offsets[4] + 30.0f, 4}}) {
        sendPointer(field, ZBNodeEventPointerDown, x, 5, 0);
        EXPECT_EQ(field.caretPos, boundary) << "x " << x;
    }
    field.caretPos = 2;
    sendPointer(field, ZBNodeEventPointerDown, 0, 5, 1);
    EXPECT_EQ(field.caretPos, 2) << "the right button moves nothing";
}

TEST_F(EditTextTest, BlanksAdvanceTheCaretEvenSeveralInARow)
{
    start("a  b ");
    const std::vector<float>& offsets = field.caretOffsets;
    ASSERT_EQ(offsets.size(), 6u);
    // Each blank must add more than a pixel. Measuring that ignored blanks at the end of the text
    // would give the same offset twice and leave the caret standing still.
    for (size_t k = 1; k < offsets.size(); ++k)
        EXPECT_GT(offsets[k], offsets[k - 1] + 1.0f) << "boundary " << k;
    float width = 0, height = 0;
    ZBDrawContext::measureTextShared(ZBString("a"), ZBString("Arial"), 12, -1, 1.0f, width, height);
    EXPECT_NEAR(offsets[1], width, 0.5f) << "a boundary is where the text before it ends";
}

TEST_F(EditTextTest, AThreeHundredCharacterPasteAndMoreKeepEveryBoundary)
{
    start("");
    const ZBString pasted(std::string(300, 'm'));
    // insertText brings caretOffsets up to date itself, as no frame is drawn before they are read:
    // 300 characters give 301 boundaries.
    field.insertText(pasted, 0);
    EXPECT_EQ(field.getText().length(), 300);
    EXPECT_EQ(field.caretPos, 300);
    ASSERT_EQ(field.caretOffsets.size(), 301u);
    EXPECT_GT(field.caretOffsets[300], field.caretOffsets[256]);
    type(field, std::string(800, 'i'));
    EXPECT_EQ(field.getText().length(), 1100) << "no cap below 1,024 characters";
    EXPECT_EQ(field.caretOffsets.size(), 1101u);
    key(field, ZBKeyHome);
    key(field, ZBKeyDelete);
    EXPECT_EQ(field.getText().length(), 1099);
    // Drawn with its end in view: the caret sits at the field's right edge.
    focus(field, true);
    RecordingTexture* texture = frame();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(field.drawX, field.x) << "a text wider than the field starts at its left edge";
    EXPECT_TRUE(inkOf(*texture, kBack, 190, 200).any());
    // Positions outside the text change nothing.
    reports.clear();
    // 5000 is past the end, -1 is before the start, and 1099 is the length itself, where no
    // character follows.
    field.insertText(ZBString("z"), 5000);
    field.eraseChar(true, -1);
    field.eraseChar(false, 1099);
    EXPECT_EQ(field.getText().length(), 1099);
    EXPECT_TRUE(reports.empty());
}

TEST_F(EditTextTest, TheCaretIsDrawnAfterTheTextAndBlinks)
{
    start("Wi");
    focus(field, true);
    RecordingTexture* texture = frame();
    ASSERT_NE(texture, nullptr);
    float width = 0, height = 0;
    ZBDrawContext::measureTextShared(ZBString("Wi"), ZBString("Arial"), 12, -1, 1.0f, width, height);
    const int caretX = int(std::round(width));
    EXPECT_EQ(int(std::round(field.caretOffsets[2])), caretX);
    // A full-height line in the font colour at the boundary after "Wi", beyond the text's ink.
    for (int y : {0, 12, 23})
        EXPECT_EQ(texture->pixel(caretX, y), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "row " << y;
    EXPECT_TRUE(inkOf(*texture, kBack, 0, caretX).any()) << "the text, left of the caret";
    EXPECT_FALSE(inkOf(*texture, kBack, caretX + 2, 200).any());
    // The drawn part: the text's width plus 4, at the left of the field, whole units.
    const RecordedCall* drawn = context->callsNamed("drawTextureRect").back();
    EXPECT_EQ(drawn->value(2), width + 4);
    EXPECT_EQ(drawn->value(3), 24);
    EXPECT_EQ(drawn->value(4), 10);
    EXPECT_EQ(drawn->value(5), 20);

    // Half a second without edits hides it, the next half shows it again.
    frame(0.25f);
    EXPECT_TRUE(field.caretVisible);
    // 0.25 + 0.25 reaches the blink period of 0.5 and the caret goes out. These fractions are
    // exact in binary, so no rounding can shift the moment.
    texture = frame(0.25f);
    EXPECT_FALSE(field.caretVisible);
    EXPECT_FALSE(inkOf(*texture, kBack, caretX, caretX + 1).any());
    frame(0.5f);
    EXPECT_TRUE(field.caretVisible);
}

TEST_F(EditTextTest, AnEmptyUnfocusedFieldShowsItsPlaceholderDimmed)
{
    start("");
    field.setPlaceholder(ZBString("Search"));
    RecordingTexture* texture = frame();
    ASSERT_NE(texture, nullptr);
    const Ink hint = inkOf(*texture, kBack);
    ASSERT_TRUE(hint.any());
    const Rgb dimmed = strongestInk(*texture, kBack, 0, 200);
    // The font is white on black, so half strength is about 128; the limits 80 and 200 leave room
    // for letters that do not quite fill a pixel.
    EXPECT_LT(dimmed[0], 200) << "half as strong as the font colour";
    EXPECT_GT(dimmed[0], 80);
    focus(field, true);
    texture = frame();
    // A caret one column wide and 24 rows high makes 24 pixels; a placeholder still drawn beside
    // it would exceed that.
    EXPECT_LE(inkOf(*texture, kBack).count, 24) << "only the caret once editing begins";
    EXPECT_TRUE(field.getText().isEmpty());
}

TEST_F(EditTextTest, TheDelayedEnterComesOnceASecondAfterTheLastEdit)
{
    start("");
    field.releaseCallback = released;
    field.setAutoSubmit(true);
    focus(field, true);
    reports.clear();
    // Runs the waiting tasks first, since the Enter is posted and not sent from draw, then counts
    // the Enters since the last clear. A result that stays at 1 therefore means that no second one
    // came.
    auto enters = [&] {
        dispatch.runMainQueue();
        int count = 0;
        for (const Report& report : reports)
            count += report.what == 'r' && report.value == ZBKeyEnter;
        return count;
    };
    key(field, 'a');
    for (int n = 0; n < 7; ++n)
        frame(0.125f);
    EXPECT_EQ(enters(), 0) << "0.875 s";
    // 0.875 s have passed. Had the wait not begun again, the first of the next frames would
    // complete the second and the check after seven would find an Enter.
    key(field, 'b');   // the wait starts again
    for (int n = 0; n < 7; ++n)
        frame(0.125f);
    EXPECT_EQ(enters(), 0);
    // The eighth frame since 'b': 8 * 0.125 is exactly 1 s.
    frame(0.125f);
    EXPECT_EQ(enters(), 1) << "a second after the second edit";
    for (int n = 0; n < 20; ++n)
        frame(0.125f);
    EXPECT_EQ(enters(), 1) << "once";

    // Switching it off drops a pending one; a field gone before its task runs gets nothing.
    key(field, 'c');
    // The ten frames that follow make 1.25 s, long enough for the Enter after 'c' if it were still
    // pending.
    field.setAutoSubmit(false);
    for (int n = 0; n < 10; ++n)
        frame(0.125f);
    EXPECT_EQ(enters(), 1);
    auto doomed = std::make_unique<ZBNodeEditText>(nullptr, nullptr, 1.0f, 740, -1);
    doomed->setTaskDispatch(&dispatch);
    doomed->releaseCallback = released;
    doomed->visible = 1;
    doomed->setAutoSubmit(true);
    doomed->insertText(ZBString("x"), 0);
    // One frame of a whole second ends the wait and queues the Enter. The field is then destroyed
    // before enters runs the queue, so the count stays at 1.
    doomed->draw(1.0f, context.get(), 0, 0);
    doomed.reset();
    EXPECT_EQ(enters(), 1);
}

TEST_F(EditTextTest, MirrorsTakeTheTextTheSubmitSwitchAndTheCallbacks)
{
    start("abc");
    field.releaseCallback = released;
    field.setAutoSubmit(true);
    field.setPlaceholder(ZBString("Search"));
    ZBNodeEditText mirror(nullptr, nullptr, 1.0f, 740, -1);
    ZBDrawNode::addMirror(&field, &mirror);
    EXPECT_EQ(mirror.getText(), ZBString("abc"));
    EXPECT_TRUE(mirror.isAutoSubmit());
    EXPECT_EQ(mirror.getPlaceholder(), ZBString("Search"));
    EXPECT_EQ(mirror.releaseCallback, released);
    EXPECT_EQ(mirror.changeCallback, changed);
    reports.clear();
    field.setText(ZBString("new"));
    EXPECT_EQ(mirror.getText(), ZBString("new"));
    // Both fields hold the same change callback and both call it, so one setText gives two reports
    // of kind 2.
    EXPECT_EQ(changeKinds(), (std::vector<int32_t>{2, 2})) << "each reports its own change";
}
