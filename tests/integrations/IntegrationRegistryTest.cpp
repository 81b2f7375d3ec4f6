#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "codecs/ZBDecoderManager.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "dsp/engine/ZBServiceStreams.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/runtime/ZBOAuth2.h"
#include "tests/common/Await.h"

namespace {

class FakeService : public ZBIntegrationPlugin {
public:
    FakeService(std::string name, const char* prefix) : ZBIntegrationPlugin(std::move(name)), prefix(prefix) {}
    bool isConnected() override { return true; }
    ZBString getTrackURLPrefix() override { return ZBString(prefix); }
    void getTrack(ZBString, int, DoneCallback, ProgressCallback, ZBDispatchQueueBase*) override {}

    const char* prefix;
};

// Accepts anything it is offered and remembers the path.
class AcceptingDecoder : public ZBCodecBase {
public:
    AcceptingDecoder() : ZBCodecBase(50) {}
    bool open(ZBCodecParams& request) override
    {
        request.format = {44100, 2, 32, 32, 44100, false};
        return true;
    }
    int read(void*, int, int) override { return 0; }
    int write(const void*, int) override { return 0; }
    bool isBigEndian() override { return false; }
    float getSeconds() override { return 1; }
    void close() override {}
    const char* getName() override { return "accepting"; }
};

// What a client that holds a deck's fetch saw, kept apart from the client, which goes.
struct HeldFetch {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;        // the fetch has begun
    bool goOn = false;          // the test lets the fetch end
    bool destroyed = false;     // the client's destructor went past its registry exit
    bool sawDestroyed = false;  // the fetch found the client destroyed when it went on
};

// A client whose track fetch waits until the test lets it go on.
class HoldingService : public ZBIntegrationPlugin {
public:
    explicit HoldingService(std::shared_ptr<HeldFetch> held) : ZBIntegrationPlugin("holding"), held(std::move(held)) {}
    ~HoldingService() override
    {
        leaveRegistry({});
        std::lock_guard guard(held->lock);
        held->destroyed = true;
    }
    bool isConnected() override { return true; }
    ZBString getTrackURLPrefix() override { return ZBString("holding://track/"); }
    void getTrack(ZBString, int, DoneCallback, ProgressCallback, ZBDispatchQueueBase*) override
    {
        const std::shared_ptr<HeldFetch> state = held;
        std::unique_lock guard(state->lock);
        state->inside = true;
        state->changed.notify_all();
        state->changed.wait(guard, [&] { return state->goOn; });
        state->sawDestroyed = state->destroyed;
    }

private:
    const std::shared_ptr<HeldFetch> held;
};

} // namespace

TEST(IntegrationRegistry, AClientGoesOnlyOnceADecksCallThroughALookUpReturned)
{
    auto held = std::make_shared<HeldFetch>();
    auto client = std::make_unique<HoldingService>(held);
    std::thread deck([] {
        deckServiceStreams()->fetchTrack(ZBString("holding://track/1"), 0, nullptr, nullptr, nullptr);
    });
    {
        std::unique_lock guard(held->lock);
        ASSERT_TRUE(held->changed.wait_for(guard, std::chrono::seconds(30), [&] { return held->inside; }));
    }
    std::thread destroying([&] { client.reset(); });
    // Once the entry is gone the destruction is under way; the fetch still runs on the client.
    EXPECT_TRUE(awaitCondition([] { return ZBIntegrationPlugin::findByName("holding") == nullptr; },
                               std::chrono::seconds(30)));
    {
        std::lock_guard guard(held->lock);
        held->goOn = true;
        held->changed.notify_all();
    }
    deck.join();
    destroying.join();
    EXPECT_FALSE(held->sawDestroyed) << "the client was destroyed under a deck's call";
    EXPECT_TRUE(held->destroyed);
}

TEST(IntegrationRegistry, ClientsAreFoundByNameAndByTrackLinkWhileRegistered)
{
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")).get(), nullptr);
    {
        FakeService works("MusicWorx", "musicworx://track/");
        FakeService tidal("TIDAL", "tidal://track/");
        EXPECT_EQ(ZBIntegrationPlugin::findByName("MusicWorx").get(), &works);
        EXPECT_EQ(ZBIntegrationPlugin::findByName("musicworx").get(), nullptr);  // names match exactly
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")).get(), &works);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("tidal://track/12")).get(), &tidal);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("/music/tidal://track/12")).get(), nullptr);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("spotify://track/1")).get(), nullptr);
        EXPECT_FALSE(works.wantsPlaybackPositionEvents());

        // A later client of the same name takes the entry over; its going removes the entry.
        {
            FakeService again("TIDAL", "tidal://track/");
            EXPECT_EQ(ZBIntegrationPlugin::findByName("TIDAL").get(), &again);
        }
        EXPECT_EQ(ZBIntegrationPlugin::findByName("TIDAL").get(), nullptr);
    }
    EXPECT_EQ(ZBIntegrationPlugin::findByName("MusicWorx").get(), nullptr);
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")).get(), nullptr);
}

