/*
 * Builds a fixed table of named controller actions and serves it by row number and by name. A row
 * either drives a control, through an identifier looked up while the table is built, or is carried
 * out by a handler function supplied later. The table is built once on first use, and the name map
 * is then filled with copies of its rows. Installing handlers therefore writes to both the table
 * and the map. When a handler turns out to be missing, a flag kept per row limits the log to one
 * line until handlers are installed again.
 */
#include "controllers/ZBControllerAction.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"

#define ACTIONLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// The three members are parallel: index k means the same action in each. Nothing adds or removes
// rows once the table is built, so an index stays valid for the life of the process.
struct Table {
    std::vector<ZBControllerAction> rows;
    // Only the pointer is kept, so it must refer to a string that lives as long as the table; the
    // callers pass literals.
    std::vector<const char*> handlerNames;   // per row; null for rows that drive a control
    // Atomics cannot be copied or moved, which a growing vector would need, so this is a plain
    // array allocated once the final row count is known.
    std::unique_ptr<std::atomic<bool>[]> missingLogged;
};

// Appends rows to a table it does not own. Row numbers follow the order of the calls, so inserting
// or moving a call shifts the index of the rows after it.
class Builder {
public:
    explicit Builder(Table& table) : table_(table) {}

    // A row that drives the named control of the action identifier table.
    void control(const char* name, const char* controlName, int32_t kind, bool global, int32_t minParams = 1)
    {
        // The row keeps its own copy of the action name, so callers may pass a local buffer. Of
        // the control name only the identifier is kept, resolved here once.
        ZBControllerAction row;
        row.name = name;
        row.kind = kind;
        row.actionId = getActionId(controlName);
        row.global = global;
        // The shape follows from the scope alone: 1 for a global row, 3 for a per-deck row. The
        // handler rows below use the same rule.
        row.paramShape = global ? 1 : 3;
        row.minParams = minParams;
        // The null handler name marks the row as driving a control; installing handlers and
        // logging missing ones both skip such rows.
        add(std::move(row), nullptr);
    }

    // Rows name (with a 1-based number appended, and suffix after it) driving controlPattern
    // (a printf pattern taking the same number), for number 1 to last.
    void numbered(const char* namePattern, const char* controlPattern, int32_t last, int32_t kind, bool global)
    {
        // Both patterns must take exactly one int. With k = 3, "deckCuePos%dClear" gives
        // deckCuePos3Clear and "deck_clearcuepos_%d" gives deck_clearcuepos_3. Names over 63
        // characters would be cut by snprintf.
        for (int32_t k = 1; k <= last; ++k) {
            char name[64], controlName[64];
            std::snprintf(name, sizeof name, namePattern, k);
            std::snprintf(controlName, sizeof controlName, controlPattern, k);
            control(name, controlName, kind, global);
        }
    }

    // A row carried out by the handler of that name (the action's name + "Callback").
    void handler(const char* name, const char* handlerName, int32_t kind, bool global, int32_t minParams = 1,
                 int32_t defaultValue = -1)
    {
        // No control identifier is set here, so actionId keeps the row type's own default. The
        // function pointer is not set either; it arrives through installControllerActionHandlers.
        ZBControllerAction row;
        row.name = name;
        row.kind = kind;
        row.global = global;
        row.paramShape = global ? 1 : 3;
        row.minParams = minParams;
        row.defaultValue = defaultValue;
        add(std::move(row), handlerName);
    }

private:
    // The one place where the two vectors grow. Pushing to both together keeps a handler name at
    // the index of its row.
    void add(ZBControllerAction row, const char* handlerName)
    {
        table_.rows.push_back(std::move(row));
        table_.handlerNames.push_back(handlerName);
    }

    Table& table_;
};

// These values are stored in a row's kind. Each kLit row names a control that a kPress row also
// drives, so one control can be reached in two ways. kHandlerOnly is used only for rows that have
// a handler name.
constexpr int32_t kPress = 1, kLit = 3, kValue = 4, kHandlerOnly = 0;
constexpr bool kGlobal = true, kPerDeck = false;

