/*
 * Checks that start-up gives the skin's controls their callbacks, tags, ranges, first values and
 * texts, and that input on a control reaches its callback. Most tests call start(), which runs one
 * frame of a headless window, and then look at the nodes through a ZBControlInvoker. An observer
 * appends the callbacks it is told of to a list, which a test clears before the input it wants to
 * judge. Two tests bind a skin of their own by calling the binding passes directly. Much of the
 * state involved is process-wide, so TearDown puts it back for the next test.
 */
#include <gtest/gtest.h>

#include "common/ZBPreferences.h"

#include <memory>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/lists/BrowserBranches.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlBindingTable.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/TestMainWindow.h"

namespace {

// A few labels and texts, enough to see where each comes from.
constexpr const char* kLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<languagestrings language="english" locale="English" targetversion="101">
  <string action="txt_drag_file_here_to_load" value="Drop a track"/>
  <string action="txt_screenres_low" value="Screen too small"/>
  <string action="txt_send_loop_to" value="Send loop to"/>
  <string action="txt_sampler_select" value="Beats"/>
  <string action="txt_search_song_msg" value="Search"/>
  <label action="label_deck" value="Deck %c"/>
  <label action="deck_play_pause" value="Play"/>
  <hint action="deck_play_pause" value="Start or pause the deck"/>
  <hint action="crossfader" value="Crossfader"/>
  <label action="version" value="Version label"/>
</languagestrings>
)";

// One observed callback, with the arguments as they were passed. The name is copied into a string
// and the node is left out, so a record stays usable after the skin is gone.
struct Call {
    std::string name;
    int32_t value;
    int32_t tag;
    int32_t deck;
};

// The real start-up on a headless window: the hook runs on the first frame.
class BindingTest : public ::testing::Test {
protected:
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    std::vector<Call> calls;

    void SetUp() override
    {
        // The language file has to be loaded before start-up, because labels and hints are put
        // onto the nodes while the controls are bound.
        ASSERT_TRUE(loadLanguageFile(ZBString(temp.write("language.xml", kLanguage))));
        setDialogHandler(&answers);
        registerNodeClasses();
        // The lambda captures this fixture, so it must not stay installed beyond TearDown.
        setControlCallbackObserver([this](const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode*) {
            calls.push_back({name, value, tag, deck});
        });
    }
    void TearDown() override
    {
        // The window closes first, while the observer and the dialog handler are still in place
        // for whatever closing sets off. A test that never called start() has no window.
        if (window)
            window->close(true);
        window.reset();
        // The observer and the dialog handler both point into this fixture, which is about to be
        // destroyed; left installed, they would dangle in the next test.
        setControlCallbackObserver(nullptr);
        setDialogHandler(nullptr);
        // A test that stops halfway can leave the lock at 0. The value 1 agrees with the
        // switched-on lock_crossfaders expected after start-up.
        crossfadersLocked = 1;
        shutdownStarted = false;
        resetDeckEffectState();
        // Start-up brings the settings store up with its defaults; the next test starts afresh.
        deletePreferences();
    }

    // The display size is set before the frame, so start-up already sees it. The frame run here
    // also counts in framesRun(), which makes later totals one higher than a test's own frames.
    void start(int displayWidth = 1920, int displayHeight = 1080)
    {
        window = makeTestMainWindow();
        window->setDisplaySize(displayWidth, displayHeight);
        window->advanceFrames(1, 1.0f / 30);
    }
    ZBSkin& skin() { return *window->getSkin(); }
    // Returns copies in order of arrival, so a result stays valid when the list is cleared or
    // grows.
    std::vector<Call> callsOf(const std::string& name) const
    {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.name == name)
                found.push_back(call);
        return found;
    }
};

