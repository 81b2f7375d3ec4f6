/*
 * Runs the whole headless program against a loopback song-request service and checks the client's
 * sign-in, its buttons in the options window, guests' requests in the rotation and the songbook
 * upload. SetUp starts the server and stores the login; each test then calls startProgram itself,
 * so whatever the start depends on, such as serviceType, has to be set before that call. Results
 * are read from the server's recorded requests, the dialog questions and the captured stderr log.
 * The rotation fixture replaces the client factory, so that a heartbeat goes out when the test
 * asks for one. The last test starts no program and checks only how two preferences choose the
 * service.
 */
#include <gtest/gtest.h>

#include <wx/button.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "gui/PreferencesIds.h"
#include "gui/ZBPreferencesDialog.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "main_dj/video/SongRequestConnector.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/BmqProbe.h"
#include "tests/support/BmqService.h"
#include "tests/support/KaraoQService.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using namespace bmq_service;

constexpr const char* kAccess = "atk-program-5555";

// The program with the song-request service chosen in its settings, against a loopback stand-in
// of the service, and the toolkit up so that the options window is built as on screen.
class SongRequestProgramTest : public HeadlessProgramTest {
protected:
    // The server comes first because the settings need its address. The program is not started
    // here, which leaves the test body time to add routes, stored values or another serviceType.
    // The ASSERT_NO_FATAL_FAILURE wrapper is needed since an ASSERT inside a helper returns from
    // that helper alone.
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
        // This access token is the one the first test expects back in the Authorization header.
        store->setValue("atk", kAccess, true);
        store->setValue("rtk", "rtk-program", true);
    }
    // The program goes first: while it runs, its client may still call the server and its windows
    // need the toolkit.
    void TearDown() override
    {
        stopProgram();
        toolkit.stop();
        server.stop();
    }
    // Runs within startProgram and not within SetUp, so a serviceType changed at the top of a test
    // body still counts. The server is already listening by then and its address is known.
    void preferencesLoaded() override
    {
        ZBPreferences* store = getPreferences();
        ASSERT_NE(store, nullptr);
        store->setInt("SongRequestService", serviceType, false, ZBPreferences::Load);
        store->setString("ServiceBMQApiBase", (server.baseUrl() + "/").c_str(), false, ZBPreferences::Load);
        store->setString("ServiceCaFile", server.caFile().c_str(), false, ZBPreferences::Load);
        store->setString("ServiceBMQClientSecret", kSecret, false, ZBPreferences::Load);
        // KaraoQ's settings go in whichever service is chosen, so a KaraoQ test only has to change
        // serviceType and store its login.
        for (const auto& [name, value] : karaoq_service::configFor(server).settings)
            store->setString(name.c_str(), value.c_str(), false, ZBPreferences::Load);
    }

    // True once the client reports state 1, the signed-in state. The client is fetched anew on
    // every pass because it may not exist yet when the waiting begins.
    bool connected()
    {
        return framesUntil([] {
            ZBKaraokeRequestBase* client = getSongRequestClient();
            return client && client->getState() == 1;
        });
    }
    // Null when there is no dialog, and also when the dialog has no such button. BMQ and KaraoQ
    // share this one id, and only the label tells them apart.
    wxButton* signInButton()
    {
        ZBPreferencesDialog* dialog = getPreferencesDialog();
        return dialog ? dynamic_cast<wxButton*>(dialog->FindWindow(kPrefsKaraoQLoginButtonId)) : nullptr;
    }

    // 0 is BMQ, 1 is KaraoQ and -1 is no service.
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

    // Capturing begins only now, so the positions compared below both come from this stop and not
    // from the start.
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
    // The server runs on through the restart, so its list covers both runs: one request for each
    // start. The same token in both shows that the second start used the stored login again.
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
    // The label reads the same while the venue is signed in; that a press now means signing out
    // shows only in the question.
    EXPECT_EQ(button->GetLabel(), "Login to BMQ");

    // Start-up may have asked its own questions.
    const size_t asked = answers.questions().size();
    // Left at its defaults the answer is a refusal; the songbook test sets ok for a yes. It is
    // queued before the press so that it is ready when the question comes.
    ZBDialogAnswer no;
    answers.queueAnswer(no);
    wxCommandEvent press(wxEVT_BUTTON, kPrefsKaraoQLoginButtonId);
    press.SetEventObject(button);
    // The handler runs inside this call, but what it defers waits for runPending, so the questions
    // are counted only after that.
    button->ProcessWindowEvent(press);
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), asked + 1);
    EXPECT_EQ(answers.questions().back().message, "Sign out of this service?");
    // Refusing must leave the client signed in.
    EXPECT_EQ(getSongRequestClient()->getState(), 1);
}

