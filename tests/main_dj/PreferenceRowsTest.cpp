/*
 * Changes preferences in a running program and checks that each change arrives where it acts: the
 * two decks, the mixer, the skin, the database search or the key text. The main test walks a table
 * of name, value and source, calls setInt for each row, tests the target at once and compares the
 * number of message boxes before and after. The rows share one program and run from top to bottom,
 * so a later row may rely on what an earlier one stored. The last test needs no program and checks
 * only the mapping from setting names to browser entry types.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/ZBPreferences.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "main_dj/preferences/ShellPreferenceRows.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "tests/main_dj/HeadlessProgramTest.h"

namespace {

constexpr const char* kRestartWarning = "This change takes effect after a restart.";

class PreferenceRowsTest : public HeadlessProgramTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }
    void TearDown() override { stopProgram(); }
};

// A deck that does not exist makes the result false, so a check cannot pass for want of a player.
bool bothDecks(const std::function<bool(CSoundSource&)>& holds)
{
    return deckPlayers[0] && deckPlayers[1] && holds(*deckPlayers[0]) && holds(*deckPlayers[1]);
}

TEST_F(PreferenceRowsTest, EachRowReachesItsTarget)
{
    using Source = ZBPreferences::NotificationSource;
    // The source is part of the case because it decides about the warning: DisableTidal set to 0
    // shows no box from Program, but shows the restart warning from PreferencesDialog.
    struct Case {
        const char* name;
        int32_t value;
        Source source;
        std::function<bool()> holds;
        const char* warning = nullptr;   // the message box the change shows, if any
    };
    // Taken before the first change, so the KeyNotation row has a text to compare with.
    const std::string keyBefore = getKeyText(1);
    // Order matters. DetectMusicalKeyOverwrite goes to 0 before DetectMusicalKey goes to 1, whose
    // check expects detection on and overwriting off. The final UseSplitAudioX row expects split
    // audio to be off still, as the earlier UseSplitAudio row left it.
    const Case cases[] = {
        {"UseSoftAutoCueDetection", 1, ZBPreferences::Program,
         [] { return bothDecks([](CSoundSource& d) { return d.getAutoCueStartDb() == -48.0f && d.getAutoCueEndDb() == -48.0f; }); }},
        {"UseSoftAutoCueDetection", 0, ZBPreferences::SkinControl,
         [] { return bothDecks([](CSoundSource& d) { return d.getAutoCueStartDb() == -12.0f && d.getAutoCueEndDb() == -12.0f; }); }},
        {"UseSplitAudio", 1, ZBPreferences::Program, [] { return bothDecks([](CSoundSource& d) { return d.getUseSplitAudio(); }); }},
        {"UseSplitAudio", 0, ZBPreferences::Program, [] { return bothDecks([](CSoundSource& d) { return !d.getUseSplitAudio(); }); }},
        {"UseAutoCueing", 1, ZBPreferences::Program, [] { return bothDecks([](CSoundSource& d) { return d.getAutoCueing(); }); }},
        {"DetectMusicalKeyOverwrite", 0, ZBPreferences::Program, [] { return true; }},
        {"DetectMusicalKey", 1, ZBPreferences::Program,
         [] { return bothDecks([](CSoundSource& d) { return d.getKeyDetection() && !d.getKeyOverwrite(); }) &&
                     keyAnalysisDetectsKeys(); }},
        {"DetectMusicalKeyOverwrite", 1, ZBPreferences::Program,
         [] { return bothDecks([](CSoundSource& d) { return d.getKeyDetection() && d.getKeyOverwrite(); }); }},
        {"DisableCrossfaderAndVolumes", 1, ZBPreferences::Program, [] { return mixer->getCrossfaderAndVolumesEnabled() == 0; }},
        {"DisableCrossfaderAndVolumes", 0, ZBPreferences::Program, [] { return mixer->getCrossfaderAndVolumesEnabled() == 1; }},
        {"ShowHints", 0, ZBPreferences::Program, [this] { return !window->getSkin()->getShowHints(); }},
        {"ShowHints", 1, ZBPreferences::Program, [this] { return window->getSkin()->getShowHints(); }},
        {"SearchInMiddleOfWords", 1, ZBPreferences::Program, [] { return ZBDatabase::getInstance()->getSearchInMiddleOfWords(); }},
        // Before the preferences dialog exists the notation is only stored.
        {"KeyNotation", 2, ZBPreferences::Program, [&] { return keyBefore == getKeyText(1); }},
        {"DisableTidal", 1, ZBPreferences::Program, [] { return disabledServicePluginType("DisableTidal") == 11; }},
        {"DisableTidal", 0, ZBPreferences::Program, [] { return true; }},
        {"DisableTidal", 0, ZBPreferences::PreferencesDialog, [] { return true; }, kRestartWarning},
        {"EnableKaraoQ", 1, ZBPreferences::SkinControl, [] { return true; }, kRestartWarning},
        {"EnableKaraoQ", 1, ZBPreferences::Program, [] { return true; }},
        {"BMQEnableSingersTicker", 0, ZBPreferences::PreferencesDialog, [] { return true; }, kRestartWarning},
        {"BMQBackgroundEnabled", 1, ZBPreferences::PreferencesDialog, [] { return true; }},
        // A longer name that begins with a known one is unknown.
        {"UseSplitAudioX", 1, ZBPreferences::Program, [] { return bothDecks([](CSoundSource& d) { return !d.getUseSplitAudio(); }); }},
    };
    for (const Case& c : cases) {
        // Questions pile up over the rows, so each row is judged by the increase and not by the
        // total.
        const size_t questionsBefore = answers.questions().size();
        getPreferences()->setInt(c.name, c.value, false, c.source);
        EXPECT_TRUE(c.holds()) << c.name << " " << c.value;
        const auto questions = answers.questions();
        if (c.warning) {
            // Stops the test on a mismatch, because back() below needs a question to be there.
            ASSERT_EQ(questions.size(), questionsBefore + 1) << c.name;
            EXPECT_EQ(questions.back().message, c.warning);
        } else {
            EXPECT_EQ(questions.size(), questionsBefore) << c.name << " " << c.value;
        }
    }
}

TEST_F(PreferenceRowsTest, FlatsSwitchTheNotationAtOnce)
{
    // Notation and flats are both set first, so the sharp text does not depend on the stored
    // defaults.
    getPreferences()->setInt("KeyNotation", 1, false, ZBPreferences::Program);
    getPreferences()->setInt("KeyNotationUseFlats", 0, false, ZBPreferences::Program);
    const std::string sharp = getKeyText(2);
    getPreferences()->setInt("KeyNotationUseFlats", 1, false, ZBPreferences::Program);
    // Read straight after the change, with no restart or dialog between, which is what makes the
    // switch immediate.
    const std::string flat = getKeyText(2);
    EXPECT_NE(sharp, flat);
    getPreferences()->setInt("KeyNotationUseFlats", 0, false, ZBPreferences::Program);
}

TEST(DisabledServices, EachSettingNamesItsBrowserEntry)
{
    // Names must match in full: DisableTidal gives 11, while DisableTidalX, which merely begins
    // with it, gives -1 like an unknown name.
    const std::pair<const char*, int> expected[] = {
        {"DisablePulselocker", 2}, {"DisablePartyTyme", 4}, {"DisableKaraokeNet", 5}, {"DisableKCP", 10},
        {"DisableSoundCloud", 6},  {"DisableBeatport", 8},  {"DisableBeatsource", 9}, {"DisableTidal", 11},
        {"DisableMusicWorx", 12},  {"DisableBPMSupreme", 7}, {"DisableTidalX", -1}};
    for (auto [name, type] : expected)
        EXPECT_EQ(disabledServicePluginType(name), type) << name;
}

}  // namespace
