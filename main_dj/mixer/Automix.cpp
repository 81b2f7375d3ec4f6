#include "main_dj/mixer/Automix.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBTextUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "main_dj/deck/BeatAndCrossfade.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

constexpr int32_t kCrossfaderMiddle = 64;
// The two end buttons do nothing when the crossfader is already this close to their end.
constexpr int32_t kSideAReachedBelow = 3;
constexpr int32_t kSideBReachedAbove = 124;
// AutoMixFadeTime counts tenths of a second: samples at 44100 Hz per tenth.
constexpr double kSamplesPerTenth = 4410.0;
// AutoMixLimitTrack counts half minutes.
constexpr double kSamplesPerHalfMinute = 1323000.0;

// A start asked for before the engine ran; the first frame makes it.
std::atomic<bool> startPending{false};


ZBDrawNode* control(const char* name, int32_t deck = -1)
{
    ZBSkin* skin = mainWindowSkin();
    return skin ? findControl(*skin, name, deck) : nullptr;
}

// The crossfader's value; nothing without a window (or a skin without one).
std::optional<int32_t> crossfaderValue()
{
    if (ZBDrawNode* crossfader = control("crossfader"))
        return getValue(crossfader);
    return std::nullopt;
}

bool hasTrack(int32_t deck)
{
    return deckPlayers[deck] && deckPlayers[deck]->getLengthSamples() >= 1;
}

bool isPlaying(int32_t deck)
{
    return hasTrack(deck) && deckPlayers[deck]->isPlaying();
}

// The automix list, when the skin shows one in its side list.
ZBList* automixList()
{
    if (!control("sidelist"))
        return nullptr;
    auto* browser = dynamic_cast<ZBNodeBrowser*>(control("browser"));
    return browser ? browser->getSpecialList(ZBNodeBrowser::Automix) : nullptr;
}

// Takes the next entry off the automix list (with notification, so the side list follows).
bool takeNextEntry(ZBListItem& item, TZBDatabaseTrack& record)
{
    ZBList* list = automixList();
    const int count = list ? list->getCount() : 0;
    if (count < 1)
        return false;
    const int32_t row = pickAutomixIndex(count, getPreferenceInt("Random", 0) != 0);
    if (!list->getTrackAt(row, &item, &record))
        return false;
    list->removeItem(row, true);
    return true;
}

// Starts the fade towards one side: the incoming deck gets the next entry when it is empty. An
// empty list loads nothing, and the fade still runs.
void startFade(bool towardsDeck1, int32_t from)
{
    const int32_t incoming = towardsDeck1 ? 1 : 0;
    if (!hasTrack(incoming))
        loadNextAutomixTrack(incoming);
    beginAutomixFade(towardsDeck1, float(from), automixFadeSeconds());
}

// Until the engine runs no deck may be told to play: the start waits for the first frame.
bool deferredUntilEngineRuns()
{
    if (engineInitialized.load())
        return false;
    startPending.store(true);
    return true;
}

}  // namespace

int32_t pickAutomixIndex(int32_t count, bool random)
{
    if (count <= 1 || !random)
        return 0;
    return std::uniform_int_distribution<int32_t>(0, count - 1)(randomGenerator);
}

void loadNextAutomixTrack(int32_t deck)
{
    if (deck < 0 || deck > 1 || !deckPlayers[deck])
        return;
    MainSkinLock lock;
    ZBListItem item;
    TZBDatabaseTrack record;
    if (!takeNextEntry(item, record))
        return;
    // Automix loads a deck that is empty or off air, so the load routine has nothing to ask.
    loadTrackIntoDeck(record.tags[TAG_FILENAME], record.linkedfile, &record, deck, item.kadj);
}

void writeNextAutomixPath(char* path, int capacity)
{
    if (!path || capacity < 1)
        return;
    path[0] = 0;
    MainSkinLock lock;
    ZBListItem item;
    TZBDatabaseTrack record;
    if (!takeNextEntry(item, record))
        return;
    const std::string name = record.tags[TAG_FILENAME].toStdString();
    const std::string fitted = utf8Prefix(name, size_t(capacity - 1));
    if (fitted.size() < name.size())
        ZBLOG("automix: the next file's name (%zu bytes) is longer than the mix zone takes; cut to %zu bytes",
              name.size(), fitted.size());
    std::memcpy(path, fitted.data(), fitted.size());
    path[fitted.size()] = 0;
}