TEST(IntegrationRegistry, TheDecoderManagerOpensLinksOfRegisteredClientsWithoutAFile)
{
    ZBCodecParams request;
    request.path = ZBString("musicworx://track/42");
    request.format = {44100, 2, 32, 32, 0, false};
    {
        ZBDecoderManager manager(50);
        manager.addDecoder(new AcceptingDecoder);
        EXPECT_FALSE(manager.open(request, 1.0f));  // no client claims the link: not a file either
    }
    FakeService works("MusicWorx", "musicworx://track/");
    ZBDecoderManager manager(50);
    manager.addDecoder(new AcceptingDecoder);
    EXPECT_TRUE(manager.open(request, 1.0f));
}

TEST(IntegrationRegistry, LookUpsFollowTheRegistrationsOfTheMoment)
{
    struct Case {
        const char* name;
        const char* link;
        int expected;  // index of the client found, -1 for none
    };
    // Lower case names the same service under another name; the empty prefix claims any link
    // only while its client is registered.
    {
        FakeService upper("TIDAL", "tidal://track/");
        FakeService lower("tidal", "TIDAL://track/");
        FakeService* clients[] = {&upper, &lower};
        const Case cases[] = {
            {"exact prefix", "tidal://track/12", 0},
            {"prefix in other case", "TIDAL://track/12", 1},
            {"mixed case matches neither", "Tidal://track/12", -1},
            {"prefix not at the start", " tidal://track/12", -1},
            {"prefix later in the link", "file:///tidal://track/12", -1},
            {"prefix alone", "tidal://track/", 0},
            {"empty link", "", -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ZBIntegrationPlugin* expected = c.expected < 0 ? nullptr : clients[c.expected];
            EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString(c.link)).get(), expected);
        }
        EXPECT_EQ(ZBIntegrationPlugin::findByName("TIDAL").get(), &upper);
        EXPECT_EQ(ZBIntegrationPlugin::findByName("tidal").get(), &lower);
        EXPECT_EQ(ZBIntegrationPlugin::findByName("Tidal").get(), nullptr);
        {
            FakeService any("any", "");
            EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("/music/song.mp3")).get(), &any);
        }
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("/music/song.mp3")).get(), nullptr);
    }
    // The same name twice: the later client is found; either one going removes the name.
    for (bool laterGoesFirst : {false, true}) {
        SCOPED_TRACE(laterGoesFirst ? "later goes first" : "earlier goes first");
        auto earlier = std::make_unique<FakeService>("soundcloud", "soundcloud://track/");
        auto later = std::make_unique<FakeService>("soundcloud", "soundcloud://track/");
        EXPECT_EQ(ZBIntegrationPlugin::findByName("soundcloud").get(), later.get());
        (laterGoesFirst ? later : earlier).reset();
        EXPECT_EQ(ZBIntegrationPlugin::findByName("soundcloud").get(), nullptr);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("soundcloud://track/1")).get(), nullptr);
    }
}

TEST(IntegrationRegistry, AWaitOnAStoppedQueueEndsAtOnce)
{
    // A client going during shutdown asks for its clean-up on a queue that no longer takes
    // work: the wait must not hang.
    ZBDispatchQueueSimple queue("stoppedMain", false);
    queue.stop();
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ZBGlobalTaskDispatch::getInstance()->sync([&] {
        ran = true;
        return false;
    }, &queue));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500) * kSanitizerSlowdown);
    EXPECT_FALSE(ran);
}

TEST(IntegrationRegistry, AWebSignInClientIsFoundAsServiceAndHasNothingToOpenByDefault)
{
    // The sign-in part comes first; the registry and the login window see the same client
    // through its two parts.
    class SignInService : public ZBOAuth2, public FakeService {
    public:
        SignInService() : FakeService("signin", "signin://track/") {}
        void redeemAuthCode(ZBString, ResultCallback done, ZBDispatchQueueBase*) override
        {
            done(0, 0.0, false, ZBString("Connect canceled or not possible"));
        }
    };
    auto client = std::make_shared<SignInService>();
    std::shared_ptr<ZBOAuth2> signIn = client;
    EXPECT_EQ(ZBIntegrationPlugin::findByName("signin").get(), static_cast<ZBIntegrationPlugin*>(client.get()));
    EXPECT_TRUE(signIn->getAuthorizeURL(ZBString("*")).isEmpty());
    bool answered = false;
    signIn->redeemAuthCode(ZBString("znd://redirect"), [&](int, double, bool ok, ZBString message) {
        answered = !ok && !message.isEmpty();
        return true;
    }, nullptr);
    EXPECT_TRUE(answered);
}
