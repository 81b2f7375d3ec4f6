/*
 * Routes the list-side player's buttons, slider and settings to one of two engines, the preview
 * player or the filler mix zone, by a preference and the call's tag. Control callbacks act at
 * once; the frame steps advance the zone, watch the decks for a change between playing and silent,
 * and write progress back to the skin. fillerPlayerEnabled arms that watch, and the timer turns
 * each deck change into a single automix command. The frame steps run once
 * installFillerFrameServices has placed them in the frame services.
 */
#include "main_dj/video/PreviewFillerPlayer.h"

#include <cmath>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

bool fillerPlayerEnabled = false;

namespace {

// The filler starts this long after the last deck stopped.
constexpr float kFillerStartDelay = 0.01f;

// Per-frame state: seconds since the decks changed between playing and silent (-1: nothing
// pending) and the deck state seen last.
struct FillerTimer {
    float seconds = -1;
    bool decksPlaying = false;
} fillerTimer;

bool fillerSettingOn()
{
    return getPreferenceInt("BMQEnableFillerPlayer", 0) != 0;
}

// A deck counts only when it exists, holds a track of nonzero length and plays; decks beyond the
// first two are not looked at.
bool anyDeckPlaying()
{
    for (int32_t deck = 0; deck < 2; ++deck)
        if (CSoundSource* player = deckPlayers[deck])
            if (player->getLengthSamples() > 0 && player->isPlaying())
                return true;
    return false;
}

int32_t percent(double fraction)
{
    return int32_t(std::lrint(100.0 * fraction));
}

// The list whose cursor row the preview plays: the playlist's, or the side list's when the call
// comes from its menu or, from a button, when it has a cursor and the playlist lacks the focus.
ZBList* previewSourceList(int32_t tag, ZBDrawNode* node)
{
    ZBDrawNode* playlistNode = mainSkinControl("playlist");
    ZBDrawNode* sidelistNode = mainSkinControl("sidelist");
    ZBList* playlist = listOfListNode(playlistNode);
    ZBList* sidelist = listOfListNode(sidelistNode);
    // Without both lists there is no choice to make. The playlist returned here may itself be
    // null, which FSsPreview tests before using it.
    if (!playlist || !sidelist)
        return playlist;
    if (tag == kListMenuTag)
        return node == sidelistNode ? sidelist : playlist;
    ZBSkin* skin = mainWindowSkin();
    const bool playlistFocused = skin && skin->getFocusNode() == playlistNode;
    return sidelist->getCursor() >= 0 && !playlistFocused ? sidelist : playlist;
}

}  // namespace

bool isFillerMode(int32_t tag)
{
    return fillerSettingOn() && tag != kListMenuTag;
}

void FSsPreview(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!mainWindow)
        return;
    // In filler mode the button sets the flag and switches automix at once, without waiting for a
    // deck change to be seen by updateFillerPlayer.
    if (isFillerMode(tag)) {
        if (mixZone) {
            fillerPlayerEnabled = value != 0;
            mixZone->setAutomix(value != 0, false);
        }
        return;
    }
    ZBList* source = previewSourceList(tag, node);
    if (!previewPlayer || !source)
        return;
    const int32_t cursor = source->getCursor();
    // With no row under the cursor the press can only stop a preview, not start one.
    if (cursor < 0 || cursor >= source->getCount()) {
        previewPlayer->close();
        return;
    }
    ZBListItem item;
    TZBDatabaseTrack record;
    if (!source->getTrackAt(cursor, &item, &record))
        return;
    const ZBString& file = record.tags[TAG_FILENAME];
    if (tag == kListMenuTag) {
        // The menu toggles the preview of its row.
        const bool sameFile = previewPlayer->getPath().compareNoCase(file) == 0;
        previewPlayer->close();
        if (sameFile)
            return;
    }
    // From the button a loaded player is closed whatever row the cursor is on, so previewing
    // another row takes a second press. From the menu the player was closed above, and a different
    // file is opened here.
    if (previewPlayer->isLoaded())
        previewPlayer->close();
    else
        previewPlayer->OpenFileName(file);
}