// The groups are split where a handler row stands between control rows, since call order fixes the
// row numbers. For example, "record" lands at index 44, after 20 value controls, 2 handlers and 22
// presses.
void addGlobalRows(Builder& b)
{
    const char* const values[][2] = {
        {"setCrossfader", "crossfader"},        {"setCFCurve", "cf_curve"},
        {"setCFAudio", "cf_audio"},             {"setCFVideo", "cf_video"},
        {"setCuePgmMix", "cue_pgm_mix"},        {"setMasterBalance", "master_balance"},
        {"setMasterVolume", "master_volume"},   {"setMasterGain", "master_gain"},
        {"setMasterMode", "master_mode"},       {"setMasterKarMode", "master_karaoke_mode"},
        {"setMonitorVolume", "monitor_volume"}, {"setMonitorGain", "monitor_gain"},
        {"setPreview", "preview"},              {"setMicVolume", "microphone_volume"},
        {"setFillerVolume", "filler_player_volume"}, {"setMicGain", "mic_gain"},
        {"setMicEqLow", "mic_eq_low"},          {"setMicEqMid", "mic_eq_mid"},
        {"setMicEqHigh", "mic_eq_high"},        {"setSamplerMasterVolume", "sampler_master_volume"},
    };
    for (const auto& row : values)
        b.control(row[0], row[1], kValue, kGlobal);
    b.handler("lbMoveCursor", "lbMoveCursorCallback", kValue, kGlobal);
    b.handler("setPitchRange", "setPitchRangeCallback", kValue, kGlobal);

    const char* const presses[][2] = {
        {"minimize", "minimize"},         {"maximize", "maximize"},         {"closeapp", "close"},
        {"listInsert", "insert"},         {"listInsertAll", "insert_all"},  {"listNew", "list_new"},
        {"listDelete", "list_delete"},    {"listEdit", "list_edit"},        {"listImport", "list_import"},
        {"listExport", "list_export"},    {"listTagEdit", "list_tag_edit"}, {"listAdd", "add"},
        {"listAddDir", "add_dir"},        {"listRemove", "remove"},         {"listClear", "clear"},
        {"listRandom", "random"},         {"listShuffle", "shuffle"},       {"listDragUp", "drag_up"},
        {"listDragDown", "drag_down"},    {"listDragTop", "drag_top"},      {"listDragBottom", "drag_bottom"},
        {"listSelect", "playlist_sel"},
    };
    for (const auto& row : presses)
        b.control(row[0], row[1], kPress, kGlobal);
    b.handler("record", "recordCallback", kPress, kGlobal);
    const char* const morePresses[][2] = {
        {"mixNext", "autodj_next"},     {"mixNextToLeft", "autodj_to_left"}, {"mixNextToRight", "autodj_to_right"},
        {"setAutoDj", "autodj"},        {"previewSong", "ss_preview"},       {"searchStop", "search_stop"},
        {"autoDjMore", "autodj_more"},  {"autoDjLess", "autodj_less"},       {"limiter", "limiter"},
        {"reloadSkin", "reload_skin"},  {"reloadMidi", "reload_midi"},       {"videoOverlays", "show_video_overlays"},
        {"phonesSplit", "phones_split"}, {"syncLock", "sync_lock"},          {"masterFxAdd", "fx_master_add"},
        {"masterFxSel", "fx_master_sel"}, {"samplesSel", "fx_samples_sel"}, {"micFxSel", "fx_mic_sel"},
        {"micFxAdd", "fx_mic_add"},     {"micTalkOver", "talkover"},         {"micOnAir", "onair"},
    };
    for (const auto& row : morePresses)
        b.control(row[0], row[1], kPress, kGlobal);
    // The same control as "micTalkOver" above, but with kind kLit instead of kPress. Both rows get
    // the same identifier and differ in name and kind.
    b.control("setMicTalkOver", "talkover", kLit, kGlobal);
    b.control("setMicOnAir", "onair", kLit, kGlobal);
    const char* const lastPresses[][2] = {
        {"micEqLowKill", "mic_kill_low"}, {"micEqMidKill", "mic_kill_mid"}, {"micEqHighKill", "mic_kill_high"},
        {"showHelp", "about"},            {"showCfg", "cfg"},
    };
    for (const auto& row : lastPresses)
        b.control(row[0], row[1], kPress, kGlobal);
    // Yields sampler1 to sampler8, driving sampler1_play to sampler8_play.
    b.numbered("sampler%d", "sampler%d_play", 8, kPress, kGlobal);
    const char* const handlers[][2] = {
        {"samplerPlay", "samplerPlayCallback"}, {"samplerStop", "samplerStopCallback"},
        {"samplerInstant", "samplerInstantCallback"}, {"samplerVolume", "samplerVolumeCallback"},
        {"hide", "hideCallback"}, {"show", "showCallback"}, {"sleep", "sleepCallback"},
    };
    for (const auto& row : handlers)
        b.handler(row[0], row[1], kPress, kGlobal);
    b.control("setPhonesSplit", "phones_split", kLit, kGlobal);
    b.handler("lbToggleSelect", "lbToggleSelectCallback", kPress, kGlobal);
    b.handler("lbBrowserSelect", "lbBrowserSelectCallback", kPress, kGlobal);
    b.handler("lbListSelect", "lbListSelectCallback", kPress, kGlobal);
}