// Compares each action id with the three places a node can be. A global action has its node at
// deck -1 alone, a deck action at decks 0 and 1, and an action whose control type has no maker has
// none.
TEST_F(BindingTest, EveryControlHasItsNodeInItsBlocks)
{
    start();
    for (int32_t id = 1; id <= ZBSkin::kMaxControlId; ++id) {
        const int32_t type = getActionControlType(id);
        const bool made = ZBNodeMakers::hasNodeClass(type);
        const bool global = getActionFlag(id) == 1;
        SCOPED_TRACE(getActionName(id));
        for (int32_t deck = -1; deck <= 1; ++deck) {
            ZBDrawNode* node = skin().getControl(id, deck);
            const bool expected = made && (global ? deck == -1 : deck >= 0);
            EXPECT_EQ(node != nullptr, expected) << "deck " << deck;
            if (node) {
                EXPECT_EQ(node->elementType, type);
                // The flat index puts the global block first and gives each block 759 places. Id
                // 10 is therefore at 10 for deck -1, at 759 + 10 = 769 for deck 0 and at 2 * 759 +
                // 10 = 1528 for deck 1.
                EXPECT_EQ(node, skin().getControlAt((deck + 1) * 759 + id));
            }
        }
    }
}

// The expected values come from the binding tables themselves, so this shows that the rows reach
// the nodes. The next test writes its cases out by hand and so also checks what the tables say.
TEST_F(BindingTest, EverySlotOfTheTablesHoldsItsCallbackAndTag)
{
    start();
    ZBControlInvoker invoker(skin());
    int bound = 0;
    for (const auto* rows : {&controlBindingRows(), &listBindingRows()})
        for (const ZBBindingRow& row : *rows)
            for (const auto& [name, tag] : expandBindingRow(row)) {
                // One row can expand to several controls, each with its own tag. A name that is no
                // action stops the test here, since the flag and deck lookups below need a real
                // id.
                const int32_t id = getActionId(name.c_str());
                ASSERT_NE(id, kZBActionNone) << name;
                // Flag 1 marks a global control, looked up once at deck -1; other controls are
                // looked up on both decks.
                const std::vector<int32_t> decks = getActionFlag(id) == 1 ? std::vector<int32_t>{-1}
                                                                          : std::vector<int32_t>{0, 1};
                for (int32_t deck : decks) {
                    SCOPED_TRACE(name + " deck " + std::to_string(deck));
                    // A row marked kNoTag makes no statement about the tag, so the node's tag is
                    // left unchecked.
                    if (tag != ZBBindingRow::kNoTag) {
                        EXPECT_EQ(invoker.getTag(name.c_str(), deck), tag);
                    }
                    for (const ZBSlotBinding& slot : row.slots) {
                        // A null callback ends the row's list of slots; entries after it are not
                        // read.
                        if (!slot.callback)
                            break;
                        EXPECT_EQ(invoker.slotCallback(name.c_str(), deck, slot.slot), slot.callback)
                            << slotName(slot.slot);
                        ++bound;
                    }
                }
            }
    // Keeps the test from passing on empty or badly shortened tables, where the loops above would
    // have little or nothing to compare.
    EXPECT_GT(bound, 700);
}

