/*
 * Answers a script's reads of named program values and carries its presses, slider moves and node
 * commands to skin controls. A read takes the main skin's lock, looks the name up in a table built
 * once, and lets a reader fetch the value from a control, deck player, sampler or setting; names
 * outside the table are tried as numbered families. Long artist and title texts pass through a
 * shared cache that moves the visible window on with each read. Events find their node by deck
 * block and action index. Unknown names, decks and nodes are not errors: they give no value or do
 * nothing.
 */
#include "main_dj/controllers/ControllerScriptInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodeVUMeter.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/controllers/ControllerSliderEvent.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "main_dj/shell/ZBFrameUpdate.h"

namespace {

// MIDI status bytes for note on and note off on the first channel. sendMidi hands them to a node
// as if a key had been pressed or let go.
constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kNoteOff = 0x80;
// What marks an event as made by the program rather than a device.
constexpr int32_t kSyntheticSource = 32;
// Turns positions in samples into seconds: 88200 reads as 2.0. At this rate the 441 samples below
// are 10 ms.
constexpr double kSampleRate = 44100.0;
// How near the play position must be to the selected cue for "cue" to light.
constexpr double kCueNearSamples = 441.0;
// The fixed answer to "fx1Total" and "fx2Total", whatever the deck.
constexpr int32_t kEffectsPerUnit = 10;

// Deck -1 passes getValue's range test but has no player, so a value that needs one answers none
// there.
CSoundSource* playerOf(int32_t deck)
{
    return deck == 0 || deck == 1 ? deckPlayers[deck] : nullptr;
}

// A length of 0 is how an empty player is told apart. The player must not be null.
bool hasTrack(CSoundSource* player)
{
    return player->getLengthSamples() > 0;
}

// --- UTF-8 without allocation -------------------------------------------------------------------

bool isContinuation(char byte)
{
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. For "é", C3 A9,
    // the second byte gives A9 & C0 = 80, while C3 gives C0.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The longest start of text[0, length) of at most maxBytes that ends on a character boundary.
size_t cutAtCharacter(const char* text, size_t length, size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    // text[cut] is the first byte to be left out. While it continues a character, that character
    // would be split, so the cut moves back. "aé" is 61 C3 A9: with maxBytes 2 the cut starts on
    // A9, moves to C3 and stops, leaving "a".
    size_t cut = maxBytes;
    while (cut > 0 && isContinuation(text[cut]))
        --cut;
    return cut;
}

// Copies what fits of text into out (capacity at least 1), cut at a character boundary.
void copyText(const char* text, size_t length, char* out, size_t capacity)
{
    // A capacity of 0 would wrap to a huge limit here, which is why getValue and scriptTextChanged
    // turn it away before they come this far.
    const size_t kept = cutAtCharacter(text, length, capacity - 1);
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

// --- The value table ----------------------------------------------------------------------------

enum class Source {
    // The order carries no meaning. A new source needs a case in ValueReader::read or readPlayer;
    // without one it ends in the default there and answers none.
    Bpm, CurrentBpm, Pitch, TimeElapsed, TimeRemain, OriginalKey, CurrentKey, KeyShift,
    ArtistTitle, Artist, Title, Play, Cue, LoopSize, Looping, LoopIn, OnBeat,
    PitchIsZero,
    Switch,          // a button of the given deck (or the global block for deck -1)
    GlobalSwitch,    // a global button, whatever the deck
    Slider,
    GlobalSlider,
    Meter,
    GlobalMeter,
    ListMode, PitchRange, JogWheelAngle, BeatDiff,
    SamplerLoaded, SamplerPlaying,
    SliceActive, SliceSlip, SlicerIsLoop,
    UnitEffect, UnitTotal, UnitKnob,
    CuePointColor,
};

struct ValueName {
    Source source;
    int32_t action = 0;   // the control, for the sources that read one
    // Packed as unit * 3 + knob for the FX unit knobs. For the artist and title texts it selects
    // the row of the scroll cache, so it must stay within 0..2.
    int32_t param = 0;    // slot, FX unit or knob
};

// The order is fixed twice over: it is the column order of unitKnobActions and the remainder taken
// from a packed param.
enum UnitKnob : int32_t { DryWetKnob, Param1Knob, Param2Knob };

// The effect words of the "fx" names and the controls they read.
struct EffectWord {
    // Follows "fx" in the script's name for the value, while control is the stem of the skin's
    // action names. Each row yields four values.
    const char* word;
    const char* control;
};
constexpr EffectWord kEffectWords[] = {
    {"Pan", "deck_fx_pan"},           {"Flanger", "deck_fx_flanger"},     {"Phaser", "deck_fx_phaser"},
    {"Reverb", "deck_fx_reverb"},     {"Echo", "deck_fx_echo"},           {"Delay", "deck_fx_delay"},
    {"Beatwaw", "deck_fx_beatwaw"},   {"CutoffLP", "deck_fx_cutofflp"},   {"CutoffHP", "deck_fx_cutoffhp"},
    {"BitCrusher", "deck_fx_bitcrusher"}, {"Tremolo", "deck_fx_tremolo"},
};

using ValueTable = std::unordered_map<std::string_view, ValueName>;

// Built once; the keys point at literals or at the strings kept in names (a deque, so adding a
// name never moves the ones before it).
const ValueTable& valueTable()
{
    static std::deque<std::string> names;
    // Filled on the first read and constant from then on, so the action indices are those
    // getActionId gives at that moment.
    static const ValueTable table = [] {
        ValueTable t;
        auto control = [&t](const char* name, Source source, const char* action) {
            // emplace keeps the entry already there, so of two rows with the same name the first
            // one counts.
            t.emplace(name, ValueName{source, getActionId(action)});
        };
        auto plain = [&t](const char* name, Source source, int32_t param = 0) {
            t.emplace(name, ValueName{source, 0, param});
        };
        plain("bpm", Source::Bpm);
        plain("currentBpm", Source::CurrentBpm);
        plain("pitch", Source::Pitch);
        plain("timeElapsed", Source::TimeElapsed);
        plain("timeRemain", Source::TimeRemain);
        plain("originalKey", Source::OriginalKey);
        plain("currentKey", Source::CurrentKey);
        plain("key", Source::KeyShift);
        // The last argument of these three rows is the scroll cache row. Each text needs its own,
        // or reading one would restart the scrolling of another.
        plain("artist-title", Source::ArtistTitle, 0);
        plain("artist", Source::Artist, 1);
        plain("title", Source::Title, 2);
        plain("play", Source::Play);
        plain("cue", Source::Cue);
        control("keyLock", Source::Switch, "deck_key_lock");
        // Reads the pitch slider itself and answers whether it stands at 0, not its value.
        control("pitchIs0", Source::PitchIsZero, "deck_pitch");
        plain("loopSize", Source::LoopSize);
        plain("looping", Source::Looping);
        plain("loopIn", Source::LoopIn);
        control("monitor", Source::Switch, "deck_monitor");
        plain("onbeat", Source::OnBeat);
        control("vumeterDeck", Source::Meter, "vm_deck");
        control("vumeterDeckL", Source::Meter, "vm_deckl");
        control("vumeterDeckR", Source::Meter, "vm_deckr");
        control("vumeterMic", Source::GlobalMeter, "vm_microphone");
        control("vumeterMasterL", Source::GlobalMeter, "vm_masterl");
        control("vumeterMasterR", Source::GlobalMeter, "vm_masterr");
        control("analogIn", Source::Switch, "deck_analogin");
        control("timecodeIn", Source::Switch, "deck_timecodein");
        control("brake", Source::Switch, "deck_brake");
        control("reverse", Source::Switch, "deck_reverse");
        control("micKillLow", Source::Switch, "mic_kill_low");
        control("micKillMid", Source::Switch, "mic_kill_mid");
        control("micKillHigh", Source::Switch, "mic_kill_high");
        control("killLow", Source::Switch, "deck_kill_low");
        control("killMid", Source::Switch, "deck_kill_mid");
        control("killHigh", Source::Switch, "deck_kill_high");
        for (const EffectWord& effect : kEffectWords) {
            const std::string stem = std::string("fx") + effect.word;
            // Hides the control lambda inside the loop, so the entries below are put into the
            // table directly.
            const std::string control = effect.control;
            for (const auto& [suffix, source, controlSuffix] :
                 {std::tuple{"", Source::Switch, ""}, std::tuple{"DryWet", Source::Slider, "_drywet"},
                  std::tuple{"Param1", Source::Slider, "_param1"}, std::tuple{"Param2", Source::Slider, "_param2"}}) {
                // The key must view the string stored in names, not the temporary it was joined
                // from. For "Echo" and "DryWet" this makes "fxEchoDryWet", a slider read from
                // "deck_fx_echo_drywet"; with the empty suffix it is "fxEcho", the switch
                // "deck_fx_echo".
                names.push_back(stem + suffix);
                t.emplace(names.back(), ValueName{source, getActionId((control + controlSuffix).c_str())});
            }
        }
        control("onAir", Source::Switch, "onair");
        control("talkOver", Source::Switch, "talkover");
        control("autoDj", Source::GlobalSwitch, "autodj");
        control("random", Source::GlobalSwitch, "random");
        plain("lbMode", Source::ListMode);
        // The names count slots from 1 and param from 0: "sampler1loaded" reads samplerPlayers[0].
        for (int32_t slot = 1; slot <= kSamplerSlots; ++slot) {
            names.push_back("sampler" + std::to_string(slot) + "loaded");
            t.emplace(names.back(), ValueName{Source::SamplerLoaded, 0, slot - 1});
            names.push_back("sampler" + std::to_string(slot) + "playing");
            t.emplace(names.back(), ValueName{Source::SamplerPlaying, 0, slot - 1});
        }
        control("crossfader", Source::GlobalSlider, "crossfader");
        control("monitorGain", Source::GlobalSlider, "monitor_gain");
        control("cfAudio", Source::Slider, "cf_audio");
        control("cfVideo", Source::Slider, "cf_video");
        plain("pitchRange", Source::PitchRange);
        control("jogWheelAngle", Source::JogWheelAngle, "deck_wheel");
        control("beatDiff", Source::BeatDiff, "deck_beatdiff");
        plain("sliceActive", Source::SliceActive);
        plain("sliceSlip", Source::SliceSlip);
        plain("slicerIsLoop", Source::SlicerIsLoop);
        plain("fx1", Source::UnitEffect, 0);
        plain("fx2", Source::UnitEffect, 1);
        plain("fx1Total", Source::UnitTotal);
        plain("fx2Total", Source::UnitTotal);
        // Unit and knob share one number: "fx2Param2" is 1 * 3 + 2 = 5, and the reader splits it
        // again into 5 / 3 = 1 and 5 % 3 = 2.
        plain("fx1DryWet", Source::UnitKnob, 0 * 3 + DryWetKnob);
        plain("fx2DryWet", Source::UnitKnob, 1 * 3 + DryWetKnob);
        plain("fx1Param1", Source::UnitKnob, 0 * 3 + Param1Knob);
        plain("fx2Param1", Source::UnitKnob, 1 * 3 + Param1Knob);
        plain("fx1Param2", Source::UnitKnob, 0 * 3 + Param2Knob);
        plain("fx2Param2", Source::UnitKnob, 1 * 3 + Param2Knob);
        plain("cuePointColor", Source::CuePointColor);
        return t;
    }();
    return table;
}

// The dry/wet, parameter-1 and parameter-2 knobs of each effect row, as action indices.
using KnobActions = std::array<std::array<int32_t, 3>, kDeckEffectCount>;
const KnobActions& unitKnobActions()
{
    // Rows follow deckEffectTable, the numbering deckChosenEffect uses, so the chosen effect
    // indexes this table directly. Looked up once because knobs are read by effect at run time.
    static const KnobActions actions = [] {
        KnobActions table{};
        for (size_t row = 0; row < table.size(); ++row) {
            const ZBDeckEffect& effect = deckEffectTable[row];
            table[row] = {getActionId(effect.dryWet), getActionId(effect.parameter1Knob),
                          getActionId(effect.parameter2Knob)};
        }
        return table;
    }();
    return actions;
}

// A number of 1..limit written out in full ("1" .. "16"), else 0.
int32_t suffixNumber(const char* suffix, int32_t limit)
{
    // Turns away an empty suffix and a leading zero, so "cuepos01" is not another spelling of
    // "cuepos1".
    if (suffix[0] < '1' || suffix[0] > '9')
        return 0;
    int32_t number = 0;
    for (const char* c = suffix; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        number = number * 10 + (*c - '0');
        // Tested after each digit, so a long row of digits stops before the number can overflow.
        // With limit 16, "17" is 1 and then 17, which is too large and gives 0.
        if (number > limit)
            return 0;
    }
    return number;
}

bool startsWith(const char* text, const char* prefix, const char** rest)
{
    // rest is written only on a match, pointing just behind the prefix inside text; it is not a
    // copy.
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0)
        return false;
    *rest = text + length;
    return true;
}

// --- Scrolling texts ----------------------------------------------------------------------------

struct ScrollEntry {
    size_t sourceLength = 0;   // the text's whole length, for telling a new text
    size_t length = 0;         // what the cache holds of it
    // The window's first byte. It moves bytewise, so it can stand inside a character;
    // scriptTextChanged narrows what it shows.
    size_t offset = 0;
    // 1 while the window moves towards the end, -1 on the way back.
    int32_t step = 1;
    char text[kScrollCacheBytes] = {};
};
// First index the deck, second the text: 0 joined, 1 artist, 2 title. All readers share it, so two
// scripts reading the same scrolling text move one window together.
ScrollEntry scrollCache[2][3];

// The reads of one value; each answers its type.
struct ValueReader {
    // The output pointers belong to the caller and must not be null, since the matching one is
    // written without a test. The returned type tells which of them holds the answer.
    int32_t deck;
    int32_t* integerOut;
    double* doubleOut;
    char* text;
    size_t capacity;
    int32_t scrollWindow;
    ZBSkin* skin;

    ZBScriptValueType integer(int32_t value) const
    {
        *integerOut = value;
        return ZBScriptValueInteger;
    }
    ZBScriptValueType real(double value) const
    {
        *doubleOut = value;
        return ZBScriptValueDouble;
    }
    ZBScriptValueType textValue(const char* value, size_t length) const
    {
        copyText(value, length, text, capacity);
        return ZBScriptValueText;
    }

    ZBDrawNode* control(int32_t action, int32_t controlDeck) const
    {
        // Without a skin every control is missing, and the slider, meter and knob reads then
        // answer 0 instead of failing.
        return skin ? skin->getControl(action, controlDeck) : nullptr;
    }

    ZBScriptValueType read(const ValueName& name) const
    {
        // May be null here. The sources handled in the switch do not need it, which lets deck -1
        // read the global ones; the test after the switch covers the rest.
        CSoundSource* player = playerOf(deck);
        switch (name.source) {
        case Source::Switch:
            return integer(getSwitchState(control(name.action, deck)) ? 1 : 0);
        case Source::GlobalSwitch:
            return integer(getSwitchState(control(name.action, -1)) ? 1 : 0);
        case Source::Slider: {
            ZBDrawNode* node = control(name.action, deck);
            return integer(node ? ::getValue(node) : 0);
        }
        case Source::PitchIsZero: {
            ZBDrawNode* node = control(name.action, deck);
            // A skin without a pitch slider counts as pitch 0 and answers 1.
            return integer(!node || ::getValue(node) == 0 ? 1 : 0);
        }
        case Source::GlobalSlider: {
            ZBDrawNode* node = control(name.action, -1);
            return integer(node ? ::getValue(node) : 0);
        }
        case Source::Meter:
        case Source::GlobalMeter: {
            // The cast also covers a control of another class under this action: like a missing
            // one, it reads 0.0.
            auto* meter = dynamic_cast<ZBNodeVUMeter*>(
                control(name.action, name.source == Source::Meter ? deck : -1));
            return real(meter ? meter->getLevel() : 0.0);
        }
        case Source::JogWheelAngle: {
            auto* wheel = dynamic_cast<ZBNodeJogWheel*>(control(name.action, deck));
            return real(wheel ? wheel->platterAngle : 0.0);
        }
        case Source::BeatDiff: {
            auto* indicator = dynamic_cast<ZBNodeBeatDiff*>(control(name.action, deck));
            return real(indicator ? indicator->getDifference() : 0.0);
        }
        case Source::OnBeat:
            return integer(0);
        case Source::ListMode:
            return integer(skin ? getFocusedList() : 0);
        case Source::PitchRange:
            return integer(getPreferenceInt("PitchRange", 0));
        case Source::SamplerLoaded: {
            // param needs no range test, because the table holds only slots 0 to kSamplerSlots -
            // 1.
            ZBSamplerPlayer* sampler = samplerPlayers[name.param];
            return integer(sampler && sampler->isLoaded() ? 1 : 0);
        }
        case Source::SamplerPlaying: {
            ZBSamplerPlayer* sampler = samplerPlayers[name.param];
            return integer(sampler && sampler->isPlaying() ? 1 : 0);
        }
        case Source::UnitTotal:
            return integer(kEffectsPerUnit);
        case Source::CuePointColor:
            return textValue("#FFAA00", 7);
        case Source::UnitEffect:
            // Deck -1 gets through getValue and would index before the start of deckChosenEffect.
            // unitKnob has the same test for the same reason.
            if (deck < 0)
                return ZBScriptValueNone;
            return integer(deckChosenEffect[deck][name.param]);
        case Source::UnitKnob:
            return unitKnob(name.param / 3, name.param % 3);
        default:
            break;
        }
        // Everything below reads the deck player.
        if (!player)
            return ZBScriptValueNone;
        return readPlayer(name, *player);
    }

    ZBScriptValueType unitKnob(int32_t unit, int32_t knob) const
    {
        if (deck < 0)
            return ZBScriptValueNone;
        const int32_t row = deckChosenEffect[deck][unit];
        // A chosen effect outside the table has no knobs; the answer is then the integer 0 and not
        // none.
        if (row < 0 || row >= kDeckEffectCount)
            return integer(0);
        ZBDrawNode* node = control(unitKnobActions()[size_t(row)][size_t(knob)], deck);
        // The knob is reported in controller steps, not in the slider's own scale.
        return integer(node ? unitKnobToControllerStep(::getValue(node)) : 0);
    }

    double speedFactor(CSoundSource& player) const
    {
        // Under timecode the speed comes from the player and not from the slider. The absolute
        // value keeps the current BPM positive while the record turns backwards.
        if (player.isTimecodeControlled())
            return std::fabs(player.getRenderSpeed());
        static const int32_t pitchAction = getActionId("deck_pitch");
        ZBDrawNode* pitch = control(pitchAction, deck);
        // The slider holds the negated pitch in hundredths of a percent: -500 gives 1 + 0.05 =
        // 1.05, so a 120 BPM track reads 126. Without a slider the factor is 1.
        return 1.0 - (pitch ? ::getValue(pitch) : 0) / 10000.0;
    }

    ZBScriptValueType readPlayer(const ValueName& name, CSoundSource& player) const
    {
        // 0 without a track; both times then read 0.0 and "play" reads 0, whatever the player
        // reports.
        const int length = player.getLengthSamples();
        switch (name.source) {
        case Source::Bpm:
            return real(player.getBpm());
        case Source::CurrentBpm:
            return real(player.getBpm() * speedFactor(player));
        case Source::Pitch:
            return integer(player.getPitch());
        case Source::TimeElapsed:
            return real(length > 0 ? player.getPosition() / kSampleRate : 0.0);
        case Source::TimeRemain:
            return real(length > 0 ? (length - player.getPosition()) / kSampleRate : 0.0);
        case Source::OriginalKey:
            return integer(player.getOriginalKey());
        case Source::CurrentKey:
            return integer(player.getCurrentKey());
        case Source::KeyShift:
            return real(player.getKeyShift());
        case Source::ArtistTitle:
        case Source::Artist:
        case Source::Title:
            return tags(name, player);
        case Source::Play:
            return integer(length > 0 && player.isPlaying() ? 1 : 0);
        case Source::Cue: {
            const int cue = player.getCuePosition(-1);
            // A cue at position 0 never lights, because only positions above 0 count. The distance
            // works both ways: 440 samples before or after the cue lights it, 441 does not.
            return integer(cue > 0 && std::fabs(player.getPosition() - cue) < kCueNearSamples ? 1 : 0);
        }
        case Source::LoopSize:
            return integer(player.getLoopSize());
        case Source::Looping:
            return integer(player.isLoopActive() ? 1 : 0);
        case Source::LoopIn:
            return integer(player.isLoopInPending() ? 1 : 0);
        case Source::SliceActive:
        case Source::SliceSlip:
        case Source::SlicerIsLoop: {
            int active = 0, slip = 0, loop = 0;
            player.getSlicerState(&active, &slip, &loop);
            if (name.source == Source::SlicerIsLoop)
                return integer(loop != 0 ? 1 : 0);
            // Shifted up by one for the script: a slice number of 0 reads as 1, and -1 would read
            // as 0.
            return integer((name.source == Source::SliceActive ? active : slip) + 1);
        }
        default:
            return ZBScriptValueNone;
        }
    }

    // Artist and title, each cut to its limit, alone or joined; then the scrolling window.
    ZBScriptValueType tags(const ValueName& name, CSoundSource& player) const
    {
        text[0] = '\0';
        const bool track = hasTrack(&player);
        // Without a track a single tag answers none, but the joined text answers an empty text, so
        // a script sees a different type for the two.
        if (name.source != Source::ArtistTitle && !track)
            return ZBScriptValueNone;
        std::string value;
        if (track) {
            std::string artist, title;
            if (name.source != Source::Title)
                artist = player.getArtist().toStdString();
            if (name.source != Source::Artist)
                title = player.getTitle().toStdString();
            // Each tag is cut on its own before joining, so a very long artist cannot push the
            // title out of the text.
            artist.resize(cutAtCharacter(artist.data(), artist.size(), kScriptTagBytes));
            title.resize(cutAtCharacter(title.data(), title.size(), kScriptTagBytes));
            // The separator appears only between two tags that are both there; with an empty
            // artist the result is just the title.
            value = !artist.empty() && !title.empty() ? artist + " - " + title : artist + title;
        }
        // A window of 0 or less asks for the plain text and leaves the scroll position alone. With
        // a window, each read also moves the text on.
        if (scrollWindow > 0)
            scriptTextChanged(deck, name.param, scrollWindow, value.c_str(), text, capacity);
        else
            copyText(value.data(), value.size(), text, capacity);
        return ZBScriptValueText;
    }

    // The numbered families: "cuepos", "looppos", "cuecolor", "stem".
    bool readFamily(const char* name, ZBScriptValueType* type) const
    {
        // Returns whether the name belongs to a family. getValue does not need that, since type
        // stays none when nothing matched.
        const char* rest = nullptr;
        CSoundSource* player = playerOf(deck);
        if (startsWith(name, "cuepos", &rest)) {
            if (!player) {
                *type = ZBScriptValueNone;
            } else if (std::strcmp(rest, "in") == 0) {
                *type = integer(player->getCueInPosition());
            } else if (std::strcmp(rest, "out") == 0) {
                *type = integer(player->getCueOutPosition());
            } else {
                // An unusable number still belongs to this family and answers 0: "cuepos17" is the
                // integer 0, whereas "looppos9" and "cuecolor17" give no value.
                const int32_t cue = suffixNumber(rest, 16);
                *type = integer(cue > 0 ? player->getCuePosition(cue - 1) : 0);
            }
            return true;
        }
        if (startsWith(name, "looppos", &rest)) {
            const int32_t loop = suffixNumber(rest, 8);
            if (loop == 0)
                return false;
            *type = player ? integer(player->getSavedLoopStart(loop - 1)) : ZBScriptValueNone;
            return true;
        }
        if (startsWith(name, "cuecolor", &rest)) {
            const int32_t cue = suffixNumber(rest, 16);
            if (cue == 0)
                return false;
            if (player) {
                // Held in a local string so that its bytes stay alive until textValue has copied
                // them.
                const std::string colour = player->getCueColor(cue - 1).toStdString();
                *type = textValue(colour.data(), colour.size());
            } else {
                *type = ZBScriptValueNone;
            }
            return true;
        }
        if (startsWith(name, "stem", &rest)) {
            // The names run from "stem1" to "stem4"; any other suffix answers 0.0, not none.
            const int32_t stem = suffixNumber(rest, 4);
            *type = player ? real(stem > 0 ? player->getStemVolume(stem - 1) : 0.0) : ZBScriptValueNone;
            return true;
        }
        return false;
    }
};

// --- Events -------------------------------------------------------------------------------------

ZBDrawNode* controlNode(ZBSkin& skin, int32_t action, int32_t deck)
{
    // Both parts are tested, not just the sum. With blocks of 759, action 759 on deck -1 would
    // otherwise land on action 0 of deck 0.
    if (action < 0 || action >= ZBSkin::kControlStride || deck < -1 || deck > 1)
        return nullptr;
    return skin.getControlAt((deck + 1) * ZBSkin::kControlStride + action);
}

void sendMidi(ZBDrawNode* node, int32_t status, int32_t value, int32_t deck)
{
    // The node must not be null, and the callers hold the skin's lock around the call. The source
    // constant in the middle marks the event as not coming from a device.
    node->processEvent(ZBNodeEventMidi, status, 0.0f, 0.0f, 0, -1, kSyntheticSource, -1, -1, value, kZBNodeEventTag,
                       deck);
}

// The node a command addresses: a named node, or the control of an action name and deck.
ZBDrawNode* commandTarget(ZBSkin& skin, const char* name, int32_t deck)
{
    // A leading underscore or a deck below -1 means a node's own name, and everything else an
    // action name. getControlIdByName splits names in the same way, so a change here belongs there
    // too.
    if (deck < -1 || name[0] == '_')
        return skin.findNamedNode(name, -2);
    const int32_t action = getActionId(name);
    return action == kZBActionNone ? nullptr : controlNode(skin, action, deck);
}

void requestInstalledSkin(const char* name)
{
    ZBSkinCatalog* catalog = getSkinCatalog();
    std::string key;
    // Only a name that matches an installed skin gets through; a null name or a missing catalogue
    // is refused and logged. The key found serves just for this test, as the request goes out with
    // the name the script gave.
    if (!name || !catalog || !catalog->findSkinByPattern(name, key)) {
        ZBLOG("script skin change refused: no installed skin '%s'", name ? name : "");
        return;
    }
    requestSkinChange(name);
}

}  // namespace

ZBMainWindow* getMainWindow()
{
    return mainWindow;
}

int32_t getControlIdByName(ZBSkin* skin, const char* name, int32_t deck)
{
    if (!skin || !name || !name[0])
        return -1;
    // Only this branch walks the skin's nodes and so needs the lock.
    if (name[0] == '_' || deck < -1) {
        ZBSkin::LockGuard guard(*skin);
        ZBDrawNode* node = skin->findNamedNode(name, -2);
        return node ? node->controlId : -1;
    }
    const int32_t action = getActionId(name);
    // Pure arithmetic, without a look at the skin, so an id comes back even for a control this
    // skin does not contain. With blocks of 759, action 10 on deck 1 is 2 * 759 + 10 = 1528.
    return action == kZBActionNone ? -1 : (deck + 1) * ZBSkin::kControlStride + action;
}

ZBScriptValueType getValue(const char* name, int32_t deck, int32_t* integerOut, double* doubleOut, char* text,
                           size_t capacity, int32_t scrollWindow)
{
    // Emptied before the other tests, so a refused or unknown name leaves an empty text and not
    // the caller's old one.
    if (capacity > 0)
        text[0] = '\0';
    if (!name || deck < -1 || deck > 1 || capacity == 0)
        return ZBScriptValueNone;
    ZBSkin* skin = mainWindowSkin();
    // Optional because players, samplers and settings can be read without a skin. Once taken, the
    // lock lasts until the function returns and so covers the whole read.
    std::optional<ZBSkin::LockGuard> guard;
    if (skin)
        guard.emplace(*skin);
    const ValueReader reader{deck, integerOut, doubleOut, text, capacity, scrollWindow, skin};
    const ValueTable& table = valueTable();
    // Exact names go first; only what the table lacks is tried as a prefix with a number.
    if (auto found = table.find(std::string_view(name)); found != table.end())
        return reader.read(found->second);
    ZBScriptValueType type = ZBScriptValueNone;
    reader.readFamily(name, &type);
    return type;
}

void scriptTextChanged(int32_t deck, int32_t entry, int32_t window, const char* text, char* out, size_t capacity)
{
    // Shows the window at its present place and then moves it by one byte for the next call. The
    // scrolling speed therefore depends on how often the script reads.
    if (capacity == 0)
        return;
    out[0] = '\0';
    if (deck < 0 || deck > 1 || entry < 0 || entry > 2 || !text)
        return;
    ScrollEntry& cache = scrollCache[deck][entry];
    const size_t sourceLength = std::strlen(text);
    const size_t kept = cutAtCharacter(text, sourceLength, kScrollCacheBytes - 1);
    // A new text starts again from its beginning. The whole length is compared too, because two
    // long texts can agree in all the bytes the cache holds.
    if (sourceLength != cache.sourceLength || kept != cache.length || std::memcmp(text, cache.text, kept) != 0) {
        cache.sourceLength = sourceLength;
        cache.length = kept;
        cache.offset = 0;
        cache.step = 1;
        std::memcpy(cache.text, text, kept);
        cache.text[kept] = '\0';
    }
    const size_t n = cache.length;
    const size_t w = size_t(std::max(window, 0));
    // A text that fits is shown whole and does not move; this covers the empty text as well.
    if (n <= w) {
        copyText(cache.text, n, out, capacity);
        return;
    }
    // The window's bytes, narrowed to whole characters.
    size_t start = cache.offset;
    // A window that begins inside a character skips that character's remaining bytes.
    while (start < n && isContinuation(cache.text[start]))
        ++start;
    // The end is cut back to a whole character, which can put it before start when the window is
    // narrower than one character. max then makes the piece empty instead of letting end - start
    // wrap.
    const size_t end = std::max(start, cache.offset + cutAtCharacter(cache.text + cache.offset, n - cache.offset, w));
    copyText(cache.text + start, end - start, out, capacity);
    // With 10 bytes and a window of 8 the offsets run 0, 1, 2, 1, 0, 1. At 2 the window touches
    // the end (2 + 8 >= 10) and the step turns to -1; at 0 it turns back to 1, so the offset never
    // goes below 0. The signed sum is there for the negative step.
    cache.offset = size_t(int64_t(cache.offset) + cache.step);
    if (cache.offset + w >= n)
        cache.step = -1;
    if (cache.offset == 0)
        cache.step = 1;
}

void resetScriptTextCache()
{
    for (auto& deck : scrollCache)
        for (ScrollEntry& entry : deck)
            entry = ScrollEntry();
}

void controllerCallFunctionCallback(int32_t kind, int32_t action, int32_t deck, int32_t value, const void*)
{
    // The kinds a script can ask for; a number without a case does nothing. The press and slider
    // kinds go to functions that find the node and do nothing when it is missing.
    switch (kind) {
    case 1:
        sendControllerButtonEvent(action, deck, value, 0);
        break;
    case 2:
        // The -1 stands for a full click, so the caller's value plays no part in this kind.
        sendControllerButtonEvent(action, deck, -1, 0);
        break;
    case 3:
        // Sets the switch state directly, without a MIDI event, and any value but 0 counts as on.
        if (ZBSkin* skin = mainWindowSkin()) {
            ZBSkin::LockGuard guard(*skin);
            if (ZBDrawNode* node = controlNode(*skin, action, deck))
                setSwitchState(node, value != 0, true);
        }
        break;
    case 4:
        sendControllerSliderEvent(action, deck, value);
        break;
    case 5:
        ZBLogging::getInstance()->log(__FILE__, __LINE__, "controllerCallFunctionCallback", "TODO: IMPLEMENT ME");
        break;
    default:
        break;
    }
}

void sendControllerButtonEvent(int32_t action, int32_t deck, int32_t value, int32_t lit)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // Held over the lookup and the events, so the press and release of one click reach the same
    // node under one lock.
    ZBSkin::LockGuard guard(*skin);
    ZBDrawNode* node = controlNode(*skin, action, deck);
    if (!node)
        return;
    // Two values are codes, not velocities: -2 sets the switch to lit, the only case that reads
    // lit, and -1 sends a click, 127 and then 0. Any other value goes out as a note on, and a
    // release with 0 does so too.
    if (value == -2) {
        setSwitchState(node, lit != 0, true);
    } else if (value == -1) {
        sendMidi(node, kNoteOn, 127, deck);
        sendMidi(node, kNoteOff, 0, deck);
    } else {
        sendMidi(node, kNoteOn, value, deck);
    }
}

