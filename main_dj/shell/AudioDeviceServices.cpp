/*
 * Keeps the latency and master-effect notes in line with the audio engine, and lets a controller
 * script choose a sound device. A script's request is split and matched against the output devices
 * at once, while the result is written to the preference store by a delayed task on the main
 * queue. That task checks the setting names before it writes them. Skin controls are reached under
 * the skin lock, and those of the preferences dialog through onGuiThread.
 */
#include "main_dj/shell/AudioDeviceServices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string_view>

#include <wx/slider.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBVocabulary.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "soundio/ZBAudioDevices.h"

namespace {

constexpr const char* kAlternativeSeparator = "|||";
constexpr std::string_view kAnyDeviceSuffix = "***";
// Half a second in units of 100 ns.
constexpr int64_t kDeviceSetupDelay = 5000000;
constexpr int kMatchedNameLimit = 4095;

// Runs an action on the skin's global control of that name under the skin lock.
template <typename Action>
void withSkinControl(const char* name, Action action)
{
    // Without a skin, an action of that name or a matching control the action is silently left
    // out. It runs while the lock is held, so it must not keep the node pointer.
    ZBSkin* skin = mainWindowSkin();
    const int32_t id = getActionId(name);
    if (!skin || id == kZBActionNone)
        return;
    ZBSkin::LockGuard guard(*skin);
    if (ZBDrawNode* node = skin->getControl(id, -1))
        action(node);
}

// The names of the main-output choice, in list order: every device with outputs.
std::vector<std::string> mainOutputDeviceNames()
{
    std::vector<std::string> names;
    char name[256];
    // Devices without outputs or without a readable name are left out, so a position in the result
    // is not a device index.
    for (int index = 0; index < getAudioDeviceCount(true); ++index)
        if (getAudioDeviceOutputChannels(index) > 0 && getAudioDeviceName(index, name))
            names.emplace_back(name);
    return names;
}

// The device an alternative stands for, or empty.
std::string matchAlternative(const std::string& alternative, const std::vector<std::string>& devices)
{
    // "Foo***" takes the first device whose name contains "Foo", while "Foo" needs a device of
    // exactly that name. A bare "***" leaves an empty part, which every name contains, so the
    // first device is taken. Case matters in both forms.
    const bool anyContaining = std::string_view(alternative).ends_with(kAnyDeviceSuffix);
    const std::string part = anyContaining ? alternative.substr(0, alternative.size() - kAnyDeviceSuffix.size()) : "";
    for (const std::string& device : devices) {
        if (anyContaining && device.find(part) != std::string::npos)
            return device.substr(0, kMatchedNameLimit);
        if (device == alternative)
            return alternative;
    }
    return {};
}

// Only the sound-device settings may be chosen by a controller script; a script that could set
// any preference could switch off services or rewrite the library's folders.
bool isDeviceSetting(std::string_view name)
{
    static const std::regex valid("[A-Za-z0-9_]{1,127}");
    // The whole name has to match: 1 to 127 letters, digits or underscores.
    if (!std::regex_match(name.begin(), name.end(), valid))
        return false;
    return name.starts_with("AudioDevice") || name == "ALatencyNew" || name == "ASplitStereoMode" ||
           name.starts_with("Routing");
}

// A value that is wholly a base-10 integer, with an optional sign.
bool parseInteger(const std::string& text, int32_t& value)
{
    // strtol would skip leading blanks, so the first character is tested here: " 5" is not an
    // integer and stays text.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+'))
        return false;
    errno = 0;
    char* end = nullptr;
    // "12x" fails because parsing stops at the x, and a lone "-" because nothing was converted.
    // ERANGE catches overflow of long; the comparisons catch values that fit a 64-bit long but not
    // 32 bits. On failure the caller's value is untouched.
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || end == text.c_str() || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

}  // namespace

// With ":" as separator, "a::b:" gives "a", "b" and an empty last piece. The text must not be an
// element of out, which is cleared before the text is read.
void splitString(std::vector<std::string>& out, const std::string& text, const std::string& separator)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(separator, start);
        // An empty separator would be found at the same place again and again, so it ends the
        // split with the rest as one piece.
        if (found == std::string::npos || separator.empty()) {
            out.push_back(text.substr(start));
            return;
        }
        if (found > start)
            out.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

// 441 frames give "10.0 ms (441)" and 512 frames give "11.6 ms (512)".
ZBString latencyText(int frames)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (%d)", static_cast<double>(frames / 44100.0f * 1000.0f), frames);
    return ZBString(std::string(text));
}

