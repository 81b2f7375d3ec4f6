#include "main_dj/deck/DeckLoading.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "codecs/ZBCodecBase.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

int32_t deckAutomaticLoad[2] = {0, 0};
std::vector<ZBString> linkedVideoFiles;
size_t linkedVideoNext = 0;

namespace {

constexpr int kSamplesBeforeEnd = 88200;  // 2 s at 44100 Hz

ZBDrawNode* deckControl(const char* name, int32_t deck)
{
    ZBSkin* skin = mainWindowSkin();
    return skin ? findControl(*skin, name, deck) : nullptr;
}

void showText(const char* name, int32_t deck, const ZBString& text)
{
    if (ZBDrawNode* node = deckControl(name, deck))
        setText(node, text);
}

void setKnob(const char* name, int32_t deck, int32_t value)
{
    if (ZBDrawNode* node = deckControl(name, deck))
        setValue(node, value, true, false);
}

int32_t crossfaderValue()
{
    ZBDrawNode* crossfader = deckControl("crossfader", -1);
    return crossfader ? getValue(crossfader) : 63;
}

// The linked video for a track that has none, in turn or at random.
ZBString pickLinkedVideo()
{
    size_t index = linkedVideoNext % linkedVideoFiles.size();
    if (getPreferenceInt("LinkVideoRandom", 0) != 0)
        index = std::uniform_int_distribution<size_t>(0, linkedVideoFiles.size() - 1)(randomGenerator);
    linkedVideoNext = index + 1;
    return linkedVideoFiles[index];
}

// The deck's controls after an accepted load.
void resetDeckControls(int32_t deck, float keyShift)
{
    const ZBString loading = getLanguageText(getTextId("txt_loading1"));
    showText("deck_songname", deck, loading);
    showText("deck_titlename", deck, loading);
    showText("deck_artistname", deck, ZBString());
    selectCuePad(deck, 0);
    // The pitch and key knobs are moved with their callbacks, which apply them to the deck.
    setKnob("deck_pitch_key", deck, static_cast<int32_t>(std::lround(keyShift * 4.0f)));
    setKnob("deck_pitch", deck, 0);
    for (const char* name : {"deck_reverse", "deck_brake"})
        if (ZBDrawNode* node = deckControl(name, deck))
            setSwitchState(node, false, false);
    if (CSoundSource* player = deckPlayers[deck]) {
        player->setDirection(1);
        setControllerValue("reverse", deck, 0, 0, nullptr);
        player->setBrake(0);
        setControllerValue("brake", deck, 0, 0, nullptr);
    }
    if (getPreferenceInt("ResetDeckAfterLoad", 0) == 0)
        return;
    for (const ZBDeckEffect& effect : deckEffectTable)
        if (ZBDrawNode* node = deckControl(effect.onButton, deck))
            setSwitchState(node, false, true);
    for (const char* name : {"deck_eq_low", "deck_eq_mid", "deck_eq_high", "deck_gain", "deck_cutoff_filter"})
        setKnob(name, deck, 0);
}

}  // namespace

bool resolveIpodLibraryUrl(const ZBString& path)
{
    const std::string text = path.toStdString();
    if (text.empty())
        return false;
    std::error_code error;
    return ZBIntegrationPlugin::findByTrackURL(path) || std::filesystem::exists(text, error) ||
           text.back() == '$' || text.find("ipod-library://") != std::string::npos;
}

bool loadNeedsConsent(int32_t deck, bool automaticLoad, bool playing, double position, int lengthSamples,
                      int32_t crossfader)
{
    if (automaticLoad || !playing || lengthSamples < 1)
        return false;
    if (position >= static_cast<double>(lengthSamples) - kSamplesBeforeEnd)
        return false;
    return deck == 0 ? crossfader < 112 : crossfader > 16;
}

namespace {

// A load the deck refused because it was still carrying out its previous request (an unload
// just pressed, say): it is offered again every frame until the deck takes it, so the user's
// load is never dropped. A later load replaces it.
struct WaitingLoad {
    CSoundSource* player = nullptr;   // the deck it was asked of; gone with that deck
    ZBCodecParams request;
    std::optional<TZBDatabaseTrack> record;
    float keyShift = 0.0f;
};
std::optional<WaitingLoad> waitingLoads[2];

// Offers the request to the deck; when it takes it, resets the deck's controls.
bool offerLoadRequest(CSoundSource* player, const ZBCodecParams& request, const TZBDatabaseTrack* record,
                      int32_t deck, float keyShift)
{
    if (player->loadTrack(request, record) == 0)
        return false;
    deckAutomaticLoad[deck] = 0;
    // A pitch ramp still running would undo the pitch reset below.
    deckMotion[deck].slowPitchReset = 0;
    expectTrackTitle(deck);
    resetDeckControls(deck, keyShift);
    return true;
}

// Hands the request to the deck, or keeps it until the deck takes requests again.
void sendLoadRequest(const ZBString& path, const ZBString& linkedVideo, const TZBDatabaseTrack* record,
                     int32_t deck, float keyShift)
{
    CSoundSource* player = deckPlayers[deck];
    if (!player)
        return;
    waitingLoads[deck].reset();
    ZBCodecParams request;
    request.path = path;
    request.videoPath = linkedVideo;
    if (getPreferenceInt("LinkVideoEnabled", 0) != 0 && linkedVideo.isEmpty() && (!record || record->hid == 0) &&
        !linkedVideoFiles.empty())
        request.videoPath = pickLinkedVideo();
    request.deckFlag = deckAutomaticLoad[deck] != 0;
    request.keyShift = keyShift;
    if (offerLoadRequest(player, request, record, deck, keyShift))
        return;
    ZBLOG("deck %d busy with its previous request: the load of '%s' waits for it", deck, path.toStdString().c_str());
    waitingLoads[deck] = WaitingLoad{player, std::move(request),
                                     record ? std::optional<TZBDatabaseTrack>(*record) : std::nullopt, keyShift};
}

}  // namespace

