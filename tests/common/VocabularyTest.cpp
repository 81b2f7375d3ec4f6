/*
 * Checks the action, control type, text and skin attribute lookups of ZBVocabulary.h against
 * expected values written out here. Two run tables state which ids are in use and which names
 * stand at both ends of each run; the tests walk them from id to flags and name, and from name
 * back to id. Fixed totals then catch entries gained or lost between the run ends. Action ids
 * count up from 0 with two holes, 60 and 649, whose names are empty, so the loops over all actions
 * step round them. The tests share only these constant tables and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/ZBVocabulary.h"

namespace {

// The action table written as runs of consecutive ids sharing control type, label and global
// flags, with the names at both ends of each run. Every id of a run must carry the run's flags.
struct ActionRun {
    // Both ends are inclusive, so a run covers last - first + 1 ids; a single id has both equal,
    // as in 61 to 61.
    int first;
    int last;
    // The raw number getActionControlType must return, from the same numbering that
    // ControlTypeKeys checks: 2 is "slider", 3 is "textarea".
    int controlType;
    // Must equal getActionLabelFlag, 0 or 1. The runs from 632 to 680 carry 1, the others 0.
    int label;
    // Must equal getActionFlag, 0 or 1: 1 for "crossfader", 0 for "deck_play_pause".
    int global;
    const char* firstName;
    const char* lastName;
};

// Runs ascend without overlapping. A run ends at a hole or where one of the three values changes:
// 61 and 62 are split because only the global flag differs. A new action therefore extends or
// splits a run, and also changes the totals 758, 48 and 341 and the counts per type further down.
const ActionRun kActionRuns[] = {
    {0, 0, 0, 0, 1, "action_none", "action_none"},
    {1, 59, 1, 0, 1, "minimize", "enable_video_overlays"},
    {61, 61, 1, 0, 1, "learn", "learn"},
    {62, 62, 1, 0, 0, "fx_sel", "fx_sel"},
    {63, 63, 1, 0, 1, "playlist_sel", "playlist_sel"},
    {64, 64, 1, 0, 0, "fx_add", "fx_add"},
    {65, 68, 1, 0, 1, "about", "cfg2"},
    {69, 76, 1, 0, 0, "deck_sync", "deck_mute"},
    {77, 88, 1, 0, 1, "limiter", "fx_samples_sel"},
    {89, 257, 1, 0, 0, "deck_in_master", "deck_cfassign_right"},
    {258, 321, 1, 0, 1, "sampler1_play", "sampler8_monitor"},
    {322, 322, 1, 0, 0, "sampler_magic_loop", "sampler_magic_loop"},
    {323, 327, 1, 0, 1, "fx_mic_sel", "mic_kill_high"},
    {328, 360, 1, 0, 0, "deck_key_up", "deck_edit_bpm_add_grid"},
    {361, 362, 1, 0, 1, "special_dialog_ok", "special_dialog_cancel"},
    {363, 363, 3, 0, 1, "special_dialog_message", "special_dialog_message"},
    {364, 364, 10, 0, 1, "special_dialog_input", "special_dialog_input"},
    {365, 365, 15, 0, 0, "deck_playlive", "deck_playlive"},
    {366, 366, 20, 0, 1, "flow", "flow"},
    {367, 367, 16, 0, 0, "deck_wheel", "deck_wheel"},
    {368, 368, 19, 0, 0, "deck_video", "deck_video"},
    {369, 369, 19, 0, 1, "video_preview", "video_preview"},
    {370, 373, 17, 0, 0, "deck_beatpos", "deck_barpos2"},
    {374, 374, 18, 0, 0, "deck_beatdiff", "deck_beatdiff"},
    {375, 375, 18, 0, 1, "beatdiff", "beatdiff"},
    {376, 376, 23, 0, 0, "deck_waveform", "deck_waveform"},
    {377, 391, 2, 0, 1, "preview", "cue_pgm_mix"},
    {392, 392, 2, 0, 0, "deck_volume", "deck_volume"},
    {393, 399, 2, 0, 1, "cf_audio", "mic_gain"},
    {400, 446, 2, 0, 0, "deck_pitch", "deck_fx2_param2"},
    {447, 479, 2, 0, 1, "sampler_master_volume", "sampler8_filter"},
    {480, 486, 3, 0, 1, "time", "master_karaoke_mode_text"},
    {487, 577, 3, 0, 0, "deck_bpm", "deck_loop8_label"},
    {578, 631, 3, 0, 1, "mic_eq_low_val", "track_info_rating"},
    {632, 644, 3, 1, 0, "label_loop", "label_eqhigh2"},
    {645, 648, 3, 1, 1, "label_sampler", "label_rec"},
    {650, 656, 3, 1, 0, "label_effects", "label_brake"},
    {657, 668, 3, 1, 1, "label_preview", "label_pfl_mix"},
    {669, 669, 3, 1, 0, "label_deck", "label_deck"},
    {670, 671, 3, 1, 1, "label_microphone", "label_master_monitor"},
    {672, 680, 3, 1, 0, "label_equalizer", "label_beatwaw"},
    {681, 683, 11, 0, 0, "vm_deck", "vm_deckr"},
    {684, 691, 11, 0, 1, "vm_microphone", "vm_battery"},
    {692, 692, 7, 0, 1, "dropdown_time", "dropdown_time"},
    {693, 695, 7, 0, 0, "dropdown_send_loop_to", "dropdown_video_fx"},
    {696, 699, 7, 0, 1, "dropdown_video_transition", "dropdown_sidelist"},
    {700, 709, 7, 0, 0, "deck_padfx_choose_fx", "deck_edit_bpm_choose_grid"},
    {710, 725, 7, 0, 1, "dropdown_sampler1", "dropdown_sampler8_beats"},
    {726, 729, 7, 0, 0, "dropdown_seq1", "dropdown_seq4"},
    {730, 730, 4, 0, 0, "img_album_art", "img_album_art"},
    {731, 734, 4, 0, 1, "track_info_image", "img_splitter_list"},
    {735, 735, 6, 0, 0, "dz_deck", "dz_deck"},
    {736, 737, 12, 0, 0, "sd_deck", "sd_deck_alt"},
    {738, 738, 14, 0, 0, "deck_progress", "deck_progress"},
    {739, 739, 13, 0, 0, "deck_padfx", "deck_padfx"},
    {740, 740, 10, 0, 1, "et_search", "et_search"},
    {741, 741, 22, 0, 1, "cfcurve", "cfcurve"},
    {742, 743, 25, 0, 1, "tb_config", "tb_tab_in_tab"},
    {744, 746, 9, 0, 1, "playlist", "sidelist"},
    {747, 747, 8, 0, 1, "browser", "browser"},
    {748, 748, 2, 0, 1, "cfg_latency", "cfg_latency"},
    {749, 749, 3, 0, 1, "cfg_latency_value", "cfg_latency_value"},
    {750, 750, 2, 0, 1, "cfg_automix_duration", "cfg_automix_duration"},
    {751, 751, 3, 0, 1, "cfg_automix_duration_value", "cfg_automix_duration_value"},
    {752, 758, 7, 0, 1, "cfg_audio_device", "cfg_slow_pitch_reset"},
    {759, 759, 1, 0, 1, "action_lastaction", "action_lastaction"},
};

// Text ids carry no flags, so a run states only a stretch of used ids and the names at its
// inclusive ends.
struct TextRun {
    int first;
    int last;
    const char* firstName;
    const char* lastName;
};

// The runs leave gaps, such as 41, 43 and 67 to 74, so the highest id, 328, says nothing about how
// many texts there are.
const TextRun kTextRuns[] = {
    {0, 40, "_txt_none", "txt_screenres_low"},
    {42, 42, "txt_itunes_not_installed", "txt_itunes_not_installed"},
    {44, 66, "txt_file_not_loaded", "txt_about"},
    {75, 95, "txt_preferences", "txt_no_midi"},
    {98, 99, "txt_choose_effect", "txt_sorting_blocked"},
    {103, 179, "txt_menu_prelistensong", "txt_send_loop_to"},
    {196, 272, "txt_cfg_preferences", "txt_pl_menu_force_sync"},
    {274, 328, "txt_muvika_name", "txt_sd_menu_exit"},
};

} // namespace

TEST(Vocabulary, ActionRunsMatchTheTable)
{
    // Counts the ids visited, so that a run dropped from the table or given a wrong bound shows up
    // even when its flags all match.
    int covered = 0;
    for (const ActionRun& run : kActionRuns) {
        SCOPED_TRACE(run.firstName);
        EXPECT_STREQ(getActionName(run.first), run.firstName);
        EXPECT_STREQ(getActionName(run.last), run.lastName);
        EXPECT_EQ(getActionId(run.firstName), run.first);
        EXPECT_EQ(getActionId(run.lastName), run.last);
        // Names are compared only at the ends of a run, but flags at each id in between, so a
        // wrong flag in the middle is reported with its own id.
        for (int id = run.first; id <= run.last; ++id) {
            EXPECT_EQ(getActionControlType(id), run.controlType) << id;
            EXPECT_EQ(getActionLabelFlag(id), run.label) << id;
            EXPECT_EQ(getActionFlag(id), run.global) << id;
            ++covered;
        }
    }
    // Ids 0 to 759 make 760; without the holes 60 and 649, 758 remain.
    EXPECT_EQ(covered, 758);
}

TEST(Vocabulary, EveryActionNameResolvesToItsOwnId)
{
    // Starts at 1 because 0 is also the answer for a name that is not found, so a round trip
    // through 0 would prove nothing. From 1 on, the round trip also shows that names are unique:
    // of two ids sharing a name, at least one would get the other's id back.
    for (int id = 1; id < kZBActionCount; ++id) {
        // The holes must keep an empty name. They cannot make the round trip, since looking up ""
        // gives 0.
        if (id == 60 || id == 649) {
            EXPECT_STREQ(getActionName(id), "") << id;
            continue;
        }
        EXPECT_EQ(getActionId(getActionName(id)), id) << getActionName(id);
    }
}

TEST(Vocabulary, TotalsPerControlType)
{
    std::map<int, int> perType;
    int labels = 0;
    int globals = 0;
    for (int id = 0; id < kZBActionCount; ++id) {
        // The holes would otherwise be counted under whatever type they report and upset the
        // totals.
        if (id == 60 || id == 649)
            continue;
        ++perType[getActionControlType(id)];
        labels += getActionLabelFlag(id);
        globals += getActionFlag(id);
    }
    // The maps must match in both directions, so an action of a type not listed here fails as
    // well. Types 5, 21, 24 and 26 have keys in ControlTypeKeys but no action. The counts add up
    // to 758, the number covered by the runs.
    const std::map<int, int> expected = {
        {ZBControlNone, 1},        {ZBControlButton, 362},      {ZBControlSlider, 105},
        {ZBControlTextArea, 203},  {ZBControlImage, 5},         {ZBControlDropZone, 1},
        {ZBControlDropDownList, 45}, {ZBControlBrowser, 1},     {ZBControlList, 3},
        {ZBControlEditArea, 2},    {ZBControlVuMeter, 11},      {ZBControlSoundDisplay, 2},
        {ZBControlXYPad, 1},       {ZBControlRoundedProgress, 1}, {ZBControlPlayLive, 1},
        {ZBControlWheel, 1},       {ZBControlBeatPos, 4},       {ZBControlBeatDiff, 2},
        {ZBControlVideo, 2},       {ZBControlFlow, 1},          {ZBControlCfCurve, 1},
        {ZBControlWaveform, 1},    {ZBControlGroup, 2},
    };
    EXPECT_EQ(perType, expected);
    // The flags are 0 or 1, so their sum is a count: ids 632 to 680 are 49, less the hole 649.
    EXPECT_EQ(labels, 48);
    EXPECT_EQ(globals, 341);
}

TEST(Vocabulary, ActionLookupsByName)
{
    // Lookup is exact: a different capital ("Deck_play_pause") or a trailing space gives 0, the
    // same id as "action_none". A caller cannot tell an unknown name from that action by the id
    // alone.
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"action_none", 0},       {"no_such_action", 0},    {"Deck_play_pause", 0},
        {"deck_play_pause", 94},  {"crossfader", 390},      {"minimize", 1},
        {"learn", 61},            {"deck_cfassign_right", 257}, {"sampler8_monitor", 321},
        {"label_loop", 632},      {"label_sampler", 645},   {"label_effects", 650},
        {"vm_battery", 691},      {"browser", 747},         {"cfg_slow_pitch_reset", 758},
        {"action_lastaction", 759}, {"", 0},                {"deck_play_pause ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getActionId(c.name), c.id) << c.name;
    EXPECT_EQ(getActionId(nullptr), 0);
    // Chains the lookups as a caller would, from name to id to flags.
    EXPECT_EQ(getActionControlType(getActionId("crossfader")), ZBControlSlider);
    EXPECT_EQ(getActionFlag(getActionId("crossfader")), 1);
    EXPECT_EQ(getActionFlag(getActionId("deck_play_pause")), 0);
    EXPECT_EQ(getActionLabelFlag(getActionId("label_loop")), 1);
}

TEST(Vocabulary, ControlTypeKeys)
{
    // Keys are matched whole and by case, so "Button" and "buttons" fall back to 0. The key
    // "unknown" is a real entry with type 26 and is not what an unrecognised key returns.
    const struct {
        const char* key;
        int type;
    } cases[] = {
        {"none", 0},     {"button", 1},   {"slider", 2},     {"textarea", 3},
        {"image", 4},    {"backsolid", 5}, {"dropzone", 6},  {"dropdownlist", 7},
        {"browser", 8},  {"list", 9},     {"editarea", 10},  {"vumeter", 11},
        {"sounddisplay", 12}, {"xypad", 13}, {"rounded_progress", 14}, {"playlive", 15},
        {"wheel", 16},   {"beatpos", 17}, {"beatdiff", 18},  {"video", 19},
        {"flow", 20},    {"seqpos", 21},  {"cfcurve", 22},   {"waveform", 23},
        {"grid", 24},    {"group", 25},   {"unknown", 26},   {"Button", 0},
        {"buttons", 0},  {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getControlTypeByKey(c.key), c.type) << c.key;
    EXPECT_EQ(getControlTypeByKey(nullptr), 0);
}

TEST(Vocabulary, TextIdsMatchTheTable)
{
    int named = 0;
    for (const TextRun& run : kTextRuns) {
        EXPECT_EQ(getTextId(run.firstName), run.first);
        EXPECT_EQ(getTextId(run.lastName), run.last);
        // Adds the width of each run: 41 + 1 + 23 + 21 + 2 + 77 + 77 + 55 = 297.
        named += run.last - run.first + 1;
    }
    EXPECT_EQ(named, 297);
    // A missing text gives -1 rather than 0, because 0 is the valid id of "_txt_none". Case
    // matters here too, as "txt_OK" shows.
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"_txt_none", 0},   {"txt_ok", 1},          {"txt_cancel", 2},
        {"txt_month12", 26}, {"txt_screenres_low", 40}, {"txt_itunes_not_installed", 42},
        {"txt_no_midi", 95}, {"txt_choose_effect", 98}, {"txt_send_loop_to", 179},
        {"txt_cfg_preferences", 196}, {"txt_muvika_name", 274}, {"txt_sd_menu_exit", 328},
        {"txt_OK", -1},     {"txt_unknown", -1},    {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getTextId(c.name), c.id) << c.name;
}

TEST(Vocabulary, ScalableSkinAttributes)
{
    for (const char* name : {"width", "posx", "fontsize", "height", "cue5h", "celloverspacey",
                             "roundrectradius", "linesize", "cellheight"})
        EXPECT_TRUE(isScalableSkinAttribute(name)) << name;
    // Matching is exact, so "Width" is refused although "width" is accepted; empty and null names
    // are refused as well.
    for (const char* name : {"action", "Width", "", "deck", "font", "color"})
        EXPECT_FALSE(isScalableSkinAttribute(name)) << name;
    EXPECT_FALSE(isScalableSkinAttribute(nullptr));
}
