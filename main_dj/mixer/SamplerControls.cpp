/*
 * Turns the button, knob and menu events of the sampler slots into calls on the slot players and
 * the mixer, and shows the results in the slot's texts and controls. Chosen files, deck loops,
 * finished recordings and sampler files all pass through loadSamplerSlot, which loads the sound
 * and then sets the controls, whose callbacks apply the values. FSamplerVolume and FSamplerPitch
 * note what they applied, and samplerFileText writes those notes out. saveSamplerSettings writes
 * nothing unless loadSamplerSettings ran before it, and the recording limit holds only while
 * updateSamplers is called regularly.
 */
#include "main_dj/mixer/SamplerControls.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSafeFile.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBXMLHelpers.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBMixer.h"
#include "dsp/engine/ZBSamplerPlayer.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"

// No scope guard resets this: loadSamplerSlot sets it after its null check and clears it at its
// end, so a return added in between has to put back -1. FSamplerSync reads it.
int32_t samplerLoadingSlot = -1;

namespace {

constexpr int32_t kMonitorLevel = 110;
constexpr int32_t kSendLoopVolume = 102;
constexpr double kRecordingLimitSeconds = 10.0;
// Beat counts by drop-down item: item 5 stands for 16 beats. Item 0 means no count chosen;
// FSamplerBeats ignores it, and the search in loadSamplerSlot falls back to it.
constexpr int32_t kBeatItems[] = {0, 1, 2, 4, 8, 16, 32, 64};

// Null for a slot outside the array as well as for a player not made, so one test in the callers
// covers both.
ZBSamplerPlayer* playerOf(int32_t slot)
{
    return slot >= 0 && slot < kSamplerSlots ? samplerPlayers[slot] : nullptr;
}

// The slot's control of a family: "sampler%d_vol" with slot 0 is "sampler1_vol".
ZBDrawNode* slotControl(const char* pattern, int32_t slot)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, pattern, slot + 1);
    return findControl(*skin, name, -1);
}

void showSlotText(const char* pattern, int32_t slot, const std::string& text)
{
    if (ZBDrawNode* node = slotControl(pattern, slot))
        setText(node, ZBString(text));
}

// The slot's mixer source: decks, then the preview player and the mix zone when they exist.
int32_t mixerSourceOf(int32_t slot)
{
    // With both optional sources in the mixer, slot 0 is source 4; with neither it is source 2.
    return slot + 2 + (previewMixerSlot >= 0 ? 1 : 0) + (mixZoneMixerSlot >= 0 ? 1 : 0);
}

// Rewinds as well as pausing, because modes 0 and 2 start a slot without setting the position and
// count on finding it at the beginning.
void stopSlot(ZBSamplerPlayer* player)
{
    player->playPause(false);
    player->setPosition(0);
}

// Auto-sync may have changed the speed when the slot started: the pitch knob follows it, and its
// callback rewrites the pitch and BPM texts.
void refreshPitchKnob(int32_t slot, ZBSamplerPlayer* player)
{
    // The inverse of the knob's formula 1 - value / 10000 at a base rate of 1: a rate of 1.05
    // gives 10000 - 10500 = -500.
    if (ZBDrawNode* knob = slotControl("sampler%d_pitch", slot))
        setValue(knob, 10000 - int32_t(std::lround(player->getPlaybackRate() * 10000.0)), true);
}

void showBpm(int32_t slot, ZBSamplerPlayer* player)
{
    showSlotText("sampler%d_bpm_val", slot, samplerBpmText(player->getBpm() * player->getPlaybackRate()));
}

int32_t samplerMode()
{
    return getPreferenceInt("SamplerMode", 0);
}

// The slots recording now (a stopped recorder keeps its path and count).
bool recording[kSamplerSlots] = {};
// The knob values last applied, which the sampler file stores.
int32_t appliedVolume[kSamplerSlots] = {127, 127, 127, 127, 127, 127, 127, 127};
int32_t appliedPitch[kSamplerSlots] = {};

// The position knobs' graphs: the knob keeps a pointer, so each slot owns its values.
std::vector<float> slotGraphs[kSamplerSlots];

