#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/ZBVideoFrameSource.h"
#include "opengl_directx/ZBVideoMix.h"
#include "opengl_directx/ZBVideoSourceRenderer.h"

// A deck's video of flat pictures (every byte `level`, or the RGBA rows of `picture` when set) at
// 25 a second for 10 seconds, opened as soon as a renderer asks: what the video mix's tests and
// benchmark give the deck renderers in place of a decoder.
class FlatVideoSource : public ZBVideoFrameSource {
public:
    FlatVideoSource(int width = 16, int height = 8, uint8_t level = 200) : width(width), height(height), level(level) {}

    void setPositionCallback(PositionCallback, void*) override {}
    void setOutputSize(int, int, int) override {}
    int getVideoWidth() override { return width; }
    int getVideoHeight() override { return height; }
    double getVideoStartTime() override { return 0; }
    int getSampleRate() const override { return 44100; }
    bool isCdg() override { return false; }
    int32_t getRendererFlags() const override { return flags; }
    int32_t clearRendererFlags(int32_t bits) override
    {
        const int32_t was = flags & bits;
        flags &= ~bits;
        return was;
    }
    void setRendererGone() override {}
    int getVideoFrame(void* dst, double* seconds, int position) override
    {
        if (position >= 0)
            next = int(position / 44100.0 * kRate);
        if (next >= kPictures)
            return 0;
        const size_t bytes = size_t(width) * size_t(height) * 4;
        if (picture.size() == bytes)
            std::memcpy(dst, picture.data(), bytes);
        else
            std::memset(dst, level, bytes);
        *seconds = next++ / kRate;
        return 1;
    }

    static constexpr double kRate = 25.0;
    static constexpr int kPictures = 250;
    int width, height;
    uint8_t level;
    std::vector<uint8_t> picture;
    int32_t flags = kFlagOpened;
    int next = 0;
};

// The video mix's renderer maker for decks showing videos[deck] (none where withVideo[deck] is
// false, when given), with no worker thread: the caller fills the rings.
inline ZBVideoRendererMaker flatVideoRenderers(FlatVideoSource* videos, const bool* withVideo = nullptr)
{
    return [videos, withVideo](int32_t deck, int32_t api, ZBAudioSource* source,
                               std::function<void(ZBVideoSourceRenderer*)> created) {
        ZBVideoFrameSource* decoder = !withVideo || withVideo[deck] ? &videos[deck] : nullptr;
        auto renderer = std::make_unique<ZBVideoSourceRenderer>(deck, api, source, std::move(created), decoder);
        renderer->setStartWorker(false);
        return renderer;
    };
}