// Cases written out by hand, across decks, slots and kinds of control. Numbered controls count
// from 1 in their names but from 0 in their tags: deck_cuepos_16 carries 15 and sampler3_pos
// carries 2.
TEST_F(BindingTest, ControlsCarryTheirCallbacksTagsAndFirstStatesAfterBothPasses)
{
    start();
    ZBControlInvoker invoker(skin());
    // INT32_MIN is no tag or bound used in these cases, so it can mark an unused column. In the
    // tag column it means unchecked; in the minimum column it means the control has no range, and
    // getRange must then return false.
    constexpr int32_t kAny = INT32_MIN;
    struct Case {
        const char* control;
        int32_t deck;
        ZBSlot slot;
        const char* callback;
        int32_t tag;
        int32_t minimum, maximum, value;   // kAny: not a slider
        bool switchMode;
    } cases[] = {
        {"deck_play_pause", 0, ZBSlot::Press, "FDeckPlayPause", kAny, kAny, kAny, kAny, false},
        {"deck_cue", 1, ZBSlot::Release, "FDeckCueRelease", kAny, kAny, kAny, kAny, false},
        {"deck_reverse", 0, ZBSlot::RightPress, "FDeckReverse", kAny, kAny, kAny, kAny, true},
        {"deck_kill_mid", 1, ZBSlot::Press, "FDeckKillMid", kAny, kAny, kAny, kAny, true},
        {"deck_pitch", 0, ZBSlot::Release, "FDeckPitchRelease", kAny, -1600, 1600, 0, false},
        {"deck_pitch_key", 1, ZBSlot::Press, "FDeckPitchKey", kAny, -48, 48, 0, false},
        {"deck_key_down", 0, ZBSlot::Press, "FDeckKeyUpDown", -1, kAny, kAny, kAny, false},
        {"deck_loop_32", 1, ZBSlot::RightRelease, "FDeckLoopLengthRightRelease", 2048, kAny, kAny, kAny, false},
        {"deck_loop5", 0, ZBSlot::RightRelease, "noOperation", 4, kAny, kAny, kAny, false},
        {"deck_cue_out", 1, ZBSlot::RightPress, "FDeckClearCuePos", 17, kAny, kAny, kAny, false},
        {"deck_cuepos_16", 0, ZBSlot::Release, "FDeckResetPadSlot", 15, kAny, kAny, kAny, false},
        {"deck_volume", 0, ZBSlot::Press, "FDeckVolume", kAny, 0, 127, 127, false},
        {"deck_eq_high", 1, ZBSlot::Release, "noOperation", kAny, -120, 120, 0, false},
        {"deck_cutoff_filter", 0, ZBSlot::Press, "FDeckCutoffFilter", kAny, -64, 0, 0, false},
        {"deck_fx_echo_drywet", 1, ZBSlot::Press, "FDeckFxAmount", 9, 0, 1000, 0, false},
        {"deck_fx2_param2", 0, ZBSlot::Release, "FDeckFxParam2Knob", 1, 0, 1000, 0, false},
        {"deck_fx1_toggle", 1, ZBSlot::Press, "FDeckFxToggle", 0, kAny, kAny, kAny, true},
        {"sd_deck_alt", 0, ZBSlot::PointerMoved, "FDeckWheelMouseMove", 1, kAny, kAny, kAny, false},
        {"sd_deck", 1, ZBSlot::DisplayMoved, "FDeckWheelMove", 0, kAny, kAny, kAny, false},
        {"deck_wheel", 0, ZBSlot::RightPress, "FDeckWheelRightPress", kAny, kAny, kAny, kAny, false},
        {"deck_padfx", 1, ZBSlot::Release, "FDeckPadFx", kAny, kAny, kAny, kAny, false},
        {"crossfader", -1, ZBSlot::Release, "FCrossfaderRelease", kAny, 0, 127, 63, false},
        {"cf_curve", -1, ZBSlot::Release, "FCfCurve", kAny, 0, 100, 50, false},
        {"monitor_gain2", -1, ZBSlot::Release, "FMonitorGain", 1, -40, 0, 0, false},
        {"master_karaoke_mode", -1, ZBSlot::Press, "FMasterKaraokeMode", kAny, -1, 1, 0, false},
        {"onair", -1, ZBSlot::RightPress, "FOnAir", kAny, kAny, kAny, kAny, true},
        {"sampler3_pos", -1, ZBSlot::ButtonDoubleClick, "FSamplerLoad", 2, 0, 1000, 0, false},
        {"sampler8_pitch", -1, ZBSlot::Press, "FSamplerPitch", 7, -5000, 5000, 0, false},
        {"sampler5_play", -1, ZBSlot::RightRelease, "noOperation", 4, kAny, kAny, kAny, false},
        {"list_color_clear", -1, ZBSlot::Press, "setSidelistHid", -1, kAny, kAny, kAny, false},
        {"list_filter_karaoke", -1, ZBSlot::Press, "FListFilter", 2, kAny, kAny, kAny, true},
        {"dropdown_sidelist", -1, ZBSlot::Release, "FSidelistDropdownOnChange", kAny, kAny, kAny, kAny, false},
        {"img_splitter_list", -1, ZBSlot::Dragged, "FListSplitterDrag", kAny, kAny, kAny, kAny, false},
        {"reload_skin", -1, ZBSlot::Release, "reloadSkinCallback", kAny, kAny, kAny, kAny, false},
        {"sidelist", -1, ZBSlot::KeyPressed, "sidelistKeyCallback", kAny, kAny, kAny, kAny, false},
        {"browser", -1, ZBSlot::ListSelected, "browserSearchCallback", kAny, kAny, kAny, kAny, false},
        {"deck_titlename", 0, ZBSlot::Drop, "deckDropCallback", kAny, kAny, kAny, kAny, false},
        {"deck_playlive", 1, ZBSlot::Drop, "deckDropCallback", kAny, kAny, kAny, kAny, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " deck " + std::to_string(c.deck));
        // Callbacks are compared by name. A slot bound to noOperation reports that name, whereas a
        // slot with nothing bound gives an empty string, as the track list's RowTapped slot does
        // further down.
        EXPECT_EQ(invoker.slotCallback(c.control, c.deck, c.slot), c.callback);
        if (c.tag != kAny) {
            EXPECT_EQ(invoker.getTag(c.control, c.deck), c.tag);
        }
        int32_t minimum = 0, maximum = 0;
        EXPECT_EQ(invoker.getRange(c.control, c.deck, minimum, maximum), c.minimum != kAny);
        if (c.minimum != kAny) {
            EXPECT_EQ(minimum, c.minimum);
            EXPECT_EQ(maximum, c.maximum);
            EXPECT_EQ(invoker.getValue(c.control, c.deck), c.value);
        }
        EXPECT_EQ(invoker.isSwitchMode(c.control, c.deck), c.switchMode);
    }
    // Drop-downs: the items and the selection.
    EXPECT_EQ(invoker.getValue("deck_fx1_choose_fx", 0), 2);
    // The text belongs to the item whose index, 2, was checked just before, so index and caption
    // are seen to agree.
    EXPECT_EQ(invoker.getText("deck_fx1_choose_fx", 0).toStdString(), "Flanger");
    EXPECT_EQ(invoker.getText("deck_fx2_choose_fx", 1).toStdString(), "LP Cutoff");
    // This text and the sampler's Beats come from the language file above, through
    // txt_send_loop_to and txt_sampler_select. The other item texts checked here do not appear in
    // that file.
    EXPECT_EQ(invoker.getText("dropdown_send_loop_to2", 1).toStdString(), "Send loop to");
    EXPECT_EQ(invoker.getText("dropdown_sampler4_beats", -1).toStdString(), "Beats");
    EXPECT_EQ(invoker.getText("deck_padfx_choose_fx", 0).toStdString(), "Internal FX");
    EXPECT_EQ(invoker.getText("deck_edit_bpm_choose_grid", 1).toStdString(), "Grid 1/1");
    // Notified first values reached their callbacks; the sampler monitors are on.
    EXPECT_FALSE(callsOf("FSamplerMonitor").empty());
    EXPECT_TRUE(invoker.getSwitchState("sampler2_monitor", -1));
    // The list has not been cleared since before start(), so this counts start-up's own
    // notifications: 2 decks * 2 passes = 4. A change in how often a pass notifies shows up here.
    EXPECT_EQ(callsOf("FDeckGain").size(), 4u);   // both decks, both passes
    EXPECT_TRUE(invoker.getSwitchState("lock_crossfaders", -1));
    EXPECT_FALSE(invoker.getSwitchState("show_hints", -1));
}