TEST_F(SongRequestProgramTest, KaraoQSignsInAndItsSongbookButtonReachesTheClient)
{
    // Both the service type and the routes must be in place before startProgram, because the
    // client signs in during the start.
    serviceType = 1;
    karaoq_service::routeWebService(server, 41, karaoq_service::venueRow(41, 7, "Harbour"), "");
    {
        auto store = openStore(std::filesystem::path(temp / "data") / "KOVA-QUA3" / "KaraoQ");
        ASSERT_NE(store, nullptr);
        // The value stored as eml comes back below as the client's account name.
        store->setValue("eml", "host@venue.test", true);
        store->setValue("pss", "*", true);
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NE(getSongRequestClient(), nullptr);
    EXPECT_EQ(getSongRequestClient()->getServiceName(), "KaraoQ");
    ASSERT_TRUE(connected());
    EXPECT_EQ(getSongRequestClient()->getAccountName(), "host@venue.test");
    ZBPreferencesDialog* dialog = getPreferencesDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(signInButton()->GetLabel(), "Login to KaraoQ");
    auto* songbook = dynamic_cast<wxButton*>(dialog->FindWindow(kPrefsKaraoQUpdateButtonId));
    ASSERT_NE(songbook, nullptr);
    EXPECT_TRUE(songbook->IsShown());
    EXPECT_TRUE(songbook->IsEnabled());

    // The library holds no karaoke tracks: the client says so and sends nothing.
    const size_t asked = answers.questions().size();
    wxCommandEvent press(wxEVT_BUTTON, kPrefsKaraoQUpdateButtonId);
    press.SetEventObject(songbook);
    songbook->ProcessWindowEvent(press);
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), asked + 1);
    EXPECT_EQ(answers.questions().back().message,
              "No tracks available for the catalog/songbook. Add tracks or check your KaraoQ settings/preferences!");
    // The list covers the whole run, so a fourth request would mean that the press had sent
    // something.
    EXPECT_TRUE(server.requests().size() == 3u) << "the sign-in's three calls only";
}

TEST_F(SongRequestProgramTest, WithoutAServiceThereIsNoClientAndNoButton)
{
    serviceType = -1;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(getSongRequestClient(), nullptr);
    EXPECT_EQ(signInButton(), nullptr);
    // A few frames give a client that should not exist the chance to call the server; without them
    // the empty list would prove little.
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(server.requests().empty());
}

