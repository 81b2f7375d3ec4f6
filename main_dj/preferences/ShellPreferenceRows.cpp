/*
 * Applies a changed preference to the running program by looking its name up in two tables.
 * applyShellPreferenceRow packs the notification into a Change, tries the service table first and
 * the general table after it, and calls the matching handler. The handlers pass the value on to
 * the mixer, the decks, the skin, the database search or the karaoke overlays, or ask the user for
 * a restart. A notification carries one value, so a handler that needs a second setting reads it
 * from the preference store. Mixer, decks and skin are tested for null before use.
 */
#include "main_dj/preferences/ShellPreferenceRows.h"

#include <atomic>
#include <string_view>

#include <wx/tooltip.h>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/lists/BrowserLifecycle.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/KeyAnalysisQueue.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/video/VideoControls.h"
#include "main_dj/video/VideoWindowState.h"

namespace {

// One notification as the handlers see it. Both pointers are borrowed from the caller, so a Change
// must not be kept after the handler returns.
struct Change {
    const char* name;
    ZBPreferenceType type;
    int32_t value;
    const char* text;
    ZBPreferences::NotificationSource source;

    bool on() const { return value != 0; }
    // True for a change made in the dialog or on a skin control. Changes from other sources, such
    // as Program, then raise no message box.
    bool interactive() const
    {
        return source == ZBPreferences::PreferencesDialog || source == ZBPreferences::SkinControl;
    }
};

void restartWarning()
{
    showMessageBox(languageText("txt_cfg_warning_change_needs_restart"), ZBString());
}

// Gives 0 when there is no preference store, so the setting reads as off.
int32_t storedInt(const char* name)
{
    int32_t value = 0;
    if (ZBPreferences* store = getPreferences())
        store->getInt(name, &value);
    return value;
}

// A deck without a player is skipped, so a setting may change before both players exist.
template <typename Action>
void forBothDecks(Action action)
{
    for (CSoundSource* player : {deckPlayers[0], deckPlayers[1]})
        if (player)
            action(*player);
}

void reloadListRows()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // Held over the lookup and the reload, because the node pointer belongs to the skin.
    ZBSkin::LockGuard guard(*skin);
    for (const char* name : {"playlist", "sidelist"}) {
        const int32_t id = getActionId(name);
        if (id == kZBActionNone)
            continue;
        if (auto* list = dynamic_cast<ZBNodePlaylist*>(skin->getControl(id, -1)))
            list->reloadRows();
    }
}

void disableCrossfaderAndVolumes(const Change& c)
{
    if (mixer)
        mixer->setCrossfaderAndVolumesEnabled(c.value == 0);
}

// The toolkit's tooltips and the skin's hints have separate switches, which have to be set
// together.
void showHints(const Change& c)
{
    wxToolTip::Enable(c.on());
    if (ZBSkin* skin = mainWindowSkin())
        skin->setShowHints(c.on());
}

void searchInMiddleOfWords(const Change& c)
{
    ZBDatabase::getInstance()->setSearchInMiddleOfWords(c.on());
}

// The notation follows once the preferences dialog exists; before, the change is only stored.
void keyNotation(const Change& c)
{
    if (!getPreferencesDialog())
        return;
    // The notation comes from the change and the flats choice from the store. keyNotationUseFlats
    // does it the other way round, so the pair stays complete whichever of the two moved.
    setKeyNotation(c.value, storedInt("KeyNotationUseFlats") != 0);
    reloadListRows();
}

void keyNotationUseFlats(const Change& c)
{
    setKeyNotation(storedInt("KeyNotation"), c.on());
    reloadListRows();
}

void videoEnabled(const Change&)
{
    if (engineInitialized)
        openVideoWindow();
}

// Switching a service off removes its browser branch at once. Switching it back on restores
// nothing here, hence the restart message.
void disableService(const Change& c)
{
    if (c.on())
        removeBrowserServiceBranch(disabledServicePluginType(c.name));
    else if (c.interactive())
        restartWarning();
}

void warnWhenInteractive(const Change& c)
{
    if (c.interactive())
        restartWarning();
}

void karaokeOverlay(const Change& c)
{
    if (c.interactive())
        updateKaraokeOverlays();
}

