#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "integrations/ZBTidal.h"
#include "main_dj/ControlInvoker.h"
#include "main_dj/EngineGlobals.h"
#include "net/ZBUrlParts.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/TidalService.h"

namespace {

using namespace tidal_service;

constexpr int kTrackId = 4242;

// The program beside a signed-in TIDAL client on a loopback stand-in of the service: a search
// result goes into the track list and plays on deck A like any file.
class TidalProgramTest : public HeadlessProgramTest {
protected:
    ServiceTestServer server{true};
    ZBDispatchQueueSimple answers{"tidal-program-test", false};
    std::unique_ptr<ZBTidal> client;
    ZBList* playlist = nullptr;
    bool connected = false;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("POST", tokenPath(), tokenAnswer("program-access", "program-refresh"));
        server.routeSequence("GET", api("/sessions"), {unauthorized(), sessionAnswer()});
        server.route("GET", api("/users/7/subscription"), subscriptionAnswer(true));
        server.route("GET", api("/search"),
                     ServiceAnswer::json(200, "{\"tracks\":{\"items\":[" + trackJson(kTrackId, "Harbour Lights") +
                                                  "]},\"videos\":{\"items\":[]}}"));
        server.route("GET", api("/tracks/" + std::to_string(kTrackId) + "/playbackinfopostpaywall"),
                     playbackAnswer(server.baseUrl() + "/media/harbour.wav"));
        server.route("GET", "/media/harbour.wav", ServiceAnswer::wav());
        ASSERT_NO_FATAL_FAILURE(startProgram());

        client = std::make_unique<ZBTidal>(ZBString(temp / "tidal"), ZBString(), ZBString(), ZBString("="),
                                           [this](ZBServiceClientFrame::NotificationType type, ZBString text) {
                                               connected = type == 0 && text.toStdString() == "connected";
                                               return true;
                                           },
                                           &answers, configFor(server));
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("tidal results"), false, 0, 0);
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

    bool drainUntil(const std::function<bool()>& ready)
    {
        return framesUntil([&] {
            answers.runPending();
            return ready();
        });
    }
};

TEST_F(TidalProgramTest, ASearchResultInTheTrackListLoadsOnDeckAAndPlays)
{
    // The sign-in as the login window drives it.
    ASSERT_TRUE(drainUntil([&] { return !client->getAuthorizeURL(ZBString("*")).isEmpty(); }));
    ZBUrlParts parts;
    ASSERT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &parts, false));
    bool signedIn = false;
    client->redeemAuthCode(ZBString("znd://sc-oauth2-redirect?code=program-code&state=" + parts.params["state"]),
                           [&](int, double, bool ok, ZBString) {
                               signedIn = ok;
                               return true;
                           }, &answers);
    ASSERT_TRUE(drainUntil([&] { return signedIn && connected; }));

    std::shared_ptr<ZBTidal::Playlist> found;
    client->getSearchResults(ZBString("harbour"), [&](bool ok, ZBString, std::shared_ptr<ZBTidal::Playlist> result) {
        EXPECT_TRUE(ok);
        found = result;
        return true;
    }, &answers);
    ASSERT_TRUE(drainUntil([&] { return found != nullptr; }));
    ASSERT_EQ(found->tracks.size(), 1u);
    playlist->insertItem(found->tracks.front(), -1, true, true);
    playlist->setCursor(0, false);
    ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));

    const std::string link = "tidal://track/" + std::to_string(kTrackId);
    CSoundSource* deck = deckPlayers[0];
    ASSERT_TRUE(framesUntil([&] {
        return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
               deck->getDecodedFrames() == deck->getLengthSamples();
    }));
    deck->playPause(1);
    std::vector<float> block(2 * 512);
    float loudest = 0;
    for (int rendered = 0; rendered < 44100 / 2; rendered += 512) {
        deck->render(block.data(), 512);
        for (float sample : block)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.01f) << "the streamed track plays";
}

}  // namespace