void FSsPreviewRightPress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    if (!mainWindow)
        return;
    // FSsPreview notifies the observer itself, so this branch hands over before the notification
    // below; otherwise one press would be reported twice.
    if (!isFillerMode(tag)) {
        FSsPreview(value, tag, deck, node);
        return;
    }
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (mixZone)
        mixZone->startNext();
}

void FPreview(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    const double fraction = value * 0.01;
    // The tag plays no part here: the setting alone picks the engine, unlike in isFillerMode.
    if (fillerSettingOn()) {
        if (mixZone)
            mixZone->seekToFraction(fraction);
    } else if (previewPlayer) {
        previewPlayer->seekToFraction(fraction);
    }
}

void FFillerPlayerPos(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (mixZone)
        mixZone->seekToFraction(value * 0.01);
}

void FRandom(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (ZBPreferences* store = getPreferences())
        store->setInt("Random", value, false, ZBPreferences::Program);
}

void closePreviewPlayer(int flags, int, int, void*)
{
    if (!(flags & ZBPreviewPlayer::kEndReached))
        return;
    // A file opened since the end was noticed plays: only a player that stopped is closed.
    ZBGlobalTaskDispatch::getInstance()->postToMain([] {
        if (previewPlayer && !previewPlayer->isPlaying())
            previewPlayer->close();
    });
}

void updateFillerPlayer(float dt)
{
    if (!mixZone)
        return;
    // The zone is ticked before the flag is tested, so its fades go on after the filler has been
    // switched off.
    mixZone->tick(dt);
    if (!fillerPlayerEnabled) {
        // The last deck state also returns to silent. When the filler is enabled over a playing
        // deck, the first frame therefore sees a change and stops automix again; over silent decks
        // it sees none.
        fillerTimer = FillerTimer();
        return;
    }
    const bool playing = anyDeckPlaying();
    if (playing != fillerTimer.decksPlaying) {
        fillerTimer.decksPlaying = playing;
        // The count starts with this frame's time: a dt of 0.033 already passes the 0.01 s delay
        // in the same call, while a dt of 0.004 needs three calls (0.004, 0.008, 0.012).
        fillerTimer.seconds = dt;
    } else if (fillerTimer.seconds < 0) {
        // No change is pending, so automix is left alone; each change sends one command, not one
        // per frame.
        return;
    } else {
        fillerTimer.seconds += dt;
    }
    if (playing) {
        fillerTimer.seconds = -1;
        mixZone->setAutomix(false, false);
    } else if (fillerTimer.seconds >= kFillerStartDelay) {
        fillerTimer.seconds = -1;
        mixZone->setAutomix(true, getPreferenceInt("BMQFillerPlayerAlwaysNewTrack", 1) != 0);
    }
}

void updatePreview()
{
    if (mixZone)
        setValue(mainSkinControl("filler_player_pos"), percent(mixZone->getProgress()), true);
    if (fillerSettingOn()) {
        if (mixZone) {
            setValue(mainSkinControl("preview"), percent(mixZone->getProgress()), true);
            // The flag keeps the switch lit while the zone has nothing loaded and the filler waits
            // for the decks to fall silent.
            setSwitchState(mainSkinControl("ss_preview"), mixZone->isLoaded() || fillerPlayerEnabled, false);
        }
    } else if (previewPlayer) {
        setValue(mainSkinControl("preview"), percent(previewPlayer->getProgress()), true);
        setSwitchState(mainSkinControl("ss_preview"), previewPlayer->isLoaded(), false);
    }
}

void installFillerFrameServices(ZBFrameServices& services)
{
    services.updateFillerPlayer = updateFillerPlayer;
    services.updatePreview = updatePreview;
}

void resetFillerPlayerTimer()
{
    fillerTimer = FillerTimer();
}

void resetFillerPlayer()
{
    resetFillerPlayerTimer();
    fillerPlayerEnabled = false;
}

void applyFillerPlayerSetting(int32_t value)
{
    // Switching the setting on starts nothing; that is left to the button.
    if (!mixZone || value != 0)
        return;
    fillerPlayerEnabled = false;
    mixZone->setAutomix(false, false);
}

void applyRandomSetting(int32_t value)
{
    MainSkinLock lock;
    setSwitchState(mainSkinControl("random"), value != 0, false);
}
