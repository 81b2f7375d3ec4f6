#include "main_dj/deck/DeckSync.h"

#include "common/ZBPreferences.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// The sync reference looks at deck 0 below this crossfader position and at deck 1 above the other.
constexpr int32_t kDeckAReferenceBelow = 80;
constexpr int32_t kDeckBReferenceAbove = 48;
// The key slider counts quarter semitones.
constexpr int32_t kKeySliderStepsPerSemitone = 4;

CSoundSource* player(int32_t deck)
{
    return deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
}

// A control's value set with its callback run, as a user's move would.
void setControlValue(const char* name, int32_t deck, int32_t value)
{
    withMainSkinControl(name, deck, [value](ZBDrawNode* node) { setValue(node, value, true); });
}

int32_t crossfaderPosition()
{
    int32_t position = 0;
    withMainSkinControl("crossfader", -1, [&position](ZBDrawNode* node) { position = getValue(node); });
    return position;
}

bool playsATrack(int32_t deck)
{
    CSoundSource* deckPlayer = player(deck);
    return deckPlayer && deckPlayer->getLengthSamples() > 0 && deckPlayer->isPlaying();
}

// A deck that can be followed or can follow: a loaded track with a tempo. An empty deck or a
// track without a beat grid has none, and the pitch would divide by it.
bool hasTempo(CSoundSource& deckPlayer)
{
    return deckPlayer.getLengthSamples() > 0 && deckPlayer.getBpm() > 0.0;
}

// The two players of a pair of main decks that differ; null when either is missing.
bool pairOfDecks(int32_t deck, int32_t reference, CSoundSource*& deckPlayer, CSoundSource*& referencePlayer)
{
    deckPlayer = player(deck);
    referencePlayer = player(reference);
    return deck != reference && deckPlayer && referencePlayer;
}

// Sync and match share their steps; only the deck player's operation differs.
template <typename Operation>
void followTempo(int32_t deck, int32_t reference, Operation operation)
{
    CSoundSource *deckPlayer, *referencePlayer;
    if (!pairOfDecks(deck, reference, deckPlayer, referencePlayer) || !hasTempo(*deckPlayer) ||
        !hasTempo(*referencePlayer))
        return;
    // A pitch ramp still running would pull the deck away again.
    deckMotion[0].slowPitchReset = 0;
    deckMotion[1].slowPitchReset = 0;
    operation(*deckPlayer, *referencePlayer);
    // The slider runs the other way: up slows the deck.
    setControlValue("deck_pitch", deck, -deckPlayer->getPitch());
    if (getPreferenceInt("AutoKeySync", 0) != 0)
        syncDeckKey(deck, reference);
}

}  // namespace

int32_t getSyncSourceDeck(int32_t deck)
{
    const int32_t crossfader = crossfaderPosition();
    const bool deckA = playsATrack(0) && crossfader < kDeckAReferenceBelow;
    const bool deckB = playsATrack(1) && crossfader > kDeckBReferenceAbove;
    switch (deck) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        return deckB ? 1 : deckA ? 0 : 1;
    case 3:
        return deckA ? 0 : deckB ? 1 : 0;
    default:
        return ((deck + 1) % 2 + 2) % 2;
    }
}

void syncDeckTo(int32_t deck, int32_t reference)
{
    followTempo(deck, reference, [](CSoundSource& follower, CSoundSource& master) { follower.syncTo(&master); });
}

void syncDeckKey(int32_t deck, int32_t reference)
{
    CSoundSource *deckPlayer, *referencePlayer;
    if (!pairOfDecks(deck, reference, deckPlayer, referencePlayer))
        return;
    int shift = 0;
    if (getHarmonicRelation(referencePlayer->getCurrentKey(), deckPlayer->getOriginalKey(), &shift) >= 1 &&
        shift != 0)
        setControlValue("deck_pitch_key", deck, kKeySliderStepsPerSemitone * shift);
}

void FDeckSync(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    CSoundSource* deckPlayer = player(deck);
    if (!deckPlayer)
        return;
    if (getPreferenceInt("UseSyncLock", 0) == 0) {
        syncDeckTo(deck, getSyncSourceDeck(deck));
        return;
    }
    const bool locked = !deckPlayer->isSyncLocked();
    deckPlayer->setSyncLock(locked);
    // A locked deck plays; an empty one has nothing to play.
    if (locked && deckPlayer->getLengthSamples() > 0)
        deckPlayer->playPause(1);
}

void FDeckSyncToA(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    syncDeckTo(deck, 0);
}

void FDeckSyncToB(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    syncDeckTo(deck, 1);
}

void FDeckMatch(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    followTempo(deck, getSyncSourceDeck(deck),
                [](CSoundSource& follower, CSoundSource& master) { follower.matchBpm(&master); });
}

void FDeckSyncKey(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    syncDeckKey(deck, getSyncSourceDeck(deck));
}

void FDeckSyncKeyReset(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (player(deck))
        setControlValue("deck_pitch_key", deck, 0);
}