void showGraph(int32_t slot, ZBSamplerPlayer* player)
{
    auto* knob = dynamic_cast<ZBNodeSliderKnob*>(slotControl("sampler%d_pos", slot));
    if (!knob)
        return;
    // The knob lets go of the old values first: assign may move the vector's storage and would
    // leave the knob's pointer dangling.
    knob->setGraphData(nullptr, 0, 1.0f);
    const std::vector<float> frames = player->copyFrames();
    std::vector<float>& graph = slotGraphs[slot];
    // Two floats per frame become one mono point, the mean of left and right: 0.8 and 0.4 plot as
    // 0.6.
    graph.assign(frames.size() / 2, 0.0f);
    for (size_t i = 0; i < graph.size(); ++i)
        graph[i] = 0.5f * (frames[i * 2] + frames[i * 2 + 1]);
    if (!graph.empty())
        knob->setGraphData(graph.data(), int32_t(graph.size()), 1.0f);
}

// One chooser per slot at a time, however many clicks asked for it.
std::atomic<bool> chooserOpen[kSamplerSlots];

void chooseSampleFor(int32_t slot)
{
    // exchange sets the flag and tells in the same step whether it was set already; a second
    // request while the chooser stands open ends here.
    if (chooserOpen[slot].exchange(true))
        return;
    ZBString chosen;
    const ZBString wildcard = languageText("txt_all_supported_files") +
                              ZBString("|*.mp3;*.wav;*.aif;*.m4a;*.wma;*.ogg;*.MP3;*.WAV;*.AIF;*.M4A;*.WMA;*.OGG");
    const bool ok = chooseFile(languageText("txt_load_sample_title"), ZBString(), ZBString(), wildcard, false, &chosen);
    // Cleared on a cancel too, otherwise the slot could never open a chooser again.
    chooserOpen[slot] = false;
    // A picked file starts from plain settings: full volume, no pitch change, no beat count, sync
    // and loop off. The frame count of -1 goes unread because the buffer is null.
    if (ok && !chosen.isEmpty())
        loadSamplerSlot(slot, chosen, nullptr, -1, 127, 0, 0, false, false);
}

// The month as English letters whatever the process locale, so file names stay ASCII.
const char* monthName(int month)
{
    static const char* const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Folds any number into 0 to 11, also a negative one: -1 gives (-1 + 12) % 12 = 11.
    return names[(month % 12 + 12) % 12];
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Made by the start-up's load, gone after the shutdown's save: a run that never loaded the file
// (a start stopped early) never writes it.
std::unique_ptr<ZBSavedFileState> settingsState;

std::string settingsFilePath()
{
    ZBString folder = getSettingsFolder();
    folder.addSeparatorAtEnd();
    return (folder + ZBString("sampler.xml")).toStdString();
}

}  // namespace

// ---- Playing ---------------------------------------------------------------------------------------

void FSamplerPlay(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    // Mode 1 restarts from the beginning on every press. Mode 2 plays from the current position
    // until FSamplerPlayRelease stops it. Mode 0 uses one button for both: isLoaded() true stops
    // and rewinds, false starts.
    switch (samplerMode()) {
    case 1:
        player->setPosition(0);
        player->playPause(true);
        break;
    case 2:
        player->playPause(true);
        break;
    case 0:
        if (player->isLoaded())
            stopSlot(player);
        else
            player->playPause(true);
        break;
    default:
        break;
    }
    refreshPitchKnob(slot, player);
}

void startSamplerSlot(int32_t slot)
{
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    player->setPosition(0);
    player->playPause(true);
    refreshPitchKnob(slot, player);
}

void playSamplerSlot(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    startSamplerSlot(slot);
}

void FSamplerPlayRelease(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    if (samplerMode() == 2)
        stopSlot(player);
    if (player->getLengthSamples() > 0)
        return;
    // The chooser opens on the next pass of the main queue, outside the input handling.
    ZBGlobalTaskDispatch::getInstance()->postToMain(
        [value, slot, deck, node] { FSamplerLoad(value, slot, deck, node); });
}

void FSamplerPlayRightPress(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (ZBSamplerPlayer* player = playerOf(slot))
        stopSlot(player);
}

void FSamplerStop(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (ZBSamplerPlayer* player = playerOf(slot))
        stopSlot(player);
}

// ---- Slot settings ---------------------------------------------------------------------------------

void FSamplerLoop(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (ZBSamplerPlayer* player = playerOf(slot))
        player->setLoop(value != 0);
}

