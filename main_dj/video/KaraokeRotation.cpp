#include "main_dj/video/KaraokeRotation.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBPlaylistServices.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/video/KaraokeOverlaysHook.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

constexpr int32_t kMediaTypeKaraoke = 2;

ZBString lastAddedSinger;

ZBList* listShownBy(const char* name)
{
    return listOfListNode(mainSkinControl(name));
}

ZBList* rotationList()
{
    auto* browser = dynamic_cast<ZBNodeBrowser*>(mainSkinControl("browser"));
    return browser ? browser->getSpecialList(ZBNodeBrowser::KaraokeRotation) : nullptr;
}

ZBString askSingersName(const ZBString& defaultName)
{
    return askAndRememberSingerName(ZBString("Please enter the singer's name"), ZBString("Singer's name"),
                                    defaultName);
}

// The singer on stage has had their turn once the next singer is called: their song leaves
// their line and the line goes to the bottom (or away, with no song left). The mark comes off
// first, so that a walk that loads nobody leaves no one marked. Under the skin lock.
void turnOverSingerOnStage(ZBList& rotation, bool keepEmpty)
{
    ZBListItem line;
    for (int32_t row = 0; rotation.getItemAt(row, &line); ++row)
        if (line.currentSinger) {
            const int32_t songCount = int32_t(line.moreSongs.size()) + 1;
            rotation.lineAction(row, 0, songCount, ZBList::kUnmarkOnStage, keepEmpty);
            rotation.lineAction(row, 0, songCount, ZBList::kTurnOver, keepEmpty);
            return;
        }
}

// The walk over the rotation: the first line that is approved and playable goes onto the deck and
// is marked as on stage. The song may be the file deck A holds already: a singer may sing what was
// playing. Lines whose song cannot be played are dealt with on the way. Under the skin lock.
void loadNextSinger()
{
    ZBList* rotation = rotationList();
    const bool keepEmpty = getPreferenceInt("BMQKeepEmptySingers", 0) != 0;
    if (rotation)
        turnOverSingerOnStage(*rotation, keepEmpty);
    const int32_t lines = rotation ? rotation->getCount() : 0;
    int32_t row = 0;
    for (int32_t step = 0; step < lines && rotation->getCount() > 0; ++step) {
        ZBListItem line;
        if (!rotation->getItemAt(row, &line))
            break;
        if (line.needsApproval) {
            ++row;
            continue;
        }
        ZBListItem item;
        TZBDatabaseTrack record;
        if (!rotation->getTrackAt(row, &item, &record) || !isPlayableSingerSong(record.tags[TAG_FILENAME])) {
            // The row is read again: the line that moved up, or the line's next song, is there now.
            rotation->lineAction(row, 0, int32_t(line.moreSongs.size()) + 1,
                                 keepEmpty ? ZBList::kLineToBottom : ZBList::kRemoveSong, keepEmpty);
            continue;
        }
        // The rotation asked its own question; the load must not ask again.
        deckAutomaticLoad[0] = 1;
        loadTrackIntoDeck(record.tags[TAG_FILENAME], record.linkedfile, &record, 0, line.kadj);
        rotation->lineAction(row, 0, int32_t(line.moreSongs.size()) + 1, ZBList::kMarkOnStage, keepEmpty);
        rotation->setCursor(row, true);
        return;
    }
    showMessageBox(ZBString("Please add some songs in the Karaoke Singers Rotation list"), ZBString());
}

// The line for the answered name, in the list the side list shows now. Under the skin lock.
void applySingerAnswer(int32_t trackId, const ZBString& singerName, bool needsApproval, int32_t rowToEdit,
                       bool fixedRotation)
{
    ZBList* list = listShownBy("sidelist");
    if (!list)
        return;
    if (rowToEdit >= 0) {
        list->setSingerInfo(rowToEdit, singerName, 0.0f, needsApproval);
        refreshKaraokeOverlays();
        return;
    }
    ZBListItem line(trackId);
    line.singerName = singerName;
    line.needsApproval = needsApproval;
    const int32_t existing = list->findSinger(singerName);
    if (existing >= 0) {
        list->addSongToSinger(line, existing, true);
        list->setCursor(existing, true);
        return;
    }
    int32_t row = -1;
    if (fixedRotation && !lastAddedSinger.isEmpty()) {
        const int32_t last = list->findSinger(lastAddedSinger);
        if (last >= 0)
            row = last + 1;
    }
    list->insertItem(line, row, true, true);
    list->setCursor(row >= 0 ? row : list->getCount() - 1, true);
    lastAddedSinger = singerName;
}

