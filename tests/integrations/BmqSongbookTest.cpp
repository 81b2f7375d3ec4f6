/*
 * Drives the client's songbook upload against the loopback server and checks the questions put to
 * the host, the posted form and the notifications that come back. A test calls start() first,
 * makes its lists with listOf, queues the host's answers and then submits, because a submit takes
 * its answers from that script. The client receives plain list pointers while the test keeps
 * ownership, so lists have to outlive the upload. Time moves only when a test advances the shared
 * clock, which makes the pacing between uploads exact.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ZBDialogAnswers.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "tests/integrations/BmqClientFixture.h"
#include "tests/support/ManualServiceClock.h"

namespace {

using namespace bmq_service;

constexpr const char* kNoTracks =
    "No tracks available for the catalog/songbook. Add tracks or check your BMQ settings/preferences!";
// Belongs to lists that have entries but no track the library knows; kNoTracks is for a submit
// whose lists are all null.
constexpr const char* kNoContentBox = "No content available for the catalog/songbook (2).";
constexpr const char* kExistingSongbook =
    "Uploading a new catalog/songbook may reset the queue/requests for existing customers. Continue?";

// Unregisters the list while the object still exists; after the delete the pointer would dangle.
struct ListDeleter {
    void operator()(ZBList* list) const
    {
        ZBList::unregister(list);
        delete list;
    }
};
using OwnedList = std::unique_ptr<ZBList, ListDeleter>;

// A library track; bpm 0 leaves it without a beat grid.
int libraryTrack(const std::string& location, double bpm = 0.0, const char* artist = "Artist")
{
    TZBDatabaseTrack record;
    record.tags[TAG_FILENAME] = ZBString(location);
    record.tags[TAG_ARTIST] = ZBString(artist);
    // Without a section the track carries no tempo, and the songbook then reports its bpm as 0.
    if (bpm > 0) {
        TZBGridSection section;
        section.bpm = bpm;
        record.bgs.push_back(section);
    }
    return ZBDatabase::getInstance()->addTrack(&record);
}

// A list holding the tracks, count entries in turn.
OwnedList listOf(const std::vector<int>& tracks, size_t count)
{
    OwnedList list(ZBList::create(ZBString("songbook source"), false, 1, -1));
    std::vector<ZBListItem> items;
    items.reserve(count);
    // Entries repeat in rotation: two tracks and a count of 3 give a, b, a. The tracks must not be
    // empty when count is above 0, since the index is taken modulo their number.
    for (size_t n = 0; n < count; ++n)
        items.emplace_back(tracks[n % tracks.size()]);
    list->setItems(items);
    return list;
}

// With ok false this stands for a "no" to a confirmation as well as for a cancelled text entry;
// text matters only where a name is asked.
ZBDialogAnswer answer(bool ok, std::string text = std::string())
{
    ZBDialogAnswer made;
    made.ok = ok;
    made.text = std::move(text);
    return made;
}

// A client with a clock the test moves, the host's answers scripted and the service's songbook
// endpoint on the loopback server. Without stored tokens the venue has no songbook yet.
class BmqSongbook : public BmqClientFixture {
protected:
    void SetUp() override
    {
        BmqClientFixture::SetUp();
        setDialogHandler(&answers);
        server.route("POST", kSongbooksPath, ServiceAnswer::json(200, "{\"id\":77}"));
        tracks = {libraryTrack(folder + "/a.cdg"), libraryTrack(folder + "/b.cdg")};
    }
    void TearDown() override
    {
        // The client goes first, so it is gone before its dialog handler is. The handler points at
        // a member of this fixture and is cleared before that member dies.
        client.reset();
        setDialogHandler(nullptr);
        BmqClientFixture::TearDown();
    }
    void start(bool connected = false)
    {
        if (connected) {
            // Tokens and the user route have to be in place before makeClient, because the client
            // signs in as it starts.
            storeTokens("atk-songbook", "rtk-songbook");
            server.route("GET", kUserPath, userAnswer());
        }
        ZBServiceConfig config = configFor(server);
        // One day, 86,400,000 ms, keeps the heartbeat from firing during a test.
        config.heartbeatMs = 24 * 3600 * 1000;
        config.clock = clock;
        makeClient(config);
        if (connected) {
            // Waits for the sign-in to finish, so a submit that follows already meets a connected
            // venue.
            ASSERT_EQ(nextConnectionNotice(), "connected");
        }
        // Drops the notices from start-up, so tests can compare the whole list with the upload's
        // own steps.
        notifications.clear();
    }

    // Submits with the name answered (or the entry cancelled) and waits for the upload's end.
    void submitNamed(std::list<ZBList*> lists, const char* name)
    {
        // Answers are used in the order queued. A test that expects a confirmation first queues
        // that answer before calling this, and the name follows it.
        answers.queueAnswer(name ? answer(true, name) : answer(false));
        client->submitCatalogContent(std::move(lists));
        awaitUploadEnd();
    }
    // A songbook of 110,000 songs is megabytes of JSON over loopback TLS: on a busy machine its
    // upload alone can take longer than the usual 20 s wait.
    void awaitUploadEnd()
    {
        // Any finished upload still in notifications ends the wait at once, so a test with a
        // second upload clears them before submitting again.
        ASSERT_TRUE(drainUntil([&] {
            for (const BmqNotification& note : notifications)
                if (note.type == ZBKaraokeRequestBase::NotifyUploadDone ||
                    note.type == ZBKaraokeRequestBase::NotifyUploadFailed)
                    return true;
            return false;
        }, std::chrono::seconds(120)));
    }
    std::vector<int> notificationTypes() const
    {
        std::vector<int> types;
        for (const BmqNotification& note : notifications)
            types.push_back(note.type);
        return types;
    }
    // The songbook of the last upload, parsed (the caller deletes it).
    cJSON* lastSongbook() const
    {
        // Returns null when nothing was uploaded or the text is not valid JSON, so callers assert
        // on it before reading.
        const auto uploads = requestsTo(kSongbooksPath);
        return uploads.empty() ? nullptr : cJSON_Parse(formValue(uploads.back(), "songbook").c_str());
    }
    std::string lastQuestion() const
    {
        const auto asked = answers.questions();
        // The placeholder turns a missing question into a readable mismatch instead of calling
        // back() on an empty list.
        return asked.empty() ? "(none)" : asked.back().message;
    }

    ZBDialogAnswerProvider answers;
    std::shared_ptr<ManualServiceClock> clock = std::make_shared<ManualServiceClock>();
    std::vector<int> tracks;
};

TEST_F(BmqSongbook, AnUploadPostsTheSongbookAndReportsEachStep)
{
    start();
    OwnedList first = listOf({libraryTrack(folder + "/slow.cdg", 40.0, "Slow"),
                              libraryTrack(folder + "/none.cdg", 0.0, "None")}, 2);
    OwnedList second = listOf({libraryTrack(folder + "/fast.cdg", 127.6, "Fast")}, 1);
    // The null between the lists is skipped and the order is kept: two songs from the first and
    // one from the second make the three checked below.
    submitNamed({first.get(), nullptr, second.get()}, "Harbour Bar");

    const auto asked = answers.questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ZBDialogQuestion::Text);
    EXPECT_EQ(asked[0].message, "Please enter the venue / songbook name");
    EXPECT_EQ(asked[0].caption, "Venue / Songbook name");
    EXPECT_EQ(asked[0].choices, std::vector<std::string>{"Songbook"});
    EXPECT_EQ(notificationTypes(), (std::vector<int>{ZBKaraokeRequestBase::NotifyUploadPrepare,
                                                     ZBKaraokeRequestBase::NotifyUploadStart,
                                                     ZBKaraokeRequestBase::NotifyUploadDone}));
    EXPECT_EQ(notifications[0].text, "prepare");
    EXPECT_EQ(notifications[1].text, "uploading");
    EXPECT_EQ(notifications[2].text, "");

    const auto uploads = requestsTo(kSongbooksPath);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(formValue(uploads[0], "action"), "upload");
    EXPECT_EQ(formValue(uploads[0], "playback_tool"), "10");
    EXPECT_EQ(formValue(uploads[0], "songbook_desc"), "Test songbook1");
    cJSON* document = lastSongbook();
    ASSERT_NE(document, nullptr);
    const cJSON* songbook = cJSON_GetObjectItem(document, "songbook");
    EXPECT_STREQ(cJSON_GetObjectItem(songbook, "name")->valuestring, "Harbour Bar");
    EXPECT_STREQ(cJSON_GetObjectItem(songbook, "description")->valuestring, "My super awesome songbook");
    EXPECT_EQ(cJSON_GetObjectItem(songbook, "default")->valueint, 1);
    const cJSON* songs = cJSON_GetObjectItem(songbook, "songs");
    ASSERT_EQ(cJSON_GetArraySize(songs), 3);
    // A tempo of 40 is reported as 0, just like a track without a grid, while 127.6 is rounded to
    // 128.
    const std::pair<const char*, int> expected[] = {{"Slow", 0}, {"None", 0}, {"Fast", 128}};
    for (int n = 0; n < 3; ++n) {
        const cJSON* song = cJSON_GetArrayItem(songs, n);
        EXPECT_STREQ(cJSON_GetObjectItem(song, "artist")->valuestring, expected[n].first);
        EXPECT_EQ(cJSON_GetObjectItem(song, "bpm")->valueint, expected[n].second) << expected[n].first;
    }
    cJSON_Delete(document);
}

TEST_F(BmqSongbook, UploadsArePacedTwoMinutesApart)
{
    start();
    OwnedList list = listOf(tracks, 2);
    submitNamed({list.get()}, "First");
    // The window is 120 seconds. At 30 s, 90 remain and are shown rounded up as 2 minutes; at 70
    // s, 50 remain and are shown in seconds; at 120 s the upload goes through. The refused
    // attempts must not restart the window, or the last step would fail.
    struct Step {
        int secondsAfterFirst;
        const char* box;   // null: accepted
    } const steps[] = {
        {30, "Please don't send another catalog/songbook so soon - wait 2 minute(s)"},
        {70, "Please don't send another catalog/songbook so soon - wait 50 second(s)"},
        {120, nullptr},
    };
    int elapsed = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.secondsAfterFirst);
        // Steps count from the first upload but the clock moves by differences: 30, 40 and then 50
        // seconds.
        clock->advance(int64_t(step.secondsAfterFirst - elapsed) * 1000);
        elapsed = step.secondsAfterFirst;
        if (step.box) {
            client->submitCatalogContent({list.get()});
            EXPECT_EQ(lastQuestion(), step.box);
            EXPECT_EQ(answers.questions().back().kind, ZBDialogQuestion::Box);
            EXPECT_EQ(answers.questions().back().caption, "");
            continue;
        }
        // Removes the first upload's end, which would otherwise satisfy the wait in submitNamed
        // immediately.
        notifications.clear();
        submitNamed({list.get()}, "Second");
    }
    EXPECT_EQ(requestsTo(kSongbooksPath).size(), 2u);
}

TEST_F(BmqSongbook, MoreThanTheRecommendedCountIsConfirmedAndEachListCapped)
{
    start();
    OwnedList large = listOf(tracks, 110000);
    OwnedList small = listOf(tracks, 10000);
    answers.queueAnswer(answer(false));
    client->submitCatalogContent({large.get(), small.get()});
    EXPECT_EQ(lastQuestion(), "You have 120000 karaoke tracks which is more than the max recommended 100000 tracks "
                              "- only these tracks will be visible. Continue?");
    // Declining ends the submit there: the name is never asked.
    EXPECT_EQ(answers.questions().size(), 1u);

    // A declined upload is not paced.
    answers.queueAnswer(answer(true));
    submitNamed({large.get(), small.get()}, "Big");
    cJSON* document = lastSongbook();
    ASSERT_NE(document, nullptr);
    // The cap of 100,000 applies to each list, not to the sum: 100,000 from the large one plus
    // 10,000 from the small one. The lists repeat two tracks, so this also shows that duplicates
    // are kept.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(cJSON_GetObjectItem(document, "songbook"), "songs")), 110000);
    cJSON_Delete(document);
}

TEST_F(BmqSongbook, OnlyNullListsHaveNoContentAndStartNoPacing)
{
    start();
    // No lists at all is silently ignored, with neither a box nor a notification, unlike lists
    // that are all null.
    client->submitCatalogContent({});
    EXPECT_TRUE(answers.questions().empty());
    // The clock stands still between the attempts, so a started pacing window would show its own
    // box the second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        client->submitCatalogContent({nullptr, nullptr});
        EXPECT_EQ(lastQuestion(), kNoTracks);
    }
    EXPECT_EQ(answers.questions().size(), 2u);
    // Notifications arrive through the queue and are recorded only once it runs.
    queue.runPending();
    ASSERT_EQ(notifications.size(), 2u);
    for (const BmqNotification& note : notifications) {
        EXPECT_EQ(note.type, ZBKaraokeRequestBase::NotifyUploadFailed);
        EXPECT_EQ(note.text, "no content");
        EXPECT_EQ(note.value, -1);
    }
    EXPECT_TRUE(requestsTo(kSongbooksPath).empty());
}

TEST_F(BmqSongbook, ACancelledNameUploadsAnEmptyName)
{
    start();
    OwnedList list = listOf(tracks, 1);
    // Cancelling the entry does not cancel the upload; it goes out with an empty name.
    submitNamed({list.get()}, nullptr);
    cJSON* document = lastSongbook();
    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(document, "songbook"), "name")->valuestring, "");
    cJSON_Delete(document);
}

TEST_F(BmqSongbook, AVenueWithASongbookConfirmsBeforeItIsReplaced)
{
    start(true);
    OwnedList list = listOf(tracks, 1);
    answers.queueAnswer(answer(false));
    client->submitCatalogContent({list.get()});
    EXPECT_EQ(lastQuestion(), kExistingSongbook);
    // Two answers are consumed here: yes to replacing the songbook, then the name.
    answers.queueAnswer(answer(true));
    submitNamed({list.get()}, "Again");
    EXPECT_EQ(requestsTo(kSongbooksPath).size(), 1u);
    EXPECT_EQ(requestsTo(kSongbooksPath)[0].header("Authorization"), "Bearer atk-songbook");
}

TEST_F(BmqSongbook, AFailedPostReportsTheServicesMessage)
{
    start();
    // Takes the place of the successful answer routed in SetUp, and the text at error.message is
    // what the host gets to see.
    server.route("POST", kSongbooksPath, ServiceAnswer::json(422, "{\"error\":{\"message\":\"songbook too large\"}}"));
    OwnedList list = listOf(tracks, 1);
    submitNamed({list.get()}, "Venue");
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications.back().type, ZBKaraokeRequestBase::NotifyUploadFailed);
    EXPECT_EQ(notifications.back().text, "songbook too large");
}

TEST_F(BmqSongbook, TheNoContentBoxOpensOnTheUserInterfacesThread)
{
    start();
    // The list has an entry, so it passes the first content check and the name is asked; the
    // missing track shows up only while the songbook is prepared.
    OwnedList gone = listOf({987654321}, 1);   // a track the library does not hold
    answers.queueAnswer(answer(true, "Venue"));
    client->submitCatalogContent({gone.get()});
    // The client hands the box over; it opens only when this thread runs the handed work.
    ASSERT_TRUE(drainUntil([&] { return answers.pendingCount() == 1; }));
    // The box is waiting but not yet open, so the name is still the last question recorded.
    EXPECT_EQ(lastQuestion(), "Please enter the venue / songbook name");
    EXPECT_EQ(answers.runPending(), 1);
    EXPECT_EQ(lastQuestion(), kNoContentBox);
    awaitUploadEnd();
    // No start notification appears between the two, since the upload fails before anything is
    // sent.
    EXPECT_EQ(notificationTypes(), (std::vector<int>{ZBKaraokeRequestBase::NotifyUploadPrepare,
                                                     ZBKaraokeRequestBase::NotifyUploadFailed}));
    EXPECT_EQ(notifications.back().text, "no content");
    EXPECT_TRUE(requestsTo(kSongbooksPath).empty());
}

}  // namespace