void FSamplerSync(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    player->setAutoSync(value != 0);
    if (value == 0 || player->getBpm() > 0)
        return;
    if (samplerLoadingSlot != -1)
        showMessageBox(languageText("txt_please_set_bpm_first"), ZBString());
    if (ZBDrawNode* sync = slotControl("sampler%d_sync", slot))
        setSwitchState(sync, false, false);
}

void FSamplerMonitor(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (playerOf(slot) && mixer)
        mixer->setSourceCueLevel(mixerSourceOf(slot), value ? kMonitorLevel : 0);
}

void FSamplerVolume(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (!playerOf(slot))
        return;
    if (mixer)
        mixer->setSourceVolume(mixerSourceOf(slot), value);
    appliedVolume[slot] = value;
    showSlotText("sampler%d_vol_val", slot, std::to_string(std::lround(value * 100.0 / 127.0)));
}

void FSamplerMasterVolume(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    // Moves the slot knobs rather than the mixer, so FSamplerVolume runs for each and keeps level,
    // text and stored value together.
    for (int32_t slot = 0; slot < kSamplerSlots; ++slot)
        if (ZBDrawNode* knob = slotControl("sampler%d_vol", slot))
            setValue(knob, value, true);
}

// The sign is turned round because a positive knob value slows the sample. 1234 gives "-12.3 %"
// from 1234 / 100 = 12 and 123 % 10 = 3; the hundredths are cut off, not rounded.
std::string samplerPitchText(int32_t value)
{
    if (value == 0)
        return "0 %";
    const int32_t magnitude = std::abs(value);
    char text[32];
    std::snprintf(text, sizeof text, "%s%d.%d %%", value > 0 ? "-" : "", magnitude / 100, (magnitude / 10) % 10);
    return text;
}

std::string samplerBpmText(double bpm)
{
    if (bpm < 1.0)
        return "---";
    return std::to_string(std::lround(bpm));
}

void FSamplerPitch(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    // The knob works relative to the base rate: at a base rate of 1, 500 gives 0.95 and -500 gives
    // 1.05.
    player->setPlaybackRate(player->getBaseRate() * (1.0 - value / 10000.0));
    appliedPitch[slot] = value;
    showSlotText("sampler%d_pitch_val", slot, samplerPitchText(value));
    showBpm(slot, player);
}

// An exponential curve: each step changes the frequency by 10.6 %. Just left of the centre (-1)
// the low-pass sits at 1.106^98, about 19400, and falls as the value goes down; just right of it
// (1) the other filter type starts at 1.106^35, about 34, and rises.
double samplerFilterFrequency(int32_t value, bool* lowPass)
{
    *lowPass = value < 0;
    if (value < 0)
        return std::pow(1.106, value + 99);
    if (value > 0)
        return std::pow(1.106, value + 34);
    return -1.0;
}

void FSamplerFilter(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    bool lowPass = false;
    const double frequency = samplerFilterFrequency(value, &lowPass);
    player->setFilter(lowPass ? 1 : 0, float(frequency), 0.707f);
}

void FSamplerBeats(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player || value < 1 || value > 7)
        return;
    player->setBeats(kBeatItems[value]);
    showBpm(slot, player);
}

void FSamplerBpmMenu(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    if (!playerOf(slot))
        return;
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(slotControl("dropdown_sampler%d_beats", slot)))
        dropDown->clickAt(-1);
}

void OnDropdownChange_Sampler(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (!logged.test_and_set())
        ZBLOG("TODO: IMPLEMENT ME");
}

// ---- Loading ---------------------------------------------------------------------------------------

void FSamplerLoad(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    player->playPause(false);
    // The chooser blocks until it is closed. Inside a control callback, or with a skin lock held
    // by this thread, it is put off until the event is done, so that the lock is not held all that
    // time.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent([slot] { chooseSampleFor(slot); });
    else
        chooseSampleFor(slot);
}

