#include <gtest/gtest.h>

#include <wx/button.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialog.h"
#include "integrations/KaraokeRequest/ZBKaraokeRequestBase.h"
#include "main_dj/SongRequestConnector.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/BmqService.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using namespace bmq_service;

constexpr const char* kAccess = "atk-program-5555";

// The program with the song-request service chosen in its settings, against a loopback stand-in
// of the service, and the toolkit up so that the options window is built as on screen.
class SongRequestProgramTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        server.route("GET", kUserPath, userAnswer());
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        // The venue signed in during an earlier run.
        const std::filesystem::path folder = std::filesystem::path(temp / "data") / "KOVA-QUA3" / "BMQ";
        auto store = openStore(folder);
        ASSERT_NE(store, nullptr);
        store->setValue("atk", kAccess, true);
        store->setValue("rtk", "rtk-program", true);
    }
    void TearDown() override
    {
        stopProgram();
        toolkit.stop();
        server.stop();
    }
    void preferencesLoaded() override
    {
        ZBPreferences* store = getPreferences();
        ASSERT_NE(store, nullptr);
        store->setInt("SongRequestService", serviceType, false, ZBPreferences::Load);
        store->setString("ServiceBMQApiBase", (server.baseUrl() + "/").c_str(), false, ZBPreferences::Load);
        store->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Load);
        store->setString("ServiceBMQClientSecret", kSecret, false, ZBPreferences::Load);
    }

    bool connected()
    {
        return framesUntil([] {
            ZBKaraokeRequestBase* client = getSongRequestClient();
            return client && client->getState() == 1;
        });
    }
    wxButton* signInButton()
    {
        ZBPreferencesDialog* dialog = getPreferencesDialog();
        return dialog ? dynamic_cast<wxButton*>(dialog->FindWindow(kPrefsKaraoQLoginButtonId)) : nullptr;
    }

    int serviceType = 0;
    ServiceTestServer server{true};
    TestToolkit toolkit;
};

TEST_F(SongRequestProgramTest, TheVenueSignsInAtStartAndAgainAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NE(getSongRequestClient(), nullptr);
    EXPECT_EQ(getSongRequestClient()->getServiceName(), "BMQ");
    ASSERT_TRUE(connected());

    testing::internal::CaptureStderr();
    stopProgram();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(getSongRequestClient(), nullptr);
    // The client's clean-up ran while the dispatcher still did.
    const size_t cleanup = log.find("bmq: cleanup finished");
    ASSERT_NE(cleanup, std::string::npos) << log;
    EXPECT_LT(cleanup, log.find("UninitializeApplication 17")) << log;

    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(connected());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kAccess);
}

TEST_F(SongRequestProgramTest, TheOptionsWindowsButtonOffersToSignOut)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(connected());
    wxButton* button = signInButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsShown());
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_EQ(button->GetLabel(), "Login to BMQ");

    // Start-up may have asked its own questions.
    const size_t asked = answers.questions().size();
    ZBDialogAnswer no;
    answers.queueAnswer(no);
    wxCommandEvent press(wxEVT_BUTTON, kPrefsKaraoQLoginButtonId);
    press.SetEventObject(button);
    button->ProcessWindowEvent(press);
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), asked + 1);
    EXPECT_EQ(answers.questions().back().message, "Sign out of this service?");
    EXPECT_EQ(getSongRequestClient()->getState(), 1);
}

TEST_F(SongRequestProgramTest, WithoutAServiceThereIsNoClientAndNoButton)
{
    serviceType = -1;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(getSongRequestClient(), nullptr);
    EXPECT_EQ(signInButton(), nullptr);
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(server.requests().empty());
}

TEST(SongRequestServiceChoice, AnOlderKaraoQSwitchCountsOnlyWhileNoServiceIsChosen)
{
    struct Case {
        int32_t service;   // kSkip: not stored
        int32_t karaoQ;
        int expected;
    };
    constexpr int32_t kSkip = -100;
    const Case cases[] = {
        {kSkip, 0, -1}, {kSkip, 1, 1}, {-1, 1, 1}, {-1, 0, -1}, {0, 1, 0}, {1, 0, 1}, {-7, 0, -1},
    };
    TempFolder temp;
    std::string oldDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.service) + " " + std::to_string(c.karaoQ));
        loadPreferences();
        ZBPreferences* store = getPreferences();
        ASSERT_NE(store, nullptr);
        if (c.service != kSkip)
            store->setInt("SongRequestService", c.service, false, ZBPreferences::Load);
        store->setInt("EnableKaraoQ", c.karaoQ, false, ZBPreferences::Load);
        EXPECT_EQ(songRequestServiceType(), c.expected);
        deletePreferences();
    }
    if (oldDataHome.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
}

}  // namespace
