/*
 * Holds the storage behind the engine's shared pointers and tables, and the steps that take the
 * engine apart. Start-up fills the pointers; each deletion step frees its group and sets it to
 * null, so objects that were never made or are already gone are passed over. The order of the
 * steps follows who uses whom: worker threads, the engine that runs the mixer, the mixer, its
 * sources, and last the decks and live inputs those sources were built on.
 */
#include "main_dj/shell/EngineGlobals.h"

#include <algorithm>

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBAppFolders.h"
#include "common/ZBThread.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBMixerChannel.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "dsp/engine/ZBSimpleMixZone.h"
#include "main_dj/mixer/RecordingControls.h"
#include "main_dj/controllers/ZBShortcuts.h"

std::atomic<bool> shutdownStarted{false};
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
ZBVideoRecorder* videoRecorder = nullptr;
ZBAudioBroadcast* audioBroadcast = nullptr;
ZBThread* scratchThread = nullptr;
ZBThread* analyzeThread = nullptr;
ZBTrackAnalysisJob* trackAnalysisJob = nullptr;
// -1 means no source number yet; wireMixer sets both and deleteMixerSources takes them back.
int32_t previewMixerSlot = -1;
int32_t mixZoneMixerSlot = -1;
ZBDrawNode* activeListNode = nullptr;
std::atomic<bool> engineInitialized{false};
bool engineStartupBegun = false;
std::mt19937 randomGenerator;

// Static storage starts at 0, which is not the idle value: the two pad tables read as idle only
// after resetEngineTables has run.
int32_t savedLoopPadState[2][8];
int32_t padSlotState[2][18];
int32_t deckTrackLoadFlags[4] = {};
int32_t automixFadeState[4] = {};

void resetEngineTables()
{
    // The rows lie one after another, so one fill covers all 16 counters here and all 36 below.
    // The sizes must change together with the arrays.
    std::fill(&savedLoopPadState[0][0], &savedLoopPadState[0][0] + 2 * 8, -1);
    std::fill(&padSlotState[0][0], &padSlotState[0][0] + 2 * 18, -1);
    learnedShortcuts().clear();
    std::fill(std::begin(deckTrackLoadFlags), std::end(deckTrackLoadFlags), 0);
    std::fill(std::begin(automixFadeState), std::end(automixFadeState), 0);
}

namespace {

// Takes the pointer by reference so that the global itself becomes null. T must be a complete type
// here, or its destructor would not run; that is why the engine headers are included above.
template <typename T>
void release(T*& object)
{
    delete object;
    object = nullptr;
}

}  // namespace

ZBTrackAnalysisJob* makeTrackAnalysisJob()
{
    // The detector the decks use, so a track gets the same grid here as when a deck loads it.
    return new ZBTrackAnalysisJob(getStripesFolder(), false, true, &shutdownStarted);
}

void deleteAudioEngine()
{
    if (audioEngine)
        audioEngine->setOutputCallback(nullptr, nullptr);
    release(audioEngine);
    // The tap that fed them is gone with the engine.
    deleteRecordingObjects();
}

void deleteMixer()
{
    release(mixer);
}

void deleteMixerSources()
{
    release(mixZone);
    release(previewPlayer);
    // A reference, not a copy: otherwise the array would keep dangling pointers.
    for (ZBMixerChannel*& channel : deckChannels)
        release(channel);
    release(micChannel);
    release(masterChannel);
    for (ZBSamplerPlayer*& sampler : samplerPlayers)
        release(sampler);
    destroyMixerChannelRegistry();
    previewMixerSlot = -1;
    mixZoneMixerSlot = -1;
}

void deleteDecksAndLiveInputs()
{
    // The microphone input has no deck player and lies past the end of the deck loop.
    release(liveInputs[4]);
    for (int deck = 0; deck < kDeckPlayerSlots; ++deck) {
        // The live input was built on the deck player of its slot, so it goes first.
        release(liveInputs[deck]);
        release(deckPlayers[deck]);
    }
}

void releaseEngineObjects()
{
    // Cleared before anything is deleted, so the per-frame update stops using the objects.
    engineInitialized = false;
    engineStartupBegun = false;
    // The analyze thread makes the analysis job and the scratch thread calls into the deck
    // players, so both end before what they use is freed.
    release(analyzeThread);
    release(scratchThread);
    release(trackAnalysisJob);
    deleteAudioEngine();
    deleteMixer();
    deleteMixerSources();
    deleteDecksAndLiveInputs();
    activeListNode = nullptr;
}
