/*
 * Holds the data that says which callback goes into which slot of which control. A row names one
 * control, or a numbered family through a printf pattern, and may carry a tag that tells apart
 * controls sharing a callback. Control rows serve the first binding pass and list rows a later
 * step; the binding code runs both through expandBindingRow to get plain names and tags. Callbacks
 * are given by name and looked up when a row is applied, so a misspelt one still compiles and
 * shows up as a log line.
 */
#include "main_dj/shell/ControlBindingTable.h"

#include <cstdio>
#include <string>

#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/deck/DeckLoopsAndCues.h"

namespace {

// Shorthands that keep a row short: P, R, RP and RR fix the slot, while S takes it as an argument.
// On a slider or knob, Press holds the value callback and Release the user-change callback, so the
// choice between P and R also decides whether a start value set with notify runs the callback.
constexpr ZBSlotBinding P(const char* callback) { return {ZBSlot::Press, callback}; }
constexpr ZBSlotBinding R(const char* callback) { return {ZBSlot::Release, callback}; }
// Several toggles, deck_brake among them, bind one callback to both Press and RightPress, so that
// either mouse button works the control.
constexpr ZBSlotBinding RP(const char* callback) { return {ZBSlot::RightPress, callback}; }
constexpr ZBSlotBinding RR(const char* callback) { return {ZBSlot::RightRelease, callback}; }
// For slots outside the four above, such as PointerMoved on the waveform or ButtonDown on a slider
// in button mode.
constexpr ZBSlotBinding S(ZBSlot slot, const char* callback) { return {slot, callback}; }
// Marks a row without a tag. It has to differ from the tags in real use, and those include 0 and
// -1, as in the rows for monitor_gain and deck_key_down.
constexpr int32_t kNone = ZBBindingRow::kNoTag;

// Builds a row for one control. The tag comes last and may be left out, in which case applying the
// row does not touch the node's callbackParam.
ZBBindingRow row(const char* control, std::initializer_list<ZBSlotBinding> slots, int32_t tag = kNone)
{
    ZBBindingRow result;
    // The row keeps the pointer and not a copy, so the name has to live as long as the rows do.
    // Literals do, and the names taken from deckEffectTable and kLoopLengthButtons must as well.
    result.control = control;
    result.tag = tag;
    // Entries are copied from the front without gaps, because applyRow stops at the first slot
    // without a callback. The copy does not check the count, so the slots array must have room for
    // the longest list in the table, the six entries of sampler%d_pos.
    size_t n = 0;
    for (const ZBSlotBinding& slot : slots)
        result.slots[n++] = slot;
    return result;
}

// Builds a row for controls whose names differ in one number. Here the tag is required and stands
// before the slots. It belongs to the control numbered first and grows by one per number:
// sampler%d_play with first 1 and tag 0 gives sampler1_play tag 0 and sampler8_play tag 7.
ZBBindingRow family(const char* pattern, int32_t first, int32_t last, int32_t tag,
                    std::initializer_list<ZBSlotBinding> slots)
{
    ZBBindingRow result = row(pattern, slots, tag);
    // Both ends are included. A first and last of 0 mean a single control to expandBindingRow, so
    // a family cannot consist of number 0 alone.
    result.first = first;
    result.last = last;
    return result;
}

// Starts from the fixed rows and appends those generated from kLoopLengthButtons and
// deckEffectTable, so an entry added to either table gets its bindings without an edit here. The
// tags of generated rows come from the table entry and not from a running number.
std::vector<ZBBindingRow> makeControlRows()
{
    // Tags let one callback serve several controls: deck_key_up and deck_key_down share
    // FDeckKeyUpDown with 1 and -1. FDeckCuePos gets 0 to 15 from deck_cuepos_1 to deck_cuepos_16,
    // then 16 and 17 from deck_cue_in and deck_cue_out, so that family cannot grow past 16 without
    // a clash of tags. The drop-down rows put their callback in Release. Control names must match
    // the action table, and callback names the callback lookup; a mismatch leaves the control or
    // slot unbound and is logged.
    std::vector<ZBBindingRow> rows = {
        // Transport, pitch, position and display.
        row("deck_play_pause", {P("FDeckPlayPause")}),
        row("deck_cue", {P("FDeckCue"), R("FDeckCueRelease")}),
        row("deck_setcue", {P("FDeckSetCue")}),
        row("deck_cue_play", {P("FDeckCuePlay")}),
        row("deck_back_to_top", {P("FDeckBackToTop")}),
        row("deck_rev", {P("FDeckRev"), R("FDeckRevRelease")}),
        row("deck_fwd", {P("FDeckFwd"), R("FDeckFwdRelease")}),
        row("deck_search_left", {P("FDeckSearchLeft"), R("FDeckSearchLeftRelease")}),
        row("deck_search_right", {P("FDeckSearchRight"), R("FDeckSearchRightRelease")}),
        row("deck_bend_down", {P("FDeckBendDown"), R("FDeckBendDownRelease")}),
        row("deck_bend_up", {P("FDeckBendUp"), R("FDeckBendUpRelease")}),
        row("deck_scratch", {P("FDeckScratch")}),
        row("deck_reverse", {P("FDeckReverse"), RP("FDeckReverse")}),
        row("deck_brake", {P("FDeckBrake"), RP("FDeckBrake")}),
        row("deck_pitch", {P("FDeckPitch"), R("FDeckPitchRelease")}),
        row("deck_reset_pitch", {P("FDeckResetPitch")}),
        row("deck_pitch_tempo", {P("FDeckResetPitch"), RP("FDeckResetPitch")}, 0),
        row("deck_pitch_key", {P("FDeckPitchKey"), R("FDeckPitchKeyRelease")}),
        row("deck_key_up", {P("FDeckKeyUpDown")}, 1),
        row("deck_key_down", {P("FDeckKeyUpDown")}, -1),
        row("deck_key_lock", {P("FDeckKeyLock"), RP("FDeckKeyLock")}),
        row("deck_analogin", {P("FDeckAnalogIn"), RP("FDeckAnalogIn")}),
        row("deck_timecodein", {P("setDeckTimecodeIn"), RP("setDeckTimecodeIn")}),
        row("deck_timecode_relative", {P("FDeckTimecodeRelative")}),
        row("deck_elapsed", {P("FDeckTimeMode"), RP("FDeckTimeMode")}),
        row("deck_remained", {P("FDeckTimeMode"), RP("FDeckTimeMode")}),
        row("deck_pos", {R("FDeckSeek")}),
        row("deck_progress", {P("FDeckProgress")}),
        row("deck_wheel", {P("FDeckWheel"), R("FDeckWheelRelease"), RP("FDeckWheelRightPress")}),
        row("sd_deck", {S(ZBSlot::PointerDown, "FDeckWheelMouseDown"), R("FSoundDisplayRelease"),
                        S(ZBSlot::PointerMoved, "FDeckWheelMouseMove"), S(ZBSlot::DisplayMoved, "FDeckWheelMove")},
            0),
        row("sd_deck_alt", {S(ZBSlot::PointerDown, "FDeckWheelMouseDown"), R("FSoundDisplayRelease"),
                            S(ZBSlot::PointerMoved, "FDeckWheelMouseMove")},
            1),
        row("deck_playlive", {P("FDeckPlayLive")}),
        row("deck_sd_zoom_less", {P("FDeckSdZoomLess")}),
        row("deck_sd_zoom_more", {P("FDeckSdZoomMore")}),
        row("deck_monitor", {P("FDeckMonitor")}),
        row("deck_cfassign_left", {P("FDeckCfAssignLeft")}),
        row("deck_cfassign_thru", {P("FDeckCfAssignThru")}),
        row("deck_cfassign_right", {P("FDeckCfAssignRight")}),
        family("deck_stem_%d", 1, 4, 0, {P("FDeckStemMute")}),
        family("deck_stem_m_%d", 1, 4, 0, {P("FDeckStemVolume"), R("FDeckStemVolumeRelease")}),
        // Loops, hot cues and pads.
        row("deck_loop_in_end", {P("FDeckLoopInEnd")}),
        row("deck_loop_out", {P("FDeckLoopOut")}),
        row("deck_loop_out_or_reloop", {P("FDeckLoopOutOrReloop")}),
        row("deck_loop_reloop", {P("FDeckLoopReloop")}),
        row("deck_loop_less", {P("FDeckLoopLess")}),
        row("deck_loop_more", {P("FDeckLoopMore")}),
        row("deck_loop_prev", {P("FDeckLoopPrev")}),
        row("deck_loop_next", {P("FDeckLoopNext")}),
        row("deck_loop_mode", {P("FDeckLoopMode")}),
        family("deck_loop%d", 1, 8, 0,
               {P("FDeckSavedLoop"), R("FDeckSavedLoopRelease"), RP("FDeckSavedLoopRightPress"), RR("noOperation")}),
        family("deck_loop%d_clear", 1, 8, 0, {P("FDeckSavedLoopSet")}),
        row("deck_skip_beat_prev", {P("FDeckSkipBeatPrev")}),
        row("deck_skip_beat", {P("FDeckSkipBeat")}),
        row("deck_skip_bar_prev", {P("FDeckSkipBarPrev")}),
        row("deck_skip_bar", {P("FDeckSkipBar")}),
        family("deck_cuepos_%d", 1, 16, 0, {P("FDeckCuePos"), R("FDeckResetPadSlot"), RP("FDeckClearCuePos")}),
        row("deck_cue_in", {P("FDeckCuePos"), R("FDeckResetPadSlot"), RP("FDeckClearCuePos")}, 16),
        row("deck_cue_out", {P("FDeckCuePos"), R("FDeckResetPadSlot"), RP("FDeckClearCuePos")}, 17),
        family("deck_clearcuepos_%d", 1, 16, 0, {P("FDeckCueInOut")}),
        row("deck_clearcuein", {P("FDeckCueInOut")}, 16),
        row("deck_clearcueout", {P("FDeckCueInOut")}, 17),
        row("deck_cuepos_clear", {P("FDeckCuePosClear")}),
        row("deck_slicer_enable", {P("FDeckSlicerEnable")}),
        row("deck_slicerloop_enable", {P("FDeckSlicerLoopEnable")}),
        family("deck_slicer_%d", 1, 8, 0, {P("FDeckSlicer"), R("FDeckSlicerRelease")}),
        family("deck_slicerloop_%d", 1, 8, 0, {P("FDeckSlicerLoop"), R("FDeckSlicerLoopRelease")}),
        family("deck_looproll_%d", 1, 8, 0, {P("FDeckLoopRoll"), R("FDeckLoopRollRelease")}),
        family("deck_beatjump_%d", 1, 8, 0, {P("FDeckSkip")}),
        family("deck_cueloop_%d", 1, 8, 0, {P("FDeckCueLoop"), R("FDeckExitLoopOnRelease")}),
        family("deck_cuepitch_%d", 1, 8, 0, {P("FDeckCuePitch"), R("noOperation")}),
        // Sync, BPM and beat-grid editing.
        row("deck_sync", {P("FDeckSync")}),
        row("deck_sync2", {P("FDeckSync")}),
        row("deck_sync_to_a", {P("FDeckSyncToA")}),
        row("deck_sync_to_b", {P("FDeckSyncToB")}),
        row("deck_match", {P("FDeckMatch")}),
        row("deck_synckey", {P("FDeckSyncKey")}),
        row("deck_synckey_reset", {P("FDeckSyncKeyReset")}),
        row("deck_edit_bpm_tapbeat", {P("FDeckEditBpmTapBeat")}),
        row("deck_edit_bpm_downbeat", {P("FDeckEditBpmDownbeat")}),
        row("deck_edit_bpm_half", {P("FDeckEditBpmHalf")}),
        row("deck_edit_bpm_less", {P("FDeckEditBpmLess")}),
        row("deck_edit_bpm_more", {P("FDeckEditBpmMore")}),
        row("deck_edit_bpm_double", {P("FDeckEditBpmDouble")}),
        row("deck_edit_bpm_movel", {P("FDeckEditBpmMoveL")}),
        row("deck_edit_bpm_mover", {P("FDeckEditBpmMoveR")}),
        row("deck_edit_bpm_remove_grid", {P("FDeckEditBpmRemoveGrid")}),
        row("deck_edit_bpm_add_grid", {P("FDeckEditBpmAddGrid")}),
        row("deck_edit_bpm_choose_grid", {R("FDeckEditBpmChooseGrid")}),
        row("deck_edit_bpm", {R("FDeckEditBpm"), RR("FDeckEditBpm")}),
        row("deck_bpm", {R("FDeckEditBpm"), RR("FDeckEditBpm")}),
        row("deck_bpm2", {R("FDeckEditBpm"), RR("FDeckEditBpm")}),
        row("deck_edit_bpm_value", {R("FDeckEditBpm"), RR("FDeckEditBpm")}),
        // Track loading.
        row("deck_load", {R("FDeckLoad"), RR("FDeckEject")}),
        row("deck_unload", {R("FDeckEject")}),
        // Mixer strip.
        row("deck_volume", {P("FDeckVolume")}),
        row("deck_gain", {P("FDeckGain")}),
        row("deck_eq_low", {P("FDeckEqLow"), R("noOperation")}),
        row("deck_eq_mid", {P("FDeckEqMid"), R("noOperation")}),
        row("deck_eq_high", {P("FDeckEqHigh"), R("noOperation")}),
        row("deck_kill_low", {P("FDeckKillLow"), RP("FDeckKillLow")}),
        row("deck_kill_mid", {P("FDeckKillMid"), RP("FDeckKillMid")}),
        row("deck_kill_high", {P("FDeckKillHigh"), RP("FDeckKillHigh")}),
        row("deck_cutoff_filter", {P("FDeckCutoffFilter")}),
        // Effects.
        row("fx_sel", {R("FFxSel")}),
        row("fx_add", {R("FFxAdd")}),
        family("deck_fx%d_prev", 1, 2, 0, {P("FDeckFxPrev")}),
        family("deck_fx%d_next", 1, 2, 0, {P("FDeckFxNext")}),
        family("deck_fx%d_toggle", 1, 2, 0, {P("FDeckFxToggle")}),
        family("deck_fx%d_drywet", 1, 2, 0, {R("FDeckFxDryWet")}),
        family("deck_fx%d_param1", 1, 2, 0, {R("FDeckFxParam1Knob")}),
        family("deck_fx%d_param2", 1, 2, 0, {R("FDeckFxParam2Knob")}),
        family("deck_fx%d_choose_fx", 1, 2, 0, {R("FDeckFxChooseFx")}),
        row("deck_padfx", {P("FDeckPadFx"), R("FDeckPadFx"), RP("FDeckPadFx")}),
        row("deck_padfx_choose_px", {R("FDeckPadFxMove")}, 0),
        row("deck_padfx_choose_py", {R("FDeckPadFxMove")}, 1),
        row("deck_audio_fx_x_prev", {P("FDeckAudioFxPrevX")}),
        row("deck_audio_fx_x_next", {P("FDeckAudioFxNextX")}),
        row("deck_audio_fx_y_prev", {P("FDeckAudioFxPrevY")}),
        row("deck_audio_fx_y_next", {P("FDeckAudioFxNextY")}),
        // Sampler routing and video of a deck.
        row("dropdown_send_loop_to", {R("FSamplerSlotMenu")}),
        row("dropdown_send_loop_to2", {R("FSamplerSlotMenu")}),
        row("dropdown_video_fx", {R("FVideoFXOnChange")}),
        // Global mixer.
        row("crossfader", {P("FCrossfader"), R("FCrossfaderRelease")}),
        row("cf_audio", {R("FCfAudio")}),
        row("cf_curve", {R("FCfCurve")}),
        row("cue_pgm_mix", {P("FCuePgmMix"), R("noOperation")}),
        row("master_volume", {P("FMasterVolume")}),
        row("monitor_volume", {P("FMonitorVolume"), R("noOperation")}),
        row("microphone_volume", {P("FMicrophoneVolume"), R("noOperation")}),
        row("filler_player_volume", {R("FFillerPlayerVolume")}),
        row("master_gain", {P("FMasterGain")}),
        row("mic_gain", {P("FMicGain"), R("noOperation")}),
        row("monitor_gain", {R("FMonitorGain")}, 0),
        row("monitor_gain2", {R("FMonitorGain")}, 1),
        row("master_balance", {P("FMasterBalance")}),
        row("master_mode", {P("FMasterMode")}),
        row("master_karaoke_mode", {P("FMasterKaraokeMode")}),
        row("mic_eq_low", {P("FMicEqLow")}),
        row("mic_eq_mid", {P("FMicEqMid")}),
        row("mic_eq_high", {P("FMicEqHigh")}),
        row("mic_kill_low", {P("FMicKillLow"), RP("FMicKillLow")}),
        row("mic_kill_mid", {P("FMicKillMid"), RP("FMicKillMid")}),
        row("mic_kill_high", {P("FMicKillHigh"), RP("FMicKillHigh")}),
        row("phones_split", {P("FPhonesSplit"), RP("FPhonesSplit")}),
        row("talkover", {P("FTalkOver"), RP("FTalkOver")}),
        row("onair", {P("FOnAir"), RP("FOnAir")}),
        row("limiter", {R("FLimiter"), RR("FLimiter")}),
        row("lock_crossfaders", {P("crossfaderLockCallback")}),
        row("lock_crossfaders_alt", {P("crossfaderLockCallback")}),
        // Global effects.
        row("fx_mic_sel", {R("FFxMicSel")}),
        row("fx_master_sel", {R("FFxMasterSel")}),
        row("fx_mic_add", {R("FFxMicAdd")}),
        row("fx_master_add", {R("FFxMasterAdd")}),
        row("fx_samples_sel", {R("FFxSamplesSel")}),
        // Sampler.
        row("sampler_master_volume", {P("FSamplerMasterVolume")}),
        family("sampler%d_play", 1, 8, 0,
               {P("FSamplerPlay"), R("FSamplerPlayRelease"), RP("FSamplerPlayRightPress"), RR("noOperation")}),
        family("sampler%d_instant", 1, 8, 0, {P("playSamplerSlot"), R("FSamplerStop")}),
        family("sampler%d_stop", 1, 8, 0, {P("FSamplerStop")}),
        family("sampler%d_loop", 1, 8, 0, {P("FSamplerLoop")}),
        family("sampler%d_load", 1, 8, 0, {R("FSamplerLoad")}),
        family("sampler%d_rec", 1, 8, 0, {R("FSamplerRec")}),
        family("sampler%d_sync", 1, 8, 0, {R("FSamplerSync")}),
        family("sampler%d_monitor", 1, 8, 0, {P("FSamplerMonitor")}),
        family("sampler%d_pos", 1, 8, 0,
               {S(ZBSlot::ButtonDown, "FSamplerPlay"), S(ZBSlot::ButtonUp, "FSamplerPlayRelease"),
                S(ZBSlot::ButtonRightDown, "FSamplerPlayRightPress"), S(ZBSlot::ButtonRightUp, "noOperation"),
                S(ZBSlot::ButtonDoubleClick, "FSamplerLoad"), R("noOperation")}),
        family("sampler%d_vol", 1, 8, 0, {P("FSamplerVolume")}),
        family("sampler%d_pitch", 1, 8, 0, {P("FSamplerPitch")}),
        family("sampler%d_filter", 1, 8, 0, {P("FSamplerFilter")}),
        family("sampler%d_name", 1, 8, 0, {R("FSamplerLoad")}),
        family("sampler%d_bpm_val", 1, 8, 0, {R("FSamplerBpmMenu")}),
        family("sampler%d_vol_val", 1, 8, 0, {}),
        family("sampler%d_pitch_val", 1, 8, 0, {}),
        family("dropdown_sampler%d", 1, 8, 0, {R("OnDropdownChange_Sampler")}),
        family("dropdown_sampler%d_beats", 1, 8, 0, {R("FSamplerBeats")}),
        // Automix.
        row("autodj", {P("FAutoDj"), RP("FAutoDj")}),
        row("autodj2", {P("FAutoDj"), RP("FAutoDj")}),
        row("autodj_next", {P("startAutomixFade")}),
        row("autodj_to_left", {P("automixFadeEndCallbackA")}),
        row("autodj_to_right", {P("automixFadeEndCallbackB")}),
        // Lists, browser and search (the list views and the browser have their own step).
        row("list_sort", {R("FListSort")}),
        row("list_import", {R("FListImport")}),
        row("list_export", {R("FListExport")}),
        row("list_new", {R("FListNew")}),
        row("list_delete", {R("FListDelete")}),
        row("list_tag_edit", {R("FListTagEdit")}),
        row("add", {R("FAddDialog")}),
        row("add_dir", {R("FAddDir")}),
        row("remove", {P("FRemoveLine")}),
        row("clear", {R("FClearList")}),
        row("drag_top", {P("FDragTop")}),
        row("drag_bottom", {P("FDragBottom")}),
        row("drag_up", {P("FDragUp")}),
        row("drag_down", {P("FDragDown")}),
        row("random", {P("FRandom")}),
        row("shuffle", {R("FShuffle")}),
        row("preview", {R("FPreview")}),
        row("playlist_sel", {R("noOperation")}),
        row("et_search", {P("FSearch"), R("FSearchRelease")}),
        row("search_stop", {P("clearSearchField")}),
        row("list_color_clear", {P("setSidelistHid")}, -1),
        family("list_color_%d", 1, 7, 0, {P("setSidelistHid")}),
        row("list_filter_all", {P("FListFilter")}, -1),
        row("list_filter_audio", {P("FListFilter")}, 0),
        row("list_filter_video", {P("FListFilter")}, 1),
        row("list_filter_karaoke", {P("FListFilter")}, 2),
        row("sidelist_automix_list", {R("FSidelistList")}, 0),
        row("sidelist_rotation_list", {R("FSidelistList")}, 1),
        row("sidelist_karaoke_catalog_list", {R("FSidelistList")}, 2),
        row("dropdown_sidelist", {R("FSidelistDropdownOnChange")}),
        // Karaoke, recording, video, learn and skin layout.
        row("load_next_singer", {R("FKaraokeRotation")}),
        row("ss_preview", {P("FSsPreview"), RP("FSsPreviewRightPress")}),
        row("filler_player_pos", {R("FFillerPlayerPos")}),
        row("recording", {R("FRecording"), RP("FRecordingMenuPress")}),
        row("recording_audio", {R("FRecordingAudio"), RR("FRecordingAudio")}),
        row("dropdown_video_transition", {R("FVideoTransitionOnChange")}),
        row("dropdown_video_shader", {R("FVideoShaderOnChange")}),
        row("dropdown_video_overlay", {R("FVideoOverlaysOnChange")}),
        row("cf_video", {R("FCfVideo")}),
        row("cf_video_alt", {R("FCfVideo")}),
        row("enable_video_overlays", {P("FEnableVideoOverlays")}),
        row("show_video_overlays", {R("FShowVideoOverlays")}),
        row("learn", {R("FLearn"), RR("FLearn")}),
        row("img_splitter_browser", {S(ZBSlot::Dragged, "FBrowserSplitterDrag")}),
        row("img_splitter_list", {S(ZBSlot::Dragged, "FListSplitterDrag")}),
        // Window, dialogs and application.
        row("minimize", {R("FMinimize")}),
        row("minimize2", {R("FMinimize")}),
        row("maximize", {R("FMaximize")}),
        row("maximize2", {R("FMaximize")}),
        row("close", {R("FClose")}),
        row("close2", {R("FClose")}),
        row("about", {R("FAbout")}),
        row("about2", {R("FAbout")}),
        row("show_info_window", {R("FShowInfoWindow")}),
        row("cfg", {R("FCfg"), RR("FCfg")}),
        row("cfg2", {R("FCfg"), RR("FCfg")}),
        row("enable_video", {R("FEnableVideo")}),
        row("enable_karaoke", {R("FEnableVideo")}),
        row("video_preview", {R("FEnableVideo")}),
        row("reload_skin", {R("reloadSkinCallback")}),
        row("reload_midi", {R("reconnectControllersCallback")}),
        row("show_hints", {P("FShowHints")}),
    };
    // The loop lengths in 64ths of a beat.
    for (const auto& [name, length] : kLoopLengthButtons)
        rows.push_back(row(name, {P("FDeckLoopLength"), RP("FDeckLoopLengthRightPress"),
                                  RR("FDeckLoopLengthRightRelease")},
                           length));
    // The ten effects of each deck, tagged with their effect id.
    for (const ZBDeckEffect& effect : deckEffectTable) {
        // The tag is the effect's id and not its position in the loop, so reordering
        // deckEffectTable leaves the tags with the right effects.
        rows.push_back(row(effect.onButton, {P("FDeckFxOn"), RP("FDeckFxOn")}, effect.effectId));
        // The knobs of a single effect use Press, so a value set with notify runs their callback
        // too. The knobs of the FX units, such as deck_fx1_drywet, use Release instead.
        // bindDeckStates gives both kinds the range 0 to 1000.
        rows.push_back(row(effect.dryWet, {P("FDeckFxAmount")}, effect.effectId));
        rows.push_back(row(effect.parameter1Knob, {P("FDeckFxParam1")}, effect.effectId));
        // The four rows of an effect share its tag: the callback says which setting is meant, the
        // tag which effect, and the deck argument which deck.
        rows.push_back(row(effect.parameter2Knob, {P("FDeckFxParam2")}, effect.effectId));
    }
    return rows;
}

}  // namespace

