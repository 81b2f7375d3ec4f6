#pragma once

#include <string>
#include <vector>

#include "common/ZBString.h"

class ZBPreferences;

// The shell's small services around the open sound devices: the two notes that show what the
// devices allow, and the choice of a device by a controller script.

// Splits text at every separator (never empty). Empty pieces before the first separator and
// between two adjacent ones are dropped; the piece after the last is always kept, so an empty
// text gives one empty piece.
void splitString(std::vector<std::string>& out, const std::string& text, const std::string& separator);

// Shows the main output's latency, "%.1f ms (%d)", in the skin text "cfg_latency_value"; with
// moveSliders also sets the "cfg_latency" slider to the exponent of that latency. Nothing
// without an engine.
void updateLatencyText(int moveSliders);
// The latency text for a latency in frames at 44100 Hz, and the slider exponent for it.
ZBString latencyText(int frames);
int latencyExponent(int frames);

// The note on whether the current routing lets master effects act.
ZBString masterFxNote(bool masterPath);
void updateMasterFxNote();

// A controller script asks for a sound device: alternatives separated by "|||", each a whole
// device name or a text followed by "***" (any device whose name holds the text), tried in
// order against the device list; settings "Name:value" separated by "|||". The first match is
// applied with the settings half a second later on the main thread. True when one matched.
bool configureControllerAudio(const ZBString& alternatives, const ZBString& settings);

// The delayed half of a controller's device request: sets "AudioDevice", then each setting
// that a script may set (sound devices, latency, split stereo and routing); others are refused
// with a log line. Returns false, so the task runs once.
bool setupAudioDeviceDelayed(const std::string& device, const std::vector<std::string>& settings,
                             ZBPreferences* store);