// Loads the sound first and sets the controls second, because their callbacks act on the player as
// it stands then. Where the skin lacks the volume, pitch, loop or sync control, its callback is
// called directly, so the setting still reaches the slot.
void loadSamplerSlot(int32_t slot, const ZBString& path, const float* frames, int64_t frameCount,
                     int32_t volume, int32_t pitch, int32_t beats, bool autoSync, bool loop)
{
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    // What the knobs would clamp to: a file may hold any number.
    volume = std::clamp(volume, 0, 127);
    pitch = std::clamp(pitch, -5000, 5000);
    samplerLoadingSlot = slot;
    player->playPause(false);
    player->unload();

    if (frames) {
        // The order of the tests matters: the length is known to be in range before it is cast to
        // int, and an out-of-range buffer never reaches the player.
        const bool ok = frameCount > 0 && frameCount <= ZBSamplerPlayer::kMaxFrames &&
                        player->loadSamples(frames, int(frameCount));
        showSlotText("sampler%d_name", slot, ok ? "loop" : "error");
    } else {
        const bool ok = player->loadFile(path);
        showSlotText("sampler%d_name", slot, ok ? path.getName().toStdString() : std::string("error"));
    }

    // Finds the drop-down item for the beat count: 16 gives item 5. A count not in the table, such
    // as 3, falls back to item 0.
    int32_t item = 0;
    for (int32_t i = 1; i < 8; ++i)
        if (kBeatItems[i] == beats)
            item = i;
    // Beats come before the sync switch further down: the BPM depends on them, and FSamplerSync
    // puts the switch back to off while the slot has no BPM.
    if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(slotControl("dropdown_sampler%d_beats", slot)))
        dropDown->setSelection(item, true);
    else if (item > 0)
        player->setBeats(beats);

    if (ZBDrawNode* position = slotControl("sampler%d_pos", slot))
        setValue(position, 0, true);
    ZBDrawNode* volumeKnob = slotControl("sampler%d_vol", slot);
    if (volumeKnob)
        setValue(volumeKnob, volume, true, true);
    else
        FSamplerVolume(volume, slot, -1, nullptr);
    ZBDrawNode* pitchKnob = slotControl("sampler%d_pitch", slot);
    if (pitchKnob)
        setValue(pitchKnob, pitch, true, true);
    else
        FSamplerPitch(pitch, slot, -1, nullptr);
    // Shown as off without running the callback: FSamplerRec with 0 would load the slot again from
    // inside this load.
    if (ZBDrawNode* rec = slotControl("sampler%d_rec", slot))
        setSwitchState(rec, false, false);
    ZBDrawNode* loopSwitch = slotControl("sampler%d_loop", slot);
    if (loopSwitch)
        setSwitchState(loopSwitch, loop, true);
    else
        FSamplerLoop(loop, slot, -1, nullptr);
    ZBDrawNode* syncSwitch = slotControl("sampler%d_sync", slot);
    if (syncSwitch)
        setSwitchState(syncSwitch, autoSync, true);
    else
        FSamplerSync(autoSync, slot, -1, nullptr);

    showGraph(slot, player);
    samplerLoadingSlot = -1;
}

void FSamplerSlotMenu(int32_t item, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, item, tag, deck, node);
    if (deck != 0 && deck != 1)
        return;
    // The deck's menus return to item 0 before the checks on item and source, so they do so after
    // a refused choice as well.
    ZBSkin* skin = mainWindowSkin();
    if (skin)
        for (const char* name : {"dropdown_send_loop_to", "dropdown_send_loop_to2"})
            if (auto* dropDown = dynamic_cast<ZBNodeDropDown*>(findControl(*skin, name, deck)))
                dropDown->setSelection(0, false);
    CSoundSource* source = deckPlayers[deck];
    if (item < 1 || item > kSamplerSlots || !source)
        return;
    const int64_t loopFrames = source->getActiveLoopSize();
    if (loopFrames < 1)
        return;
    const int32_t loopSize = source->getLoopSize();
    int64_t repeats = 1;
    int32_t beats = 1;
    // The size counts 64 to the beat. 256 gives 4 beats; 16 is a quarter of a beat, so the loop is
    // repeated 4 times to fill one. A size of 0 keeps one copy and one beat.
    if (loopSize >= 64)
        beats = loopSize / 64;
    else if (loopSize > 0)
        repeats = 64 / loopSize;
    const int64_t total = loopFrames * repeats;
    // Refused before allocating: a slot holds at most 30 s.
    if (total > ZBSamplerPlayer::kMaxFrames) {
        // Still goes through the load, which drops the old sample and sets the controls; the load
        // writes its own name text, so "error" is shown after it.
        loadSamplerSlot(item - 1, ZBString(), nullptr, 0, kSendLoopVolume, 0, beats, true, true);
        showSlotText("sampler%d_name", item - 1, "error");
        return;
    }
    std::unique_ptr<float[]> buffer(new float[size_t(total) * 2]);
    source->getStemMixSamples(buffer.get(), source->getLoopStart(), int(loopFrames));
    for (int64_t copy = 1; copy < repeats; ++copy)
        std::copy(buffer.get(), buffer.get() + loopFrames * 2, buffer.get() + copy * loopFrames * 2);
    loadSamplerSlot(item - 1, ZBString(), buffer.get(), total, kSendLoopVolume, 0, beats, true, true);
}