// Covers texts taken from the language file, fixed texts and empty ones. The version control shows
// its own text although the language file has a label for it, so the text set on the control wins
// over the label.
TEST_F(BindingTest, TextsCaptionsAndHints)
{
    start();
    ZBControlInvoker invoker(skin());
    struct Case {
        const char* control;
        int32_t deck;
        const char* text;
    } cases[] = {
        {"label_deck", 0, "Deck A"},     {"label_deck", 1, "Deck B"},       {"version", -1, "v3.20.7.0"},
        {"deck_songname", 0, "Drop a track"}, {"deck_titlename", 1, "Drop a track"}, {"deck_artistname", 0, ""},
        {"deck_bpm", 1, "0.00"},         {"deck_edit_bpm_value", 0, "0.000"}, {"deck_loop_size", 1, "-"},
        {"deck_pitch_key_label2", 0, "="}, {"deck_cue10_label", 1, "-"},    {"deck_loop8_label", 0, "-"},
        {"sampler1_name", -1, "press to load"}, {"sampler6_pitch_val", -1, "0 %"},
        {"deck_play_pause", 1, "Play"},   // a button's caption is its label
    };
    for (const Case& c : cases)
        EXPECT_EQ(invoker.getText(c.control, c.deck).toStdString(), c.text) << c.control << " " << c.deck;
    EXPECT_EQ(invoker.node("deck_play_pause", 0)->hintText.toStdString(), "Start or pause the deck");
    EXPECT_EQ(invoker.node("crossfader", -1)->hintText.toStdString(), "Crossfader");
    EXPECT_TRUE(invoker.node("version", -1)->hintText.isEmpty());   // texts get no hint
}