// Rows here need two parameters, the deck and the value, except holdDeckJogWheel, which is content
// with one.
void addPerDeckValueRows(Builder& b)
{
    constexpr int32_t kDeckAndValue = 2;
    const char* const values[][2] = {
        {"setDeckVolume", "deck_volume"},   {"setDeckPitch", "deck_pitch"},
        {"setDeckPitchKey", "deck_pitch_key"}, {"setDeckPos", "deck_pos"},
        {"setDeckCutoff", "deck_cutoff_filter"}, {"setDeckGain", "deck_gain"},
        {"setDeckEqLow", "deck_eq_low"},     {"setDeckEqMid", "deck_eq_mid"},
        {"setDeckEqHigh", "deck_eq_high"},
    };
    for (const auto& row : values)
        b.control(row[0], row[1], kValue, kPerDeck, kDeckAndValue);
    // Stored as the default value of the three jog rows that follow; other handler rows keep -1.
    constexpr int32_t kJogResolution = 100;
    b.handler("searchDeckJW", "searchDeckJWCallback", kValue, kPerDeck, kDeckAndValue, kJogResolution);
    b.handler("scratchDeckJW", "scratchDeckJWCallback", kValue, kPerDeck, kDeckAndValue, kJogResolution);
    b.handler("moveDeckJogWheel", "moveDeckJogWheelCallback", kValue, kPerDeck, kDeckAndValue, kJogResolution);
    b.handler("holdDeckJogWheel", "holdDeckJogWheelCallback", kValue, kPerDeck, 1);
    b.handler("moveDeckPitch", "moveDeckPitchCallback", kValue, kPerDeck, kDeckAndValue);

    const char* const effects[][2] = {{"Pan", "pan"},     {"Flanger", "flanger"}, {"Phaser", "phaser"},
                                      {"Reverb", "reverb"}, {"Echo", "echo"},     {"Delay", "delay"},
                                      {"Beatwaw", "beatwaw"}};
    const char* const knobs[][2] = {{"DW", "drywet"}, {"P1", "param1"}, {"P2", "param2"}};
    // The knob is the outer loop, so the seven drywet rows come first, then the seven param1 rows
    // and the seven param2 rows, 21 in all. Pan with the first knob gives deckFxPanDW, driving
    // deck_fx_pan_drywet.
    for (const auto& knob : knobs)
        for (const auto& effect : effects) {
            char name[64], controlName[64];
            std::snprintf(name, sizeof name, "deckFx%s%s", effect[0], knob[0]);
            std::snprintf(controlName, sizeof controlName, "deck_fx_%s_%s", effect[1], knob[1]);
            b.control(name, controlName, kValue, kPerDeck, kDeckAndValue);
        }
    const char* const units[][2] = {
        {"deckFx1DryWet", "deck_fx1_drywet"}, {"deckFx1Param1", "deck_fx1_param1"},
        {"deckFx1Param2", "deck_fx1_param2"}, {"deckFx2DryWet", "deck_fx2_drywet"},
        {"deckFx2Param1", "deck_fx2_param1"}, {"deckFx2Param2", "deck_fx2_param2"},
    };
    for (const auto& row : units)
        b.control(row[0], row[1], kValue, kPerDeck, kDeckAndValue);
}

