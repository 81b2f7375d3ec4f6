#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "tests/common/Await.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/DummyServiceClient.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr const char* kLink = "dummy://track/1";
constexpr int kSeconds = 3;

void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// kSeconds of a 330 Hz sine, 44,100 Hz 16-bit stereo, as a RIFF WAVE file.
std::string makeToneWav()
{
    const uint32_t frames = 44100 * kSeconds;
    const uint32_t dataBytes = frames * 4;
    std::string wav = "RIFF";
    putLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    putLe(wav, 16, 4);
    putLe(wav, 1, 2);
    putLe(wav, 2, 2);
    putLe(wav, 44100, 4);
    putLe(wav, 44100 * 4, 4);
    putLe(wav, 4, 2);
    putLe(wav, 16, 2);
    wav += "data";
    putLe(wav, dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = int16_t(std::lrint(8000.0 * std::sin(2.0 * M_PI * 330.0 * i / 44100.0)));
        putLe(wav, uint16_t(sample), 2);
        putLe(wav, uint16_t(sample), 2);
    }
    return wav;
}

// The program with a streaming client beside it: its track list holds a service link, which the
// deck fetches through the client like a file.
class ServiceTrackProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server;
    std::unique_ptr<DummyServiceClient> client;
    ZBList* playlist = nullptr;
    bool programStopped = false;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/tracks/1", ServiceAnswer::text(200, makeToneWav(), "audio/wav"));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<DummyServiceClient>(DummyServiceClient::configFor(server.baseUrl()));

        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("service playlist"), false, 0, 0);
        showList(playlist);
        activeListNode = invoker().node("playlist", -1);
    }
    void TearDown() override
    {
        activeListNode = nullptr;
        if (window)
            showList(nullptr);
        if (playlist) {
            ZBList::unregister(playlist);
            delete playlist;
        }
        if (!programStopped)
            stopProgram();
        client.reset();
        server.stop();
    }

    void showList(ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(node, nullptr);
        ZBSkin::LockGuard guard(*window->getSkin());
        node->setList(list);
        node->applyPendingList();
    }

    bool clientHeard(int type)
    {
        const std::vector<int> events = client->receivedEvents();
        return std::find(events.begin(), events.end(), type) != events.end();
    }
};

TEST_F(ServiceTrackProgramTest, AServiceLinkLoadsPlaysAndReportsToItsClient)
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(kLink);
    record.tags[TAG_TITLE] = ZBString("Streamed Tone");
    record.ostatus = 4;
    record.mediatype = 0;
    const int id = ZBDatabase::getInstance()->addTrack(&record);
    ASSERT_GE(id, 0);
    playlist->insertItem(ZBListItem(id), -1, true, true);
    playlist->setCursor(0, false);
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));

    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(framesUntil([&] {
        return deck->getLoadedPath().toStdString() == kLink && deck->getLengthSamples() > 0 &&
               deck->getDecodedFrames() == deck->getLengthSamples();
    }));
    EXPECT_NEAR(deck->getLengthSamples(), 44100 * kSeconds, 100);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(1)));
    EXPECT_EQ(server.requests().front().path, "/tracks/1");

    // Play a little over a second: the deck reports the second to the client.
    deck->playPause(1);
    std::vector<float> block(2 * 512);
    float loudest = 0;
    for (int rendered = 0; rendered < 44100 * 3 / 2; rendered += 512) {
        deck->render(block.data(), 512);
        for (float sample : block)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.05f) << "the streamed tone plays";
    ASSERT_TRUE(framesUntil([&] { return clientHeard(4); }));

    // Closing the program with the client alive closes the track, which the client hears of.
    const auto closing = std::chrono::steady_clock::now();
    if (playlist)
        showList(nullptr);
    stopProgram();
    programStopped = true;
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
    EXPECT_TRUE(awaitCondition([&] { return clientHeard(3); }));
}

}  // namespace
