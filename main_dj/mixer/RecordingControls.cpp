/*
 * Starts and stops audio recording, video recording and broadcasting from the recording buttons
 * and their menu, and keeps the buttons showing what runs. A recording first asks for a file; the
 * chooser opens after the current event, and its answer starts the recorder or puts the buttons
 * back. A broadcast needs no file: it copies its settings from the preferences and starts at once.
 * Two flags hold the state of the video recording and the stream, while the audio state is asked
 * of the engine. The recorder and sender objects must be created first, and the toggles do nothing
 * while theirs is null.
 */
#include "main_dj/mixer/RecordingControls.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBMenu.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

// True from the request to start until the stop, whether or not the server has answered; the
// connection itself is asked of the sender through isBroadcastConnected.
bool broadcastActive = false;
bool videoRecordingActive = false;

namespace {

// Pairs of a label and a pattern, separated by bars. The endings offered here should stay in step
// with those audioRecordingPath accepts.
constexpr const char* kAudioWildcard =
    "MP3 (*.mp3)|*.mp3|AAC (*.aac)|*.aac|FLAC (*.flac)|*.flac|Apple AIFF (*.aif)|*.aif|Windows PCM (*.wav)|*.wav";
constexpr const char* kVideoWildcard = "MPEG 4 Video (*.mp4)|*.mp4";
constexpr int32_t kVideoFramesPerSecond = 30;
constexpr int32_t kStreamSampleRate = 44100;

// These numbers share one range with the items of kVideoFormats and must differ from them, since
// onRecordingMenu tells the choices apart by number alone. The separator uses 0.
enum MenuItem : int32_t {
    kRecordAudio = 100,
    kBroadcast = 105,
};

struct VideoFormat {
    int32_t item, width, height;
    uint32_t videoBitrate, audioBitrate;
};
constexpr VideoFormat kVideoFormats[] = {
    {110, 640, 360, 1000000, 128000},
    {120, 960, 540, 2000000, 128000},
    {130, 1280, 720, 4000000, 192000},
    {140, 1920, 1080, 8000000, 192000},
};

// One file chooser at a time, however many clicks asked for one.
bool chooserPending = false;
// Built on the first press and kept, along with the skin it was built for. Another skin needs
// resetRecordingControls first, because menuFor returns the existing menu without looking at its
// argument.
std::unique_ptr<ZBMenu> recordingMenu;

std::string lowerCase(std::string text)
{
    // The bytes go in as unsigned char because std::tolower is undefined for negative values,
    // which bytes of non-ASCII names would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The file name alone, lower case: a folder named "set.wav.d" says nothing of the file's type.
std::string lowerFileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return lowerCase(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool holdsAny(const std::string& name, std::initializer_list<const char*> parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* part) { return name.find(part) != std::string::npos; });
}

bool audioRecordingRuns()
{
    return audioEngine && audioEngine->isRecording();
}

void showButtons(bool recordingOn, bool audioOn)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    // The lock covers finding the nodes and switching them. The switches are set without running
    // their callbacks; otherwise lighting a button would itself ask for a recording.
    ZBSkin::LockGuard guard(*skin);
    if (ZBDrawNode* node = findControl(*skin, "recording", -1))
        setSwitchState(node, recordingOn, false);
    if (ZBDrawNode* node = findControl(*skin, "recording_audio", -1))
        setSwitchState(node, audioOn, false);
}

// After a stop, a cancel or a failed start: the buttons show whatever still runs, so a stream or
// a recording never goes on behind dark buttons.
void showWhatRuns()
{
    // Video and stream come before audio: while either runs, the main button is lit and the audio
    // button dark, even if audio is being recorded too. FRecording stops things in the same order
    // of preference.
    if (videoRecordingActive || broadcastActive)
        showButtons(true, false);
    else
        showButtons(audioRecordingRuns(), audioRecordingRuns());
}

ZBString recordingsTitle()
{
    return languageText("txt_saverec_title");
}

