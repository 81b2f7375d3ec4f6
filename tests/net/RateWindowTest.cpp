// The minimum rate a transfer must keep, fed by hand: waits on the peer and the bytes they brought.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "net/ZBRateWindow.h"

namespace {

using std::chrono::milliseconds;

struct Step {
    int waitedMs;
    uint64_t bytes;
};

struct PaceCase {
    const char* name;
    int32_t bytesPerSecond;
    int32_t windowSeconds;
    std::vector<Step> steps;
    int firstFailingStep;  // -1: every step keeps the pace
};

TEST(RateWindow, AWindowOfWaitingMustBringItsBytes)
{
    // 100 bytes/s over 2 s: each 2 s of waiting must bring 200 bytes.
    const PaceCase cases[] = {
        {"a steady line", 100, 2, {{0, 10}, {500, 60}, {500, 60}, {500, 60}, {500, 60}, {2000, 200}}, -1},
        {"a byte now and then", 100, 2, {{0, 1}, {900, 1}, {900, 1}, {900, 1}}, 3},
        {"the wait for the first byte is not counted", 100, 2, {{5000, 0}, {5000, 0}, {10, 1}, {1990, 100}, {10, 100}},
         -1},
        {"bytes that were already there cost no time", 100, 2, {{0, 1}, {0, 4096}, {1000, 0}, {900, 0}, {200, 0}}, -1},
        {"each window starts afresh", 100, 2, {{0, 1}, {2000, 300}, {1000, 10}, {1000, 10}}, 3},
        {"once failed, always failed", 100, 2, {{0, 1}, {2000, 0}, {0, 100000}}, 1},
        {"no minimum rate", 0, 2, {{0, 1}, {60000, 0}}, -1},
        {"no window", 100, 0, {{0, 1}, {60000, 0}}, -1},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZBRateWindow pace(c.bytesPerSecond, c.windowSeconds);
        int failedAt = -1;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const bool kept = pace.keepsPace(milliseconds(c.steps[i].waitedMs), c.steps[i].bytes);
            if (!kept && failedAt < 0)
                failedAt = int(i);
            if (failedAt >= 0) {
                EXPECT_FALSE(kept) << "step " << i;
            }
        }
        EXPECT_EQ(failedAt, c.firstFailingStep);
    }
}

}  // namespace
