#pragma once

#include <atomic>
#include <cstdint>
#include <random>

class CLiveInputSource;
class CSoundSource;
class ZBAudioBroadcast;
class ZBAudioEngine;
class ZBDrawNode;
class ZBMainWindow;
class ZBMixer;
class ZBMixerChannel;
class ZBPreviewPlayer;
class ZBSamplerPlayer;
class ZBSimpleMixZone;
class ZBThread;
class ZBTrackAnalysisJob;
class ZBVideoRecorder;

// The engine's globals: made only by engine start-up, deleted only by its shutdown, null outside
// that span, and tested for null by every reader. GUI thread unless noted.

// Set when shutdown begins; the application's exit then leaves the main window alone. Any thread.
extern std::atomic<bool> shutdownStarted;
extern ZBMainWindow* mainWindow;
inline constexpr int32_t kDeckPlayerSlots = 4;   // decks 0 and 1 are used
extern CSoundSource* deckPlayers[kDeckPlayerSlots];
extern ZBMixer* mixer;
// Inputs 0..3 follow the deck players of the same slot; input 4 is the microphone.
inline constexpr int32_t kLiveInputSlots = 5;
extern CLiveInputSource* liveInputs[kLiveInputSlots];
extern ZBMixerChannel* deckChannels[2];
extern ZBMixerChannel* micChannel;
extern ZBMixerChannel* masterChannel;
extern ZBPreviewPlayer* previewPlayer;
extern ZBSimpleMixZone* mixZone;
extern ZBAudioEngine* audioEngine;
inline constexpr int32_t kSamplerSlots = 8;
extern ZBSamplerPlayer* samplerPlayers[kSamplerSlots];
// The video recorder and the stream sender, fed by the output tap; null until their start-up
// makes them (the tap skips a null one). Read by the audio thread.
extern ZBVideoRecorder* videoRecorder;
extern ZBAudioBroadcast* audioBroadcast;
extern ZBThread* scratchThread;
extern ZBThread* analyzeThread;
// The background analysis job, made on demand on the "analyze" thread by makeTrackAnalysisJob.
extern ZBTrackAnalysisJob* trackAnalysisJob;
// The mixer source numbers of the preview player and the mix zone.
extern int32_t previewMixerSlot;
extern int32_t mixZoneMixerSlot;
// The list control that list commands act on.
extern ZBDrawNode* activeListNode;
// Set at the very end of start-up; the per-frame update waits for it. Any thread.
extern std::atomic<bool> engineInitialized;
// Set once start-up got past the display check and began making the engine; a shutdown after a
// start that stopped before saves nothing.
extern bool engineStartupBegun;

// Random picks (automix, videos), seeded with the time at start-up.
extern std::mt19937 randomGenerator;

// The tables start-up resets to their empty state.
// Pad-hold counters: -1 idle.
extern int32_t savedLoopPadState[2][8];
extern int32_t padSlotState[2][18];
// The learned keyboard and MIDI shortcut tables are learnedShortcuts() (main_dj/controllers/ZBShortcuts.h).
// Per-deck track-load flags and the automix fade state.
extern int32_t deckTrackLoadFlags[4];
extern int32_t automixFadeState[4];

// Puts every table above back to its empty state.
void resetEngineTables();

// A job for the "analyze" thread that gives its file up between two blocks once shutdown has
// started, so stopping the thread never waits out a whole analysis. Owned by trackAnalysisJob.
ZBTrackAnalysisJob* makeTrackAnalysisJob();

// The engine objects' deletions, in the order shutdown runs them; each skips what is null and
// clears the globals it frees. GUI thread.
// The output tap comes off first, so no block reaches it while the engine goes; the engine
// closes its devices, so no callback reaches the mixer after; then the tap's video recorder and
// stream sender are deleted.
void deleteAudioEngine();
void deleteMixer();
// The mix zone, the preview player, the channels, the samplers and the channel registry.
void deleteMixerSources();
// The microphone input, then each deck's live input and deck player.
void deleteDecksAndLiveInputs();

// Everything above, worker threads first, for a start-up that must give its engine up without
// the shutdown sequence (and for tests). GUI thread.
void releaseEngineObjects();