// The slider works in powers of two, so this is the base-2 logarithm rounded to the nearest
// integer: 512 gives 9, 700 (about 9.45) also gives 9, and 750 (about 9.55) gives 10.
int latencyExponent(int frames)
{
    if (frames <= 0)
        return 0;   // below every slider's range: the slider clamps to its lower end
    return static_cast<int>(std::lround(std::log(static_cast<float>(frames)) / std::log(2.0f)));
}

void updateLatencyText(int moveSliders)
{
    if (!audioEngine)
        return;
    const int frames = audioEngine->getOutputLatency();
    const ZBString text = latencyText(frames);
    withSkinControl("cfg_latency_value", [&](ZBDrawNode* node) { setText(node, text); });
    const int exponent = latencyExponent(frames);
    if (moveSliders) {
        // The exponent is held within the skin slider's own range. A control that is not a slider
        // fails getRange and is left alone.
        withSkinControl("cfg_latency", [&](ZBDrawNode* node) {
            int32_t minimum = 0, maximum = 0;
            if (getRange(node, minimum, maximum))
                setValue(node, std::clamp(exponent, minimum, maximum), true);
        });
    }
    // The dialog's pair shows the same, or neither is touched.
    ZBPreferencesDialog::onGuiThread([label = text.toWxString(), exponent, moveSliders](ZBPreferencesDialog& dialog) {
        auto* slider = dynamic_cast<wxSlider*>(dialog.FindWindow(kPrefsALatencyNewId));
        if (!slider || !dialog.FindWindow(kPrefsLatencyLabelId))
            return;
        dialog.setLabelText(kPrefsLatencyLabelId, label);
        if (moveSliders)
            slider->SetValue(exponent);
    });
}

ZBString masterFxNote(bool masterPath)
{
    return ZBString(std::string(masterPath ? "Current audio settings: master FX can be used"
                                           : "Current audio settings: master FX can NOT be used"));
}

void updateMasterFxNote()
{
    if (!audioEngine)
        return;
    // The note stays hidden in the pruned dialog; its text follows all the same.
    const wxString note = masterFxNote(audioEngine->isMasterPathRouting() != 0).toWxString();
    ZBPreferencesDialog::onGuiThread(
        [note](ZBPreferencesDialog& dialog) { dialog.setLabelText(kPrefsMasterFxNoteId, note); });
}

// True means that a device matched and the task was queued, not that anything has been stored yet.
bool configureControllerAudio(const ZBString& alternatives, const ZBString& settings)
{
    ZBPreferences* store = getPreferences();
    if (!store)
        return false;
    // The default of 1 permits the request when the setting is absent; a stored 0 refuses it.
    int32_t allowed = 1;
    if (store->getInt("ControllersConfigAudio", &allowed) && allowed == 0)
        return false;
    std::vector<std::string> wanted, entries;
    splitString(wanted, alternatives.toStdString(), kAlternativeSeparator);
    splitString(entries, settings.toStdString(), kAlternativeSeparator);
    const std::vector<std::string> devices = mainOutputDeviceNames();
    for (const std::string& alternative : wanted) {
        const std::string device = matchAlternative(alternative, devices);
        if (device.empty())
            continue;
        // Device and entries are copied into the task, since these locals are gone by the time it
        // runs.
        ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
        // The store is looked up when the task runs: a shutdown within the half second deletes it.
        dispatch->async_timeout([device, entries] { return setupAudioDeviceDelayed(device, entries, getPreferences()); },
                                &dispatch->mainQueue, kDeviceSetupDelay);
        return true;
    }
    return false;
}

bool setupAudioDeviceDelayed(const std::string& device, const std::vector<std::string>& settings,
                             ZBPreferences* store)
{
    ZBLOG("* * * delayed audio-device setup * * *");
    if (!store)
        return false;
    // Writes carry the source Program, so handlers that warn on interactive changes stay quiet.
    store->setString("AudioDevice", device.c_str(), false, ZBPreferences::Program);
    std::vector<std::string> pieces;
    // An entry must give exactly two pieces, so a value cannot contain a colon: "a:b:c" gives
    // three and is skipped. Empty settings arrive as one empty entry, which is skipped as well.
    // "Name:" gives an empty second piece, which is stored as text.
    for (const std::string& entry : settings) {
        splitString(pieces, entry, ":");
        if (pieces.size() != 2)
            continue;
        const std::string& name = pieces[0];
        if (!isDeviceSetting(name)) {
            ZBLOG("controller audio setup: refused a setting that is not a sound-device setting");
            continue;
        }
        int32_t value = 0;
        if (parseInteger(pieces[1], value))
            store->setInt(name.c_str(), value, false, ZBPreferences::Program);
        else
            store->setString(name.c_str(), pieces[1].c_str(), false, ZBPreferences::Program);
    }
    return false;
}
