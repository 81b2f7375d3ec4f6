#pragma once

#include <algorithm>
#include <cstring>
#include <functional>

#include "codecs/ZBCodecBase.h"

// A decoder for paths ending in "$" that announces `frames` stereo float frames whose left
// channel holds frame index / 1e6, delivers only the first `deliverable` of them, and can run a
// hook inside each read (to act while a read is under way).
class FakeRampDecoder : public ZBCodecBase {
public:
    FakeRampDecoder(int frames, int deliverable) : ZBCodecBase(0), frames(frames), deliverable(deliverable) {}

    bool open(ZBCodecParams& request) override
    {
        request.format = {44100, 2, 32, 32, frames, false};
        return true;
    }
    int read(void* buffer, int count, int position) override
    {
        if (duringRead)
            duringRead(position);
        const int n = std::max(0, std::min(count, deliverable - position));
        auto* out = static_cast<float*>(buffer);
        for (int i = 0; i < n; ++i) {
            out[2 * i] = float(position + i) / 1e6f;
            out[2 * i + 1] = 0.0f;
        }
        return n;
    }
    int write(const void*, int) override { return 0; }
    bool isBigEndian() override { return false; }
    float getSeconds() override { return float(frames) / 44100.0f; }
    void close() override {}
    const char* getName() override { return "fake-ramp"; }

    int frames;
    int deliverable;
    std::function<void(int)> duringRead;
};
