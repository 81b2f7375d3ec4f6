#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "gui_nodes/ZBNodeText.h"
#include "main_dj/deck/DeckDisplays.h"
#include "tests/main_dj/ClickDecksTest.h"

namespace {

// The tap clock counts in nanoseconds.
constexpr int64_t kTicksPerMillisecond = 1000000;

class BeatGridControlsTest : public ClickDecksTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ClickDecksTest::SetUp());
        // The clock reads `now` at each tap, so tapAfter() sets the interval without any real
        // waiting.
        deckTapTempo().setClock([this] { return now; });
        // Deck 0 stands still, so a seek puts its play position exactly where the test wants it.
        deckPlayers[0]->playPause(0);
    }

    // The drop-down's entries, in order.
    std::vector<std::string> sectionChoice(int32_t deck)
    {
        auto* choice = dynamic_cast<ZBNodeDropDown*>(invoker().node("deck_edit_bpm_choose_grid", deck));
        std::vector<std::string> entries;
        // A control that is missing or not a drop-down yields an empty list, which fails the
        // comparisons with expected entries.
        if (choice)
            for (int32_t item = 0; item < choice->getItemCount(); ++item)
                entries.push_back(choice->getItemText(item).toStdString());
        return entries;
    }
    void setZoom(int32_t deck, int32_t zoom)
    {
        auto* display = dynamic_cast<ZBNodeSoundDisplay*>(invoker().node("sd_deck", deck));
        ASSERT_NE(display, nullptr);
        // The zoom is changed under the skin lock, which is released before the test presses a
        // button.
        ZBSkin::LockGuard guard(*window->getSkin());
        display->setZoom(zoom);
    }
    void tapAfter(int64_t milliseconds)
    {
        // Time advances before the press, so the argument is the gap since the previous tap.
        now += milliseconds * kTicksPerMillisecond;
        ASSERT_TRUE(invoker().press("deck_edit_bpm_tapbeat", 0));
    }
    double firstBeat(int32_t deck) { return deckPlayers[deck]->getGridPosition(1, 1, 1); }

    int64_t now = 1000 * kTicksPerMillisecond;
};