// The save chooser opens once the event that asked for it has returned (it runs a loop of its
// own); then chosen gets the typed path, or nothing on Cancel.
void askForRecordingFile(const char* wildcard, std::function<void(const std::string* chosen)> chosen)
{
    // A second request is dropped and its callback never runs, so the first request alone settles
    // the buttons.
    if (chooserPending)
        return;
    // Set before the chooser is queued, so that clicks arriving before it opens are refused as
    // well.
    chooserPending = true;
    // The wildcard is kept as a bare pointer until the chooser opens, so it must point to text
    // that lives that long, as the constants above do.
    runAfterEvent([wildcard, chosen = std::move(chosen)] {
        ZBString path;
        const bool ok =
            chooseFile(recordingsTitle(), getRecordingsFolder(), ZBString(), ZBString(wildcard), true, &path);
        // Cleared before the answer is handed on, so that the callback could ask for another file.
        chooserPending = false;
        const std::string typed = path.toStdString();
        // An empty path counts as Cancel. The pointer refers to a local string and is valid only
        // during the call.
        chosen(ok && !typed.empty() ? &typed : nullptr);
    });
}

// The string settings are copied only when present: the sender keeps its previous value else.
void copyText(ZBPreferences& store, const char* name, ZBString& field)
{
    ZBString value;
    // The type is checked first, so a setting stored as something other than text leaves the field
    // alone.
    if (store.getType(name) == int32_t(ZBPreferenceType::String) && store.getStringZB(name, &value))
        field = value;
}

int32_t intOr(ZBPreferences& store, const char* name, int32_t missing)
{
    int32_t value = missing;
    return store.getInt(name, &value) ? value : missing;
}

void writeBroadcastSettings(ZBAudioBroadcast& sender)
{
    ZBPreferences* store = getPreferences();
    if (store) {
        sender.protocol = intOr(*store, "BroadcastType", 0) == 1 ? 1 : 0;
        sender.format = intOr(*store, "BroadcastEncFormat", 0) == 1 ? 1 : 0;
        // The preference holds a position in the bitrate list, not a rate: 3 means 192. The
        // missing value -1 lies outside the list and so gives 128.
        sender.bitrate = broadcastBitrateFor(intOr(*store, "BroadcastEncBitrate", -1));
        sender.updateMetadata = intOr(*store, "BroadcastUpdateMetadata", 1) != 0;
        copyText(*store, "BroadcastHost", sender.host);
        copyText(*store, "BroadcastPort", sender.port);
        copyText(*store, "BroadcastUser", sender.user);
        copyText(*store, "BroadcastPass", sender.password);
        copyText(*store, "BroadcastMount", sender.mount);
        copyText(*store, "BroadcastStreamName", sender.name);
        copyText(*store, "BroadcastStreamDesc", sender.description);
        copyText(*store, "BroadcastStreamWeb", sender.url);
        copyText(*store, "BroadcastStreamGenre", sender.genre);
    }
    sender.channels = 2;
    sender.sampleRate = kStreamSampleRate;
}

void startAudioRecordingAt(const std::string& typed)
{
    // Checked again because this runs after the chooser has closed, and the engine may have gone
    // since the button was pressed.
    if (!audioEngine)
        return;
    const bool started = audioEngine->startRecording(audioRecordingPath(typed).c_str());
    if (started)
        showButtons(true, true);
    else
        showWhatRuns();
}

void startVideoRecordingAt(const std::string& typed)
{
    if (!videoRecorder)
        return;
    const bool started = videoRecorder->start(ZBString(videoRecordingPath(typed)));
    // A refused start leaves a recording that already runs as it is.
    videoRecordingActive = started || videoRecorder->isRecording();
    if (started)
        showButtons(true, false);
    else
        showWhatRuns();
}

void menuPicked(void*, int32_t, int64_t value)
{
    ZBSkin* skin = mainWindowSkin();
    ZBDrawNode* node = nullptr;
    if (skin) {
        // The lock is held just for the lookup and released before onRecordingMenu, which can take
        // it again on its way to the buttons.
        ZBSkin::LockGuard guard(*skin);
        node = findControl(*skin, "recording", -1);
    }
    onRecordingMenu(node, 0, int32_t(value));
}

