#pragma once

#include <atomic>
#include <cstdint>

class ZBDrawNode;
class ZBMixerChannel;

// The mixer's control callbacks: crossfaders, equalizers and kills, gains and volumes, balance,
// master modes, on air, talk-over and split headphones. They run on the thread that delivers
// control events and only store values the audio thread takes at its next block.

#define ZB_MIXER_CONTROL_CALLBACKS(X) \
    X(FCrossfader) X(FCrossfaderRelease) X(FCfAudio) X(FCfVideo) X(FCfCurve) X(FCuePgmMix) \
    X(FDeckEqLow) X(FDeckEqMid) X(FDeckEqHigh) X(FDeckKillLow) X(FDeckKillMid) X(FDeckKillHigh) \
    X(FMicEqLow) X(FMicEqMid) X(FMicEqHigh) X(FMicKillLow) X(FMicKillMid) X(FMicKillHigh) \
    X(FDeckGain) X(FMasterGain) X(FMicGain) X(FMonitorGain) X(FDeckVolume) X(FMasterVolume) \
    X(FMonitorVolume) X(FMicrophoneVolume) X(FFillerPlayerVolume) X(FMasterBalance) X(FMasterMode) \
    X(FMasterKaraokeMode) X(FOnAir) X(FTalkOver) X(FPhonesSplit)

#define ZB_DECLARE_MIXER_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_MIXER_CONTROL_CALLBACKS(ZB_DECLARE_MIXER_CALLBACK)
#undef ZB_DECLARE_MIXER_CALLBACK

// The dB text beside a knob: "- oo" at -38 dB and below, whole numbers from 10 dB, one decimal
// under; text holds at least 16 bytes; nothing is written to null.
void formatDecibelText(float dB, char* text);
// The equalizer knob position (-120..120) that gives dB; deck -1 is the microphone, band 3 high.
int32_t gainDbToKnob(double dB, int32_t deck, int32_t band);
// The dB an equalizer knob value gives (the inverse of gainDbToKnob).
float equalizerKnobToDb(int32_t value, int32_t deck, int32_t band);
// Applies the deck's equalizer knobs and kills as a mix of its four stems.
void updateDeckEqualizer(int32_t deck);
// Moves the crossfader knob with its callback run, as the user's move does.
void setCrossfaderPosition(int32_t value);

// The video crossfader (0..1) the video mix works with.
float getVideoCrossfader();
