#pragma once

#include <array>

class ZBAudioSource;
class ZBMixer;
class ZBMixerChannel;

// What the main desk is built from, in the places the mix depends on.
struct ZBMixerSources {
    ZBMixerChannel* decks[2] = {nullptr, nullptr};
    ZBAudioSource* preListen = nullptr; // headphones only
    ZBAudioSource* filler = nullptr;    // the karaoke filler player's mix zone
    std::array<ZBAudioSource*, 8> samplers = {};
    ZBMixerChannel* microphone = nullptr;
    ZBMixerChannel* master = nullptr;
};

// Start-up of the main desk: adds the sources at their fixed places (0, 1 decks, 2 pre-listen, 3
// filler, 4..11 samplers), sets the microphone and master channels and the desk's starting state
// (samplers at full headphone level, volume 127, headphone level 110; pre-listen at full
// headphone level 127; filler headphone level 0; 128 volume and crossfader steps, crossfader
// curve 50; deck 0 on side A and deck 1 on side B, both at volume 127). A missing source keeps its
// place as an empty one. False when a place could not be made.
bool setUpMixer(ZBMixer& mixer, const ZBMixerSources& sources);