ZBMenu* menuFor(ZBSkin& skin)
{
    if (recordingMenu)
        return recordingMenu.get();
    recordingMenu = std::make_unique<ZBMenu>(&skin);
    ZBMenu& menu = *recordingMenu;
    menu.setCallback(menuPicked, nullptr);
    menu.append(ZBString("Record audio..."), kRecordAudio, false);
    menu.append(ZBString("Start broadcasting"), kBroadcast, false);
    menu.append(ZBString(), 0, false);
    for (const VideoFormat& format : kVideoFormats)
        menu.append(ZBString("Record video " + std::to_string(format.width) + " x " + std::to_string(format.height) +
                             "..."),
                    format.item, false);
    return recordingMenu.get();
}

}  // namespace

// A known ending anywhere in the file name keeps the path as it is, and ".fla" covers ".flac" too.
// "Set.FLAC" stays, "set" becomes "set.mp3", and "/a.wav/set" becomes "/a.wav/set.mp3" because the
// folder does not count.
std::string audioRecordingPath(const std::string& chosen)
{
    if (holdsAny(lowerFileName(chosen), {".mp3", ".aac", ".fla", ".aif", ".wav"}))
        return chosen;
    return chosen + ".mp3";
}

std::string videoRecordingPath(const std::string& chosen)
{
    if (holdsAny(lowerFileName(chosen), {".mp4", ".mpg"}))
        return chosen;
    return chosen + ".mp4";
}

int32_t broadcastBitrateFor(int32_t index)
{
    static constexpr int32_t kBitrates[] = {64, 96, 128, 192, 320};
    return index >= 0 && index < 5 ? kBitrates[index] : 128;
}

// Switching on always means an audio recording; video and broadcast start from the menu. The
// functions called here notify the observer as well, so one press is reported under two names.
void FRecording(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (value != 0) {
        FRecordingAudio(value, 0, deck, node);
        return;
    }
    // The button stops what it shows: a video recording first, else the stream, else the audio.
    if (videoRecordingActive)
        toggleVideoRecording(0, 0, deck, node);
    else if (broadcastActive)
        toggleBroadcasting(0, 0, deck, node);
    else
        FRecordingAudio(0, 0, deck, node);
}

void FRecordingAudio(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBSkin* skin = mainWindowSkin();
    if (!audioEngine || !skin)
        return;
    // Without a node the value passed in is ignored, and the state of the "recording" switch
    // decides between start and stop.
    if (!node) {
        ZBSkin::LockGuard guard(*skin);
        value = getSwitchState(findControl(*skin, "recording", -1)) ? 1 : 0;
    }
    if (value == 0) {
        // The stop comes before the buttons are set, because showWhatRuns asks the engine whether
        // it still records.
        audioEngine->stopRecording();
        showWhatRuns();
        return;
    }
    // Nothing records yet when this returns. The press may already have lit the button, so Cancel
    // must set it back to what runs.
    askForRecordingFile(kAudioWildcard, [](const std::string* chosen) {
        if (chosen)
            startAudioRecordingAt(*chosen);
        else
            showWhatRuns();
    });
}

void FRecordingMenuPress(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    ZBSkin* skin = mainWindowSkin();
    if (!skin || !node)
        return;
    float left = 0, top = 0;
    node->getAbsolutePosition(left, top);
    // The menu opens at the button's left edge, just below it.
    menuFor(*skin)->popup(left, top + node->height);
    // The right press toggled the switch; it keeps showing what runs.
    showWhatRuns();
}

void toggleBroadcasting(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!audioBroadcast)
        return;
    ZBLOG("broadcast %d", value);
    if (value == 0) {
        // The flag has to fall before showWhatRuns, which reads it and would keep the button lit.
        broadcastActive = false;
        audioBroadcast->stop();
        showWhatRuns();
        return;
    }
    // The settings are copied at each start, so changed preferences take effect with the next
    // broadcast and not during one.
    writeBroadcastSettings(*audioBroadcast);
    audioBroadcast->start();
    showButtons(true, false);
    restartBroadcastCheck();
    broadcastActive = true;
}