// Rows here keep the default minimum of one parameter, also those of kind kLit and kHandlerOnly.
void addPerDeckPressRows(Builder& b)
{
    // Adds control rows of kind kPress in list order. Rows of another kind, or with a handler,
    // have to be added by separate calls between the lists.
    auto press = [&b](std::initializer_list<std::pair<const char*, const char*>> rows) {
        for (const auto& [name, controlName] : rows)
            b.control(name, controlName, kPress, kPerDeck);
    };
    b.handler("deckLBLoad", "deckLBLoadCallback", kPress, kPerDeck);
    press({{"deckFxSel", "fx_sel"}, {"deckFxAdd", "fx_add"}, {"deckSync", "deck_sync"}, {"deckMatch", "deck_match"},
           {"deckMonitor", "deck_monitor"}, {"deckBoost", "deck_boost"}, {"deckMute", "deck_mute"},
           {"deckInMaster", "deck_in_master"}});
    b.handler("deckEditBpm", "deckEditBpmCallback", kPress, kPerDeck);
    b.handler("deckSaveBpm", "deckSaveBpmCallback", kPress, kPerDeck);
    b.handler("deckTapBpm", "deckTapBpmCallback", kPress, kPerDeck);
    press({{"deckBackToTop", "deck_back_to_top"}, {"deckSetCue", "deck_setcue"}, {"deckCue", "deck_cue"},
           {"deckPlayPause", "deck_play_pause"}, {"deckCuePlay", "deck_cue_play"}, {"deckBendDown", "deck_bend_down"},
           {"deckBendUp", "deck_bend_up"}, {"deckUnload", "deck_unload"}, {"deckRev", "deck_rev"},
           {"deckFwd", "deck_fwd"}, {"deckResetPitch", "deck_reset_pitch"}, {"deckLoadNext", "deck_load"},
           {"deckLoopInEnd", "deck_loop_in_end"}, {"deckLoopExit", "deck_loop_out"},
           {"deckLoopExitOrReloop", "deck_loop_out_or_reloop"}, {"deckLoopReloop", "deck_loop_reloop"},
           {"deckLoopPrev", "deck_loop_prev"}, {"deckLoopNext", "deck_loop_next"}, {"deckLoopLess", "deck_loop_less"},
           {"deckLoopMore", "deck_loop_more"}});
    b.handler("deckLoopNormal64ths", "deckLoopNormal64thsCallback", kHandlerOnly, kPerDeck);
    b.handler("deckLoopInstant64ths", "deckLoopInstant64thsCallback", kHandlerOnly, kPerDeck);
    press({{"deckLoopSong", "deck_loop_song"}, {"deckLoopMode", "deck_loop_mode"}, {"deckSlowBpm", "deck_slow_bpm"},
           {"deckEqLowKill", "deck_kill_low"}, {"deckEqMidKill", "deck_kill_mid"}, {"deckEqHighKill", "deck_kill_high"},
           {"deckSearchLeft", "deck_search_left"}, {"deckSearchRight", "deck_search_right"},
           {"deckScratch", "deck_scratch"}, {"deckSkipBeatPrev", "deck_skip_beat_prev"},
           {"deckSkipBeatNext", "deck_skip_beat"}, {"deckSkipBarPrev", "deck_skip_bar_prev"},
           {"deckSkipBarNext", "deck_skip_bar"}, {"deckKeyLock", "deck_key_lock"}, {"deckAnalogIn", "deck_analogin"},
           {"deckTimecodeIn", "deck_timecodein"}, {"deckCueIn", "deck_cue_in"}, {"deckCueOut", "deck_cue_out"}});
    // Sixteen positions each for setting and clearing; the clearing row puts its number in the
    // middle of the action name but at the end of the control name.
    b.numbered("deckCuePos%d", "deck_cuepos_%d", 16, kPress, kPerDeck);
    b.numbered("deckCuePos%dClear", "deck_clearcuepos_%d", 16, kPress, kPerDeck);
    press({{"deckCuePosClear", "deck_cuepos_clear"}});
    // Both units get the same five rows in the same order, those of unit 1 first.
    for (const char* unit : {"1", "2"}) {
        // Local buffers are enough because the action name is copied into the row and the control
        // name is used only to find the identifier. The longest result, such as deckFx1ToggleOn,
        // has 15 characters.
        char name[4][32], controlName[3][32];
        std::snprintf(name[0], sizeof name[0], "deckFx%sPrev", unit);
        std::snprintf(name[1], sizeof name[1], "deckFx%sNext", unit);
        std::snprintf(name[2], sizeof name[2], "deckFx%sSetOn", unit);
        std::snprintf(name[3], sizeof name[3], "deckFx%sToggleOn", unit);
        std::snprintf(controlName[0], sizeof controlName[0], "deck_fx%s_prev", unit);
        std::snprintf(controlName[1], sizeof controlName[1], "deck_fx%s_next", unit);
        std::snprintf(controlName[2], sizeof controlName[2], "deck_fx%s_toggle", unit);
        b.control(name[0], controlName[0], kPress, kPerDeck);
        b.control(name[1], controlName[1], kPress, kPerDeck);
        // SetOn and ToggleOn share the control deck_fx1_toggle (or deck_fx2_toggle) and are told
        // apart by kind, which is why there are four action names but three control names.
        b.control(name[2], controlName[2], kLit, kPerDeck);
        b.control(name[3], controlName[2], kPress, kPerDeck);
        // The handler names are written out as literals instead of being formatted like the
        // others: the table keeps the pointer itself, and one into a loop buffer would dangle
        // after this pass.
        if (unit[0] == '1')
            b.handler("deckSetFx1", "deckSetFx1Callback", kHandlerOnly, kPerDeck);
        else
            b.handler("deckSetFx2", "deckSetFx2Callback", kHandlerOnly, kPerDeck);
    }
    b.control("setDeckMonitor", "deck_monitor", kLit, kPerDeck);
    b.control("setDeckAnalogIn", "deck_analogin", kLit, kPerDeck);
    b.handler("deckSetCFAssign", "deckSetCFAssignCallback", kHandlerOnly, kPerDeck);
    press({{"deckCFAssignToLeft", "deck_cfassign_left"}, {"deckCFAssignToThru", "deck_cfassign_thru"},
           {"deckCFAssignToRight", "deck_cfassign_right"}, {"deckFxFlanger", "deck_fx_flanger"},
           {"deckFxEcho", "deck_fx_echo"}, {"deckFxBeatwaw", "deck_fx_beatwaw"}, {"deckFxReverb", "deck_fx_reverb"},
           {"deckFxPan", "deck_fx_pan"}, {"deckFxTremolo", "deck_fx_tremolo"}, {"deckFxDelay", "deck_fx_delay"},
           {"deckFxPhaser", "deck_fx_phaser"}, {"deckBrake", "deck_brake"}, {"deckReverse", "deck_reverse"},
           {"deckLoop1_16", "deck_loop_sixteenth"}, {"deckLoop1_8", "deck_loop_eighth"},
           {"deckLoop1_4", "deck_loop_quarter"}, {"deckLoop1_2", "deck_loop_half"}, {"deckLoop1", "deck_loop_1"},
           {"deckLoop2", "deck_loop_2"}, {"deckLoop4", "deck_loop_4"}, {"deckLoop8", "deck_loop_8"},
           {"deckLoop16", "deck_loop_16"}, {"deckLoop32", "deck_loop_32"}});
    b.numbered("deckLoopPoint%d", "deck_loop%d", 8, kPress, kPerDeck);
    b.control("deckSlicerSetOn", "deck_slicer_enable", kLit, kPerDeck);
    b.control("deckSlicerToggle", "deck_slicer_enable", kPress, kPerDeck);
    b.numbered("deckSlicer%d", "deck_slicer_%d", 8, kPress, kPerDeck);
    b.control("deckSlicerLoopSetOn", "deck_slicerloop_enable", kLit, kPerDeck);
    b.control("deckSlicerLoopToggle", "deck_slicerloop_enable", kPress, kPerDeck);
    b.numbered("deckSlicerLoop%d", "deck_slicerloop_%d", 8, kPress, kPerDeck);
    b.numbered("deckLoopRoll%d", "deck_looproll_%d", 8, kPress, kPerDeck);
    b.numbered("deckBeatJump%d", "deck_beatjump_%d", 8, kPress, kPerDeck);
    b.numbered("deckCueLoop%d", "deck_cueloop_%d", 8, kPress, kPerDeck);
    b.numbered("deckCuePitch%d", "deck_cuepitch_%d", 8, kPress, kPerDeck);
    // Stems have four rows each, unlike the groups of eight above.
    b.numbered("deckStem%d", "deck_stem_%d", 4, kPress, kPerDeck);
    b.numbered("deckStemMomentary%d", "deck_stem_m_%d", 4, kPress, kPerDeck);
    press({{"deckSyncKey", "deck_synckey"}, {"deckSyncKeyReset", "deck_synckey_reset"}});
}

