#include <gtest/gtest.h>

#include "codecs/ZBDecoderManager.h"
#include "integrations/ZBIntegrationPlugin.h"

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

} // namespace

TEST(IntegrationRegistry, ClientsAreFoundByNameAndByTrackLinkWhileRegistered)
{
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")), nullptr);
    {
        FakeService works("MusicWorx", "musicworx://track/");
        FakeService tidal("TIDAL", "tidal://track/");
        EXPECT_EQ(ZBIntegrationPlugin::findByName("MusicWorx"), &works);
        EXPECT_EQ(ZBIntegrationPlugin::findByName("musicworx"), nullptr);  // names match exactly
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")), &works);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("tidal://track/12")), &tidal);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("/music/tidal://track/12")), nullptr);
        EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("spotify://track/1")), nullptr);
        EXPECT_FALSE(works.wantsPlaybackPositionEvents());

        // A later client of the same name takes the entry over; its going removes the entry.
        {
            FakeService again("TIDAL", "tidal://track/");
            EXPECT_EQ(ZBIntegrationPlugin::findByName("TIDAL"), &again);
        }
        EXPECT_EQ(ZBIntegrationPlugin::findByName("TIDAL"), nullptr);
    }
    EXPECT_EQ(ZBIntegrationPlugin::findByName("MusicWorx"), nullptr);
    EXPECT_EQ(ZBIntegrationPlugin::findByTrackURL(ZBString("musicworx://track/7")), nullptr);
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