void toggleVideoRecording(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver(__func__, value, tag, deck, node);
    if (!videoRecorder || !mainWindow)
        return;
    if (value == 0) {
        videoRecordingActive = false;
        videoRecorder->stop();
        showWhatRuns();
        return;
    }
    askForRecordingFile(kVideoWildcard, [](const std::string* chosen) {
        if (chosen) {
            startVideoRecordingAt(*chosen);
        } else {
            // A cancelled chooser may have been opened while an earlier recording was running, so
            // the flag is taken from the recorder and not simply cleared.
            if (videoRecorder)
                videoRecordingActive = videoRecorder->isRecording();
            showWhatRuns();
        }
    });
}

// The -1 passed on as a value just means "on", as the callbacks test for nonzero. A number that
// matches no choice, such as the separator's 0, does nothing.
void onRecordingMenu(ZBDrawNode* node, int32_t, int32_t item)
{
    if (item == kRecordAudio) {
        FRecordingAudio(-1, 0, -1, node);
        return;
    }
    if (item == kBroadcast) {
        toggleBroadcasting(-1, 0, -1, nullptr);
        return;
    }
    for (const VideoFormat& format : kVideoFormats) {
        if (format.item != item)
            continue;
        // The format is set before the file is asked for, so the recorder has it when the answer
        // starts it. Item 130 gives 1280 x 720 at 30 frames a second, with 4000000 for video and
        // 192000 for audio.
        if (videoRecorder)
            videoRecorder->setFormat(format.width, format.height, double(kVideoFramesPerSecond), kStreamSampleRate,
                                     format.videoBitrate, format.audioBitrate, true);
        toggleVideoRecording(-1, 0, -1, nullptr);
        return;
    }
}

// Each call overwrites the two pointers without freeing what they held, so a second call must
// follow deleteRecordingObjects.
void createRecordingObjects()
{
    videoRecorder = new ZBVideoRecorder();
    audioBroadcast = new ZBAudioBroadcast();
}

// The pointers are set to null after the delete, because the frame services and a chooser answer
// that arrives late test them before use.
void deleteRecordingObjects()
{
    recordingMenu.reset();
    delete videoRecorder;
    videoRecorder = nullptr;
    delete audioBroadcast;
    audioBroadcast = nullptr;
    broadcastActive = false;
    videoRecordingActive = false;
}

void installRecordingFrameServices(ZBFrameServices& services)
{
    // These functions read the globals at each call, so they may be installed before the objects
    // exist and answer 0 or false once they are gone.
    services.engineRecordedSeconds = [] { return audioEngine ? audioEngine->getRecordedSeconds() : 0.0f; };
    services.isBroadcasting = [] { return broadcastActive; };
    services.broadcastStreamedSeconds = [] { return audioBroadcast ? audioBroadcast->getStreamedSeconds() : 0.0f; };
    services.isBroadcastConnected = [] { return audioBroadcast && audioBroadcast->isConnected(); };
    // Only the stream stops: an audio recording that runs beside it goes on, and stays lit.
    services.stopBroadcast = [] { toggleBroadcasting(0, 0, -1, nullptr); };
    services.isVideoRecording = [] { return videoRecordingActive; };
    services.videoRecordedSeconds = [] { return videoRecorder ? videoRecorder->getRecordedSeconds() : 0.0f; };
}

// Acts only when the user picks type 1 in the preferences dialog or on the skin, and then sets the
// encoder format to 1 as well; going back to type 0 leaves the format alone. The write is marked
// Program, a source this function does not count as the user's.
void applyBroadcastTypeChange(int32_t value, ZBPreferences::NotificationSource source)
{
    const bool interactive =
        source == ZBPreferences::PreferencesDialog || source == ZBPreferences::SkinControl;
    if (!interactive || value != 1)
        return;
    if (ZBPreferences* store = getPreferences())
        store->setInt("BroadcastEncFormat", 1, false, ZBPreferences::Program);
}

// Null until the first press of the recording menu and again after a reset.
ZBMenu* getRecordingMenu()
{
    return recordingMenu.get();
}

// Clears the state kept here without stopping or deleting the recorder and the sender, so it does
// not end a recording or a stream.
void resetRecordingControls()
{
    chooserPending = false;
    recordingMenu.reset();
    broadcastActive = false;
    videoRecordingActive = false;
}