TEST_F(BeatGridControlsTest, TapsGiveTheTempoFromTheSecondTapAndStartOverAfterAPause)
{
    // With a dialog open for the deck, each tap's result is recorded in dialogs.bpmTexts.
    dialogs.openBpmDialog(0, ZBString("0.000"));
    // The tempo is 60000 / gap for even taps: 500 ms gives 120 and 400 ms gives 150. Gaps of 1501
    // ms and more start a new series, whose first tap shows 0.000.
    struct Case {
        int64_t gap;   // milliseconds since the tap before
        const char* shown;
    } cases[] = {
        {0, "0.000"},       // a first tap measures nothing yet
        {500, "120.000"},   // one interval
        {500, "120.000"},
        {0, nullptr},       // the same millisecond: ignored, the text stays
        {500, "120.000"},
        {1600, "0.000"},    // a long pause: a new first tap
        {400, "150.000"},
        {1501, "0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // The count tells an ignored tap from one that sends the same text again.
        const size_t before = dialogs.bpmTexts.size();
        tapAfter(c.gap);
        if (c.shown) {
            ASSERT_EQ(dialogs.bpmTexts.size(), before + 1);
            EXPECT_EQ(dialogs.bpmTexts.back(), c.shown);
        } else {
            EXPECT_EQ(dialogs.bpmTexts.size(), before);
        }
    }

    // With no window shown the deck's TAP sets the deck's tempo.
    dialogs.close();
    const size_t shown = dialogs.bpmTexts.size();
    // The table's last tap began a new series, so these three complete it: 500 + 500 + 600 ms over
    // three intervals averages 533.3 ms, which is 112.5 BPM.
    tapAfter(500);
    tapAfter(500);
    tapAfter(600);
    EXPECT_EQ(dialogs.bpmTexts.size(), shown);
    EXPECT_DOUBLE_EQ(deckTapTempo().getBpm(), 112.5);
    EXPECT_NEAR(deckPlayers[0]->getBpm(), 112.5, 0.001);
}

TEST_F(BeatGridControlsTest, TheBpmButtonOpensTheEditorOrTheBpmDialogByTheSkin)
{
    window->getSkin()->hasBeatGridEditor = 0;
    ASSERT_TRUE(invoker().callSlot("deck_edit_bpm", 0, ZBSlot::Release, -1));
    ASSERT_EQ(dialogs.openings.size(), 1u);
    // A skin without its own grid controls gets the editor, recorded as true with no tempo text;
    // the other kind gets the BPM dialog with the deck's tempo.
    EXPECT_EQ(dialogs.openings[0], (RecordingBeatGridDialogs::Opening{true, 0, ""}));
    EXPECT_EQ(dialogs.entries, (std::vector<std::string>{" Grid 1/1 "}));

    window->getSkin()->hasBeatGridEditor = 1;
    ASSERT_TRUE(invoker().callSlot("deck_bpm", 1, ZBSlot::RightRelease, -1));
    ASSERT_EQ(dialogs.openings.size(), 2u);
    EXPECT_EQ(dialogs.openings[1], (RecordingBeatGridDialogs::Opening{false, 1, "125.000"}));

    // Unset, nothing opens.
    setBeatGridDialogs(nullptr);
    invoker().callSlot("deck_edit_bpm", 0, ZBSlot::Release, -1);
    EXPECT_EQ(dialogs.openings.size(), 2u);
}

TEST_F(BeatGridControlsTest, TypedTempoAppliesOnlyAWholeNumberFrom40To240)
{
    moveTo(0, 10.0);
    const double detected = deckPlayers[0]->getBpm();
    // The text must be a number as a whole, though not an integer: 128.5, 1e2 and spaces around 40
    // pass, while a comma or a second point rejects all of it. The order matters, since a rejected
    // text keeps the last accepted tempo: 120.0.0 leaves the 100 set by 1e2.
    struct Case {
        const char* typed;
        double bpm;   // of the section afterwards; 0: as before
    } cases[] = {
        {"120,5", 0.0}, {"300", 0.0},   {"abc", 0.0},    {"", 0.0},     {"39.9", 0.0},
        {"128.5", 128.5}, {" 40 ", 40.0}, {"240", 240.0}, {"1e2", 100.0}, {"120.0.0", 100.0},
    };
    for (const Case& c : cases) {
        onBeatGridBpmText(0, ZBString(c.typed));
        EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), c.bpm > 0.0 ? c.bpm : detected) << '"' << c.typed << '"';
    }
    const double deckB = deckPlayers[1]->getBpm();
    onBeatGridBpmText(2, ZBString("100"));
    EXPECT_DOUBLE_EQ(deckPlayers[0]->getBpm(), 100.0) << "deck 2 has no grid here";
    EXPECT_DOUBLE_EQ(deckPlayers[1]->getBpm(), deckB);
}