// How often a log holds a text.
size_t occurrences(const std::string& log, const std::string& text)
{
    size_t count = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// The program's client with its heartbeats run by the test, one at a time.
class SongRequestRotationTest : public SongRequestProgramTest {
protected:
    void SetUp() override
    {
        // The service type passed in is ignored, as this fixture is for BMQ only. The
        // configuration is read inside the lambda, when the program asks for its client, because
        // the server's address enters the settings during the start.
        setSongRequestClientFactory([this](int, ZBKaraokeRequestBase::NotificationCallback notify,
                                           ZBDispatchQueueBase* queue) {
            ZBServiceConfig config = getServiceConfig("BMQ");
            // 24 * 3600 * 1000 = 86,400,000 ms, a whole day, so no heartbeat of the timer's own
            // falls into a test and exchange() decides when one is sent.
            config.heartbeatMs = 24 * 3600 * 1000;
            probe = new BmqProbe(std::move(notify), queue, std::move(config));
            return probe;
        });
        SongRequestProgramTest::SetUp();
    }
    // The factory's lambda holds this fixture, so it must be removed before the fixture dies;
    // otherwise the next program start would write to a destroyed probe member.
    void TearDown() override
    {
        SongRequestProgramTest::TearDown();
        setSongRequestClientFactory(nullptr);
    }

    // One exchange, with the frames running meanwhile; the request the service received.
    RecordedRequest exchange()
    {
        // Atomic because the callback may set it from another thread while this one runs the
        // frames. The server's list keeps growing, so the last heartbeat in it is the one just
        // made; without any, an empty request is returned.
        std::atomic<bool> done{false};
        probe->heartbeatOnQueue([&done] { done = true; });
        EXPECT_TRUE(framesUntil([&done] { return done.load(); }));
        const auto sent = heartbeats();
        return sent.empty() ? RecordedRequest() : sent.back();
    }
    std::vector<RecordedRequest> heartbeats() const
    {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests())
            if (request.path == kHeartbeatPath)
                found.push_back(request);
        return found;
    }
    // Under the skin lock.
    ZBList* specialList(int32_t kind)
    {
        auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
        return browser ? browser->getSpecialList(kind) : nullptr;
    }
    std::vector<ZBListItem> rotationLines()
    {
        // The items are copied while the lock is held, so callers can go on reading them while
        // later frames change the list. A missing list gives an empty result, which lets a waiting
        // caller simply try again.
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBList* rotation = specialList(ZBNodeBrowser::KaraokeRotation);
        return rotation ? rotation->getItems() : std::vector<ZBListItem>();
    }

    BmqProbe* probe = nullptr;   // the program's, while it runs
};

TEST_F(SongRequestRotationTest, AGuestsRequestWaitsInTheRotationAndTheHostsApprovalReachesTheService)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(connected());
    const std::string song = temp / "requested song.cdg";
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(song);
    record.tags[TAG_ARTIST] = ZBString("Harbour Band");
    record.tags[TAG_TITLE] = ZBString("Tide Song");
    // The track must be in the database before the heartbeat, since the service names it only by
    // its file path and the program has to find the id for it.
    const int trackId = ZBDatabase::getInstance()->addTrack(&record);
    ASSERT_GE(trackId, 0);
    server.route("POST", kHeartbeatPath,
                 ServiceAnswer::json(200, "{\"new_requests\":[{\"key_adjust\":1,\"singer\":{\"nickname\":\"Nia\"},"
                                          "\"track\":{\"filename_id\":\"" + song + "\"}}]}"));
    const size_t asked = answers.questions().size();

    // The capture also covers the three frames after the line appears, so a late second queue
    // update would be counted as well.
    testing::internal::CaptureStderr();
    exchange();
    ASSERT_TRUE(framesUntil([&] { return rotationLines().size() == 1; }));
    window->advanceFrames(3, 1.0f / 30);
    const std::string log = testing::internal::GetCapturedStderr();
    const ZBListItem line = rotationLines().front();
    EXPECT_EQ(line.id, trackId);
    EXPECT_EQ(line.singerName.toStdString(), "Nia");
    EXPECT_TRUE(line.needsApproval);
    EXPECT_EQ(line.kadj, 1.0f);
    EXPECT_EQ(answers.questions().size(), asked) << "no question for a guest's request";
    // One queue update for the change, holding the line.
    EXPECT_EQ(occurrences(log, "** bmq: updateQueue:"), 1u) << log;
    EXPECT_NE(log.find("  - trackId=" + std::to_string(trackId) + ", filenameId='" + song +
                       "', singer='Nia', keyAdj=1.00, playingNow=0, pos=0"),
              std::string::npos)
        << log;

    // From here the service has nothing new to report; with the old route the next exchange would
    // deliver Nia's request again.
    server.route("POST", kHeartbeatPath, ServiceAnswer::json(200, "{}"));
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        specialList(ZBNodeBrowser::KaraokeRotation)->lineAction(0, 0, 1, 10, false);   // the host approves
    }
    // These frames let the approval get from the list to the client before the next heartbeat is
    // put together.
    window->advanceFrames(2, 1.0f / 30);
    const RecordedRequest sent = exchange();
    const std::string approved = formValue(sent, "tracks_approved");
    EXPECT_NE(approved.find("\"singer_name\":\"Nia\""), std::string::npos) << approved;
    EXPECT_NE(approved.find("\"title\":\"Tide Song\""), std::string::npos) << approved;
    EXPECT_NE(formValue(sent, "tracks_queue").find(song), std::string::npos);
    EXPECT_FALSE(rotationLines().front().needsApproval);
}

