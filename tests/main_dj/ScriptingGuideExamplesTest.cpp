// The two worked examples of docs/controller-scripting.md, run as a user runs them: copied into
// the data folder's Controllers folder, found by the catalogue, driven through fake ports.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBHardwareController.h"
#include "database/TZBDatabaseTrack.h"
#include "dsp/engine/CSoundSource.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "tests/main_dj/ControllerProgramTest.h"

namespace {

// The placeholder USB ids the examples claim.
constexpr int32_t kExampleVendor = 0xFFFF;
constexpr int32_t kPadProduct = 0x0001;
constexpr int32_t kHidProduct = 0x0002;

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kPlayPad = 36;   // the first pad of a deck
constexpr uint8_t kLit = 127;

// Frames of 1/30 s that span ten blinks of a waiting deck's play light (7 passes of 65 ms on,
// 7 off).
constexpr int32_t kSteadyFrames = 150;

class ScriptingGuideExamplesTest : public ControllerProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ControllerProgramTest::SetUp());
        if (IsSkipped())
            return;
        const std::filesystem::path controllers = temp / "data/KOVA-QUA3/Controllers";
        std::filesystem::create_directories(controllers);
        for (const char* example : {"pad-controller.js", "hid-device.js"})
            std::filesystem::copy_file(std::filesystem::path(NORVIK_SOURCE_DIR) / "docs/examples" / example,
                                       controllers / example);
    }

    // Starts the program with a track loaded on deck 0 and waits for the first controller's script
    // and for the values it asked for in controllerInit: they are taken when asked and go out
    // paced, so until then a light may still be set from an older state.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(framesUntil([] { return !controllersMidiPending(); }, std::chrono::seconds(10)));
        ASSERT_NO_FATAL_FAILURE(loadTone(0));
        ASSERT_TRUE(framesUntil([] { return getController(0) && getController(0)->initCalled; },
                                std::chrono::seconds(10)));
        ASSERT_TRUE(framesUntil([] { return !pumpControllerResends(); }, std::chrono::seconds(10)));
    }

    // Both decks' play pad messages in the order the device received them.
    struct PadLight {
        int deck;
        int velocity;
    };
    std::vector<PadLight> playPadLights()
    {
        std::vector<PadLight> lights;
        for (const std::vector<uint8_t>& message : midi.sentMessages(0))
            if (message.size() == 3 && (message[0] & 0xF0) == kNoteOn && message[1] == kPlayPad)
                lights.push_back({message[0] & 0x0F, message[2]});
        return lights;
    }

    // The velocities the pad controller has received so far for one deck's play pad, in order.
    std::vector<int> playPadLight(int deck)
    {
        std::vector<int> velocities;
        for (const PadLight& light : playPadLights())
            if (light.deck == deck)
                velocities.push_back(light.velocity);
        return velocities;
    }

    // The light bytes of the HID output reports written so far at one position (1: deck 0's play).
    std::vector<int> hidLight(size_t position)
    {
        std::vector<int> values;
        for (const std::vector<uint8_t>& report : hid.writes(kExampleVendor, kHidProduct))
            if (report.size() > position)
                values.push_back(report[position]);
        return values;
    }
};

bool holds(const std::vector<int>& values, int value, size_t from = 0)
{
    for (size_t k = from; k < values.size(); ++k)
        if (values[k] == value)
            return true;
    return false;
}

TEST_F(ScriptingGuideExamplesTest, ThePadControllerBlinksAWaitingDeckStartsItAndLightsItsPlayPad)
{
    midi.addInput({"Example Pad", kExampleVendor, kPadProduct});
    midi.addOutput({"Example Pad", kExampleVendor, kPadProduct});
    ASSERT_NO_FATAL_FAILURE(start());

    // A loaded deck waiting to play blinks its play pad.
    const size_t waiting = playPadLight(0).size();
    EXPECT_TRUE(framesUntil([&] {
        const std::vector<int> light = playPadLight(0);
        return holds(light, kLit, waiting) && holds(light, 0, waiting);
    })) << playPadLight(0).size() << " play pad messages";

    ASSERT_FALSE(deckPlayers[0]->isPlaying());
    midi.push(0, {kNoteOn, kPlayPad, 100});
    midi.push(0, {kNoteOff, kPlayPad, 0});
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->isPlaying(); }, std::chrono::seconds(10)));

    // The output keeps the order of what the script sent. Deck 1's play pad lighting up after its
    // load marks the point from which deck 0 had been playing for a while; its later blinking
    // shows that the output has caught up with the frames in between.
    window->advanceFrames(10, 1.0f / 30);
    ASSERT_NO_FATAL_FAILURE(loadTone(1));
    ASSERT_TRUE(framesUntil([&] { return holds(playPadLight(1), kLit); }, std::chrono::seconds(10)));
    const std::vector<PadLight> atMark = playPadLights();
    size_t mark = 0;
    while (mark < atMark.size() && !(atMark[mark].deck == 1 && atMark[mark].velocity == kLit))
        ++mark;
    window->advanceFrames(kSteadyFrames, 1.0f / 30);
    const size_t deck1Lights = playPadLight(1).size();
    ASSERT_TRUE(framesUntil([&] { return playPadLight(1).size() >= deck1Lights + 3; }, std::chrono::seconds(10)));

    const std::vector<PadLight> lights = playPadLights();
    for (size_t k = mark; k < lights.size(); ++k)
        EXPECT_TRUE(lights[k].deck != 0 || lights[k].velocity == kLit)
            << "message " << k << " of the play pads went to deck 0 with " << lights[k].velocity;
    ASSERT_FALSE(playPadLight(0).empty());
    EXPECT_EQ(playPadLight(0).back(), kLit);
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
}

TEST_F(ScriptingGuideExamplesTest, TheHidControllerBlinksAWaitingDeckStartsItAndLightsItsPlayButton)
{
    hid.addDevice({"/dev/hidraw0", kExampleVendor, kHidProduct, "Example HID Controller", 0});
    ASSERT_NO_FATAL_FAILURE(start());
    constexpr size_t kPlayLight = 1;   // the byte after the report number

    const size_t waiting = hidLight(kPlayLight).size();
    EXPECT_TRUE(framesUntil([&] {
        const std::vector<int> light = hidLight(kPlayLight);
        return holds(light, kLit, waiting) && holds(light, 0, waiting);
    })) << hidLight(kPlayLight).size() << " reports written";

    ASSERT_FALSE(deckPlayers[0]->isPlaying());
    // Report 1 with deck 1's play button (the top bit of byte 1) down, then up.
    hid.queueReport(kExampleVendor, kHidProduct, {1, 0x80, 200, 200, 64, 0, 0});
    hid.queueReport(kExampleVendor, kHidProduct, {1, 0x00, 200, 200, 64, 0, 0});
    ASSERT_TRUE(framesUntil([] { return deckPlayers[0]->isPlaying(); }, std::chrono::seconds(10)));

    // Reports are written on the frame's own thread: what the frames sent is all here.
    window->advanceFrames(10, 1.0f / 30);
    const size_t whilePlaying = hidLight(kPlayLight).size();
    window->advanceFrames(kSteadyFrames, 1.0f / 30);
    const std::vector<int> light = hidLight(kPlayLight);
    ASSERT_FALSE(light.empty());
    EXPECT_EQ(light.back(), kLit);
    for (size_t k = whilePlaying; k < light.size(); ++k)
        EXPECT_EQ(light[k], kLit) << "report " << k << " while the deck played";
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
}

}  // namespace
