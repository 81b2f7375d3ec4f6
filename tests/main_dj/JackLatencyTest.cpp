// The latency the program shows for its sound card, on a JACK server with the dummy driver. The
// suite's name marks it for a serial run.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/AppStartup.h"
#include "main_dj/AudioDeviceServices.h"
#include "main_dj/ControlAccess.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "main_dj/PreferenceChanges.h"
#include "main_dj/WindowHooks.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/TestMainWindow.h"
#include "tests/soundio/JackServer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 128;

class JackLatencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<jacktools::DummyServer>(kRate, kPeriod);
        ASSERT_TRUE(server->ready) << "the JACK dummy server did not start (jackd from jackd2)";
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        registerNodeClasses();
        setStreamBackend(nullptr);
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        getPreferences()->setString("AudioDevice", "system", false, ZBPreferences::Program);
        getPreferences()->setInt("ALatencyNew", 7, false, ZBPreferences::Program);   // 128 frames
        window = makeTestMainWindow();
        window->advanceFrames(1, 1.0f / 30);
        ASSERT_TRUE(engineInitialized);
        ASSERT_NE(audioEngine, nullptr);
    }
    void TearDown() override
    {
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        setDialogHandler(nullptr);
        shutdownStarted = false;
        server.reset();
        unsetenv("XDG_DATA_HOME");
    }

    std::string shownLatency() { return ZBControlInvoker(*window->getSkin()).getText("cfg_latency_value", -1).toStdString(); }
    int32_t sliderValue() { return ZBControlInvoker(*window->getSkin()).getValue("cfg_latency", -1); }

    TempFolder temp;
    ZBDialogAnswerProvider answers;
    std::unique_ptr<jacktools::DummyServer> server;
    std::unique_ptr<ZBHeadlessMainWindow> window;
};

TEST_F(JackLatencyTest, TheSkinShowsTheServersLatencyAtStartAndAfterTheDeviceIsReopened)
{
    const int frames = audioEngine->getOutputLatency();
    ASSERT_GT(frames, 0) << "the JACK device did not open";
    // PortAudio adds the server's playback latency to its own buffer: whole periods of 128.
    EXPECT_EQ(frames % kPeriod, 0) << frames;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f ms (%d)", double(float(frames) / kRate * 1000.0f), frames);
    EXPECT_EQ(shownLatency(), expected) << "after start-up";
    EXPECT_EQ(sliderValue(), latencyExponent(frames));

    // What window event 23 runs: the devices open again and both controls show the latency anew.
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBControlInvoker controls(*window->getSkin());
        setText(controls.node("cfg_latency_value", -1), ZBString("-"));
        setValue(controls.node("cfg_latency", -1), 12, false);
    }
    reopenAudioDevice();
    EXPECT_EQ(audioEngine->getOutputLatency(), frames);
    EXPECT_EQ(shownLatency(), expected) << "after the reopening";
    EXPECT_EQ(sliderValue(), latencyExponent(frames));
}

}  // namespace
