/*
 * Fills the constant table of deck effects, one row each, with the knob labels, the effect's id
 * and key, and the names of its seven skin controls.
 */
#include "main_dj/mixer/DeckEffectTable.h"

// Adjacent string literals join, so the stem "echo" gives "deck_fx_echo", "deck_fx_echo_drywet"
// and so on. The seven names follow the order of the last seven fields of ZBDeckEffect, and the
// two must change together.
#define ZB_EFFECT_CONTROLS(stem)                                                                   \
    "deck_fx_" stem, "deck_fx_" stem "_drywet", "deck_fx_" stem "_param1", "deck_fx_" stem "_param2", \
        "deck_fx_" stem "_drywet_val", "deck_fx_" stem "_param1_val", "deck_fx_" stem "_param2_val"

const std::array<ZBDeckEffect, kDeckEffectCount> deckEffectTable = {{
    {"LP Cutoff", "Resonance", "-", 17, "fxCutoffLP", ZB_EFFECT_CONTROLS("cutofflp")},
    {"HP Cutoff", "Resonance", "-", 18, "fxCutoffHP", ZB_EFFECT_CONTROLS("cutoffhp")},
    {"Flanger", "Speed", "Feed", 4, "fxFlanger", ZB_EFFECT_CONTROLS("flanger")},
    {"Echo", "Speed", "Feed", 9, "fxEcho", ZB_EFFECT_CONTROLS("echo")},
    {"Beat Waw", "Speed", "-", 0, "fxBeatwaw", ZB_EFFECT_CONTROLS("beatwaw")},
    {"Reverb", "Size", "Feed", 8, "fxReverb", ZB_EFFECT_CONTROLS("reverb")},
    {"Bit Crusher", "-", "-", 15, "fxBitCrusher", ZB_EFFECT_CONTROLS("bitcrusher")},
    {"Autopan", "Speed", "-", 1, "fxPan", ZB_EFFECT_CONTROLS("pan")},
    {"Robot Delay", "Rate", "-", 7, "fxDelay", ZB_EFFECT_CONTROLS("delay")},
    {"Tremolo", "Speed", "Feed", 6, "fxTremolo", ZB_EFFECT_CONTROLS("tremolo")},
}};
