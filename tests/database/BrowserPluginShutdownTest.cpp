/*
 * Checks the order in which browser plugins are shut down and how long a stalled one may hold that
 * up. Recording plugins append each call they get to one shared list, while the wait takes its
 * time from a clock the test can read and counts its toolkit turns through a callback. The tests
 * then compare the call list, the log lines and the elapsed clock time. The full shutdown runs the
 * init wait, the deinit calls, the stops and the deinit wait; the stall test runs the two waits
 * separately.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/ZBBrowserPluginShutdown.h"
#include "tests/support/BrowserTestSupport.h"

namespace {

// The lines of the captured log that the wait writes, without the logger's prefix.
std::vector<std::string> waitLines(const std::string& captured)
{
    std::vector<std::string> lines;
    std::istringstream in(captured);
    for (std::string line; std::getline(in, line);) {
        const std::string prefix = "-- znd: ";
        if (line.rfind(prefix, 0) == 0)
            line = line.substr(prefix.size());
        // "finished waiting" contains "waiting" too, so the start and end of a wait both pass this
        // filter.
        if (line.find("waiting") != std::string::npos || line.find("did not finish") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

class BrowserPluginShutdownTest : public ::testing::Test {
protected:
    RecordingBrowserHost host;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    ManualBrowserClock clock;
    int yields = 0;
    // Declared after the clock and the counter because it holds the clock's address and its
    // callback changes the counter.
    ZBBrowserPluginWait wait{[this] { ++yields; }, &clock};
};

TEST_F(BrowserPluginShutdownTest, WaitsForInitThenDeinitsThenStopsAndWaitsForDeinit)
{
    RecordingBrowserPlugin first(&host, "first", 11, calls);
    RecordingBrowserPlugin second(&host, "second", 6, calls);
    // Two polls answer "not yet" and the third succeeds, which gives the three isInitDone entries
    // for the first plugin below.
    first.initPolls = 2;
    second.deinitPolls = 1;
    // The null entry must be skipped: it leaves no call in the list and no line in the log.
    std::vector<ZBBrowserPlugin*> plugins{&first, nullptr, &second};

    testing::internal::CaptureStderr();
    shutdownBrowserPlugins(plugins, wait);
    const std::string log = testing::internal::GetCapturedStderr();

    // The second plugin is first asked once the first is done, and no plugin is stopped before
    // both have had their deinit call.
    EXPECT_EQ(*calls, (std::vector<std::string>{
                          "first isInitDone", "first isInitDone", "first isInitDone", "second isInitDone",
                          "first deinit", "second deinit", "first stop", "second stop", "first isDeinitDone",
                          "second isDeinitDone", "second isDeinitDone"}));
    EXPECT_EQ(waitLines(log), (std::vector<std::string>{"waiting for plugins to finish init", "finished waiting",
                                                        "waiting for plugins to finish deinit", "finished waiting"}));
    // One 5 ms sleep and one toolkit turn between two polls.
    EXPECT_EQ(clock.sleeps, 3);
    // Two waits for the first plugin's init and one for the second's deinit make 3.
    EXPECT_EQ(yields, 3);
}

TEST_F(BrowserPluginShutdownTest, StalledPluginDelaysTheWaitByTheBoundOnly)
{
    RecordingBrowserPlugin stalled(&host, "stalled", 11, calls);
    RecordingBrowserPlugin fine(&host, "fine", 6, calls);
    // Far more polls than fit into the bound, so the plugin never finishes within the test.
    stalled.initPolls = 1 << 30;
    std::vector<ZBBrowserPlugin*> plugins{&stalled, &fine};

    const int64_t start = clock.now;
    testing::internal::CaptureStderr();
    finishBrowserPluginsInit(plugins, wait);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_GE(clock.now - start, 10000);
    // The bound is noticed between polls, so the wait may overrun it by one poll interval.
    EXPECT_LT(clock.now - start, 10000 + wait.pollMs + 1);
    EXPECT_EQ(waitLines(log), (std::vector<std::string>{"waiting for plugins to finish init",
                                                        "plugin 'stalled' did not finish", "finished waiting"}));
    // The others are still waited for and every plugin is deinitialised.
    EXPECT_EQ(calls->back(), "fine deinit");
    EXPECT_EQ(calls->at(calls->size() - 2), "stalled deinit");
    EXPECT_EQ(calls->at(calls->size() - 3), "fine isInitDone");

    // The same bound holds for the deinit wait.
    stalled.deinitPolls = 1 << 30;
    // The clock has already advanced by the first wait, so this one is measured from a new start.
    const int64_t second = clock.now;
    testing::internal::CaptureStderr();
    finishBrowserPluginsDeinit(plugins, wait);
    EXPECT_EQ(waitLines(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"waiting for plugins to finish deinit", "plugin 'stalled' did not finish",
                                        "finished waiting"}));
    EXPECT_LT(clock.now - second, 10000 + wait.pollMs + 1);
}

TEST_F(BrowserPluginShutdownTest, NoPluginsStillLogsTheWait)
{
    testing::internal::CaptureStderr();
    shutdownBrowserPlugins({}, wait);
    EXPECT_EQ(waitLines(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"waiting for plugins to finish init", "finished waiting",
                                        "waiting for plugins to finish deinit", "finished waiting"}));
    // With nothing to poll, neither wait sleeps, though both still log their start and end.
    EXPECT_EQ(clock.sleeps, 0);
}

}  // namespace
