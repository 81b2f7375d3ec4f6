#include "main_dj/EngineGlobals.h"

#include <algorithm>

#include "common/ZBThread.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"

ZBMainWindow* mainWindow = nullptr;
CSoundSource* deckPlayers[kDeckPlayerSlots] = {};
ZBMixer* mixer = nullptr;
CLiveInputSource* liveInputs[kLiveInputSlots] = {};
ZBMixerChannel* deckChannels[2] = {};
ZBMixerChannel* micChannel = nullptr;
ZBMixerChannel* masterChannel = nullptr;
ZBPreviewPlayer* previewPlayer = nullptr;
ZBSimpleMixZone* mixZone = nullptr;
ZBAudioEngine* audioEngine = nullptr;
ZBSamplerPlayer* samplerPlayers[kSamplerSlots] = {};
void* videoRecorder = nullptr;
void* audioBroadcast = nullptr;
ZBThread* scratchThread = nullptr;
ZBThread* analyzeThread = nullptr;
int32_t previewMixerSlot = -1;
int32_t mixZoneMixerSlot = -1;
ZBDrawNode* activeListNode = nullptr;
std::atomic<bool> engineInitialized{false};
std::mt19937 randomGenerator;

int32_t savedLoopPadState[2][8];
int32_t padSlotState[2][18];
ZBShortcutTarget keyboardShortcutTable[kShortcutKeyCodes][kShortcutModifierValues];
ZBMidiLearnCell midiLearnTable[2][kMidiLearnCells];
int32_t deckTrackLoadFlags[4] = {};
int32_t automixFadeState[4] = {};

void resetEngineTables()
{
    std::fill(&savedLoopPadState[0][0], &savedLoopPadState[0][0] + 2 * 8, -1);
    std::fill(&padSlotState[0][0], &padSlotState[0][0] + 2 * 18, -1);
    std::fill(&keyboardShortcutTable[0][0], &keyboardShortcutTable[0][0] + kShortcutKeyCodes * kShortcutModifierValues,
              ZBShortcutTarget{});
    std::fill(&midiLearnTable[0][0], &midiLearnTable[0][0] + 2 * kMidiLearnCells, ZBMidiLearnCell{});
    std::fill(std::begin(deckTrackLoadFlags), std::end(deckTrackLoadFlags), 0);
    std::fill(std::begin(automixFadeState), std::end(automixFadeState), 0);
}

namespace {

template <typename T>
void release(T*& object)
{
    delete object;
    object = nullptr;
}

}  // namespace

void releaseEngineObjects()
{
    engineInitialized = false;
    release(scratchThread);
    release(analyzeThread);
    // The engine closes its devices first, so no callback reaches the mixer while it goes.
    release(audioEngine);
    release(mixer);
    for (ZBSamplerPlayer*& sampler : samplerPlayers)
        release(sampler);
    release(mixZone);
    release(previewPlayer);
    release(masterChannel);
    release(micChannel);
    for (ZBMixerChannel*& channel : deckChannels)
        release(channel);
    for (CLiveInputSource*& input : liveInputs)
        release(input);
    for (CSoundSource*& deck : deckPlayers)
        release(deck);
    previewMixerSlot = -1;
    mixZoneMixerSlot = -1;
    activeListNode = nullptr;
}