// The table is never freed, so pointers into it remain usable even while static objects are
// destroyed at exit.
Table& table()
{
    // Built on first use (thread-safe static), before any script can ask for an action.
    static Table* instance = [] {
        auto* built = new Table();
        // Reserving avoids reallocation while the rows are added; a count that is off costs only
        // time or memory, because the vector still grows as needed.
        built->rows.reserve(kControllerActionCount);
        Builder builder(*built);
        addGlobalRows(builder);
        addPerDeckValueRows(builder);
        addPerDeckPressRows(builder);
        // Must follow the three add calls, since the size comes from the finished rows.
        // make_unique value-initialises the array, so each flag starts as false.
        built->missingLogged = std::make_unique<std::atomic<bool>[]>(built->rows.size());
        return built;
    }();
    return *instance;
}

// Gives write access to the map within this file; callers outside receive it as const. It may
// still be empty here, so go through getControllerActionMap first when the contents matter.
ZBControllerActionMap& actionMap()
{
    static ZBControllerActionMap map(8);
    return map;
}

std::once_flag mapFilled;

// Finds the index by comparing names, not addresses, because the row passed in may be the map's
// copy and not an element of the table. Returns -1 for a name the table does not have.
int32_t rowOf(const ZBControllerAction& row)
{
    const Table& t = table();
    for (size_t k = 0; k < t.rows.size(); ++k)
        if (t.rows[k].name == row.name)
            return int32_t(k);
    return -1;
}

}  // namespace

