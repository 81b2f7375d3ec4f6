#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "dsp/effects/ZBVectorOps.h"

// A test run once on the plain path (parameter 0) and once on the four-wide path (1); the path
// in use before the test is restored afterwards.
class VectorPathTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        detectCpuFeatures();
        saved = vectorPathIsEnabled();
        setVectorPathForTesting(GetParam());
    }
    void TearDown() override { setVectorPathForTesting(saved); }
    int32_t saved = 0;
};
