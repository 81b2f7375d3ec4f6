#pragma once

#include <array>
#include <memory>
#include <vector>

#include "dsp/engine/CLiveInputSource.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "tests/soundio/StreamFixture.h"

// An engine over the fake stream back end, with the five live inputs the application makes.
class EngineTest : public FakeStreamTest {
protected:
    void SetUp() override
    {
        FakeStreamTest::SetUp();
        installAudioDeviceLayer();
        for (auto& input : inputs)
            input = std::make_unique<CLiveInputSource>(nullptr, 4410);
        for (size_t i = 0; i < inputs.size(); ++i)
            table[i] = inputs[i].get();
    }
    void TearDown() override
    {
        engine.reset();
        setAudioDeviceLayer(nullptr);
        FakeStreamTest::TearDown();
    }

    void makeEngine(ZBMixer* mixer = nullptr)
    {
        engine = std::make_unique<ZBAudioEngine>(mixer, table.data(), table[4]);
    }

    // Runs device blocks of frames through the running stream of a device; returns the output.
    std::vector<float> pump(int device, int frames, int outputs, const std::vector<float>& input = {})
    {
        std::vector<float> out(size_t(frames) * size_t(outputs));
        EXPECT_TRUE(backend.pump(device, frames, input.empty() ? nullptr : input.data(), out.data()));
        return out;
    }

    std::array<std::unique_ptr<CLiveInputSource>, 5> inputs;
    std::array<CLiveInputSource*, 5> table{};
    std::unique_ptr<ZBAudioEngine> engine;
};