// FNV-1a in 64 bits: each byte is XORed in first and the product then wraps modulo 2^64. Where
// size_t is narrower, only the low bits are kept.
size_t ZBControllerActionNameHash::operator()(const std::string& name) const noexcept
{
    uint64_t hash = 14695981039346656037ull;
    // Reading the bytes as unsigned keeps those of 128 or more from being sign-extended and
    // flipping the upper bits of the hash.
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return size_t(hash);
}

// The array stays at the same address for the life of the process, though installing handlers
// changes the handler fields in it. A null count is allowed.
const ZBControllerAction* getControllerActions(int32_t* count)
{
    const Table& t = table();
    if (count)
        *count = int32_t(t.rows.size());
    return t.rows.data();
}

// Null has two meanings here: the row number is out of range, or the row drives a control and has
// no handler.
const char* getControllerActionHandlerName(int32_t row)
{
    const Table& t = table();
    return row >= 0 && size_t(row) < t.handlerNames.size() ? t.handlerNames[size_t(row)] : nullptr;
}

const ZBControllerActionMap& getControllerActionMap()
{
    // Concurrent first callers wait until the filling is complete, so nobody gets a half-filled
    // map from here. If the filling throws, the flag stays unset and the next call tries again,
    // with emplace passing over names already present.
    std::call_once(mapFilled, [] {
        ZBControllerActionMap& map = actionMap();
        map.max_load_factor(1.0f);
        for (const ZBControllerAction& row : table().rows)
            map.emplace(row.name, row);
    });
    return actionMap();
}

// Returns the map's copy of the row, not the table's element, so its address cannot be turned into
// a row number. A null or unknown name gives null.
const ZBControllerAction* findControllerAction(const char* name)
{
    if (!name)
        return nullptr;
    const ZBControllerActionMap& map = getControllerActionMap();
    const auto found = map.find(std::string(name));
    return found == map.end() ? nullptr : &found->second;
}

// Asks lookup for each handler row by its handler name and returns how many were found. A null
// lookup clears the handlers and returns 0. It may be called again, and the newer answers replace
// the older ones, null included.
int32_t installControllerActionHandlers(ZBControllerActionHandler (*lookup)(const char* handlerName))
{
    Table& t = table();
    // The map has to be filled before the loop writes to it. Otherwise operator[] would insert
    // entries holding nothing but a handler, and the later emplace would leave those incomplete
    // rows in place.
    getControllerActionMap();
    ZBControllerActionMap& map = actionMap();
    int32_t installed = 0;
    for (size_t k = 0; k < t.rows.size(); ++k) {
        const char* handlerName = t.handlerNames[k];
        if (!handlerName)
            continue;
        ZBControllerActionHandler handler = lookup ? lookup(handlerName) : nullptr;
        // The table's row and the map's copy are separate objects, so both are set; a change to
        // one alone would make the result depend on how the action was looked up.
        t.rows[k].handler = handler;
        map[t.rows[k].name].handler = handler;
        // Rearms the log line, so a handler that is still missing after this installation is
        // reported once more.
        t.missingLogged[k].store(false);
        if (handler)
            ++installed;
    }
    return installed;
}

// Logs the row's missing handler by name. It does not test the handler field, so the caller
// decides that it is missing; rows that drive a control, and rows not in the table, are ignored.
void noteMissingControllerActionHandler(const ZBControllerAction& row)
{
    const int32_t k = rowOf(row);
    if (k < 0 || !table().handlerNames[size_t(k)])
        return;
    // exchange returns the previous value in one atomic step, so when several threads arrive
    // together only the one that saw false writes the line.
    if (!table().missingLogged[size_t(k)].exchange(true))
        ACTIONLOG("controller action '%s' has no handler '%s'", row.name.c_str(), table().handlerNames[size_t(k)]);
}