TEST_F(BeatGridControlsTest, GridSectionsAreAddedChosenAndRemovedUpToSixtyFour)
{
    invoker().callSlot("deck_edit_bpm", 0, ZBSlot::Release, -1);   // the editor, for deck 0
    moveTo(0, 30.0);
    ASSERT_TRUE(invoker().press("deck_edit_bpm_add_grid", 0));
    EXPECT_EQ(deckPlayers[0]->getGridSectionCount(), 2);
    const std::vector<std::string> two{" Grid 1/2 ", " Grid 2/2 "};
    EXPECT_EQ(sectionChoice(0), two);
    EXPECT_EQ(dialogs.entries, two);
    EXPECT_EQ(sectionChoice(1), (std::vector<std::string>{" Grid 1/1 "})) << "the other deck's choice stays";

    // Choosing a section jumps just past its first beat.
    moveTo(0, 5.0);
    ASSERT_TRUE(invoker().selectItem("deck_edit_bpm_choose_grid", 0, 1));
    pump(kBlock);
    // The target is 0.65 beat into the section: 1323000 + 14332.5 samples for a beat of 22050.
    EXPECT_NEAR(deckPlayers[0]->getPosition(), 30.0 * kRate + 0.65 * 22050.0, 1.0);

    // The jump left the deck inside the second section, which is the one removed.
    ASSERT_TRUE(invoker().press("deck_edit_bpm_remove_grid", 0));
    EXPECT_EQ(deckPlayers[0]->getGridSectionCount(), 1);
    EXPECT_EQ(sectionChoice(0), (std::vector<std::string>{" Grid 1/1 "}));

    // At 240 BPM a section needs 0.81 s: 63 more fit into the track.
    moveTo(0, 0.0);
    // The downbeat anchors the grid at 0 and the tempo then shortens a beat to 0.25 s, leaving
    // room for sections placed 0.85 s apart.
    ASSERT_TRUE(invoker().press("deck_edit_bpm_downbeat", 0));
    onBeatGridBpmText(0, ZBString("240"));
    for (int section = 1; section < 64; ++section) {
        moveTo(0, 0.2 + 0.85 * section);
        invoker().press("deck_edit_bpm_add_grid", 0);
    }
    ASSERT_EQ(deckPlayers[0]->getGridSectionCount(), 64);
    EXPECT_EQ(sectionChoice(0).back(), " Grid 64/64 ");
    // Any message waiting would surface here, so the 64th section itself was accepted without one.
    answers.runPending();
    ASSERT_TRUE(answers.questions().empty());

    // The last section went in at 0.2 + 0.85 * 63 = 53.75 s. This place is 1.75 s later, so lack
    // of room is no reason to refuse; the count of 64 is.
    moveTo(0, 55.5);
    invoker().press("deck_edit_bpm_add_grid", 0);
    EXPECT_TRUE(answers.questions().empty()) << "the message opens after the event";
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].kind, ZBDialogQuestion::Box);
    EXPECT_EQ(answers.questions()[0].message, kCannotAddGridSection);
    EXPECT_EQ(answers.questions()[0].caption, "");
    EXPECT_EQ(deckPlayers[0]->getGridSectionCount(), 64);
    EXPECT_EQ(sectionChoice(0).size(), 64u);
}

TEST_F(BeatGridControlsTest, GridButtonsStepByTheWaveformZoom)
{
    moveTo(0, 0.0);
    invoker().press("deck_edit_bpm_downbeat", 0);
    EXPECT_NEAR(firstBeat(0), 0.0, 1e-6);
    moveTo(0, 0.2);   // inside the first beat: the whole step
    const double beat = deckPlayers[0]->getBeatLengthAt(-1.0);
    ASSERT_NEAR(beat, 22050.0, 1.0);

    // Changes are in samples and grow with the zoom: 50 per zoom step for the beat length, 100 for
    // moving the grid. More BPM means a shorter beat, hence the minus sign. The pairs undo each
    // other, so `half` starts from 22050 again and adds that much, and `double` takes it back.
    struct Case {
        const char* control;
        int32_t zoom;
        double beatChange;
        double firstBeatChange;
    } cases[] = {
        {"deck_edit_bpm_more", 4, -200.0, 0.0},
        {"deck_edit_bpm_less", 4, 200.0, 0.0},
        {"deck_edit_bpm_less", 1, 50.0, 0.0},
        {"deck_edit_bpm_more", 1, -50.0, 0.0},
        {"deck_edit_bpm_mover", 2, 0.0, 200.0},
        {"deck_edit_bpm_movel", 2, 0.0, -200.0},
        {"deck_edit_bpm_mover", 8, 0.0, 800.0},
        {"deck_edit_bpm_movel", 8, 0.0, -800.0},
        {"deck_edit_bpm_half", 1, 22050.0, 0.0},
        {"deck_edit_bpm_double", 1, -22050.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " at zoom " + std::to_string(c.zoom));
        setZoom(0, c.zoom);
        // Read afresh for each row, because the rows build on one another.
        const double beatBefore = deckPlayers[0]->getBeatLengthAt(-1.0);
        const double firstBefore = firstBeat(0);
        ASSERT_TRUE(invoker().press(c.control, 0));
        EXPECT_NEAR(deckPlayers[0]->getBeatLengthAt(-1.0) - beatBefore, c.beatChange, 1e-6);
        EXPECT_NEAR(firstBeat(0) - firstBefore, c.firstBeatChange, 1e-6);
    }

    // Decks 2 and 3 have no grid controls here.
    const double beatBefore = deckPlayers[0]->getBeatLengthAt(-1.0);
    // The handlers are called directly, since the point is the deck number they receive; the exact
    // comparison below shows that deck 0 was not touched in its place.
    FDeckEditBpmMore(-1, -1, 2, nullptr);
    FDeckEditBpmAddGrid(-1, -1, 3, nullptr);
    EXPECT_EQ(deckPlayers[0]->getBeatLengthAt(-1.0), beatBefore);
    EXPECT_EQ(deckPlayers[0]->getGridSectionCount(), 1);
}

