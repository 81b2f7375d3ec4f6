/*
 * Checks that the logger links, exists and accepts a formatted message.
 */
#include <gtest/gtest.h>

#include "common/ZBLogging.h"

TEST(Build, LoggerIsReachable)
{
    EXPECT_NE(ZBLogging::getInstance(), nullptr);
    ZBLOG("build smoke test %d", 1);
}
