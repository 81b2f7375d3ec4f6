/*
 * Signs a TIDAL client in against a loopback server, searches for a track, loads the hit on deck A
 * and checks that sound comes out. The server's routes are in place before the program and the
 * client start. The client is given a queue for its answers, so the test waits for the sign-in and
 * the search with drainUntil, which drains that queue until the callbacks have set what the test
 * is waiting for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "integrations/tidal/ZBTidal.h"
#include "net/ZBUrlParts.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/TidalService.h"

namespace {

using namespace tidal_service;

constexpr int kTrackId = 4242;

// The program beside a signed-in TIDAL client on a loopback stand-in of the service: a search
// result goes into the track list and plays on deck A like any file.
class TidalProgramTest : public ServiceProgramTest {
protected:
    ServiceTestServer server{true};
    ZBDispatchQueueSimple answers{"tidal-program-test", false};
    std::unique_ptr<ZBTidal> client;
    bool connected = false;

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("POST", tokenPath(), tokenAnswer("program-access", "program-refresh"));
        // The first session request is refused and the second answered, so the client has to get
        // past a refusal before it connects.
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
                                               // Another notification sets the flag back to false,
                                               // so it tells the latest state, not that a
                                               // connection was once made.
                                               connected = type == 0 && text.toStdString() == "connected";
                                               return true;
                                           },
                                           &answers, configFor(server));
        ASSERT_NO_FATAL_FAILURE(showResultsList("tidal results"));
    }
    void TearDown() override
    {
        // The program goes first, then the client it may still be streaming through, then the
        // server that the client talks to.
        stopServiceProgram();
        client.reset();
        server.stop();
    }

    bool drainUntil(const std::function<bool()>& ready) { return framesDraining(answers, ready); }
};

TEST_F(TidalProgramTest, ASearchResultInTheTrackListLoadsOnDeckAAndPlays)
{
    // The sign-in as the login window drives it.
    ASSERT_TRUE(drainUntil([&] { return !client->getAuthorizeURL(ZBString("*")).isEmpty(); }));
    ZBUrlParts parts;
    ASSERT_TRUE(parseUrl(client->getAuthorizeURL(ZBString("*")).toStdString(), &parts, false));
    bool signedIn = false;
    // The state is taken from the client's own authorize URL, since OAuth 2 has the redirect hand
    // it back unchanged.
    client->redeemAuthCode(ZBString("znd://sc-oauth2-redirect?code=program-code&state=" + parts.params["state"]),
                           [&](int, double, bool ok, ZBString) {
                               signedIn = ok;
                               return true;
                           }, &answers);
    // Two callbacks have to report: the one above for the code and the client's notification for
    // the connection.
    ASSERT_TRUE(drainUntil([&] { return signedIn && connected; }));

    std::shared_ptr<ZBTidal::Playlist> found;
    client->getSearchResults(ZBString("harbour"), [&](bool ok, ZBString, std::shared_ptr<ZBTidal::Playlist> result) {
        EXPECT_TRUE(ok);
        found = result;
        return true;
    }, &answers);
    ASSERT_TRUE(drainUntil([&] { return found != nullptr; }));
    ASSERT_EQ(found->tracks.size(), 1u);
    ASSERT_TRUE(loadOnDeckA(found->tracks.front()));
    ASSERT_TRUE(deckALoaded("tidal://track/" + std::to_string(kTrackId)));
    EXPECT_GT(playDeckA(44100 / 2), 0.01f) << "the streamed track plays";
}

}  // namespace