// The service entry of the track lists: their flag says whether to show the dialog.
void addFromTrackList(int32_t trackId, const ZBString& singerName, float keyAdjust, bool needsApproval,
                      int32_t rowToEdit, int32_t addBefore, bool showDialog, const char* callerTag)
{
    addTrackToKaraokeSingersRotationList(trackId, singerName, keyAdjust, needsApproval, rowToEdit, addBefore,
                                         !showDialog, callerTag);
}

}  // namespace

bool isPlayableSingerSong(const ZBString& location)
{
    const std::string text = location.toStdString();
    if (text.empty())
        return false;
    std::error_code error;
    return ZBIntegrationPlugin::findByTrackURL(location) || text.back() == '$' ||
           std::filesystem::is_regular_file(text, error);
}

void FKaraokeRotation(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckA = deckPlayers[0];
    const bool onAir = deckA && deckA->getLengthSamples() > 0 && deckA->isPlaying() &&
                       double(deckA->getLengthSamples()) - kSingerOnAirFrames > deckA->getPosition();
    if (!onAir) {
        loadNextSinger();
        return;
    }
    runAfterEvent([] {
        if (!showMessageDialog(getLanguageText(getTextId("txt_confirm_load_deck")), ZBString()))
            return;
        MainSkinLock lock;
        loadNextSinger();
    });
}

void FRemoveLine(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (ZBList* list = currentCommandList())
        list->removeItem(-1, true);
}

void addTrackToKaraokeSingersRotationList(int32_t trackId, const ZBString& singerName, float keyAdjust,
                                          bool needsApproval, int32_t rowToEdit, int32_t addBeforeLine,
                                          bool dontShowDialog, const char* callerTag)
{
    const bool fixedRotation = getPreferenceInt("BMQEnableFixedRotation", 1) != 0;
    ZBLOG("addTrackToKaraokeSingersRotationList(%s) trackId=%d, singer='%s' keyAdjust=%.2f, needsApproval=%d, "
          "rowToEdit=%d, addBeforeLine=%d, dontShowDialog=%d, fixedRotation=%d",
          callerTag ? callerTag : "", trackId, singerName.toStdString().c_str(), double(keyAdjust),
          needsApproval ? 1 : 0, rowToEdit, addBeforeLine, dontShowDialog ? 1 : 0, fixedRotation ? 1 : 0);
    ZBList* list = listShownBy("sidelist");
    if (!list)
        return;
    const ZBString defaultName = list->getSingerName(rowToEdit >= 0 ? rowToEdit : -1);
    // The name is asked once the event that asked for the line has returned.
    runAfterEvent([trackId, needsApproval, rowToEdit, fixedRotation, defaultName] {
        const ZBString answer = askSingersName(defaultName);
        if (answer.isEmpty())
            return;
        MainSkinLock lock;
        applySingerAnswer(trackId, answer, needsApproval, rowToEdit, fixedRotation);
    });
}

void addToSidelist()
{
    ZBList* playlist = listShownBy("playlist");
    ZBList* sidelist = listShownBy("sidelist");
    if (!playlist || !sidelist)
        return;
    const int32_t cursor = playlist->getCursor();
    if (sidelist->isSingerList()) {
        ZBListItem row;
        if (cursor < 0 || playlist->getSelectedCount() > 0 || !playlist->getItemAt(cursor, &row))
            return;
        addTrackToKaraokeSingersRotationList(row.id, row.singerName, row.kadj, false, -1, -1, false,
                                             "addToSidelist");
        return;
    }
    if (playlist->getSelectedCount() > 0) {
        playlist->copyItemsTo(sidelist, true);
        return;
    }
    ZBListItem row;
    TZBDatabaseTrack record;
    if (cursor < 0 || !playlist->getTrackAt(cursor, &row, &record))
        return;
    if (record.mediatype != kMediaTypeKaraoke) {
        sidelist->insertItem(row, -1, true, true);
        return;
    }
    // A karaoke song goes with its singer's name, asked once the event has returned; the side
    // list may show another list by then, or be gone.
    runAfterEvent([row, sidelist]() mutable {
        row.singerName = askSingersName(ZBString());
        row.kadj = 0.0f;
        row.needsApproval = false;
        row.currentSinger = false;
        ZBList::visitIfRegistered(sidelist, nullptr, [&row](ZBList* live) { live->insertItem(row, -1, true, true); });
    });
}

void installKaraokeRotation()
{
    playlistServices().addTrackToKaraokeSingersRotationList = addFromTrackList;
}

ZBString lastAddedSingerName()
{
    return lastAddedSinger;
}

void resetLastAddedSinger()
{
    lastAddedSinger = ZBString();
}