TEST_F(BindingTest, ADeckLabelIsNeverUsedAsAFormat)
{
    // Other conversions in a language file's label stay as written instead of reading arguments
    // that are not there.
    const std::string hostile = std::string(kLanguage).replace(std::string(kLanguage).find("Deck %c"), 7,
                                                               "%s%n %c 100%% %d");
    // This replaces the file loaded in SetUp, and it has to happen before the skin below is bound,
    // because binding copies the label text to the nodes.
    ASSERT_TRUE(loadLanguageFile(ZBString(temp.write("hostile.xml", hostile))));
    ZBSkin skin(nullptr);
    // The first pass alone is enough to fill label_deck, so this test needs neither a window nor
    // the later steps.
    bindControlsFirstPass(skin);
    ZBControlInvoker invoker(skin);
    // Just two conversions take effect: %c becomes the deck's letter and %% a single percent sign.
    // The %s, %n and %d come through as they were written.
    EXPECT_EQ(invoker.getText("label_deck", 0).toStdString(), "%s%n A 100% %d");
    EXPECT_EQ(invoker.getText("label_deck", 1).toStdString(), "%s%n B 100% %d");
}

TEST_F(BindingTest, PressesReachTheirCallbacksWithTagAndDeck)
{
    start();
    ZBControlInvoker invoker(skin());
    // Start-up has already produced calls of its own; without clearing them, the counts below
    // would not belong to the press.
    calls.clear();
    EXPECT_TRUE(invoker.press("deck_loop_quarter", 1));
    ASSERT_EQ(callsOf("FDeckLoopLength").size(), 1u);
    // The two loop tags checked in these tests fit a length counted in 64ths: a quarter gives 64 /
    // 4 = 16, and deck_loop_32 gives 32 * 64 = 2048.
    EXPECT_EQ(callsOf("FDeckLoopLength")[0].tag, 16);
    EXPECT_EQ(callsOf("FDeckLoopLength")[0].deck, 1);

    // A note-on toggles a switch before its callback, which sees the new state.
    for (int expected : {1, 0}) {
        calls.clear();
        EXPECT_TRUE(invoker.press("deck_kill_low", 0));
        EXPECT_EQ(invoker.getSwitchState("deck_kill_low", 0), expected == 1);
        ASSERT_EQ(callsOf("FDeckKillLow").size(), 1u);
        EXPECT_EQ(callsOf("FDeckKillLow")[0].value, expected);
        EXPECT_EQ(callsOf("FDeckKillLow")[0].deck, 0);
        // Ends the press before the next round. The release must leave the switch alone: the
        // second press is expected to give 0, which it does only if the 1 from the first round is
        // still there.
        invoker.release("deck_kill_low", 0);
    }

    // A slider value set as a user's change reaches the press and release slots.
    calls.clear();
    // The value 250 lies inside the slider's range of -1600 to 1600, so it is expected back
    // unchanged, both in the callback and from the node.
    EXPECT_TRUE(invoker.setValue("deck_pitch", 1, 250));
    ASSERT_EQ(callsOf("FDeckPitch").size(), 1u);
    EXPECT_EQ(callsOf("FDeckPitch")[0].value, 250);
    ASSERT_EQ(callsOf("FDeckPitchRelease").size(), 1u);
    EXPECT_EQ(invoker.getValue("deck_pitch", 1), 250);

    // A drop-down selection: the old item before, the new one after.
    calls.clear();
    EXPECT_TRUE(invoker.selectItem("deck_fx1_choose_fx", 0, 5));
    ASSERT_EQ(callsOf("FDeckFxChooseFx").size(), 1u);
    EXPECT_EQ(callsOf("FDeckFxChooseFx")[0].value, 5);
    EXPECT_EQ(callsOf("FDeckFxChooseFx")[0].tag, 0);
    // Index 10 has to be turned down with false, where index 5 was accepted just before.
    EXPECT_FALSE(invoker.selectItem("deck_fx1_choose_fx", 0, 10));

    // Any slot by hand.
    calls.clear();
    // This goes straight to the named slot, with no pointer event. Tag 2 tells the shared callback
    // that the third sampler is meant.
    EXPECT_TRUE(invoker.callSlot("sampler3_pos", -1, ZBSlot::ButtonDown, -1));
    ASSERT_EQ(callsOf("FSamplerPlay").size(), 1u);
    EXPECT_EQ(callsOf("FSamplerPlay")[0].tag, 2);
    // An unknown control name is answered with false, so the caller learns that nothing was
    // pressed.
    EXPECT_FALSE(invoker.press("no_such_control", 0));
}

