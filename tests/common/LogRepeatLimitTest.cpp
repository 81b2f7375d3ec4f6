/*
 * Checks the limiter for repeated log lines, first with made-up times passed to admit and then
 * through log with the real clock.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/ZBLogRepeatLimit.h"
#include "tests/support/CapturedLog.h"

namespace {

// The first line goes out, then one an interval, each telling how many were left out before it.
TEST(LogRepeatLimitTest, TheFirstLineAndThenOneAnIntervalGoOut)
{
    constexpr int64_t kInterval = ZBLogRepeatLimit::kIntervalMs;
    // The lines refused at 1001 and just before the interval ends are reported as 2. The second
    // line at 1000 + kInterval is refused and becomes the 1 reported later.
    const struct {
        int64_t atMs;
        bool written;
        int64_t heldBack;   // meaningful where written
    } steps[] = {
        {1000, true, 0},
        {1001, false, 0},
        {1000 + kInterval - 1, false, 0},
        {1000 + kInterval, true, 2},
        {1000 + kInterval, false, 0},
        {1000 + 5 * kInterval, true, 1},
    };
    ZBLogRepeatLimit limit;
    for (const auto& step : steps) {
        int64_t heldBack = -1;
        EXPECT_EQ(limit.admit(step.atMs, heldBack), step.written) << "at " << step.atMs;
        if (step.written) {
            EXPECT_EQ(heldBack, step.heldBack) << "at " << step.atMs;
        }
    }
}

TEST(LogRepeatLimitTest, AThousandRepeatsWriteOneLine)
{
    ZBLogRepeatLimit limit;
    const std::string log = capturedLog([&] {
        for (int n = 0; n < 1000; ++n)
            limit.log("error: the picture %d cannot be made", 7);
    });
    // Holds as long as the thousand calls fit into one interval.
    EXPECT_EQ(logCount(log, "error: the picture 7 cannot be made"), 1u) << log;
}

} // namespace
