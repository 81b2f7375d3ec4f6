/*
 * Checks the calls a controller script makes into the DJ program: turning names into control ids,
 * reading values as typed results, running named functions and sending commands to skin nodes. The
 * fixture starts the whole program without a display, loads a real skin and can put a generated
 * tone on a deck. The tests then act through one route and look through another, for example
 * calling a script function and asking the mixer, the player or the node what changed. Controller
 * values and the scrolling text cache live outside the fixture, so they are reset before the
 * program starts. Deferred work shows up only after the main queue or some frames have run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodeVUMeter.h"
#include "common/ZBAppFolders.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/controllers/ControllerScriptInterface.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/RunQuietly.h"

namespace {

// One result of getValue. The type tells which of the other fields counts; the defaults stand for
// no value at all.
struct Read {
    ZBScriptValueType type = ZBScriptValueNone;
    int32_t integer = 0;
    double real = 0.0;
    std::string text;
};

// Gives getValue a buffer of the full script text size and gathers its outputs in one object. A
// window of -1 asks for the text without scrolling.
Read readValue(const char* name, int32_t deck, int32_t window = -1)
{
    Read read;
    char text[kScriptValueTextBytes];
    read.type = getValue(name, deck, &read.integer, &read.real, text, sizeof text, window);
    // The buffer starts uninitialised and is copied whatever the type, so this relies on getValue
    // leaving a terminated string for numbers and missing values too.
    read.text = text;
    return read;
}

// Whether bytes are whole UTF-8 characters from start to end.
bool wholeCharacters(const std::string& bytes)
{
    // There is no step in the loop header: the index moves on by the length of the character just
    // checked.
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14,
        // so three. A continuation byte such as 0xA9 matches none of them and yields 0.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // Zero means the text begins inside a character, and running past the end means the last
        // one was cut. Rejecting zero also keeps the loop from standing still.
        if (length == 0 || i + length > bytes.size())
            return false;
        // Bytes after the lead must have the form 10xxxxxx, which the mask 0xC0 isolates.
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The real program on the shipped skin with a generated two-second tone for the decks.
class ControllerScriptInterfaceTest : public HeadlessProgramTest {
protected:
    // Path of the generated file, set in SetUp and handed to the deck by load().
    std::string tone;

    void SetUp() override
    {
        tone = temp / "tone.wav";
        // Needs the sox program. Two seconds at 44100 Hz make 88200 frames, long enough for a cue
        // point at 44100 to lie inside the track. If this fails, gtest skips the test body but
        // still calls TearDown.
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "2", "sine", "440"}))
            << "sox could not make the tone";
        // Both resets clear state that outlasts a single test, so scrolling starts at offset 0 and
        // controller values do not carry over from the test before.
        resetControllerValues();
        resetScriptTextCache();
        // A fatal assertion only leaves the function it stands in. The wrapper makes SetUp stop as
        // well, instead of going on to use players that were not created.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NE(deckPlayers[0], nullptr);
        // The shipped skin, for its named nodes and its grid.
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
    }
    void TearDown() override
    {
        // Observers and frame services set by a test capture its local variables by reference, and
        // those are gone by now. They must be detached before stopProgram, which could otherwise
        // still call them.
        setControlCallbackObserver(nullptr);
        resetFrameServices();
        stopProgram();
        resetSkinCatalogForTesting();
        resetAppDataFoldersForTesting();
    }

    ZBSkin* skin() { return window->getSkin(); }
    // Lends the skin's first named node, or null when it has none. The skin keeps ownership, so
    // the pointer must not be used after another skin is loaded.
    ZBDrawNode* firstNamedNode()
    {
        const auto& named = skin()->getNamedNodes();
        return named.empty() ? nullptr : named.front().get();
    }

    // Returns -1 when the node is missing or is not a meter, so that a failed lookup is not
    // mistaken for a silent meter at 0.
    float meterLevel(const char* name, int32_t deck)
    {
        auto* meter = dynamic_cast<ZBNodeVUMeter*>(invoker().node(name, deck));
        return meter ? meter->getLevel() : -1.0f;
    }

    // Loads the tone with these tags and waits until the deck reports them.
    void load(int32_t deck, const std::string& artist, const std::string& title)
    {
        TZBDatabaseTrack track;
        track.tags[TAG_ARTIST] = ZBString(artist);
        track.tags[TAG_TITLE] = ZBString(title);
        loadTrackIntoDeck(ZBString(tone), ZBString(), &track, deck, 0.0f);
        CSoundSource* player = deckPlayers[deck];
        // Length and decoded frames alone could still describe the previous load, since the same
        // file is used each time. Matching the tags as well tells the new load from the old one.
        // The failure is fatal only to this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(framesUntil([&] {
            return player->getLengthSamples() > 0 && player->getDecodedFrames() == player->getLengthSamples() &&
                   player->getLoadEvent() == 0 && player->getArtist().toStdString() == artist &&
                   player->getTitle().toStdString() == title;
        })) << "the tone did not load";
    }
};

// Runs a table of names and decks against the id expected for each. Deck -2 restricts the search
// to named nodes, which is why deck_play_pause is found on deck 1 but gives -1 there.
TEST_F(ControllerScriptInterfaceTest, NamesBecomeControlIdentifiersOrNamedNodes)
{
    ZBDrawNode* named = firstNamedNode();
    ASSERT_NE(named, nullptr) << "the default skin has named nodes";
    // Kept as a local string because the table holds pointers into it through c_str().
    const std::string namedName = named->name.toStdString();
    // The play button's id is written out, 2 * 759 + 94 = 1612, rather than asked of getActionId,
    // so a shift in the numbering shows up here.
    const struct {
        ZBSkin* skin;
        const char* name;
        int32_t deck;
        int32_t id;
    } cases[] = {
        {skin(), "deck_play_pause", 1, 2 * 759 + 94},
        {skin(), "crossfader", -1, getActionId("crossfader")},
        {skin(), namedName.c_str(), -1, named->controlId},
        {skin(), namedName.c_str(), 1, named->controlId},
        {skin(), namedName.c_str(), -2, named->controlId},
        {skin(), "deck_play_pause", -2, -1},   // not a named node
        {skin(), "no_such_action", 0, -1},
        {skin(), "no_such_action", -2, -1},
        {skin(), "", 0, -1},
        {skin(), nullptr, 0, -1},
        {nullptr, "deck_play_pause", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getControlIdByName(c.skin, c.name, c.deck), c.id) << (c.name ? c.name : "null") << " " << c.deck;
    EXPECT_EQ(getMainWindow(), mainWindow);
}

// Puts deck 0 into a known state, then compares the script's readings with the player and the
// controls. The deck stays paused, so its position does not move between building the table and
// reading the values.
TEST_F(ControllerScriptInterfaceTest, ValuesOfALoadedDeckReadThePlayerAndTheControls)
{
    ASSERT_NO_FATAL_FAILURE(load(0, "Band", "Song"));
    CSoundSource* player = deckPlayers[0];
    ZBControlInvoker controls = invoker();
    // The pitch control counts against the tempo: -800 stands for 8 % faster, hence the factor
    // 1.08 on currentBpm below.
    ASSERT_TRUE(controls.setValue("deck_pitch", 0, -800));
    // Slots count from zero here and from one in script names, so slot 2 is read back as cuepos3.
    player->setCuePosition(44100, 2);
    ASSERT_TRUE(controls.selectItem("deck_fx1_choose_fx", 0, 3));
    // The effect table gives the name of the dry/wet control belonging to item 3, the one just
    // chosen; the knob loop below turns that control.
    const char* echoDryWet = deckEffectTable[3].dryWet;

    const double bpm = player->getBpm();
    // Expected numbers are held as doubles for both numeric types. Rows of type None check the
    // type alone. An unusable cue number still reads as integer 0, while looppos9, an absent deck
    // or a deck value asked with -1 reads as None.
    const struct {
        const char* name;
        int32_t deck;
        ZBScriptValueType type;
        double value;
    } cases[] = {
        {"bpm", 0, ZBScriptValueDouble, bpm},
        {"currentBpm", 0, ZBScriptValueDouble, bpm * 1.08},
        {"timeElapsed", 0, ZBScriptValueDouble, player->getPosition() / 44100.0},
        {"timeRemain", 0, ZBScriptValueDouble, (player->getLengthSamples() - player->getPosition()) / 44100.0},
        {"pitchIs0", 0, ZBScriptValueInteger, 0},
        {"play", 0, ZBScriptValueInteger, 0},
        {"cuepos3", 0, ZBScriptValueInteger, 44100},
        {"cueposin", 0, ZBScriptValueInteger, double(player->getCueInPosition())},
        {"cuepos17", 0, ZBScriptValueInteger, 0},
        {"cueposx", 0, ZBScriptValueInteger, 0},
        {"looppos9", 0, ZBScriptValueNone, 0},
        {"stem0", 0, ZBScriptValueDouble, 0.0},
        {"stem5", 0, ZBScriptValueDouble, 0.0},
        {"sliceActive", 0, ZBScriptValueInteger, 1},
        {"onbeat", 0, ZBScriptValueInteger, 0},
        {"fx1", 0, ZBScriptValueInteger, 3},
        {"fx1Total", 0, ZBScriptValueInteger, 10},
        {"fx1DryWet", 0, ZBScriptValueInteger, 0},
        {"keyLock", 0, ZBScriptValueInteger, controls.getSwitchState("deck_key_lock", 0) ? 1.0 : 0.0},
        {"crossfader", 1, ZBScriptValueInteger, double(kCrossfaderStartValue)},
        {"vumeterMasterL", 0, ZBScriptValueDouble, meterLevel("vm_masterl", -1)},
        {"vumeterDeck", 1, ZBScriptValueDouble, meterLevel("vm_deck", 1)},
        {"bpm", 2, ZBScriptValueNone, 0},
        {"crossfader", -2, ZBScriptValueNone, 0},
        {"bpm", -1, ZBScriptValueNone, 0},
        {"title", -1, ZBScriptValueNone, 0},
        {"cuepos3", -1, ZBScriptValueNone, 0},
        {"no such value", 0, ZBScriptValueNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " deck " + std::to_string(c.deck));
        const Read read = readValue(c.name, c.deck);
        // Fatal, because comparing a number of the wrong type would only add a misleading second
        // failure.
        ASSERT_EQ(read.type, c.type);
        if (c.type == ZBScriptValueInteger) {
            EXPECT_EQ(read.integer, std::lrint(c.value));
        } else if (c.type == ZBScriptValueDouble) {
            EXPECT_NEAR(read.real, c.value, 1e-9);
        }
    }

    // The unit's knob in controller steps, a half going to the even neighbour.
    for (const auto& [knob, step] : {std::pair{500, 64}, std::pair{1000, 127}, std::pair{4, 1}, std::pair{12, 2}}) {
        // With 1000 standing for step 127, 500 gives 63.5 and goes to 64, 4 gives 0.508 and goes
        // to 1, and 12 gives 1.524 and goes to 2.
        ASSERT_TRUE(controls.setValue(echoDryWet, 0, knob));
        EXPECT_EQ(readValue("fx1DryWet", 0).integer, step) << knob;
    }
    const Read colour = readValue("cuePointColor", 0);
    EXPECT_EQ(colour.type, ZBScriptValueText);
    EXPECT_EQ(colour.text, "#FFAA00");
}

// Separates a missing text from an empty one. On an unloaded deck artist has no value, yet the
// joined form is an empty text; on a loaded deck with a blank artist tag, artist is an empty text.
TEST_F(ControllerScriptInterfaceTest, ArtistAndTitleAreJoinedOrTakenAlone)
{
    const Read empty = readValue("artist-title", 1);
    EXPECT_EQ(empty.type, ZBScriptValueText);
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(readValue("artist", 1).type, ZBScriptValueNone);

    ASSERT_NO_FATAL_FAILURE(load(0, "Band", "Song"));
    EXPECT_EQ(readValue("artist-title", 0).text, "Band - Song");
    EXPECT_EQ(readValue("artist", 0).text, "Band");
    EXPECT_EQ(readValue("title", 0).text, "Song");

    ASSERT_NO_FATAL_FAILURE(load(0, "", "Lonely Song"));
    // With no artist the separator is dropped too, so the title does not start with " - ".
    EXPECT_EQ(readValue("artist-title", 0).text, "Lonely Song");
    const Read artist = readValue("artist", 0);
    EXPECT_EQ(artist.type, ZBScriptValueText);
    EXPECT_EQ(artist.text, "");
}

// Uses tags longer than the script buffer, made of two and three byte characters, so that plain
// byte cuts would often split one.
TEST_F(ControllerScriptInterfaceTest, LongTagsAreCutOnCharacterBoundariesEverywhere)
{
    std::string accented;
    while (accented.size() < 5000)
        accented += "\xC3\xA9\xE2\x82\xAC";   // two and three bytes
    ASSERT_NO_FATAL_FAILURE(load(0, accented, accented));
    for (const auto& [name, window] : {std::pair{"artist-title", -1}, std::pair{"artist", -1},
                                       std::pair{"title", 7}, std::pair{"artist-title", 600}}) {
        // Repeated calls let a scrolling window reach many offsets, so its edges fall at different
        // points of the five byte pattern.
        for (int call = 0; call < 40; ++call) {
            const Read read = readValue(name, 0, window);
            ASSERT_EQ(read.type, ZBScriptValueText);
            ASSERT_LT(read.text.size(), kScriptValueTextBytes);
            // Lower bounds show that cutting does not throw away more than needed. Window 7 must
            // give 4 to 7 bytes; window 600 must give at least 497, as the bound counts no more
            // than 500 of it.
            ASSERT_GE(read.text.size(), window > 0 ? size_t(std::min(window, 500)) - 3 : kScriptValueTextBytes - 4);
            if (window > 0) {
                ASSERT_LE(read.text.size(), size_t(window));
            }
            ASSERT_TRUE(wholeCharacters(read.text)) << name << " call " << call;
        }
    }
    // The tiny buffer a caller may hand in is respected too.
    char small[8];
    int32_t integer = 0;
    double real = 0.0;
    // Eight bytes leave seven for text once the terminator is counted.
    EXPECT_EQ(getValue("title", 0, &integer, &real, small, sizeof small, -1), ZBScriptValueText);
    EXPECT_EQ(std::string(small), accented.substr(0, 7));   // three characters of 2 + 3 + 2 bytes
}

// Calls the scroller directly with deck, entry, window size and text. Its offset is remembered per
// deck and entry between calls, so the order of calls decides what comes out.
TEST_F(ControllerScriptInterfaceTest, TheScrollingWindowRunsBackAndForthAndRestartsOnANewText)
{
    const std::string title = "abcdefghijklmnopqrstuvwxyz0123";   // 30 bytes
    // Thirty bytes seen through a window of ten allow offsets 0 to 20. The list runs up to 20,
    // back down to 1 and up again from 0, 44 calls in all, with neither end shown twice in a row.
    std::vector<size_t> expected;
    for (size_t offset = 0; offset <= 20; ++offset)
        expected.push_back(offset);
    for (size_t offset = 19; offset > 0; --offset)
        expected.push_back(offset);
    for (size_t offset = 0; offset <= 3; ++offset)
        expected.push_back(offset);
    char out[64];
    for (size_t call = 0; call < expected.size(); ++call) {
        scriptTextChanged(0, 2, 10, title.c_str(), out, sizeof out);
        ASSERT_EQ(std::string(out), title.substr(expected[call], 10)) << "call " << call;
    }
    // Eighteen bytes, still longer than the window, so this shows a restart at offset 0 and not
    // the short text case.
    scriptTextChanged(0, 2, 10, "another title here", out, sizeof out);
    EXPECT_STREQ(out, "another ti");
    // The other entries and the other deck keep their own windows.
    scriptTextChanged(1, 2, 10, title.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), title.substr(0, 10));
    // A text no longer than the window is handed out whole.
    scriptTextChanged(0, 0, 10, "short", out, sizeof out);
    EXPECT_STREQ(out, "short");

    // Accented text: the window moves a byte a call, yet never shows half a character.
    const std::string accented = "Caf\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC d\xC3\xA9j\xC3\xA0 vu";
    // The text has 22 bytes, so a window of 5 has offsets 0 to 17 and a round trip takes 34 calls.
    // Sixty calls therefore pass every offset in both directions.
    for (int call = 0; call < 60; ++call) {
        scriptTextChanged(0, 1, 5, accented.c_str(), out, sizeof out);
        ASSERT_LE(std::strlen(out), 5u);
        ASSERT_TRUE(wholeCharacters(out)) << "call " << call;
        // What is shown must be one unbroken piece of the source, with no bytes replaced or left
        // out in the middle.
        ASSERT_NE(accented.find(out), std::string::npos);
    }
}

// Calls script functions by name and confirms the effect on the part they steer. A true result
// means that the name was known, not that anything changed.
TEST_F(ControllerScriptInterfaceTest, NativeFunctionsReachTheDecksTheMixerTheSamplersAndTheSkin)
{
    ASSERT_NO_FATAL_FAILURE(load(0, "Band", "Song"));
    ZBControlInvoker controls = invoker();
    std::vector<std::pair<std::string, int32_t>> calls;
    // Records callbacks in the order they fire, which the press and release check depends on.
    setControlCallbackObserver([&calls](const char* name, int32_t value, int32_t, int32_t, ZBDrawNode*) {
        calls.emplace_back(name, value);
    });
    auto called = [&calls](const char* name) {
        int count = 0;
        for (const auto& call : calls)
            count += call.first == name;
        return count;
    };

    // A press and a release, in that order, on one node.
    sendControllerButtonEvent(getActionId("deck_cue"), 0, -1, 0);
    ASSERT_GE(calls.size(), 2u);
    // Other callbacks may fire in between, so the two are searched for by name and their positions
    // compared.
    const auto cue = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == "FDeckCue"; });
    const auto cueRelease =
        std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == "FDeckCueRelease"; });
    ASSERT_NE(cue, calls.end());
    ASSERT_NE(cueRelease, calls.end());
    EXPECT_LT(cue - calls.begin(), cueRelease - calls.begin());

    // "record" waits for the main queue, and only 0 flips the switch.
    calls.clear();
    EXPECT_TRUE(callScriptFunction("record", 127, -1, -1, nullptr));
    window->runMainQueue();
    EXPECT_EQ(called("FRecordingAudio"), 0);
    EXPECT_TRUE(callScriptFunction("record", 0, -1, -1, nullptr));
    EXPECT_EQ(called("FRecordingAudio"), 0) << "not on the calling thread";
    // The second run gives anything queued during the first a chance to act; the count must still
    // be exactly one.
    window->runMainQueue();
    window->runMainQueue();
    EXPECT_EQ(called("FRecordingAudio"), 1);

    EXPECT_TRUE(callScriptFunction("moveDeckPitch", 2, -1, 0, nullptr));
    // Positive script values go towards a faster tempo, which on this control means a negative
    // number.
    EXPECT_EQ(controls.getValue("deck_pitch", 0), -10);

    // Mode 0 is the centre, 1 gives side -1 and 2 gives side 1; mode 3 ends on the same side as 2.
    for (const auto& [mode, side] : {std::pair{0, 0}, std::pair{1, -1}, std::pair{2, 1}, std::pair{3, 1}}) {
        EXPECT_TRUE(callScriptFunction("deckSetCFAssign", mode, -1, 1, nullptr));
        EXPECT_EQ(mixer->getCrossfaderAssign(1), side) << mode;
    }

    EXPECT_TRUE(callScriptFunction("deckSetFx1", 3, -1, 0, nullptr));
    EXPECT_EQ(controls.getValue("deck_fx1_choose_fx", 0), 3);
    EXPECT_EQ(deckChosenEffect[0][0], 3);
    // The unit has ten effects, numbered 0 to 9, so 10 is the first value out of range. The call
    // is still accepted, but the choice stays at 3.
    EXPECT_TRUE(callScriptFunction("deckSetFx1", 10, -1, 0, nullptr));
    EXPECT_EQ(deckChosenEffect[0][0], 3);

    // The first value picks the sampler and the second carries the level.
    EXPECT_TRUE(callScriptFunction("samplerVolume", 2, 40, -1, nullptr));
    EXPECT_EQ(controls.getValue("sampler2_vol", -1), 40);

    ZBDrawNode* play = controls.node("deck_play_pause", 0);
    ASSERT_NE(play, nullptr);
    // Here the second value is the control id and the first selects the deck; -2 further down
    // looks among the named nodes instead. The skin has to be passed in for the node to be found.
    EXPECT_TRUE(callScriptFunction("hide", 0, getActionId("deck_play_pause"), -1, skin()));
    EXPECT_FALSE(play->visible);
    EXPECT_TRUE(callScriptFunction("show", 0, getActionId("deck_play_pause"), -1, skin()));
    EXPECT_TRUE(play->visible);
    EXPECT_TRUE(callScriptFunction("hide", 0, -5, -1, skin()));
    EXPECT_TRUE(play->visible) << "a negative second value does nothing";
    ZBDrawNode* named = firstNamedNode();
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(callScriptFunction("hide", -2, named->controlId, -1, skin()));
    EXPECT_FALSE(named->visible);
    EXPECT_TRUE(callScriptFunction("show", -2, named->controlId, -1, skin()));
    EXPECT_TRUE(named->visible);

    // Clears the state first, so that the 1 read back can only come from the call. It is checked
    // both as stored and through the script value lbMode.
    resetControllerValues();
    EXPECT_TRUE(callScriptFunction("lbBrowserSelect", 1, -1, -1, nullptr));
    EXPECT_EQ(getControllerState("lbBrowsing", -1), 1);
    EXPECT_EQ(readValue("lbMode", -1).integer, 1);

    const auto started = std::chrono::steady_clock::now();
    const std::string log = capturedLog([] { EXPECT_TRUE(callScriptFunction("sleep", 500, -1, -1, nullptr)); });
    const auto slept = std::chrono::steady_clock::now() - started;
    // The request for 500 ms must be held to the 100 ms limit. The upper bound of 450 ms leaves
    // room for a busy machine while still ruling out the full wait.
    EXPECT_GE(slept, std::chrono::milliseconds(kMaxScriptSleepMs));
    EXPECT_LT(slept, std::chrono::milliseconds(450));
    EXPECT_NE(log.find("500 ms shortened to 100 ms"), std::string::npos) << log;

    const std::string todo = capturedLog([] { controllerCallFunctionCallback(5, 1, -1, 0, nullptr); });
    EXPECT_NE(todo.find("TODO: IMPLEMENT ME"), std::string::npos) << todo;
    EXPECT_NE(todo.find("controllerCallFunctionCallback"), std::string::npos) << todo;

    EXPECT_FALSE(callScriptFunction("noSuchFunction", 0, 0, -1, nullptr));
    // Fatal, since the next line dereferences the result.
    ASSERT_NE(findScriptFunction("moveDeckJogWheel"), nullptr);
    EXPECT_EQ(findScriptFunction("moveDeckJogWheel")->defaultValue, 100);
}

// Drives controls by id through a numeric kind: 3 sets a switch to on or off, 4 moves a control to
// a controller step.
TEST_F(ControllerScriptInterfaceTest, TheGenericExecutorPressesSwitchesAndMovesControls)
{
    ZBControlInvoker controls = invoker();
    controllerCallFunctionCallback(3, getActionId("deck_key_lock"), 0, 1, nullptr);
    EXPECT_TRUE(controls.getSwitchState("deck_key_lock", 0));
    controllerCallFunctionCallback(3, getActionId("deck_key_lock"), 0, 0, nullptr);
    EXPECT_FALSE(controls.getSwitchState("deck_key_lock", 0));
    // Step 127 is the top of the controller's scale and must land on the control's own maximum,
    // whatever its range. It also leaves the crossfader where a wrongly obeyed 0 in the calls
    // below would show.
    controllerCallFunctionCallback(4, getActionId("crossfader"), -1, 127, nullptr);
    int32_t minimum = 0, maximum = 0;
    ASSERT_TRUE(controls.getRange("crossfader", -1, minimum, maximum));
    EXPECT_EQ(controls.getValue("crossfader", -1), maximum);
    // Unknown kinds and controls the skin lacks change nothing.
    controllerCallFunctionCallback(9, getActionId("crossfader"), -1, 0, nullptr);
    controllerCallFunctionCallback(3, getActionId("crossfader"), 1, 0, nullptr);
    EXPECT_EQ(controls.getValue("crossfader", -1), maximum);
}

TEST_F(ControllerScriptInterfaceTest, NodeCommandsSwitchClickAndChangeTheSkinOnTheNextFrame)
{
    ASSERT_NO_FATAL_FAILURE(load(0, "Band", "Song"));
    // The installed skins are those beside the program.
    ASSERT_TRUE(createAppDataFolders(ZBString(NORVIK_PROGRAM)));
    // Done after the folders are set up, so that a skin list gathered earlier does not answer the
    // lookups below.
    resetSkinCatalogForTesting();
    std::vector<std::string> skinChanges;
    // Records the request instead of carrying it out. The loaded skin therefore stays in place,
    // and nodes taken from it later in the test remain valid.
    frameServices().changeSkin = [&skinChanges](const std::string& name) { skinChanges.push_back(name); };

    // The command returns -1 for an unknown skin and for a known one alike, so the log and the
    // recorded changes have to tell the two apart.
    const std::string log =
        capturedLog([&] { EXPECT_EQ(callNodeCommand("skinChange", -1, "nope", -1, -1, -1, "", skin()), -1); });
    EXPECT_NE(log.find("no installed skin 'nope'"), std::string::npos) << log;
    // Gives a wrongly queued change several frames to appear before the list is checked.
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(skinChanges.empty());

    EXPECT_EQ(callNodeCommand("skinChange", -1, "NorvikDecks", -1, -1, -1, "", skin()), -1);
    EXPECT_TRUE(skinChanges.empty()) << "nothing changes at once";
    ASSERT_TRUE(framesUntil([&] { return !skinChanges.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(skinChanges, std::vector<std::string>{"NorvikDecks"});

    // Setting the switch must also run the button's action, so both the switch state and the
    // player are checked.
    EXPECT_EQ(callNodeCommand("deck_play_pause", 0, "buttonSetSwitch", 1, -1, -1, "", skin()), -1);
    EXPECT_TRUE(invoker().getSwitchState("deck_play_pause", 0));
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    EXPECT_EQ(callNodeCommand("deck_play_pause", 0, "buttonSetSwitch", 0, -1, -1, "", skin()), -1);
    EXPECT_FALSE(deckPlayers[0]->isPlaying());

    auto* grid = dynamic_cast<ZBNodeGrid*>(skin()->findNamedNode("_fx_grid", -2));
    ASSERT_NE(grid, nullptr) << "the default skin has a grid";
    // Static, so the lambda can use it without a capture and it outlives the test body while the
    // grid still holds the callback. It has to be emptied by hand in case the test runs more than
    // once in a process.
    static std::vector<std::pair<int32_t, int32_t>> clicked;
    clicked.clear();
    grid->onPress = [](int32_t row, int32_t, int32_t column, ZBDrawNode*) { clicked.emplace_back(row, column); };
    callNodeCommand("_fx_grid", -2, "gridCellClick", 1, 2, -1, "", skin());
    // Selecting a cell must not count as pressing it, so the list still holds just the click at
    // row 1, column 2.
    callNodeCommand("_fx_grid", -2, "gridCellSelect", 0, 1, 1, "", skin());
    EXPECT_EQ(clicked, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    callNodeCommand("_fx_grid", -1, "gridCellClick", 0, 0, -1, "", skin());   // "_" names any deck
    EXPECT_EQ(clicked.size(), 2u);
    // An unknown command, an unknown node and a null skin must each be ignored, leaving the count
    // at 2.
    callNodeCommand("_fx_grid", -2, "unknownCommand", 0, 0, -1, "", skin());
    callNodeCommand("_no_such_node", -2, "gridCellClick", 0, 0, -1, "", skin());
    callNodeCommand("_fx_grid", -2, "gridCellClick", 0, 0, -1, "", nullptr);
    EXPECT_EQ(clicked.size(), 2u);
}

}  // namespace
