#pragma once

#include <cstdint>
#include <string>

#include "common/ZBString.h"

class ZBDrawNode;

// The eight sampler slots as the user drives them: play in three modes, stop, loop, auto-sync,
// headphone monitor, volume, pitch, filter, beat count, loading from a file or from a deck's
// loop, and recording the program output into a slot. Main thread; the slot players take the
// values at their next block.

#define ZB_SAMPLER_CONTROL_CALLBACKS(X) \
    X(FSamplerBeats) X(FSamplerBpmMenu) X(FSamplerFilter) X(FSamplerLoad) X(FSamplerLoop) \
    X(FSamplerMasterVolume) X(FSamplerMonitor) X(FSamplerPitch) X(FSamplerPlay) X(FSamplerPlayRelease) \
    X(FSamplerPlayRightPress) X(FSamplerRec) X(FSamplerSlotMenu) X(FSamplerStop) X(FSamplerSync) \
    X(FSamplerVolume) X(OnDropdownChange_Sampler) X(playSamplerSlot)

#define ZB_DECLARE_SAMPLER_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_SAMPLER_CONTROL_CALLBACKS(ZB_DECLARE_SAMPLER_CALLBACK)
#undef ZB_DECLARE_SAMPLER_CALLBACK

// The slot being loaded by loadSamplerSlot, -1 at all other times.
extern int32_t samplerLoadingSlot;

// Starts the slot from its beginning (also the scripts' "samplerPlay").
void startSamplerSlot(int32_t slot);

// Every road into a slot: from a file (buffer null) or from stereo frames, then the slot's
// controls are set from the arguments.
void loadSamplerSlot(int32_t slot, const ZBString& path, const float* frames, int64_t frameCount,
                     int32_t volume, int32_t pitch, int32_t beats, bool autoSync, bool loop);

// Texts of the slot displays; exposed for the tests.
std::string samplerPitchText(int32_t value);      // "0 %", "12.3 %", "-12.0 %"
std::string samplerBpmText(double bpm);           // "---" under 1
double samplerFilterFrequency(int32_t value, bool* lowPass);   // -1 for off

// The recording file of a slot: the Samples folder, "sample-<Mon><dd>-<HHMMSS>-<slot>.wav" in
// local time with English month names, "-2", "-3" ... added when the name is taken.
std::string samplerRecordingPath(const std::string& folder, int32_t slot, int64_t unixTime);

// The sampler file. What reading a file found.
enum class ZBSamplerFileRead { Missing, Damaged, Loaded };
// Reads a sampler file into the slots; file paths are baseFolder + the stored path.
ZBSamplerFileRead loadSamplerFile(const ZBString& path, const ZBString& baseFolder);
// The text a save writes for the slots as they are now.
std::string samplerFileText();
// Writes the loaded slots that came from a file; false when the file could not be written.
bool saveSamplerFile(const ZBString& path);

// Start-up and shutdown: the Settings folder's "sampler.xml". A file that cannot be read is kept
// aside and not overwritten with empty slots; the save writes only when the slots changed.
void loadSamplerSettings();
void saveSamplerSettings();
// The first run: the factory bank of the Samples folder.
void loadDefaultSamplerBank();

// The per-frame update: ends a recording after 10 s.
void updateSamplers();
