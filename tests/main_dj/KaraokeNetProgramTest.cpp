/*
 * Checks that a shop song dropped on a deck is fetched from its preview address and loaded, using
 * a local server in place of the shop. The server starts first because the client's settings and
 * the dropped track both contain its address. The test then runs frames until the deck holds the
 * whole track and looks at the last request the server received.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "dsp/engine/CSoundSource.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/ServiceTrackOnDeck.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr const char* kLink = "karnet://track/42";

// The program beside the song shop client: a shop song not bought, dropped on deck 1, plays the
// shop's preview.
class KaraokeNetProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    TempFolder serviceFolder;
    std::unique_ptr<ZBKaraokeNet> client;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", "/preview/42.wav", ServiceAnswer::wav());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // Starts from the program's own settings for the service and replaces only the shop's
        // address and the certificate file.
        ZBServiceConfig config = getServiceConfig("KaraokeNet");
        config.settings["ServiceKaraokeNetShopBase"] = server.baseUrl();
        config.caFile = server.caFile();
        std::filesystem::create_directory(serviceFolder / "KaraokeNet");  // the browser plugin makes it
        client = std::make_unique<ZBKaraokeNet>(ZBString(serviceFolder / "KaraokeNet"), ZBString("100"), nullptr,
                                                nullptr, config);
    }
    void TearDown() override
    {
        // Taken down in reverse order of use: program, client, then server.
        stopProgram();
        client.reset();
        server.stop();
    }
};

TEST_F(KaraokeNetProgramTest, AShopSongOnADeckPlaysItsPreview)
{
    const int id = dropServiceTrackOnDeck1(invoker(), kLink, ZBKaraokeNet::kInCatalogue,
                                           ZBString(server.baseUrl() + "/preview/42.wav"));
    ASSERT_GE(id, 0);

    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(framesUntil([&] { return deckHoldsWholeTrack(deck, kLink); }));
    EXPECT_GT(deck->getLengthSamples(), 0);
    // Stops the test here if nothing was requested, since back() on an empty list is undefined.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().path, "/preview/42.wav");
}

}  // namespace