// The key text beside the key slider in each stepper mode, with and without key colours. Deck 0
// holds 10A, so a shift of -150 cents (two semitones down when rounded) plays 8A; deck 1 no key.
TEST_F(BeatGridControlsTest, TheKeyTextShowsShiftKeyAndColour)
{
    ASSERT_TRUE(loadDeck(0, clicks120, "10A"));
    ASSERT_TRUE(loadDeck(1, clicks125, ""));
    // Mode 3 writes the shift with two decimals, mode 2 in half semitones and mode 1 in whole
    // ones; -75 cents in mode 2 therefore reads -0.5. Without a shift the key stands alone, or `=`
    // when the deck has none. At +50 cents the key is still 10A.
    struct Case {
        int32_t mode;
        int32_t cents;
        int32_t deck;
        bool colours;
        const char* text;
        const char* colourOfKey;   // null: the skin's colour
    } cases[] = {
        {3, -150, 0, true, "-1.50, 8A", "8A"},
        {3, -150, 0, false, "-1.50, 8A", nullptr},
        {3, 0, 0, true, "10A", "10A"},
        {2, 50, 0, true, "+0.5, 10A", "10A"},
        {1, 0, 1, true, "=", nullptr},
        {1, 200, 1, true, "+2", nullptr},
        {2, -75, 1, false, "-0.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setPreference("KeyStepperSemitone", c.mode);
        setPreference("KeyNotationUseColors", c.colours ? 1 : 0);
        // The slider counts steps of 25 cents, so -150 is -6. Setting the neighbouring value first
        // makes the second call a real change even when the slider already stood there.
        invoker().setValue("deck_pitch_key", c.deck, c.cents / 25 + 1);
        invoker().setValue("deck_pitch_key", c.deck, c.cents / 25);
        for (const char* label : {"deck_pitch_key_label", "deck_pitch_key_label2"}) {
            EXPECT_EQ(text(label, c.deck), c.text) << label;
            auto* node = dynamic_cast<ZBNodeText*>(invoker().node(label, c.deck));
            ASSERT_NE(node, nullptr);
            // A key colour is expected only when colours are on and the deck has a key; otherwise
            // the label falls back to the font colour of the skin.
            const std::array<float, 4> expected =
                c.colourOfKey ? getKeyColor(getKeyFromText(c.colourOfKey)) : node->skinFontColor;
            EXPECT_EQ(node->fontColor, expected) << label;
        }
    }

    // The colour setting alone recolours the text at once.
    setPreference("KeyStepperSemitone", 3);
    invoker().setValue("deck_pitch_key", 0, 0);
    auto* label = dynamic_cast<ZBNodeText*>(invoker().node("deck_pitch_key_label", 0));
    setPreference("KeyNotationUseColors", 1);
    EXPECT_EQ(label->fontColor, getKeyColor(getKeyFromText("10A")));
    setPreference("KeyNotationUseColors", 0);
    EXPECT_EQ(label->fontColor, label->skinFontColor);

    // Decks 2 and 3 change nothing.
    FDeckSyncKeyReset(-1, -1, 2, nullptr);
    FDeckEditBpmTapBeat(-1, -1, 3, nullptr);
}

}  // namespace