const std::vector<ZBBindingRow>& controlBindingRows()
{
    // Built on the first call and kept for the rest of the run, so later calls just return it and
    // references into it stay valid. Waiting for that call also avoids reading the effect and loop
    // tables while static objects of other files may still be under construction.
    static const std::vector<ZBBindingRow> rows = makeControlRows();
    return rows;
}

// Kept apart from controlBindingRows so that bindListControls can apply these rows in a step of
// its own. They carry no tags, so the nodes' callbackParam is left alone.
const std::vector<ZBBindingRow>& listBindingRows()
{
    // The playlist and the sidelist share the column, menu and focus callbacks but have their own
    // row and key callbacks. The browser has no RowActivated entry; a list chosen in it arrives
    // through ListSelected instead. Its key callback, browserKeyCallback, moves the focus to the
    // playlist.
    static const std::vector<ZBBindingRow> rows = {
        row("playlist", {S(ZBSlot::ReorderColumns, "columnOrderCallback"),
                         S(ZBSlot::MenuCommand, "OnMenuCommand_Playlist_or_Sidelist"),
                         S(ZBSlot::RowActivated, "playlistRowCallback"),
                         S(ZBSlot::KeyPressed, "playlistKeyCallback"), S(ZBSlot::FocusChanged, "listFocusCallback")}),
        row("sidelist", {S(ZBSlot::ReorderColumns, "columnOrderCallback"),
                         S(ZBSlot::MenuCommand, "OnMenuCommand_Playlist_or_Sidelist"),
                         S(ZBSlot::RowActivated, "sidelistRowCallback"),
                         S(ZBSlot::KeyPressed, "sidelistKeyCallback"), S(ZBSlot::FocusChanged, "listFocusCallback")}),
        row("browser", {S(ZBSlot::MenuCommand, "OnMenuCommand_Browser"), S(ZBSlot::KeyPressed, "browserKeyCallback"),
                        S(ZBSlot::ListSelected, "browserSearchCallback")}),
    };
    return rows;
}

