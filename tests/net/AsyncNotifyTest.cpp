// The fire-and-forget notification against the loopback service server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/ZBAsyncNotify.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ServiceTestServer.h"

namespace {

// Each test gets its own instance of this fixture, so the server starts with no recorded requests
// and the same three routes. ASSERT_TRUE in SetUp ends the test at once if the server can't start,
// with the reason in the message.
class AsyncNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(http.start(&why)) << why;
        http.route("GET", "/started", ServiceAnswer::text(200, "ok"));
        http.route("GET", "/missing", ServiceAnswer::text(404, "no such page"));
        // Four times the answer limit makes the transfer itself fail, so getNow gives 0 here and
        // not the 200 or 404 of a finished answer.
        http.route("GET", "/huge", ServiceAnswer::seededBody(7, ZBAsyncNotify::kMaxAnswerBytes * 4));
    }
    void TearDown() override { http.stop(); }

    ServiceTestServer http;
};

}  // namespace

TEST_F(AsyncNotifyTest, OnlyAnAnswerOtherThan200IsLogged)
{
    const struct {
        const char* path;
        int32_t status;
        bool logged;
    } cases[] = {
        {"/started?page=3", 200, false},
        {"/missing?token=secret", 404, true},
        {"/huge", 0, false},   // a transfer that fails is silent
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.path);
        // -1 is none of the expected results, so a lambda that did not run would fail the status
        // check.
        int32_t status = -1;
        const std::string log = capturedLog([&] { status = ZBAsyncNotify::getNow(http.baseUrl() + one.path); });
        EXPECT_EQ(status, one.status);
        EXPECT_EQ(logContains(log, "error: ZBAsyncNotify get '"), one.logged) << log;
        if (one.logged) {
            EXPECT_TRUE(logContains(log, "error: ZBAsyncNotify get '" + http.baseUrl() + "/missing', status=404"))
                << log;
            EXPECT_FALSE(logContains(log, "secret")) << "the query stays out of the log";
        }
    }
}

TEST_F(AsyncNotifyTest, GetQueuesOneRequest)
{
    ASSERT_TRUE(ZBAsyncNotify::get(http.baseUrl() + "/started?page=1"));
    // get returns once the request is queued, so the list of requests may be read only after this
    // wait.
    ASSERT_TRUE(http.waitForRequests(1, std::chrono::seconds(10)));
    const std::vector<RecordedRequest> seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/started");
    EXPECT_EQ(seen[0].queryValue("page"), "1");
}

TEST_F(AsyncNotifyTest, OtherSchemesAreRefused)
{
    // Two other schemes, an empty address and one with no scheme at all.
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "127.0.0.1/started"}) {
        SCOPED_TRACE(address);
        // Starts as true so that the false expected below must come from get.
        bool queued = true;
        const std::string log = capturedLog([&] { queued = ZBAsyncNotify::get(address); });
        EXPECT_FALSE(queued);
        EXPECT_TRUE(logContains(log, "only http and https addresses")) << log;
        EXPECT_EQ(ZBAsyncNotify::getNow(address), 0);
    }
    EXPECT_TRUE(http.requests().empty());
}
