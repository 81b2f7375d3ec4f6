/*
 * Follows one song of the service from a drop on a deck to audible output, with the headless
 * program and the service client talking to a local test server. SetUp makes a two-second 1 kHz
 * WAV with sox and serves it; the track-file reply carries the address the song is fetched from.
 * The test logs in, drops the link, runs frames until the deck holds the whole track, then renders
 * the deck directly and measures the tone. The server has to start first, because the replies and
 * the client's configuration contain its address.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDispatchQueueSimple.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/ServiceTrackOnDeck.h"
#include "tests/support/KaraokeCloudProService.h"
#include "tests/support/RunQuietly.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr const char* kLink = "kcp://track/12";

// The program beside a logged-in karaoke client: a song of the service dropped on deck 1 is
// downloaded through the client and plays.
class KaraokeCloudProProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    TempFolder serviceFolder;
    // The login callback is delivered through this queue and runs when the test calls runPending,
    // so the flag it sets needs no lock.
    ZBDispatchQueueSimple results{"kcp-program-test", false};
    std::unique_ptr<ZBKaraokeCloudPro> client;

    void SetUp() override
    {
        const std::string wav = serviceFolder / "tone.wav";
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "1000",
                                "vol", "0.5"}))
            << "sox cannot make the song";
        std::ifstream in(wav, std::ios::binary);
        // The stream-buffer iterators copy each byte, white space included. The extra parentheses
        // keep the line from being parsed as a function declaration.
        const std::string song((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/", ServiceAnswer::text(200, "home"));
        server.route("POST", kcpfixture::kLoginPath, ServiceAnswer::json(200, kcpfixture::loginReply()));
        server.route("POST", "/api/Library.svc/json/GetTrackFile",
                     ServiceAnswer::json(200, R"({"Success":true,"Data":{"URL":")" + server.baseUrl() + "/song/12\"}}"));
        server.route("GET", "/song/12", ServiceAnswer::text(200, song, "audio/wav"));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        client = std::make_unique<ZBKaraokeCloudPro>(ZBString(serviceFolder / "KaraokeCloudPro"), nullptr, nullptr,
                                                     kcpfixture::configFor(server.baseUrl(), server.caFile()));
    }
    void TearDown() override
    {
        // The program stops while the client still exists, and the client goes before the server
        // it talks to.
        stopProgram();
        client.reset();
        server.stop();
    }
};

TEST_F(KaraokeCloudProProgramTest, ASongDroppedOnADeckIsDownloadedAndPlays)
{
    bool loggedIn = false;
    client->login(false, ZBString("host@venue.test"), ZBString("pw"),
                  [&](int, double, bool ok, ZBString) { return loggedIn = ok; }, &results);
    ASSERT_TRUE(framesUntil([&] {
        results.runPending();
        return loggedIn;
    }));

    const int id = dropServiceTrackOnDeck1(invoker(), kLink, ZBKaraokeCloudPro::kSongNotDownloaded);
    ASSERT_GE(id, 0);

    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(framesUntil([&] { return deckHoldsWholeTrack(deck, kLink); }));
    // Two seconds at 44,100 Hz are 88,200 samples; the margin of 100 is about 2 ms.
    EXPECT_NEAR(deck->getLengthSamples(), 2 * 44100, 100);
    EXPECT_TRUE(client->isTrackDownloaded(12));
    TZBDatabaseTrack stored;
    ASSERT_TRUE(ZBDatabase::getInstance()->getTrack(id, &stored));
    EXPECT_EQ(stored.ostatus, ZBKaraokeCloudPro::kSongDownloaded);

    // Half a second of the deck's output, past its start: the song's tone at 1 kHz.
    deck->playPause(1);
    constexpr int kBlock = 512;
    std::vector<float> block(2 * kBlock);
    std::vector<float> left;
    // Renders 87 blocks and keeps those starting at frame 22,050 or later. The first kept block
    // starts at 22,528, which leaves 43 blocks or 22,016 frames, about 0.499 s.
    for (int rendered = 0; rendered < 44100; rendered += kBlock) {
        deck->render(block.data(), kBlock);
        if (rendered >= 44100 / 2)
            for (int i = 0; i < kBlock; ++i)
                left.push_back(block[2 * i]);
    }
    int rising = 0;
    float loudest = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        // A sine crosses zero upwards once per period, so about 499 crossings in 0.499 s give 1000
        // Hz. The tolerance of 20 Hz allows for roughly ten crossings more or fewer.
        rising += left[i - 1] < 0 && left[i] >= 0;
        loudest = std::max(loudest, std::fabs(left[i]));
    }
    const double seconds = double(left.size()) / 44100.0;
    EXPECT_GT(loudest, 0.1f);
    EXPECT_NEAR(rising / seconds, 1000.0, 20.0) << "the song's 1 kHz tone";
}

}  // namespace