TEST_F(SongRequestRotationTest, TheSongbookButtonPublishesTheLibrarysCollection)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(connected());
    server.route("POST", kSongbooksPath, ServiceAnswer::json(200, "{}"));
    const std::string song = temp / "collection song.cdg";
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(song);
    const int trackId = ZBDatabase::getInstance()->addTrack(&record);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        ZBList* collection = specialList(ZBNodeBrowser::Collection);
        ASSERT_NE(collection, nullptr);
        // Being in the database is not enough: the songbook is made from the Collection list, so
        // the track is inserted there too.
        collection->insertItem(ZBListItem(trackId), -1, true, true);
    }
    ZBPreferencesDialog* dialog = getPreferencesDialog();
    ASSERT_NE(dialog, nullptr);
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(kPrefsKaraoQUpdateButtonId));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->IsShown());
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_EQ(button->GetLabel(), "Update BMQ Songbook");

    // The venue has a songbook already: its replacement is confirmed, then named.
    ZBDialogAnswer yes;
    yes.ok = true;
    ZBDialogAnswer name;
    name.ok = true;
    name.text = "Harbour Bar";
    // Answers are used up in the order they were queued, so the confirmation has to precede the
    // name.
    answers.queueAnswer(yes);
    answers.queueAnswer(name);
    wxCommandEvent press(wxEVT_BUTTON, kPrefsKaraoQUpdateButtonId);
    press.SetEventObject(button);
    button->ProcessWindowEvent(press);
    answers.runPending();
    std::string songbook;
    // The upload may still be under way when runPending returns, so the frames run on until a
    // songbook has been posted.
    ASSERT_TRUE(framesUntil([&] {
        for (const RecordedRequest& request : server.requests())
            if (request.path == kSongbooksPath)
                songbook = formValue(request, "songbook");
        return !songbook.empty();
    }));
    EXPECT_NE(songbook.find("\"name\":\"Harbour Bar\""), std::string::npos) << songbook;
    EXPECT_NE(songbook.find(song), std::string::npos) << songbook;
}

TEST(SongRequestServiceChoice, AnOlderKaraoQSwitchCountsOnlyWhileNoServiceIsChosen)
{
    struct Case {
        int32_t service;   // kSkip: not stored
        int32_t karaoQ;
        int expected;
    };
    constexpr int32_t kSkip = -100;
    // Traced: {-1, 1, 1} has no service chosen, so the older switch decides and gives 1. {0, 1, 0}
    // has service 0 chosen, which wins although the switch is on. {-7, 0, -1} shows that another
    // negative number also ends as no service.
    const Case cases[] = {
        {kSkip, 0, -1}, {kSkip, 1, 1}, {-1, 1, 1}, {-1, 0, -1}, {0, 1, 0}, {1, 0, 1}, {-7, 0, -1},
    };
    TempFolder temp;
    // Copied into a string at once, as setenv may invalidate the pointer that getenv returned.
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
        // Each case loads its own preferences and drops them here, so a service set by one case is
        // not still in memory for the next.
        deletePreferences();
    }
    if (oldDataHome.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
}

}  // namespace
