/*
 * Follows the client through its sign-in states, from a restored session or guest mode over
 * redeeming a code to logout and destruction. A scripted kit raises events, settle() lets the
 * client handle them, and the tests then read the state, the notifications and the counters of the
 * owner. A stored session has to be scripted before make() or login(), which pick it up. The last
 * test does without the fixture and runs its own queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integrations/beatlink/ZBBeatLink.h"
#include "tests/support/BeatLinkFixture.h"
#include "tests/support/CapturedLog.h"

namespace {

class BeatLinkSessionTest : public ::testing::Test, public BeatLinkFixture {};

struct Redeemed {
    // Tells a refusal from silence, since ok is false in both cases.
    bool answered = false;
    bool ok = false;
    std::string message;
};

// Keeps only the outcome and its message. The target is written when the queue runs, so it has to
// outlive settle().
ZBOAuth2::ResultCallback recordInto(Redeemed* out)
{
    return [out](int, double, bool ok, ZBString message) {
        *out = Redeemed{true, ok, message.toStdString()};
        return true;
    };
}

TEST_F(BeatLinkSessionTest, BeatsourceHasItsOwnIdentityAndTheKitGetsTheSettings)
{
    kit.storedSession = beatport::Online;
    // false makes the Beatsource client, which shows in its name, link prefix, registry entry and
    // the service number given to the kit.
    make(false);
    EXPECT_EQ(client->getName(), "beatsource");
    EXPECT_EQ(client->getTrackURLPrefix().toStdString(), "beatsource://track/");
    EXPECT_EQ(ZBIntegrationPlugin::findByName("beatsource").get(), client.get());

    ASSERT_EQ(kit.creations().size(), 1u);
    const FakeBeatportKit::Creation made = kit.creations().front();
    EXPECT_EQ(made.service, 3);
    EXPECT_EQ(made.redirectUri, "znd-bs://oauth");
    EXPECT_EQ(made.clientId, "client-id-from-settings");
    EXPECT_EQ(made.publicKey, "-----BEGIN PUBLIC KEY-----");
    EXPECT_EQ(made.privateKey, "PRIVATE-KEY-BYTES");
    EXPECT_EQ(made.options.at("log_enable"), "false");
    EXPECT_EQ(made.options.at("client_version"), "3.20.7.0");
    EXPECT_EQ(made.dataFolder.back(), '/') << "the data folder ends with a separator";

    // The text of the kit is shown with the service's display name in front.
    kit.raise(beatport::StopPlayback, "account in use elsewhere");
    settle();
    EXPECT_EQ(messages(), std::vector<std::string>{"Beatsource: account in use elsewhere"});
}

TEST_F(BeatLinkSessionTest, APrivateKeyOthersMayReadIsNotUsedAndNeverLogged)
{
    // Mode 0644 lets the group and others read the key file. The whole of make() is captured,
    // because the key is handed over while the kit is created.
    const std::string log = capturedLog([&] { make(true, 0644); });
    ASSERT_EQ(kit.creations().size(), 1u);
    EXPECT_EQ(kit.creations().front().service, 1);
    // The kit is still created, only with an empty key.
    EXPECT_TRUE(kit.creations().front().privateKey.empty());
    EXPECT_FALSE(logContains(log, "PRIVATE-KEY-BYTES"));
    EXPECT_TRUE(logContains(log, "mode must be 0600"));
}

TEST_F(BeatLinkSessionTest, ARestoredSessionConnectsWithoutGuestMode)
{
    kit.storedSession = beatport::Online;
    make();
    EXPECT_EQ(client->getState(), 3);
    EXPECT_TRUE(client->isConnected());
    // Exactly one notification: a restored session does not report "disconnected" on the way.
    EXPECT_EQ(connectionStates(), std::vector<std::string>{"connected"});
    EXPECT_FALSE(kit.called("enableGuestMode:guest-credential"));
}

TEST_F(BeatLinkSessionTest, LoginRequiredTurnsGuestModeOnOnce)
{
    make();
    EXPECT_EQ(client->getState(), 1);
    // Guest mode is a state of its own, but it does not count as connected.
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->getAuthorizeURL().toStdString(), kit.authorizeUrl);
    EXPECT_EQ(connectionStates(), std::vector<std::string>{"disconnected"});

    // A second request to log in replaces the authorize URL but must not turn guest mode on again.
    kit.raise(beatport::LoginRequired, "https://accounts.example.test/authorize?again=1");
    settle();
    EXPECT_EQ(client->getAuthorizeURL().toStdString(), "https://accounts.example.test/authorize?again=1");
    const std::vector<std::string> calls = kit.calls();
    // Counted over the whole life of the client, so the one call is the one from make().
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "enableGuestMode:guest-credential"), 1);
}

TEST_F(BeatLinkSessionTest, AGuestModeTheKitRefusesLeavesTheClientSignedOut)
{
    kit.guestStatus = beatport::StatusFailed;
    make();
    EXPECT_EQ(client->getState(), 0);
    // No state was reached, so nothing is announced, not even "disconnected".
    EXPECT_TRUE(connectionStates().empty());
}

TEST_F(BeatLinkSessionTest, RedeemingAGoodCodeSignsInThroughGuestMode)
{
    make();
    Redeemed redeemed;
    // Covers both the call and the delivery of its result, so a log line from either would be
    // noticed.
    const std::string log = capturedLog([&] {
        client->redeemAuthCode(ZBString("znd-bp://oauth?code=good-code&state=x"), recordInto(&redeemed), &results);
        settle();
    });
    EXPECT_TRUE(redeemed.answered);
    EXPECT_TRUE(redeemed.ok);
    EXPECT_EQ(redeemed.message, "");
    EXPECT_TRUE(kit.called("redeem:good-code"));
    // The client was a guest until here. The first of the three notifications below comes from
    // make(), the other two from this sign-in.
    EXPECT_EQ(client->getState(), 3);
    // Signing in switches guest mode off first: two notifications for one event.
    EXPECT_EQ(connectionStates(), (std::vector<std::string>{"disconnected", "disconnected", "connected"}));
    EXPECT_FALSE(logContains(log, "good-code")) << "the redirect holds the sign-in code";
}

TEST_F(BeatLinkSessionTest, RedeemAnswersForBrokenAndCancelledRedirects)
{
    make();
    // The parameter name is matched by case, so "Code" counts as no code and gets the same answer
    // as a refusal by the service. Text that is no URL has a message of its own.
    const struct {
        const char* url;
        const char* message;
    } cases[] = {
        {"znd-bp://oauth?error=access_denied", "Connect canceled or not possible"},
        {"znd-bp://oauth?Code=abc", "Connect canceled or not possible"},
        {"not a url at all", "internal error (1)"},
    };
    for (const auto& entry : cases) {
        Redeemed redeemed;
        client->redeemAuthCode(ZBString(entry.url), recordInto(&redeemed), &results);
        settle();
        EXPECT_TRUE(redeemed.answered) << entry.url;
        EXPECT_FALSE(redeemed.ok) << entry.url;
        EXPECT_EQ(redeemed.message, entry.message) << entry.url;
    }
    // Three failed redirects in a row leave the guest session as it was.
    EXPECT_EQ(client->getState(), 1);
}

TEST_F(BeatLinkSessionTest, ARejectedSignInStaysSignedOutWithItsMessage)
{
    make();
    Redeemed redeemed;
    client->redeemAuthCode(ZBString("znd-bp://oauth?code=stale"), recordInto(&redeemed), &results);
    settle();
    // ok says only that a code was found and passed on. The refusal of the kit arrives separately,
    // as a notification.
    EXPECT_TRUE(redeemed.ok) << "the code was handed over";
    EXPECT_EQ(client->getState(), 1) << "still browsing as guest";
    EXPECT_FALSE(client->isConnected());
    // Entry 0 is the "disconnected" from make(); entries 1 and 2 belong to the rejected code.
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_EQ(notifications[1].text, "Beatport: invalid code");
    EXPECT_TRUE(notifications[1].flag);
    EXPECT_EQ(notifications[2].text, "disconnected");
}

TEST_F(BeatLinkSessionTest, TwoStopPlaybackEventsStopTheDecksTwiceAndTellOnce)
{
    kit.storedSession = beatport::Online;
    make();
    // Both events are raised before settle(), so the second is already waiting when the first is
    // handled.
    kit.raise(beatport::StopPlayback, "streaming limit");
    kit.raise(beatport::StopPlayback, "streaming limit");
    settle();
    // Stopping is repeated for each event; only the message to the user is held back.
    EXPECT_EQ(owner.stops, 2);
    EXPECT_EQ(messages(), std::vector<std::string>{"Beatport: streaming limit"});
}

TEST_F(BeatLinkSessionTest, UserLoadedWhileUpdatingAndUnknownEventsLeaveTheState)
{
    kit.storedSession = beatport::Online;
    make();
    // Set before the event is raised, so the client finds the user still updating when it handles
    // UserLoaded.
    kit.setUserState(beatport::Updating);
    kit.raise(beatport::UserLoaded, "updating");
    std::string log = capturedLog([&] {
        kit.raise(beatport::Reserved, "two");
        // 9 is cast because it stands for an event the client does not know. It must be logged
        // with its text and change nothing.
        kit.raise(static_cast<beatport::partnerEvent>(9), "nine");
        settle();
    });
    EXPECT_EQ(client->getState(), 3);
    EXPECT_TRUE(logContains(log, "beatlink: ATTN: not implemented callback! 'two'"));
    EXPECT_TRUE(logContains(log, "beatlink: ATTN: not implemented callback! 'nine'"));
}

TEST_F(BeatLinkSessionTest, LogoutSignsOutOnlyWhenSignedIn)
{
    make();
    ASSERT_EQ(client->getState(), 1);
    int answers = 0;
    // For a guest this does nothing: the kit is not called and the callback never runs.
    client->logout([&](bool, ZBString) { return bool(++answers); }, &results);
    settle();
    EXPECT_FALSE(kit.called("signOut"));
    EXPECT_EQ(answers, 0);

    kit.storedSession = beatport::Online;
    // The same client can log in again, and this time it finds the stored session.
    client->login();
    settle();
    ASSERT_EQ(client->getState(), 3);
    bool ok = false;
    std::string text;
    client->logout(
        [&](bool done, ZBString message) {
            ok = done;
            text = message.toStdString();
            return bool(++answers);
        },
        &results);
    settle();
    // The counter also covers the first logout, so 1 proves that only the second one answered.
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "signed out");
    EXPECT_EQ(client->getState(), 0);
}

TEST_F(BeatLinkSessionTest, ToggleSwitchesOnlyWhenSignedIn)
{
    make();
    client->toggleOnlineOfflineMode();
    settle();
    EXPECT_EQ(messages(),
              std::vector<std::string>{"You need to be signed in to Beatport to switch between online and offline mode"});

    kit.storedSession = beatport::Online;
    client->login();
    settle();
    // The mode changes within the call, so the state is read without settle(): 3 becomes 2, and
    // the next call brings back 3.
    client->toggleOnlineOfflineMode();
    EXPECT_EQ(client->getState(), 2);
    client->toggleOnlineOfflineMode();
    EXPECT_EQ(client->getState(), 3);
    // When the kit refuses the switch, the client keeps its state instead of showing a mode that
    // it is not in.
    kit.switchModes = false;
    client->toggleOnlineOfflineMode();
    EXPECT_EQ(client->getState(), 3);
}

TEST_F(BeatLinkSessionTest, DestructionStopsTheKitAndLeavesTheRegistry)
{
    make();
    // The cleanup line is written by the destructor, so the client has to end inside the capture.
    const std::string log = capturedLog([&] { client.reset(); });
    EXPECT_TRUE(logContains(log, "beatlink: cleanup finished (isBeatport=1)"));
    EXPECT_TRUE(kit.called("destroy"));
    EXPECT_EQ(ZBIntegrationPlugin::findByName("beatport").get(), nullptr);
}

// The program's own kit has no service: the client is made but stays signed out.
TEST(BeatLinkProductKitTest, WithoutAKitTheClientStaysSignedOut)
{
    // The folder, the error list and the queue are declared before the client and so are destroyed
    // after it.
    TempFolder folder;
    std::vector<std::string> errors;
    ZBDispatchQueueSimple results{"beatlink-product", false};
    ZBBeatLink client(nullptr, true, ZBString(folder.path()), nullptr, nullptr, ZBServiceConfig{"Beatport"});
    client.login();
    EXPECT_EQ(client.getState(), 0);
    EXPECT_TRUE(client.getAuthorizeURL().isEmpty());
    client.getGenres(
        [&](bool, ZBString error, auto) {
            errors.push_back(error.toStdString());
            return true;
        },
        &results);
    // Nothing runs this queue by itself here; the error reaches the list only now.
    results.runPending();
    EXPECT_EQ(errors, std::vector<std::string>{"not connected online"});
}

}  // namespace