TEST_F(BindingTest, ADoubleClickPutsTheCrossfadersBackToTheMiddle)
{
    start();
    ZBControlInvoker invoker(skin());
    for (const char* name : {"crossfader", "cf_audio", "cf_video", "cf_video_alt"}) {
        // The slider is moved away first, as the crossfader already starts at 63 and a double
        // click would otherwise prove nothing. In a range of 0 to 127 the middle is 63.5, taken as
        // 63.
        ASSERT_TRUE(invoker.setValue(name, -1, 120));
        invoker.sendEvent(name, -1, ZBNodeEventDoubleClick, 0, 1.0f, 1.0f, 0);
        EXPECT_EQ(invoker.getValue(name, -1), 63) << name;
    }
}

TEST_F(BindingTest, TheCrossfaderLockButtonsShowOneState)
{
    start();
    ZBControlInvoker invoker(skin());
    // Start-up leaves the lock on, so beginning with off makes both rounds a real change.
    for (bool on : {false, true}) {
        calls.clear();
        setSwitchState(invoker.node("lock_crossfaders", -1), on, true);
        // The second button follows the first, yet the callback may run just once per change. If
        // bringing the other button into line also notified, there would be more than one call
        // here.
        EXPECT_EQ(callsOf("crossfaderLockCallback").size(), 1u);
        EXPECT_EQ(crossfadersLocked, on ? 1 : 0);
        EXPECT_EQ(invoker.getSwitchState("lock_crossfaders_alt", -1), on);
    }
}

