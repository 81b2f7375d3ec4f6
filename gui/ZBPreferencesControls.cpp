/*
 * Binds settings to controls of the options window and, where a row gives an action name, to a
 * control of the skin, in one constant table. Data leaves the table two ways:
 * registerPreferenceControls copies the rows into the dialog, which then looks them up by name,
 * while findPreferenceOfSkinControl searches the table directly. Both turn action names into
 * indexes through skinControlIndex, so they agree on which skin control a row means. The table
 * never changes at run time, and the functions keep no state between calls.
 */
#include "gui/ZBPreferencesControls.h"

#include <string_view>

#include "common/ZBVocabulary.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialogBase.h"

namespace {

using Kind = ZBPreferencesDialogBase::Kind;
using SkinType = ZBPreferencesDialogBase::SkinControlType;
// The short names keep a table row on one line. A CheckBox setting is an integer: the dialog shows
// a tick for anything but 0 and stores 1 or 0 when the user clicks.
constexpr Kind CheckBox = ZBPreferencesDialogBase::CheckBox;
// A Slider setting is the slider's integer position. The kind says nothing about the skin side:
// PitchRange is a Slider here, yet its skin control is a drop-down.
constexpr Kind Slider = ZBPreferencesDialogBase::Slider;
// ChoiceIndex stores the zero-based position of the selected item, so picking the third item
// stores 2. Reordering such a list changes what an already stored number selects.
constexpr Kind ChoiceIndex = ZBPreferencesDialogBase::ChoiceIndex;
// ChoiceText stores the item's text instead of its position, so a stored audio device is still
// found when the list is filled in another order.
constexpr Kind ChoiceText = ZBPreferencesDialogBase::ChoiceText;
// TextField stores the contents of the field as text, again at each change of the field.
constexpr Kind TextField = ZBPreferencesDialogBase::TextField;
// ColourPicker settings are text too, written as #RRGGBB: red 255, green 128 and blue 0 become
// #FF8000.
constexpr Kind ColourPicker = ZBPreferencesDialogBase::ColourPicker;
// NoSkinControl goes with a null action name in every row of the table. Keep the two together in a
// new row, because the dialog picks the mirroring call by this type and its target by the index of
// the name.
constexpr SkinType NoSkinControl = ZBPreferencesDialogBase::NoSkinControl;
// SkinSlider rows are mirrored as integers, so the setting must be one that the store can return
// as an integer.
constexpr SkinType SkinSlider = ZBPreferencesDialogBase::SkinSlider;
// SkinDropDown is mirrored by text when the row's kind is ChoiceText, as for AudioDevice, and by
// integer for the other kinds, as for ResetDeckAfterLoad.
constexpr SkinType SkinDropDown = ZBPreferencesDialogBase::SkinDropDown;

// The split-stereo switch has no control of the dialog: only the skin shows it.
constexpr ZBPreferenceControl kControls[] = {
    {"HighQualityTimeStretch", kPrefsHighQualityTimeStretchId, CheckBox, nullptr, NoSkinControl},
    {"ResetDeckAfterLoad", kPrefsResetDeckAfterLoadId, CheckBox, "cfg_reset_deck_after_load", SkinDropDown},
    {"BeatMatchingWhenAutoMix", kPrefsBeatMatchingWhenAutoMixId, CheckBox, "cfg_automix_beatmatch", SkinDropDown},
    {"ResetPitchAfterAutoMix", kPrefsResetPitchAfterAutoMixId, CheckBox, "cfg_automix_reset_pitch", SkinDropDown},
    {"ShowHints", kPrefsShowHintsId, CheckBox, nullptr, NoSkinControl},
    {"UseSlowPitchReset", kPrefsUseSlowPitchResetId, CheckBox, "cfg_slow_pitch_reset", SkinDropDown},
    {"UseAutoGain", kPrefsUseAutoGainId, CheckBox, nullptr, NoSkinControl},
    {"UseAutoCueing", kPrefsUseAutoCueingId, CheckBox, nullptr, NoSkinControl},
    {"UseSyncLock", kPrefsUseSyncLockId, CheckBox, nullptr, NoSkinControl},
    {"UseSoftAutoCueDetection", kPrefsUseSoftAutoCueDetectionId, CheckBox, nullptr, NoSkinControl},
    {"UseSlipModeForLoops", kPrefsUseSlipModeForLoopsId, CheckBox, nullptr, NoSkinControl},
    {"DetectMusicalKey", kPrefsDetectMusicalKeyId, CheckBox, nullptr, NoSkinControl},
    {"DetectMusicalKeyOverwrite", kPrefsDetectMusicalKeyOverwriteId, CheckBox, nullptr, NoSkinControl},
    {"KeyNotationUseFlats", kPrefsKeyNotationUseFlatsId, CheckBox, nullptr, NoSkinControl},
    {"KeyNotationUseColors", kPrefsKeyNotationUseColorsId, CheckBox, nullptr, NoSkinControl},
    {"RememberSongEq", kPrefsRememberSongEqId, CheckBox, nullptr, NoSkinControl},
    {"SearchInMiddleOfWords", kPrefsSearchInMiddleOfWordsId, CheckBox, nullptr, NoSkinControl},
    {"UseSplitAudio", kPrefsUseSplitAudioId, CheckBox, nullptr, NoSkinControl},
    {"AutoKeySync", kPrefsAutoKeySyncId, CheckBox, nullptr, NoSkinControl},
    {"DisablePulselocker", kPrefsDisablePulselockerId, CheckBox, nullptr, NoSkinControl},
    {"DisableSoundCloud", kPrefsDisableSoundCloudId, CheckBox, nullptr, NoSkinControl},
    {"DisableBeatport", kPrefsDisableBeatportId, CheckBox, nullptr, NoSkinControl},
    {"DisableBeatsource", kPrefsDisableBeatsourceId, CheckBox, nullptr, NoSkinControl},
    {"DisableTidal", kPrefsDisableTidalId, CheckBox, nullptr, NoSkinControl},
    {"DisableMusicWorx", kPrefsDisableMusicWorxId, CheckBox, nullptr, NoSkinControl},
    {"AutoMixFadeTime", kPrefsAutoMixFadeTimeId, Slider, "cfg_automix_duration", SkinSlider},
    {"AutoMixLimitTrack", kPrefsAutoMixLimitTrackId, Slider, nullptr, NoSkinControl},
    {"PitchRange", kPrefsPitchRangeId, Slider, "cfg_pitch_range", SkinDropDown},
    {"CutoffFilter", kPrefsCutoffFilterId, Slider, nullptr, NoSkinControl},
    {"KeyStepperSemitone", kPrefsKeyStepperSemitoneId, Slider, nullptr, NoSkinControl},
    {"KeyNotation", kPrefsKeyNotationId, Slider, nullptr, NoSkinControl},
    {"CrossfaderCurve", kPrefsCrossfaderCurveId, Slider, nullptr, NoSkinControl},
    {"SamplerMode", kPrefsSamplerModeId, Slider, nullptr, NoSkinControl},
    {"UserInterface", kPrefsUserInterfaceId, ChoiceText, nullptr, NoSkinControl},
    {"DisableCrossfaderAndVolumes", kPrefsDisableCrossfaderAndVolumesId, CheckBox, nullptr, NoSkinControl},
    {"Limiter", kPrefsLimiterId, CheckBox, nullptr, NoSkinControl},
    {"AudioDevice", kPrefsAudioDeviceId, ChoiceText, "cfg_audio_device", SkinDropDown},
    {"AudioDevice2", kPrefsAudioDevice2Id, ChoiceText, nullptr, NoSkinControl},
    {"AudioDevice3", kPrefsAudioDevice3Id, ChoiceText, nullptr, NoSkinControl},
    {"RoutingOutDeckA", kPrefsRoutingOutDeckAId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingOutDeckB", kPrefsRoutingOutDeckBId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingOutDeckC", kPrefsRoutingOutDeckCId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingOutDeckD", kPrefsRoutingOutDeckDId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingOutSamplerMic", kPrefsRoutingOutSamplerMicId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingOutHeadphones", kPrefsRoutingOutHeadphonesId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingInDeckA", kPrefsRoutingInDeckAId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingInDeckB", kPrefsRoutingInDeckBId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingInDeckC", kPrefsRoutingInDeckCId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingInDeckD", kPrefsRoutingInDeckDId, ChoiceIndex, nullptr, NoSkinControl},
    {"RoutingInMicrophone", kPrefsRoutingInMicrophoneId, ChoiceIndex, nullptr, NoSkinControl},
    {"ALatencyNew", kPrefsALatencyNewId, Slider, "cfg_latency", SkinSlider},
    {"ASplitStereoMode", -1, CheckBox, "cfg_split_stereo_mode", SkinDropDown},
    {"VideoEnabled", kPrefsVideoEnabledId, CheckBox, nullptr, NoSkinControl},
    {"RenderMaxFramerate", kPrefsRenderMaxFramerateId, CheckBox, nullptr, NoSkinControl},
    {"ShadersOnTop", kPrefsShadersOnTopId, CheckBox, nullptr, NoSkinControl},
    {"LinkVideoEnabled", kPrefsLinkVideoEnabledId, CheckBox, nullptr, NoSkinControl},
    {"LinkVideoRandom", kPrefsLinkVideoRandomId, CheckBox, nullptr, NoSkinControl},
    {"LinkVideoFolder", kPrefsLinkVideoFolderId, TextField, nullptr, NoSkinControl},
    {"BMQEnableFillerPlayer", kPrefsBMQEnableFillerPlayerId, CheckBox, nullptr, NoSkinControl},
    {"BMQFillerPlayerAlwaysNewTrack", kPrefsBMQFillerPlayerAlwaysNewTrackId, CheckBox, nullptr, NoSkinControl},
    {"DisablePartyTyme", kPrefsDisablePartyTymeId, CheckBox, nullptr, NoSkinControl},
    {"DisableKaraokeNet", kPrefsDisableKaraokeNetId, CheckBox, nullptr, NoSkinControl},
    {"DisableKCP", kPrefsDisableKCPId, CheckBox, nullptr, NoSkinControl},
    {"BMQBackgroundEnabled", kPrefsBMQBackgroundEnabledId, CheckBox, nullptr, NoSkinControl},
    {"BMQKeepEmptySingers", kPrefsBMQKeepEmptySingersId, CheckBox, nullptr, NoSkinControl},
    {"BMQEnableFixedRotation", kPrefsBMQEnableFixedRotationId, CheckBox, nullptr, NoSkinControl},
    {"EnableKaraoQ", kPrefsEnableKaraoQId, CheckBox, nullptr, NoSkinControl},
    {"CatalogUseKaraokeCatalog", kPrefsCatalogUseKaraokeCatalogId, CheckBox, nullptr, NoSkinControl},
    {"CatalogUsePartyTymeKaraoke", kPrefsCatalogUsePartyTymeKaraokeId, CheckBox, nullptr, NoSkinControl},
    {"CatalogUseKCP", kPrefsCatalogUseKCPId, CheckBox, nullptr, NoSkinControl},
    {"BMQEnableSingersTicker", kPrefsBMQEnableSingersTickerId, CheckBox, nullptr, NoSkinControl},
    {"BMQShowEmptySingers", kPrefsBMQShowEmptySingersId, CheckBox, nullptr, NoSkinControl},
    {"BMQTickerTextColor", kPrefsBMQTickerTextColorId, ColourPicker, nullptr, NoSkinControl},
    {"BMQTickerCustomMessage", kPrefsBMQTickerCustomMessageId, TextField, nullptr, NoSkinControl},
    {"BMQCustomMessagePickSong", kPrefsBMQCustomMessagePickSongId, TextField, nullptr, NoSkinControl},
    {"BMQBackgroundFile", kPrefsBMQBackgroundFileId, TextField, nullptr, NoSkinControl},
    {"BMQSingersNum", kPrefsBMQSingersNumId, Slider, nullptr, NoSkinControl},
    {"BMQFillerPlayerVolume", kPrefsBMQFillerPlayerVolumeId, Slider, nullptr, NoSkinControl},
    {"ControllersConfigAudio", kPrefsControllersConfigAudioId, CheckBox, nullptr, NoSkinControl},
    {"TimecodeType", kPrefsTimecodeTypeId, ChoiceIndex, nullptr, NoSkinControl},
    {"BroadcastType", kPrefsBroadcastTypeId, ChoiceIndex, nullptr, NoSkinControl},
    {"BroadcastHost", kPrefsBroadcastHostId, TextField, nullptr, NoSkinControl},
    {"BroadcastPort", kPrefsBroadcastPortId, TextField, nullptr, NoSkinControl},
    {"BroadcastUser", kPrefsBroadcastUserId, TextField, nullptr, NoSkinControl},
    {"BroadcastPass", kPrefsBroadcastPassId, TextField, nullptr, NoSkinControl},
    {"BroadcastMount", kPrefsBroadcastMountId, TextField, nullptr, NoSkinControl},
    {"BroadcastEncFormat", kPrefsBroadcastEncFormatId, ChoiceIndex, nullptr, NoSkinControl},
    {"BroadcastEncBitrate", kPrefsBroadcastEncBitrateId, ChoiceIndex, nullptr, NoSkinControl},
    {"BroadcastStreamName", kPrefsBroadcastStreamNameId, TextField, nullptr, NoSkinControl},
    {"BroadcastStreamDesc", kPrefsBroadcastStreamDescId, TextField, nullptr, NoSkinControl},
    {"BroadcastStreamWeb", kPrefsBroadcastStreamWebId, TextField, nullptr, NoSkinControl},
    {"BroadcastStreamGenre", kPrefsBroadcastStreamGenreId, TextField, nullptr, NoSkinControl},
    {"BroadcastUpdateMetadata", kPrefsBroadcastUpdateMetadataId, CheckBox, nullptr, NoSkinControl},
};

// Looks the index up anew at each call, since a table row holds only the action's name.
int32_t skinControlIndex(const ZBPreferenceControl& control)
{
    // A null name is answered here and never reaches getActionId. Such a row gets kZBActionNone,
    // the one key that findPreferenceOfSkinControl refuses to search for.
    return control.skinControl ? getActionId(control.skinControl) : kZBActionNone;
}

}  // namespace

// Hands out a view, not a copy. The array has static storage, so the span and the name pointers in
// its rows stay valid as long as the program runs.
std::span<const ZBPreferenceControl> preferenceControls()
{
    // The length comes from the array's type, so a new row is included without a count to
    // maintain.
    return kControls;
}

// The dialog keys its rows by setting name: calling this twice just replaces each row with the
// same data, but two table rows with one name would leave only the later one. Table order
// therefore decides nothing about later searches in the dialog, which go by name.
void registerPreferenceControls(ZBPreferencesDialogBase& dialog)
{
    // The action name is resolved here, once per row, and the dialog keeps only the resulting
    // number.
    for (const ZBPreferenceControl& control : kControls)
        dialog.registerControl(control.name, control.controlId, control.kind, skinControlIndex(control),
                               control.skinControlType);
}

// Scans the whole table, because its rows are not sorted by name and a later row could still come
// first in name order. That keeps the answer equal to the dialog's own search over its
// name-ordered rows.
bool findPreferenceOfSkinControl(int32_t skinControl, std::string* name, int32_t* kind)
{
    // Points into the constant table, so no row is copied while the best match changes.
    const ZBPreferenceControl* found = nullptr;
    // Without this test kZBActionNone would match all rows that have no skin control, and the
    // smallest of their names, AudioDevice2, would be returned as a match. Names compare by
    // character code, capitals before small letters, so ALatencyNew sorts before AudioDevice.
    if (skinControl != kZBActionNone)
        for (const ZBPreferenceControl& control : kControls)
            if (skinControlIndex(control) == skinControl &&
                (!found || std::string_view(control.name) < std::string_view(found->name)))
                found = &control;
    // The name is written on failure too, as an empty string, so the caller's earlier text does
    // not survive a miss.
    if (name)
        *name = found ? found->name : "";
    // Unlike the name, the kind is left untouched on a miss; a caller must test the result before
    // reading it. Either pointer may be null when that answer is not wanted.
    if (found && kind)
        *kind = found->kind;
    return found != nullptr;
}
