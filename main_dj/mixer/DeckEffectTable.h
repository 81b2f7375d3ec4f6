#pragma once

#include <array>
#include <cstdint>

// The ten effect units every deck offers as an on/off button with a dry/wet knob, two parameter
// knobs and three value texts. The effect id is the tag of the row's controls and the effect the
// deck channel runs. Constant data; any thread.
struct ZBDeckEffect {
    char displayName[16];
    char parameter1[16];   // "-" when the effect has none
    char parameter2[16];
    int32_t effectId;
    char key[16];
    // Control names: on button, dry/wet knob, parameter knobs, and the three value texts.
    const char* onButton;
    const char* dryWet;
    const char* parameter1Knob;
    const char* parameter2Knob;
    const char* dryWetText;
    const char* parameter1Text;
    const char* parameter2Text;
};

inline constexpr int32_t kDeckEffectCount = 10;
extern const std::array<ZBDeckEffect, kDeckEffectCount> deckEffectTable;