TEST_F(BindingTest, BrowserKeysAndListSlots)
{
    start();
    ZBControlInvoker invoker(skin());
    ZBDrawNode* playlist = invoker.node("playlist", -1);
    for (int32_t key : {int32_t(ZBKeyTab), int32_t(ZBKeyRight)}) {
        // The focus is put back on the browser in each round, because the key before has moved it
        // to the track list.
        skin().setFocusNode(invoker.node("browser", -1));
        EXPECT_TRUE(invoker.sendKey("browser", -1, key, 0));
        EXPECT_EQ(skin().getFocusNode(), playlist);
    }
    skin().setFocusNode(invoker.node("browser", -1));
    // False means the browser did not use the key, and the focus must then stay where it was.
    EXPECT_FALSE(invoker.sendKey("browser", -1, ZBKeyLeft, 0));
    EXPECT_EQ(skin().getFocusNode(), invoker.node("browser", -1));

    // The row callback sits in the double-click slot; a tap only moves the cursor.
    EXPECT_EQ(invoker.slotCallback("playlist", -1, ZBSlot::RowActivated), "playlistRowCallback");
    EXPECT_EQ(invoker.slotCallback("playlist", -1, ZBSlot::RowTapped), "");
    calls.clear();
    // The same point is used for the tap and the double click, so the kind of event alone decides
    // whether the row callback runs.
    invoker.sendEvent("playlist", -1, ZBNodeEventPointerDown, 0, 5.0f, 5.0f, 0);
    EXPECT_TRUE(callsOf("playlistRowCallback").empty());
    invoker.sendEvent("playlist", -1, ZBNodeEventDoubleClick, 0, 5.0f, 5.0f, 0);
    EXPECT_EQ(callsOf("playlistRowCallback").size(), 1u);

    // The browser shows its collection in the track list and its automix list in the side list.
    auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker.node("browser", -1));
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(invoker.node("sidelist", -1));
    ASSERT_TRUE(browser && sidelist);
    EXPECT_EQ(activeListNode, playlist);
    // This compares pointers: the node has to show the browser's own list object, not another list
    // with the same tracks.
    EXPECT_EQ(dynamic_cast<ZBNodePlaylist*>(playlist)->getList(),
              browser->getSpecialList(ZBNodeBrowser::Collection));
    EXPECT_EQ(sidelist->getList(), browser->getSpecialList(ZBNodeBrowser::Automix));
    EXPECT_TRUE(sidelist->getTrackDropMode());
    EXPECT_NE(browser->getSpecialList(ZBNodeBrowser::History), nullptr);
    // Id 212 leads to the existing automix list whatever name is passed, so the name x does not
    // create a second one. An id the browser does not know, 999, gives null instead of a new list.
    EXPECT_EQ(browser->getOrCreateList(ZBString("x"), 212, 0), browser->getSpecialList(ZBNodeBrowser::Automix));
    EXPECT_EQ(browser->getOrCreateList(ZBString("x"), 999, 0), nullptr);
}

TEST_F(BindingTest, ListPreferencesReachTheTrackListNodes)
{
    start();
    auto* playlist = dynamic_cast<ZBNodePlaylist*>(findControl(skin(), "playlist", -1));
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(findControl(skin(), "sidelist", -1));
    ASSERT_TRUE(playlist && sidelist);
    // Calls the change handler directly, as if the preferences dialog had reported the value,
    // without setting it in the store first. What the checks below see is therefore the handler's
    // effect on the nodes.
    const auto change = [](const char* name, int32_t value) {
        onPreferenceChanged(getPreferences(), name, ZBPreferenceType::Int, value, 0.0f, "",
                            ZBPreferences::PreferencesDialog);
    };
    change("UserInterfaceFontAdjust", 3);
    EXPECT_EQ(playlist->getFontAdjust(), 3);
    EXPECT_EQ(sidelist->getFontAdjust(), 3);
    change("UserInterfaceDisplayModeCurrentList", 1);
    EXPECT_EQ(playlist->getRequestedViewMode(), 1);
    // The font adjustment went to both lists, but the display mode is kept per list: the side list
    // stays at 0 until its own preference changes.
    EXPECT_EQ(sidelist->getRequestedViewMode(), 0);
    change("UserInterfaceDisplayModeSideList", 1);
    EXPECT_EQ(sidelist->getRequestedViewMode(), 1);
    change("KeyNotationUseColors", 0);
    EXPECT_FALSE(playlist->getDisplayOption());
    EXPECT_FALSE(sidelist->getDisplayOption());
    // Switching back on after off shows that the preference works in both directions and that
    // neither result is just the value left from start-up.
    change("KeyNotationUseColors", 1);
    EXPECT_TRUE(playlist->getDisplayOption() && sidelist->getDisplayOption());
}

