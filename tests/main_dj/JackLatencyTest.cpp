// The latency the program shows for its sound card, on a JACK server with the dummy driver. The
// suite's name marks it for a serial run.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/ZBPreferences.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/WindowHooks.h"
#include "tests/main_dj/JackProgramTest.h"
#include "tests/soundio/JackServer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 128;

class JackLatencyTest : public JackProgramTest {
protected:
    void SetUp() override
    {
        startProgram(kRate, kPeriod, [] {
            getPreferences()->setInt("ALatencyNew", 7, false, ZBPreferences::Program);   // 128 frames
        });
    }

    std::string shownLatency() { return ZBControlInvoker(*window->getSkin()).getText("cfg_latency_value", -1).toStdString(); }
    int32_t sliderValue() { return ZBControlInvoker(*window->getSkin()).getValue("cfg_latency", -1); }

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