int32_t callNodeCommand(const char* nodeName, int32_t deck, const char* command, int32_t param1, int32_t param2,
                        int32_t param3, const char*, ZBSkin* skin)
{
    // Handled before the skin is tested, so it needs no skin. Here command carries the name of the
    // wanted skin and may be null, which requestInstalledSkin refuses.
    if (nodeName && std::strcmp(nodeName, "skinChange") == 0) {
        requestInstalledSkin(command);
        return -1;
    }
    if (!skin || !nodeName || !nodeName[0] || !command)
        return -1;
    ZBSkin::LockGuard guard(*skin);
    // From here on an unknown command, or one meant for another class of node, is dropped without
    // a message. Each cast tests the class before the call.
    ZBDrawNode* node = commandTarget(*skin, nodeName, deck);
    if (!node)
        return -1;
    if (std::strcmp(command, "buttonSetOver") == 0) {
        if (auto* button = dynamic_cast<ZBNodeButton*>(node))
            button->setOver(param1 != 0);
    } else if (std::strcmp(command, "buttonSetSwitch") == 0) {
        setSwitchState(node, param1 != 0, true);
    } else if (std::strcmp(command, "gridCellClick") == 0) {
        if (auto* grid = dynamic_cast<ZBNodeGrid*>(node))
            grid->clickCell(param1, param2);
    } else if (std::strcmp(command, "gridCellSelect") == 0) {
        if (auto* grid = dynamic_cast<ZBNodeGrid*>(node))
            grid->setCellState(param1, param2, param3 != 0 ? 1 : 0, false);
    }
    // Every path answers -1, so the result does not tell whether the command was carried out.
    return -1;
}