void sendWaitingDeckLoads()
{
    for (int32_t deck = 0; deck < 2; ++deck) {
        std::optional<WaitingLoad>& waiting = waitingLoads[deck];
        if (!waiting)
            continue;
        if (waiting->player != deckPlayers[deck]) {
            waiting.reset();
            continue;
        }
        const TZBDatabaseTrack* record = waiting->record ? &*waiting->record : nullptr;
        if (offerLoadRequest(waiting->player, waiting->request, record, deck, waiting->keyShift))
            waiting.reset();
    }
}

void loadTrackIntoDeck(const ZBString& path, const ZBString& linkedVideo, const TZBDatabaseTrack* record,
                       int32_t deck, float keyShift)
{
    if (deck < 0 || deck > 1 || !deckPlayers[deck] || !resolveIpodLibraryUrl(path))
        return;
    CSoundSource* player = deckPlayers[deck];
    TZBDatabaseTrack found;
    if (!record) {
        // A file new to the library is added first (its tags read here), so the deck gets a
        // record and the library keeps what the deck learns about it.
        if (ZBDatabase* database = ZBDatabase::getInstance()) {
            database->addFile(path, nullptr);
            if (database->findTrack(-1, path, &found))
                record = &found;
        }
    }
    if (!loadNeedsConsent(deck, deckAutomaticLoad[deck] != 0, player->isPlaying(), player->getPosition(),
                          player->getLengthSamples(), crossfaderValue())) {
        sendLoadRequest(path, linkedVideo, record, deck, keyShift);
        return;
    }
    // The question opens once the event that asked for the load is over: its dialog runs an event
    // loop of its own, which must never run under the skin lock (the picture would stop). The
    // deck is loaded only on a yes, under the lock, as a control callback would.
    std::shared_ptr<TZBDatabaseTrack> kept = record ? std::make_shared<TZBDatabaseTrack>(*record) : nullptr;
    runAfterEvent([path, linkedVideo, kept, deck, keyShift] {
        if (!showMessageDialog(getLanguageText(getTextId("txt_confirm_load_deck")), ZBString()))
            return;
        std::optional<ZBSkin::LockGuard> guard;
        if (ZBSkin* skin = mainWindowSkin())
            guard.emplace(*skin);
        sendLoadRequest(path, linkedVideo, kept.get(), deck, keyShift);
    });
}

void FDeckLoad(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FDeckLoad", value, tag, deck, node);
    if (deck < 0 || deck > 1)
        return;
    deckAutomaticLoad[deck] = value > 0 ? 1 : 0;
    ZBListItem item;
    TZBDatabaseTrack record;
    bool found = false;
    if (auto* active = dynamic_cast<ZBNodePlaylist*>(activeListNode)) {
        ZBList* list = active->getList();
        if (list) {
            const int cursor = list->getCursor();
            found = cursor >= 0 && cursor < list->getCount() && list->getTrackAt(cursor, &item, &record);
        }
    }
    if (!found)
        if (auto* sidelist = dynamic_cast<ZBNodePlaylist*>(deckControl("sidelist", -1)))
            if (ZBList* list = sidelist->getList(); list && list->getCount() > 0)
                found = list->getTrackAt(0, &item, &record);
    if (found)
        loadTrackIntoDeck(record.tags[TAG_FILENAME], record.linkedfile, &record, deck, item.kadj);
}

bool deckDropCallback(ZBDrawNode* node, ZBDropPayload payload, float, float, bool query)
{
    int32_t trackId = -1;
    float keyShift = 0.0f;
    if (auto* track = dynamic_cast<ZBDragDropTrack*>(payload.get())) {
        trackId = track->getItem()->id;
        keyShift = track->getItem()->kadj;
    } else if (auto* trackById = dynamic_cast<ZBDragDropTrackId*>(payload.get())) {
        trackId = trackById->getTrackId();
    } else {
        return false;
    }
    if (query)
        return true;
    ZBDatabase* database = ZBDatabase::getInstance();
    TZBDatabaseTrack record;
    if (!database || !database->getTrack(trackId, &record) || !node)
        return false;
    loadTrackIntoDeck(record.tags[TAG_FILENAME], record.linkedfile, &record, node->deck, keyShift);
    return true;
}