// Serves two settings: the changed one is taken from the notification, the other from the store.
// If DetectMusicalKeyOverwrite changes to 1 while DetectMusicalKey is stored as 1, both flags
// become true.
void detectMusicalKey(const Change& c)
{
    const bool changedIsDetect = std::string_view(c.name) == "DetectMusicalKey";
    const bool detect = changedIsDetect ? c.on() : storedInt("DetectMusicalKey") != 0;
    const bool overwrite = changedIsDetect ? storedInt("DetectMusicalKeyOverwrite") != 0 : c.on();
    forBothDecks([&](CSoundSource& deck) { deck.setKeyDetection(detect, overwrite); });
    setKeyAnalysisOptions(detect, overwrite);
}

void useSplitAudio(const Change& c)
{
    forBothDecks([&](CSoundSource& deck) { deck.setUseSplitAudio(c.on()); });
}

void useAutoCueing(const Change& c)
{
    forBothDecks([&](CSoundSource& deck) { deck.setAutoCueing(c.on()); });
}

// A soft detection takes quiet intros and outros as part of the track.
void useSoftAutoCueDetection(const Change& c)
{
    const float threshold = c.on() ? -48.0f : -12.0f;
    forBothDecks([&](CSoundSource& deck) { deck.setAutoCueThresholds(threshold, threshold); });
}

// For settings that need no action here. Their rows still make applyShellPreferenceRow return
// true, so the name counts as handled.
void nothing(const Change&) {}

struct Row {
    std::string_view name;
    void (*apply)(const Change&);
};

struct ServiceRow {
    std::string_view name;
    int32_t pluginType;
};

// Plugin types must not be negative, because the lookup returns -1 for an unknown name and its
// caller tests for 0 or above.
constexpr ServiceRow kDisabledServices[] = {
    {"DisablePulselocker", 2}, {"DisablePartyTyme", 4}, {"DisableKaraokeNet", 5}, {"DisableKCP", 10},
    {"DisableSoundCloud", 6},  {"DisableBeatport", 8},  {"DisableBeatsource", 9}, {"DisableTidal", 11},
    {"DisableMusicWorx", 12},  {"DisableBPMSupreme", 7},
};

// Names are compared exactly, case included, and the first match wins. The function pointer is
// called without a null test, so a row without an effect needs "nothing".
constexpr Row kRows[] = {
    {"DisableCrossfaderAndVolumes", disableCrossfaderAndVolumes},
    {"ShowHints", showHints},
    {"HighQualityTimeStretch", nothing},
    {"SearchInMiddleOfWords", searchInMiddleOfWords},
    {"KeyNotation", keyNotation},
    {"KeyNotationUseFlats", keyNotationUseFlats},
    {"TimecodeType", nothing},
    {"VideoEnabled", videoEnabled},
    {"EnableKaraoQ", warnWhenInteractive},
    {"CatalogUseKaraokeCatalog", warnWhenInteractive},
    {"BMQEnableSingersTicker", warnWhenInteractive},
    {"CatalogUsePartyTymeKaraoke", nothing},
    {"CatalogUseKCP", nothing},
    {"BMQTickerTextColor", nothing},
    {"BMQCustomMessageNowAppearing", nothing},
    {"BMQCustomMessageUpcoming", nothing},
    {"BMQBackgroundEnabled", karaokeOverlay},
    {"BMQBackgroundFile", karaokeOverlay},
    {"BMQShowEmptySingers", karaokeOverlay},
    {"BMQCustomMessagePickSong", karaokeOverlay},
    {"BMQTickerCustomMessage", karaokeOverlay},
    {"BMQCustomMessageNextSinger", karaokeOverlay},
    {"BMQSingersNum", karaokeOverlay},
    {"DetectMusicalKey", detectMusicalKey},
    {"DetectMusicalKeyOverwrite", detectMusicalKey},
    {"UseSplitAudio", useSplitAudio},
    {"UseAutoCueing", useAutoCueing},
    {"UseSoftAutoCueDetection", useSoftAutoCueDetection},
};

}  // namespace

// The name must not be null, since it is compared with a string_view; applyShellPreferenceRow
// tests for that first.
int32_t disabledServicePluginType(const char* name)
{
    for (const ServiceRow& row : kDisabledServices)
        if (row.name == name)
            return row.pluginType;
    return -1;
}

bool applyShellPreferenceRow(const char* name, ZBPreferenceType type, int32_t value, const char* text,
                             ZBPreferences::NotificationSource source)
{
    if (!name)
        return false;
    const Change change{name, type, value, text, source};
    if (disabledServicePluginType(name) >= 0) {
        disableService(change);
        return true;
    }
    for (const Row& row : kRows)
        if (row.name == name) {
            row.apply(change);
            return true;
        }
    return false;
}
