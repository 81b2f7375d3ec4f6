/*
 * Follows the recording button and its menu from the click to the result: a growing audio or video
 * file, or a stream that a client can hear. The first two tests check the path and bitrate rules
 * without a program. The others run the program on a simulated card that delivers audio in real
 * time, and answer its file chooser from a queue: the answer goes in before the click, and
 * runPending then lets the chooser take it. A stream and an audio recording can run together, and
 * the two buttons show which one the next click stops.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/ZBAudioBroadcast.h"
#include "codecs/ZBVideoRecorder.h"
#include "common/ZBAppFolders.h"
#include "dsp/engine/CSoundSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBMenu.h"
#include "main_dj/shell/ControlBinding.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/mixer/RecordingControls.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/IcecastServer.h"
#include "tests/support/RunQuietly.h"

namespace {

TEST(RecordingPaths, OnlyTheFileNameDecidesWhetherAnExtensionIsAdded)
{
    // A known ending counts in upper or lower case, and for audio it may also stand inside the
    // file name: "my.wav.take1" stays as typed. In a folder name it does not count, so
    // "set.wav.d/mix" becomes "set.wav.d/mix.mp3". Each kind knows its own endings only, which is
    // why "mix.FLAC" gains ".mp4" as a video.
    struct Case {
        const char* typed;
        const char* audio;
        const char* video;
    };
    for (const Case& c : {
             Case{"/r/mix.FLAC", "/r/mix.FLAC", "/r/mix.FLAC.mp4"},
             Case{"/r/mix", "/r/mix.mp3", "/r/mix.mp4"},
             Case{"/r/my.wav.take1", "/r/my.wav.take1", "/r/my.wav.take1.mp4"},
             Case{"/r/set.wav.d/mix", "/r/set.wav.d/mix.mp3", "/r/set.wav.d/mix.mp4"},
             Case{"/r/clip.MPG", "/r/clip.MPG.mp3", "/r/clip.MPG"},
             Case{"/r/clip", "/r/clip.mp3", "/r/clip.mp4"},
             Case{"/r/v.mp4.d/clip", "/r/v.mp4.d/clip.mp3", "/r/v.mp4.d/clip.mp4"},
             Case{"/r/Take.AIFF", "/r/Take.AIFF", "/r/Take.AIFF.mp4"},
         }) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(audioRecordingPath(c.typed), c.audio);
        EXPECT_EQ(videoRecordingPath(c.typed), c.video);
    }
}

TEST(RecordingPaths, BitrateIndexes)
{
    // Indexes 0 to 4 have their own rates; 5, 7 and -1 stand for values outside them and give 128.
    const std::vector<std::pair<int32_t, int32_t>> table = {{0, 64},  {1, 96},   {2, 128}, {3, 192},
                                                            {4, 320}, {5, 128},  {7, 128}, {-1, 128}};
    for (const auto& [index, kbits] : table)
        EXPECT_EQ(broadcastBitrateFor(index), kbits) << index;
}

// The real program with a sound card that runs by itself in real time, so the master flows to the
// recorders and the stream sender while the test runs frames; deck 0 can play a 1 kHz tone.
class RecordingControlsTest : public HeadlessProgramTest {
protected:
    static constexpr int kBlock = 128;

    void SetUp() override
    {
        // Writing to a socket whose other end has gone raises SIGPIPE, which by default ends the
        // process. The test that kills its server would take the whole test program down.
        signal(SIGPIPE, SIG_IGN);   // as the program does
        resetRecordingControls();
        ZBStreamDeviceDesc card;
        card.name = "Desk Out";
        card.outputChannels = 2;
        card.defaultSampleRate = 44100.0;
        card.hostApiType = kZBHostApiAlsa;
        card.defaultLowOutputLatency = 0.01;
        out = backend.addDevice(card);
        // Pacing is set before the program starts, so the card delivers blocks by itself from the
        // moment it is opened.
        backend.setPacing(out, kBlock);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(backend.isRunning(out)) << "the program did not open the card";
        // The shipped skin, its recording panel shown as the user's tab click shows it.
        ASSERT_TRUE(window->loadSkin(ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks.xml"),
                                     ZBString(NORVIK_SOURCE_DIR "/resources/skins/NorvikDecks_1280x720.png"), 1280,
                                     720, 1, 1.0f));
        // A tab reacts to a full click, so both the press and the release are sent.
        pointer(ZBNodeEventPointerDown, "_tab_recording", 0);
        pointer(ZBNodeEventPointerUp, "_tab_recording", 0);
        // The tests read both buttons as switches, so their mode is settled here, before a state
        // is compared.
        ASSERT_TRUE(invoker().isSwitchMode("recording", -1));
        ASSERT_TRUE(invoker().isSwitchMode("recording_audio", -1));
        ASSERT_NE(videoRecorder, nullptr);
        ASSERT_NE(audioBroadcast, nullptr);
    }
    void TearDown() override
    {
        // The panel chosen lasts for the process: the next program in it starts on the effects tab.
        if (window) {
            // Needs the window, which is missing when the set-up failed early, and has to come
            // before stopProgram takes it away.
            pointer(ZBNodeEventPointerDown, "_tab_effects", 0);
            pointer(ZBNodeEventPointerUp, "_tab_effects", 0);
        }
        stopProgram();
    }

    void chooseFileAnswer(const std::string& path)
    {
        ZBDialogAnswer answer;
        // An empty path stands for Cancel: the answer is then not OK.
        answer.ok = !path.empty();
        answer.text = path;
        answers.queueAnswer(answer);
    }
    // What the two buttons show: "recording", "recording_audio".
    std::pair<bool, bool> buttons()
    {
        // The pairs read as follows: both lit for an audio recording, the first alone for a video
        // or a stream, neither when stopped. With a stream and an audio recording running
        // together, the stream is shown.
        ZBControlInvoker controls = invoker();
        return {controls.getSwitchState("recording", -1), controls.getSwitchState("recording_audio", -1)};
    }
    // A pointer event in the middle of a named node (a control or a tab), through the skin's
    // routing as the user's mouse makes it.
    void pointer(int32_t kind, const char* name, int32_t button)
    {
        ZBSkin& skin = *window->getSkin();
        float x = 0, y = 0;
        {
            // The lock covers the lookup and the measuring only. It is released before the event
            // is sent, since that runs the control's own callbacks.
            ZBSkin::LockGuard guard(skin);
            ZBDrawNode* node = skin.findNamedNode(name, -2);
            // Tabs are found by node name; a control is looked up by its action when no node has
            // that name.
            if (!node)
                node = findControl(skin, name, -1);
            ASSERT_NE(node, nullptr) << name;
            node->getAbsolutePosition(x, y);
            x += node->width / 2;
            y += node->height / 2;
        }
        skin.processPointerEvent(kind, x, y, button, false, 0, 0);
    }
    void click(const char* name)
    {
        // If the node is missing, the press fails and the release is not tried.
        ASSERT_NO_FATAL_FAILURE(pointer(ZBNodeEventPointerDown, name, 0));
        ASSERT_NO_FATAL_FAILURE(pointer(ZBNodeEventPointerUp, name, 0));
    }
    bool fileGrows(const std::string& path)
    {
        // The file has to exist already: an error on this first size makes the result false after
        // the full wait, however much the file grows later. Frames keep running during the wait,
        // for up to 20 seconds.
        std::error_code error;
        const auto before = std::filesystem::file_size(path, error);
        return framesUntil(
            [&] {
                std::error_code again;
                const auto now = std::filesystem::file_size(path, again);
                return !error && !again && now > before;
            },
            std::chrono::seconds(20));
    }
    bool playTone()
    {
        const std::string tone = temp / "tone.wav";
        // Thirty seconds of stereo at half volume, long enough to last through a listening test. A
        // sox that is missing or fails gives false, which the caller asserts on.
        if (!runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "30", "sine", "1000",
                         "vol", "0.5"}))
            return false;
        loadTrackIntoDeck(ZBString(tone), ZBString(), nullptr, 0, 0.0f);
        CSoundSource* player = deckPlayers[0];
        // Loading goes on in the background, so play waits until the length is known and no load
        // event is left.
        if (!framesUntil([&] { return player->getLengthSamples() > 0 && player->getLoadEvent() == 0; }))
            return false;
        player->playPause(1);
        return player->isPlaying();
    }
    void useServer(IcecastServer& server)
    {
        // The port is stored as text like the other entries. These have to be in place before the
        // menu starts the stream.
        ZBPreferences* store = getPreferences();
        store->setString("BroadcastHost", "127.0.0.1", false, ZBPreferences::Program);
        store->setString("BroadcastPort", std::to_string(server.port()).c_str(), false, ZBPreferences::Program);
        store->setString("BroadcastPass", server.sourcePassword().c_str(), false, ZBPreferences::Program);
        store->setString("BroadcastMount", "/live", false, ZBPreferences::Program);
        store->setString("BroadcastStreamName", "Norvik set", false, ZBPreferences::Program);
        store->setString("BroadcastStreamGenre", "House", false, ZBPreferences::Program);
    }
    void pickFromMenu(int32_t item)
    {
        ZBDrawNode* node = invoker().node("recording", -1);
        // Calls the menu's handler directly, without a popup. For an item that asks for a file,
        // the answer must already be queued, because runPending opens the chooser at once.
        onRecordingMenu(node, 0, item);
        answers.runPending();
    }

    int out = -1;
};

TEST_F(RecordingControlsTest, TheChosenNameIsRecordedAndTheButtonsShowIt)
{
    // The recorder needs the folder to exist. Its name holds ".wav" to show that a folder's ending
    // does not count as the file's type.
    std::filesystem::create_directories(temp / "set.wav.d");
    struct Case {
        std::string typed, recorded;
    };
    for (const Case& c : {Case{temp / "mix.FLAC", temp / "mix.FLAC"}, Case{temp / "mix", temp / "mix.mp3"},
                          Case{temp / "set.wav.d/mix", temp / "set.wav.d/mix.mp3"}}) {
        SCOPED_TRACE(c.typed);
        chooseFileAnswer(c.typed);
        ASSERT_NO_FATAL_FAILURE(click("recording"));
        EXPECT_EQ(answers.pendingCount(), 1u) << "the chooser waits until the click has been handled";
        answers.runPending();
        EXPECT_EQ(buttons(), std::make_pair(true, true));
        EXPECT_TRUE(audioEngine->isRecording());
        // A growing file shows that audio really arrives, which the recording flag alone does not.
        EXPECT_TRUE(fileGrows(c.recorded));
        EXPECT_TRUE(framesUntil([&] { return !invoker().getText("record_time", -1).isEmpty(); }));
        ASSERT_NO_FATAL_FAILURE(click("recording"));
        EXPECT_FALSE(audioEngine->isRecording());
        EXPECT_EQ(buttons(), std::make_pair(false, false));
        EXPECT_TRUE(std::filesystem::exists(c.recorded));
    }
    const std::vector<ZBDialogQuestion> asked = answers.questions();
    // Three rounds of two clicks and only three questions: the click that stops a recording asks
    // nothing.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::File);
    EXPECT_EQ(asked[0].message, "Save the recording as");
    ASSERT_FALSE(asked[0].choices.empty());
    // Pairs of description and pattern, as wxWidgets file dialogs take them. MP3 comes first, in
    // line with the ".mp3" added to a name without a type.
    EXPECT_EQ(asked[0].choices[0],
              "MP3 (*.mp3)|*.mp3|AAC (*.aac)|*.aac|FLAC (*.flac)|*.flac|Apple AIFF (*.aif)|*.aif|Windows PCM "
              "(*.wav)|*.wav");
}

TEST_F(RecordingControlsTest, ARefusedNameOrACancelledChooserStartsNothing)
{
    // ".wav" inside the name keeps it as typed; the recorder then refuses a name without a type.
    chooseFileAnswer(temp / "my.wav.take1");
    ASSERT_NO_FATAL_FAILURE(click("recording_audio"));
    answers.runPending();
    EXPECT_FALSE(audioEngine->isRecording());
    EXPECT_FALSE(std::filesystem::exists(temp / "my.wav.take1"));
    EXPECT_FALSE(std::filesystem::exists(temp / "my.wav.take1.mp3"));
    EXPECT_EQ(buttons(), std::make_pair(false, false));

    chooseFileAnswer("");   // Cancel
    ASSERT_NO_FATAL_FAILURE(click("recording"));
    answers.runPending();
    EXPECT_FALSE(audioEngine->isRecording());
    EXPECT_EQ(buttons(), std::make_pair(false, false));

    chooseFileAnswer("");
    pickFromMenu(110);
    EXPECT_FALSE(videoRecordingActive);
    EXPECT_FALSE(videoRecorder->isRecording());
    EXPECT_EQ(buttons(), std::make_pair(false, false));
    // One question for each attempt: neither the refused name nor a cancelled chooser leads to a
    // second one.
    EXPECT_EQ(answers.questions().size(), 3u);
}

TEST_F(RecordingControlsTest, ARightPressPopsTheMenuAndTogglesNothing)
{
    // The popup count is compared with its value before the press, so popups shown earlier do not
    // matter.
    const int32_t popups = window->getPopupCount();
    ASSERT_NO_FATAL_FAILURE(pointer(ZBNodeEventPointerDown, "recording", 1));
    ASSERT_NO_FATAL_FAILURE(pointer(ZBNodeEventPointerUp, "recording", 1));
    answers.runPending();
    EXPECT_EQ(window->getPopupCount(), popups + 1);
    EXPECT_EQ(buttons(), std::make_pair(false, false));
    EXPECT_TRUE(answers.questions().empty());
    EXPECT_FALSE(audioEngine->isRecording());

    // The menu's first item asks for an audio recording.
    ZBMenu* menu = getRecordingMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getCount(), 7);
    chooseFileAnswer(temp / "from menu");
    // The command id is read from the menu by position and sent through the window, so the route
    // from the menu to the handler is tested as well.
    ASSERT_TRUE(window->chooseMenuCommand(menu->getCommandId(0)));
    answers.runPending();
    EXPECT_TRUE(audioEngine->isRecording());
    EXPECT_EQ(buttons(), std::make_pair(true, true));
    EXPECT_TRUE(fileGrows(temp / "from menu.mp3"));
}

TEST_F(RecordingControlsTest, VideoItemsSetTheFormatAndTheButtonStopsTheVideo)
{
    struct Case {
        int32_t item, width, height;
        uint32_t videoBitrate, audioBitrate;
    };
    for (const Case& c : {Case{110, 640, 360, 1000000, 128000}, Case{120, 960, 540, 2000000, 128000},
                          Case{130, 1280, 720, 4000000, 192000}, Case{140, 1920, 1080, 8000000, 192000}}) {
        SCOPED_TRACE(c.item);
        // The chooser is cancelled on purpose: the format is set before the name is asked for, so
        // it can be read without starting a recording.
        chooseFileAnswer("");
        pickFromMenu(c.item);
        EXPECT_EQ(videoRecorder->getWidth(), c.width);
        EXPECT_EQ(videoRecorder->getHeight(), c.height);
        EXPECT_EQ(videoRecorder->getFrameRate(), 30.0);
        EXPECT_EQ(videoRecorder->getVideoBitrate(), c.videoBitrate);
        EXPECT_EQ(videoRecorder->getAudioBitrate(), c.audioBitrate);
    }
    for (const auto& [typed, recorded] : {std::pair<std::string, std::string>{temp / "clip.MPG", temp / "clip.MPG"},
                                          {temp / "clip", temp / "clip.mp4"}}) {
        SCOPED_TRACE(typed);
        chooseFileAnswer(typed);
        pickFromMenu(110);
        ASSERT_TRUE(videoRecordingActive);
        // A video lights only the first button; the second belongs to audio recordings.
        EXPECT_EQ(buttons(), std::make_pair(true, false));
        // The renderer's pictures do not reach the recorder yet: the test hands it some.
        EXPECT_TRUE(framesUntil([&] {
            // Each try makes a new picture because an accepted one then belongs to the recorder.
            // At four bytes a pixel, 640 by 360 takes 921600 bytes, and the size matches the
            // format that item 110 sets.
            auto* picture = new uint8_t[640 * 360 * 4]();
            if (!videoRecorder->addVideoFrame(picture, 640, 360, 0))
                delete[] picture;  // refused pictures stay the caller's
            return videoRecorder->getRecordedSeconds() > 0.5f && !invoker().getText("record_time", -1).isEmpty();
        }));
        // Only the start of the text is compared, as the rest depends on how long the wait took.
        EXPECT_EQ(invoker().getText("record_time", -1).toStdString().substr(0, 3), "00:");
        ASSERT_NO_FATAL_FAILURE(click("recording"));
        EXPECT_FALSE(videoRecordingActive);
        EXPECT_FALSE(videoRecorder->isRecording());
        EXPECT_EQ(buttons(), std::make_pair(false, false));
        std::error_code error;
        EXPECT_GT(std::filesystem::file_size(recorded, error), 0u) << error.message();
    }
}

// The tone's frequency in the left channel of interleaved stereo, by its zero crossings.
double toneHz(const std::vector<float>& frames)
{
    // A tenth of a second is left out at each end, where a lossy codec and the joining of the
    // stream may disturb the tone. The subtraction is unsigned, so the input must hold more than
    // 8820 frames; the caller asserts two seconds first.
    const size_t first = 4410, last = frames.size() / 2 - 4410;
    int crossings = 0;
    for (size_t i = first + 1; i < last; ++i)
        if ((frames[2 * (i - 1)] < 0.0f) != (frames[2 * i] < 0.0f))
            ++crossings;
    return crossings / 2.0 / (double(last - first) / 44100.0);
}

std::vector<float> decodedStream(const std::string& bytes, const std::string& folder)
{
    const std::string heard = folder + "/heard", raw = folder + "/heard.f32";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // ffmpeg opens the file.
    std::ofstream(heard, std::ios::binary) << bytes;
    // Whatever the stream's codec, this gives interleaved stereo floats at 44100 Hz, the form
    // toneHz counts on. When nothing can be decoded the result is empty, which the listening loop
    // takes as not enough yet.
    if (!runQuietly({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", heard, "-f", "f32le", "-ac", "2", "-ar",
                     "44100", raw}))
        return {};
    std::ifstream in(raw, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The division drops an incomplete sample at the end, and the copy takes exactly the whole
    // ones.
    std::vector<float> samples(data.size() / sizeof(float));
    std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
    return samples;
}

std::string logsText()
{
    std::string text;
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives an empty text and no
    // exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(getLogsFolder().toStdString(), error)) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

TEST_F(RecordingControlsTest, TheMenuStartsAStreamListenersHearAndTheButtonStopsIt)
{
    IcecastServer server;
    ASSERT_TRUE(server.failure().empty()) << "icecast2: " << server.failure();
    useServer(server);
    // Index 7 has no rate of its own, so the stream falls back to 128, the figure the server
    // reports below.
    getPreferences()->setInt("BroadcastEncBitrate", 7, false, ZBPreferences::Program);
    ASSERT_TRUE(playTone());
    // Capture begins before the stream starts, so messages written while connecting are searched
    // as well.
    testing::internal::CaptureStderr();
    pickFromMenu(105);
    EXPECT_TRUE(broadcastActive);
    EXPECT_EQ(buttons(), std::make_pair(true, false));
    EXPECT_TRUE(audioBroadcast->updateMetadata);
    // Frames here run far faster than on screen; the connection check after three seconds of
    // frames must not come before the connection itself.
    ASSERT_TRUE(awaitCondition([&] { return audioBroadcast->isConnected(); }, std::chrono::seconds(15)));
    std::string status;
    // The server may list the mount before it knows the stream's details, so the wait goes on
    // until both fields are filled.
    const bool listed = awaitCondition(
        [&] {
            status = server.get("/status-json.xsl");
            return !jsonValue(status, "listenurl").empty() && !jsonValue(status, "bitrate").empty();
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(listed) << status;
    EXPECT_NE(jsonValue(status, "listenurl").find("/live"), std::string::npos);
    EXPECT_EQ(jsonValue(status, "bitrate"), "128");
    EXPECT_EQ(jsonValue(status, "server_name"), "Norvik set");
    EXPECT_EQ(jsonValue(status, "genre"), "House");

    // How soon a listener hears audio depends on how busy the machine is: listen until two
    // seconds of the tone have come.
    constexpr size_t kTwoSeconds = 2u * 2u * 44100u;
    // Both channels are counted: two seconds are 2 x 2 x 44100, or 176400 floats.
    std::vector<float> heard;
    httpGetUntil(
        server.port(), "/live",
        [&](std::string_view body) {
            // The body received so far is decoded from its beginning on each call, because a
            // compressed stream cannot simply be picked up in the middle. Returning true ends the
            // listening.
            heard = decodedStream(std::string(body), temp.path());
            return heard.size() >= kTwoSeconds;
        },
        60000, 500);
    ASSERT_GE(heard.size(), kTwoSeconds);
    EXPECT_NEAR(toneHz(heard), 1000.0, 2.0);
    EXPECT_TRUE(framesUntil([&] { return !invoker().getText("record_time", -1).isEmpty(); }));

    ASSERT_NO_FATAL_FAILURE(click("recording"));
    EXPECT_FALSE(broadcastActive);
    EXPECT_EQ(buttons(), std::make_pair(false, false));
    // The flag and the buttons change with the click, while the sender may need a while to finish,
    // so its end is waited for.
    EXPECT_TRUE(awaitCondition([&] { return !audioBroadcast->isRunning(); }, std::chrono::seconds(15)));
    const std::string logged = testing::internal::GetCapturedStderr() + logsText();
    // Finding this entry proves that the log text was really collected; without it, the missing
    // password below would prove nothing.
    EXPECT_NE(logged.find("broadcast -1"), std::string::npos);
    EXPECT_EQ(logged.find(server.sourcePassword()), std::string::npos) << "the log holds the source password";
}

TEST_F(RecordingControlsTest, ALostServerStopsOnlyTheStreamAndTheRecordingGoesOnLit)
{
    IcecastServer server;
    ASSERT_TRUE(server.failure().empty()) << "icecast2: " << server.failure();
    useServer(server);
    const std::string set = temp / "set.wav";
    chooseFileAnswer(set);
    // The file recording starts first, so the stream joins a recording that is already under way.
    ASSERT_NO_FATAL_FAILURE(click("recording"));
    answers.runPending();
    ASSERT_TRUE(audioEngine->isRecording());
    pickFromMenu(105);
    EXPECT_EQ(buttons(), std::make_pair(true, false)) << "the stream is what the buttons show";
    ASSERT_TRUE(awaitCondition([&] { return audioBroadcast->isConnected(); }, std::chrono::seconds(15)));
    server.kill();
    // The sender notices the loss without any frames. Only the frame update ends the stream, so
    // broadcastActive still holds afterwards.
    ASSERT_TRUE(awaitCondition([&] { return !audioBroadcast->isConnected(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(broadcastActive) << "nothing is checked before three seconds of frames";
    // 100 frames of a thirtieth of a second are about 3.3 seconds, just past the check.
    window->advanceFrames(100, 1.0f / 30);   // the check runs once, about three seconds in
    EXPECT_FALSE(broadcastActive);
    EXPECT_TRUE(awaitCondition([&] { return !audioBroadcast->isRunning(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(audioEngine->isRecording());
    // With the stream gone, the buttons go back to the audio recording, which lights both.
    EXPECT_EQ(buttons(), std::make_pair(true, true));
    EXPECT_TRUE(fileGrows(set));
}

TEST_F(RecordingControlsTest, AShoutcastServerChosenByTheUserTakesMp3)
{
    ZBPreferences* store = getPreferences();
    // Both writes carry the program's origin, so a server type of 1 must leave the format at 0.
    store->setInt("BroadcastEncFormat", 0, false, ZBPreferences::Program);
    store->setInt("BroadcastType", 1, false, ZBPreferences::Program);
    EXPECT_EQ(getPreferenceInt("BroadcastEncFormat", -1), 0) << "only the user's choice changes the codec";
    // Back to type 0 first, so that the next write is a real change. This one comes from the
    // dialog too, which shows that the origin alone does not switch the codec; the type must also
    // be 1.
    store->setInt("BroadcastType", 0, false, ZBPreferences::PreferencesDialog);
    EXPECT_EQ(getPreferenceInt("BroadcastEncFormat", -1), 0);
    store->setInt("BroadcastType", 1, false, ZBPreferences::PreferencesDialog);
    EXPECT_EQ(getPreferenceInt("BroadcastEncFormat", -1), 1);
}

}  // namespace