// Gives the (control name, tag) pairs of a row in rising number order. Single and numbered rows
// come back in the same form, so applyRow need not tell them apart. The names are copies and do
// not depend on the row afterwards.
std::vector<std::pair<std::string, int32_t>> expandBindingRow(const ZBBindingRow& bindingRow)
{
    std::vector<std::pair<std::string, int32_t>> controls;
    // A row without a range passes its name through unformatted, so a percent sign in it would be
    // kept. A range of 1 to 1 still goes through the pattern below.
    if (bindingRow.first == 0 && bindingRow.last == 0) {
        controls.emplace_back(bindingRow.control, bindingRow.tag);
        return controls;
    }
    // The upper end is included, so 1 to 8 yields eight pairs. A last below first yields none, and
    // such a row would bind nothing without a log line.
    for (int32_t n = bindingRow.first; n <= bindingRow.last; ++n) {
        // Room for 63 characters and the terminator. snprintf cuts a longer name instead of
        // overrunning the buffer, but the cut name would then be the wrong one to look up. The
        // longest name the families here produce is dropdown_sampler8_beats, with 23 characters.
        char name[64];
        // The pattern itself is the format, so it must hold exactly one %d and no other
        // conversion. The cast gives %d the int it expects, whatever type int32_t is.
        std::snprintf(name, sizeof name, bindingRow.control, int(n));
        // The no-tag marker is passed on unchanged, because adding the offset would turn it into a
        // real tag. Otherwise the offset counts from first: deck_cuepos_16, in the range 1 to 16
        // with tag 0, gets 0 + (16 - 1) = 15.
        const int32_t tag = bindingRow.tag == kNone ? kNone : bindingRow.tag + (n - bindingRow.first);
        controls.emplace_back(name, tag);
    }
    return controls;
}

// bindControlsFirstPass gives the nodes of these controls deckDropCallback. A target needs no row
// in the binding table: deck_video and deck_songname have none. The size is written out and must
// change with the list; with fewer than ten names the last pointers would be null and go on to the
// action lookup.
const std::array<const char*, 10> deckDropTargets = {"deck_songname", "deck_artistname", "deck_titlename",
                                                     "sd_deck",       "sd_deck_alt",     "deck_wheel",
                                                     "deck_pos",      "deck_video",      "deck_playlive",
                                                     "deck_padfx"};