// ---- Recording -------------------------------------------------------------------------------------

std::string samplerRecordingPath(const std::string& folder, int32_t slot, int64_t unixTime)
{
    const time_t when = time_t(unixTime);
    struct tm local {};
    localtime_r(&when, &local);
    char name[64];
    std::snprintf(name, sizeof name, "sample-%s%02d-%02d%02d%02d-%d", monthName(local.tm_mon), local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, slot);
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    base += name;
    std::string path = base + ".wav";
    // The name is exact to the second, so another recording in that second, or in an hour repeated
    // when the clocks go back, could meet an existing file. Numbers go up from 2 until a name is
    // free.
    for (int n = 2; pathExists(path); ++n)
        path = base + "-" + std::to_string(n) + ".wav";
    return path;
}

namespace {

void startRecording(int32_t slot, bool askFirst)
{
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    ZBDrawNode* rec = slotControl("sampler%d_rec", slot);
    if (askFirst &&
        !showMessageDialog(ZBString("Are you sure you want to unload the current sample and start recording?"),
                           ZBString("Confirm recording"))) {
        if (rec)
            setSwitchState(rec, false, false);
        return;
    }
    player->playPause(false);
    const std::string path = samplerRecordingPath(getSamplesFolder().toStdString(), slot, int64_t(std::time(nullptr)));
    // Noted as recording only when the recorder really started, so updateSamplers does not watch a
    // failed one, and the button goes dark again.
    recording[slot] = player->setRecording(true, ZBString(path));
    if (!recording[slot] && rec)
        setSwitchState(rec, false, false);
}

}  // namespace

void FSamplerRec(int32_t value, int32_t slot, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, slot, deck, node);
    ZBSamplerPlayer* player = playerOf(slot);
    if (!player)
        return;
    // The recorder is stopped first: that finishes the file, and the path it keeps then leads the
    // recording into the slot. Clearing the flag keeps updateSamplers from ending it a second
    // time.
    if (value == 0) {
        player->setRecording(false, ZBString());
        recording[slot] = false;
        loadSamplerSlot(slot, player->getRecordingPath(), nullptr, -1, 127, 0, 0, false, false);
        return;
    }
    if (player->getLengthSamples() == 0) {
        startRecording(slot, false);
        return;
    }
    // The question is a modal dialog: it opens once the input event has been handled.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent([slot] { startRecording(slot, true); });
    else
        startRecording(slot, true);
}

void updateSamplers()
{
    for (int32_t slot = 0; slot < kSamplerSlots; ++slot) {
        ZBSamplerPlayer* player = samplerPlayers[slot];
        if (!player || !recording[slot] || player->getRecordedSeconds() < kRecordingLimitSeconds)
            continue;
        // The button is set without its callback and FSamplerRec is called directly, so the
        // recording ends once, also in a skin without that button.
        if (ZBDrawNode* rec = slotControl("sampler%d_rec", slot))
            setSwitchState(rec, false, false);
        FSamplerRec(0, slot, -1, nullptr);
    }
}

// ---- The sampler file ------------------------------------------------------------------------------