bool automixTriggerDue(const ZBAutomixTriggerInput& in)
{
    // An empty deck has no end to reach: without this, empty decks would fade back and forth.
    if (in.length < 1)
        return false;
    const bool onItsSide = in.deck == 0 ? (!in.hasWindow || in.crossfader < kCrossfaderMiddle)
                                        : in.crossfader >= kCrossfaderMiddle;
    if (!onItsSide)
        return false;
    const double fadePoint = in.autoCueing ? in.cueOut - in.fadeTenths * kSamplesPerTenth : double(in.length) - 1;
    const double start = in.autoCueing ? double(in.cueIn) : 0.0;
    const double limit = in.limitHalfMinutes * kSamplesPerHalfMinute;
    return in.position > fadePoint || (limit > 0 && in.position - start > limit);
}

void checkAutomixTrigger(int32_t deck, CSoundSource& player, double position, int length)
{
    if (startPending.exchange(false))
        startAutomixFade(0, 0, -1, nullptr);
    if (getPreferenceInt("AutoMixOn", 0) == 0 || automixFade.running.load(std::memory_order_acquire) != 0)
        return;
    ZBAutomixTriggerInput input;
    input.deck = deck;
    input.position = position;
    input.length = length;
    input.autoCueing = getPreferenceInt("UseAutoCueing", 0) != 0;
    if (input.autoCueing) {
        input.cueIn = player.getCueInPosition();
        input.cueOut = player.getCueOutPosition();
    }
    input.fadeTenths = getPreferenceInt("AutoMixFadeTime", 0);
    input.limitHalfMinutes = getPreferenceInt("AutoMixLimitTrack", 0);
    const std::optional<int32_t> crossfader = crossfaderValue();
    input.hasWindow = crossfader.has_value();
    input.crossfader = crossfader.value_or(0);
    if (automixTriggerDue(input))
        startAutomixFade(0, 0, -1, nullptr);
}

float automixFadeSeconds()
{
    const int32_t tenths = getPreferenceInt("AutoMixFadeTime", 0);
    return tenths > 0 ? float(tenths) / 10.0f : 0.0f;
}

void applyAutoMixOn(int32_t value)
{
    {
        MainSkinLock lock;
        for (const char* name : {"autodj", "autodj2"})
            if (ZBDrawNode* button = control(name))
                setSwitchState(button, value != 0, false);
        if (value != 0 && !isPlaying(0) && !isPlaying(1))
            startAutomixFade(0, 0, -1, nullptr);
    }
    setControllerValue("autoDj", -1, value, 0, nullptr);
}

void applyAutoMixFadeTime(int32_t tenths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d s", tenths / 10, tenths % 10);
    {
        MainSkinLock lock;
        if (ZBDrawNode* label = control("cfg_automix_duration_value"))
            setText(label, ZBString(text));
    }
    if (mixZone)
        mixZone->setFadeTime(0.1f * float(tenths));
}

void resetAutomix()
{
    startPending.store(false);
}

void FAutoDj(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FAutoDj", value, tag, deck, node);
    if (ZBPreferences* store = getPreferences())
        store->setInt("AutoMixOn", value, false, ZBPreferences::SkinControl);
}

void startAutomixFade(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("startAutomixFade", value, tag, deck, node);
    if (deferredUntilEngineRuns())
        return;
    MainSkinLock lock;
    const std::optional<int32_t> crossfader = crossfaderValue();
    const int32_t c = crossfader.value_or(0);
    startFade(!crossfader || c < kCrossfaderMiddle, c);
}

void automixFadeEndCallbackA(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("automixFadeEndCallbackA", value, tag, deck, node);
    MainSkinLock lock;
    const std::optional<int32_t> crossfader = crossfaderValue();
    if (!crossfader || *crossfader < kSideAReachedBelow)
        return;
    startFade(false, *crossfader);
}

void automixFadeEndCallbackB(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("automixFadeEndCallbackB", value, tag, deck, node);
    MainSkinLock lock;
    const int32_t c = crossfaderValue().value_or(0);
    if (c > kSideBReachedAbove)
        return;
    startFade(true, c);
}
