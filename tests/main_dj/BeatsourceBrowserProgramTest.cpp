#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ZBPreferences.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/beatlink/ZBBrowserPluginBeatLink.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/main_dj/ServiceProgramTest.h"
#include "tests/support/FakeBeatportKit.h"
#include "tests/support/RecordingLoginWindow.h"
#include "tests/support/ServiceBodies.h"

namespace {

// The program with Beatsource configured over the scripted client kit: start-up makes the plugin
// and its client, the Offline Locker fills, and when the service demands it the deck playing
// one of its tracks stops.
class BeatsourceBrowserProgramTest : public ServiceProgramTest {
protected:
    FakeBeatportKit kit;
    std::shared_ptr<std::vector<std::string>> windowLog;

    void SetUp() override
    {
        kit.storedSession = beatport::Online;
        kit.pages["locker"] = {0, "", "[{\"track\":{\"id\":7,\"name\":\"Lantern\",\"artists\":[{\"name\":\"Kite\"}]}}]",
                               "", 1, 1, 1, 1};
        kit.tracks[7].bytes = makeToneWav(2);
        windowLog = RecordingLoginWindow::install();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(showResultsList("beatsource"));
    }
    void TearDown() override
    {
        stopServiceProgram();
        ZBServiceBrowserPlugin::setLoginWindowMaker(nullptr);
    }
    void preferencesLoaded() override
    {
        ZBPreferences* preferences = getPreferences();
        // The kit stands in for the service: the address only marks Beatsource as configured.
        preferences->setString("ServiceBeatsourceApiBase", "https://127.0.0.1:9", false, ZBPreferences::Program);
        preferences->setInt("DisableBeatsource", 0, false, ZBPreferences::Program);
        registerServiceBrowserPlugins();
    }
    ZBBrowserPluginBeatLink* plugin()
    {
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        return browser ? dynamic_cast<ZBBrowserPluginBeatLink*>(browser->getPluginByType(ZBBrowserPlugin::kTypeBeatsource))
                       : nullptr;
    }
};

TEST_F(BeatsourceBrowserProgramTest, ADeckPlayingABeatsourceTrackStopsWhenTheServiceSaysSo)
{
    ZBBrowserPluginBeatLink* beatsource = plugin();
    ASSERT_NE(beatsource, nullptr);
    ASSERT_NE(beatsource->getService(), nullptr);
    EXPECT_FALSE(beatsource->isBeatport());
    EXPECT_EQ(windowLog->front(), "made scheme=znd-bs title=Connect to Beatsource at 10,10 size 900x700");

    // Signed in online from the stored session: the Offline Locker fills with track 7.
    ZBList* locker = nullptr;
    ASSERT_TRUE(framesUntil([&] {
        ZBSkin::LockGuard guard(*window->getSkin());
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        locker = browser->getListBySlot(beatsource->getLockerListSlot());
        return locker && locker->getCount() == 1;
    }));
    ZBListItem track;
    ASSERT_TRUE(locker->getItemAt(0, &track));
    ASSERT_TRUE(loadOnDeckA(track));
    ASSERT_TRUE(deckALoaded("beatsource://track/7"));
    EXPECT_GT(playDeckA(4096), 0.05f);
    ASSERT_TRUE(deckPlayers[0]->isPlaying());

    kit.raise(beatport::StopPlayback, "account in use elsewhere");
    EXPECT_TRUE(framesUntil([&] { return !deckPlayers[0]->isPlaying(); }));
}

}  // namespace