std::string samplerFileText()
{
    // The text also tells saveSamplerSettings whether the slots changed, so identical slots have
    // to give identical text: fixed order, no time stamp. Element and attribute names must match
    // those loadSamplerFile reads.
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sampler version=\"2\">\n";
    for (int32_t slot = 0; slot < kSamplerSlots; ++slot) {
        ZBSamplerPlayer* player = samplerPlayers[slot];
        if (!player || player->getLengthSamples() <= 0)
            continue;
        // A slot filled from a deck loop has no file to name, so it is left out and does not
        // survive a restart.
        const std::string file = player->getFilePath().toStdString();
        if (file.empty())
            continue;
        const int32_t pitch = appliedPitch[slot];
        const int32_t volume = appliedVolume[slot];
        text += "<sample index=\"" + std::to_string(slot + 1) + "\" file=\"" + escapedXMLText(file) + "\" beats=\"" +
                std::to_string(player->getBeats()) + "\" autosync=\"" + (player->getAutoSync() ? "1" : "0") +
                "\" loop=\"" + (player->getLoop() ? "1" : "0") + "\" pitch=\"" + std::to_string(pitch) +
                "\" volume=\"" + std::to_string(volume) + "\" />\n";
    }
    text += "</sampler>\n";
    return text;
}

bool saveSamplerFile(const ZBString& path)
{
    std::string error;
    if (!writeFileSafely(path.toStdString(), samplerFileText(), {}, &error)) {
        ZBLOG("cannot write the sampler file %s: %s", path.toStdString().c_str(), error.c_str());
        return false;
    }
    return true;
}

// When the result is Missing or Damaged no slot has been touched. After a successful read, slots
// the file does not name keep what they held.
ZBSamplerFileRead loadSamplerFile(const ZBString& path, const ZBString& baseFolder)
{
    const std::string file = path.toStdString();
    if (!pathExists(file))
        return ZBSamplerFileRead::Missing;
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    if (!openXMLFile(file.c_str(), "sampler", &document, &node, true, false))
        return ZBSamplerFileRead::Damaged;
    ZBString oldFolder, newFolder;
    // When the settings folder has moved, stored paths that contain the old folder are turned to
    // the new one, so samples kept there are still found.
    const bool migrated = getSettingsMigration(&oldFolder, &newFolder) && !oldFolder.isEmpty();
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "sample") != 0)
            continue;
        const int32_t index = getXMLPropInt(node, "index");
        if (index < 1 || index > kSamplerSlots)
            continue;
        std::string stored;
        if (xmlChar* raw = getXMLProp(node, "file")) {
            stored = reinterpret_cast<const char*>(raw);
            xmlFree(raw);
        }
        // Plain joining of strings: with an empty base the stored path is used as it stands, while
        // a folder has to end in a separator.
        ZBString samplePath = baseFolder + ZBString(stored);
        if (migrated && samplePath.contains(oldFolder))
            samplePath.replace(oldFolder, newFolder);
        loadSamplerSlot(index - 1, samplePath, nullptr, 0, getXMLPropInt(node, "volume"), getXMLPropInt(node, "pitch"),
                        getXMLPropInt(node, "beats"), getXMLPropBool(node, "autosync"), getXMLPropBool(node, "loop"));
    }
    // Frees the nodes too, so it has to wait until the loop has left them.
    freeXMLDoc(document);
    return ZBSamplerFileRead::Loaded;
}

void loadSamplerSettings()
{
    const std::string path = settingsFilePath();
    settingsState = std::make_unique<ZBSavedFileState>();
    // Translates the result into the terms of ZBSavedFileState, keeping a damaged file apart from
    // a missing one.
    const auto read = [&] {
        switch (loadSamplerFile(ZBString(path), ZBString())) {
        case ZBSamplerFileRead::Loaded:
            return ZBSavedFileState::Outcome::Loaded;
        case ZBSamplerFileRead::Damaged:
            return ZBSavedFileState::Outcome::Damaged;
        default:
            return ZBSavedFileState::Outcome::Missing;
        }
    };
    settingsState->load(path, "sampler", read, samplerFileText);
}

void saveSamplerSettings()
{
    const std::string path = settingsFilePath();
    // Moving the state out leaves the global null, so a second call writes nothing, even when this
    // write fails.
    const std::unique_ptr<ZBSavedFileState> state = std::move(settingsState);
    if (!state)
        return;
    const std::string text = samplerFileText();
    if (!state->isUnchanged(path, text))
        saveSamplerFile(ZBString(path));
}

void loadDefaultSamplerBank()
{
    // The folder serves twice, as the place of the bank and as the base of its samples, so the
    // bank names its files relative to it. Both uses need the separator.
    ZBString folder = getSamplesFolder();
    folder.addSeparatorAtEnd();
    loadSamplerFile(folder + ZBString("sampler.xml"), folder);
}