TEST_F(BindingTest, BrowserBranchPreferencesOpenAndCloseItsBranchesAndAreStoredBack)
{
    start();
    auto* browser = dynamic_cast<ZBNodeBrowser*>(findControl(skin(), "browser", -1));
    ASSERT_TRUE(browser && getPreferences());
    onPreferenceChanged(getPreferences(), "BrowserExpandedUserLists", ZBPreferenceType::Int, 0, 0.0f, "",
                        ZBPreferences::PreferencesDialog);
    EXPECT_FALSE(browser->isBranchExpanded(0));
    onPreferenceChanged(getPreferences(), "BrowserExpandedFavorites", ZBPreferenceType::Int, 0, 0.0f, "",
                        ZBPreferences::PreferencesDialog);
    // Reads the branches from the browser node and writes them to the store. The handler calls
    // above did not set the store themselves, so this is the step that carries the closed branches
    // into it.
    storeBrowserBranches(skin(), *getPreferences());
    const auto stored = [](const char* name) {
        // Starts at -1, which is neither open nor closed, so a value that getInt leaves untouched
        // cannot pass for a 0 or a 1.
        int32_t value = -1;
        getPreferences()->getInt(name, &value);
        return value;
    };
    EXPECT_EQ(stored("BrowserExpandedUserLists"), 0);
    EXPECT_EQ(stored("BrowserExpandedFavorites"), 0);
    // No change was sent for this branch, so it still has the open state it got at start-up.
    EXPECT_EQ(stored("BrowserExpandedExplorer"), 1);
    EXPECT_EQ(stored("BrowserExpandedTidal"), 0) << "no such plugin";
}

TEST_F(BindingTest, AMissingNodeIsLoggedAndItsRowSkipped)
{
    // A skin engine whose button class makes no node: every button is missing.
    ZBNodeMakers::setMaker(ZBControlButton, [](const ZBNodeMakeArgs&) { return std::unique_ptr<ZBDrawNode>(); });
    // The skin is built while the empty maker is in force and so lacks its buttons for good.
    // Registering the classes again right afterwards restores the usual makers for later tests
    // without adding nodes to this skin.
    ZBSkin skin(nullptr);
    registerNodeClasses();
    EXPECT_EQ(skin.getControl(getActionId("deck_play_pause"), 0), nullptr);
    // The three binding steps all run over the incomplete skin, as each of them must be able to
    // pass over a control that has no node.
    bindControlsFirstPass(skin);
    bindListControls(skin);
    bindControlsSecondPass(skin);
    ZBControlInvoker invoker(skin);
    // A slider is still bound, so a missing button costs its own row and does not stop the pass.
    EXPECT_EQ(invoker.slotCallback("deck_pitch", 0, ZBSlot::Press), "FDeckPitch");
    EXPECT_FALSE(invoker.press("deck_play_pause", 0));
}

TEST_F(BindingTest, TheHeadlessWindowRunsFramesUnderTheSkinLock)
{
    start();
    // The frame callback captures nothing and reaches its data through statics. They outlive the
    // test, so both are set again below in case it is repeated in the same process.
    static ZBSkin* frameSkin = nullptr;
    static int framesSeen = 0;
    frameSkin = window->getSkin();
    framesSeen = 0;
    window->setFrameCallback([](float seconds) {
        EXPECT_TRUE(frameSkin->isLockedByThisThread());
        EXPECT_FLOAT_EQ(seconds, 0.5f);
        ++framesSeen;
    });
    window->advanceFrames(3, 0.5f);
    EXPECT_EQ(framesSeen, 3);
    // The frame run by start() came before the callback was installed, so the window counts 1 + 3
    // = 4 frames while the callback has seen 3.
    EXPECT_EQ(window->framesRun(), 4);
    // The callback is removed so that a frame run while the window closes is not held to the 0.5
    // seconds expected above.
    window->setFrameCallback(nullptr);
}

}  // namespace
