/*
 * Lets a skin load and draw with calls that report success but keep no pixels. Making a
 * CountingRenderContext registers CountingTexture as the texture class for engine 1, so the
 * context has to exist before the textures that should be counted are made. The textured drawing
 * calls meet in count and uploads are added up by the textures themselves, ready to be read after
 * the frame.
 */
#pragma once

// A render context without a device for the skin dump's frame: it draws nothing and counts what
// a frame would draw, and its textures keep only their size, so a skin's whole drawing path runs
// without a window or a GPU.

#include <cstdint>
#include <memory>

#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

class CountingTexture : public ZBTexture {
public:
    CountingTexture(bool isDynamic, float pixelScale) : ZBTexture(isDynamic, pixelScale) {}

    bool initDrawToTexture(int32_t w, int32_t h, int32_t pixelFormat, bool) override
    {
        return store(w, h, pixelFormat);
    }
    bool initWithOrRefreshData(const uint8_t*, int32_t w, int32_t h, int32_t pixelFormat, bool, bool) override
    {
        // Counted before the size and format are checked, so a refused upload is included.
        ++uploads;
        return store(w, h, pixelFormat);
    }
    // Loading a file and reading pixels report failure, because there is no pixel data to fill or
    // return.
    bool loadFromFile(const char*, int32_t) override { return false; }
    bool setDrawToTexture(bool) override { return true; }
    bool readPixels(uint8_t*, int32_t, int32_t) override { return false; }
    bool setShaderEffect(const char*, const char*) override { return true; }

    // One total for all textures, as the maker creates them where the caller holds no list of
    // them. It is not reset here.
    static inline int64_t uploads = 0;

private:
    bool store(int32_t w, int32_t h, int32_t pixelFormat)
    {
        // An empty size or a format without a known pixel size is refused and leaves the old
        // values in place.
        if (w <= 0 || h <= 0 || bytesPerPixel(pixelFormat) < 0)
            return false;
        width = allocatedWidth = w;
        height = allocatedHeight = h;
        format = pixelFormat;
        return true;
    }
};

class CountingRenderContext : public ZBRenderContext {
public:
    // Engine 1, the Direct3D-shaped one the program draws with; its textures are counting ones.
    CountingRenderContext()
    {
        engine = 1;
        // The maker captures nothing from this context, so it can be called after the context is
        // gone.
        ZBTexture::registerMaker(1, [](const std::shared_ptr<ZBRenderContext>&, bool isDynamic, float scale) {
            return std::unique_ptr<ZBTexture>(new CountingTexture(isDynamic, scale));
        });
    }

    void clear() override {}
    bool setDrawToTexture(ZBTexture* texture, bool begin) override
    {
        return texture && texture->setDrawToTexture(begin);
    }
    bool readPixels(ZBTexture*, uint8_t*, int32_t, int32_t) override { return false; }
    void drawTexture(ZBTexture* texture, float, float, float, float, float, float, int32_t, float, float, float,
                     float, bool) override
    {
        count(texture);
    }
    void drawTextureRect(ZBTexture* texture, float, float, float, float, float, float, float, float, int32_t, bool,
                         bool) override
    {
        count(texture);
    }
    void drawTextureMasked(ZBTexture* texture, float, float, float, float, float, float, ZBTexture*, float, float,
                           ZBTexture*, float, float, float, float, float) override
    {
        count(texture);
    }
    void drawTextureWithEffect(ZBTexture* texture, float, float, float, float, float, float, bool, bool) override
    {
        count(texture);
    }
    void drawLine(float, float, float, float, float, float, float, float, float) override { ++lines; }

    // Drawing calls with a texture; a masked draw counts once, however many masks it has.
    int64_t quads = 0;
    int64_t lines = 0;

private:
    void count(ZBTexture* texture)
    {
        if (texture)
            ++quads;
    }
};
