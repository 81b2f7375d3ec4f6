/*
 * Takes the place of a drawing engine in tests by giving the context and texture factories makers
 * of its own. makeRecordingContext() registers the makers and asks the factory for a context, the
 * code being tested draws with it, and the test then reads calls or callsNamed() and the state
 * kept in the textures. Drawing methods go through record(), which appends an entry and returns it
 * so that the remaining fields can be filled in.
 */
#pragma once

// A render context and textures that draw nothing and record every call with its arguments, so
// tests of nodes can see what a frame would draw without a GPU. The context is engine 1, the
// Direct3D-shaped engine, so the line batch is recorded like every other call. Header only: any
// test program may include it.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

// One shape serves all operations, so the meaning of values, number and flags depends on the
// operation. Fields it does not set keep their defaults.
struct RecordedCall {
    // Only the pointer is kept, so it must point to text that outlives the entry, such as a string
    // literal.
    const char* what = "";              // the operation, by name
    ZBTexture* texture = nullptr;
    ZBTexture* mask1 = nullptr;
    ZBTexture* mask2 = nullptr;
    // The longest call here, drawTextureMasked, fills 13 of the 16.
    std::array<float, 16> values{};     // the float arguments in order
    int32_t valueCount = 0;
    int32_t number = 0;                 // blend mode, width or other integer argument
    std::array<bool, 3> flags{};        // the bool arguments in order

    // The index must be 0 to 15; from valueCount on the result is 0.
    float value(int32_t index) const { return values[size_t(index)]; }
};

class RecordingRenderContext;

// Keeps what it was given: size, format, flags and the last pixels.
class RecordingTexture : public ZBTexture {
public:
    RecordingTexture(RecordingRenderContext* owner, bool isDynamic, float pixelScale)
        : ZBTexture(isDynamic, pixelScale), context(owner)
    {
    }

    bool initDrawToTexture(int32_t w, int32_t h, int32_t pixelFormat, bool isShared) override
    {
        setStorage(w, h, pixelFormat);
        renderTarget = true;
        shared = isShared;
        return true;
    }

    bool initWithOrRefreshData(const uint8_t* pixels, int32_t w, int32_t h, int32_t pixelFormat, bool isRenderTarget,
                               bool isShared) override
    {
        // Refused before anything changes, so the counters, the size and the last pixels stay as
        // they were.
        if (w <= 0 || h <= 0 || bytesPerPixel(pixelFormat) < 0)
            return false;
        // Compared before setStorage() overwrites the old size. Repeating a 64 by 64 upload in the
        // same format raises uploads only; a 32 by 32 one after it raises storageMade too.
        if (w != width || h != height || pixelFormat != format)
            ++storageMade;
        setStorage(w, h, pixelFormat);
        renderTarget = isRenderTarget;
        shared = isShared;
        ++uploads;
        // Widened before multiplying: 30000 by 30000 by 4 is 3.6 billion, more than int32_t holds.
        const size_t bytes = size_t(w) * size_t(h) * size_t(bytesPerPixel(pixelFormat));
        lastPixels.resize(bytes);   // keeps its capacity from one upload to the next
        // Null pixels still count as an upload: bytes already held stay, and newly added ones are
        // zero.
        if (pixels)
            std::memcpy(lastPixels.data(), pixels, bytes);
        return true;
    }

    bool loadFromFile(const char* utf8Path, int32_t) override
    {
        loadedPath = utf8Path ? utf8Path : "";
        // The path is kept for the test but no file is read, so the caller sees a failed load.
        return false;
    }

    bool setDrawToTexture(bool begin) override
    {
        drawingInto = begin;
        return true;
    }

    bool readPixels(uint8_t* buffer, int32_t w, int32_t h) override
    {
        const size_t bytes = size_t(w) * size_t(h) * 4;
        // Gives back the last upload, not what was drawn since. The size must match and the pixels
        // must take four bytes each, or nothing is copied.
        if (!buffer || w != width || h != height || lastPixels.size() != bytes)
            return false;
        std::memcpy(buffer, lastPixels.data(), bytes);
        return true;
    }

    bool setShaderEffect(const char* source, const char* entryPoint) override
    {
        effectSource = source ? source : "";
        effectEntry = entryPoint ? entryPoint : "";
        return true;
    }

    // The pixel (x, y) of the last upload (format 1).
    std::array<uint8_t, 4> pixel(int32_t x, int32_t y) const
    {
        // Rows lie without padding: at width 8, pixel (2, 1) starts at byte (1 * 8 + 2) * 4 = 40.
        // x and y must lie inside the last upload.
        const uint8_t* p = &lastPixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    RecordingRenderContext* context;
    int32_t uploads = 0;
    int32_t storageMade = 0;
    bool renderTarget = false;
    bool shared = false;
    bool drawingInto = false;
    std::vector<uint8_t> lastPixels;
    std::string loadedPath;
    std::string effectSource;
    std::string effectEntry;

private:
    void setStorage(int32_t w, int32_t h, int32_t pixelFormat)
    {
        // The allocated size equals the requested one, with no rounding up.
        width = allocatedWidth = w;
        height = allocatedHeight = h;
        format = pixelFormat;
    }
};

class RecordingRenderContext : public ZBRenderContext {
public:
    RecordingRenderContext()
    {
        engine = 1;
        // Up to 4096 entries the vector does not move, so references from record() and pointers
        // from callsNamed() stay valid; growth beyond that ends them.
        calls.reserve(4096);
    }

    void clear() override { record("clear"); }

    bool setDrawToTexture(ZBTexture* texture, bool begin) override
    {
        RecordedCall& call = record("setDrawToTexture", texture);
        call.flags[0] = begin;
        // A null texture is recorded too, but reported as a failure.
        return texture && texture->setDrawToTexture(begin);
    }

    bool readPixels(ZBTexture* texture, uint8_t* buffer, int32_t w, int32_t h) override
    {
        record("readPixels", texture, {float(w), float(h)});
        return texture && texture->readPixels(buffer, w, h);
    }

    void drawTexture(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                     float dstY, int32_t blendMode, float scaleX, float scaleY, float rotationDegrees, float alpha,
                     bool extraFlag) override
    {
        // Positions follow this list: value(4) and value(5) are the destination and value(9) is
        // alpha.
        RecordedCall& call = record("drawTexture", texture,
                                    {srcX, srcY, srcWidth, srcHeight, dstX, dstY, scaleX, scaleY, rotationDegrees, alpha});
        call.number = blendMode;
        call.flags[0] = extraFlag;
    }

    void drawTextureRect(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                         float dstY, float dstWidth, float dstHeight, int32_t blendMode, bool extraFlag,
                         bool flipVertically) override
    {
        RecordedCall& call = record("drawTextureRect", texture,
                                    {srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight});
        call.number = blendMode;
        call.flags[0] = extraFlag;
        call.flags[1] = flipVertically;
    }

    void drawTextureMasked(ZBTexture* texture, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                           float dstY, ZBTexture* mask1, float mask1X, float mask1Y, ZBTexture* mask2, float mask2X,
                           float mask2Y, float scaleX, float scaleY, float rotationDegrees) override
    {
        RecordedCall& call = record("drawTextureMasked", texture,
                                    {srcX, srcY, srcWidth, srcHeight, dstX, dstY, mask1X, mask1Y, mask2X, mask2Y,
                                     scaleX, scaleY, rotationDegrees});
        call.mask1 = mask1;
        call.mask2 = mask2;
    }

    void drawTextureWithEffect(ZBTexture* texture, float offsetX, float offsetY, float scaleX, float scaleY,
                               float rotationDegrees, float alpha, bool flipVertically, bool useEffect) override
    {
        RecordedCall& call = record("drawTextureWithEffect", texture,
                                    {offsetX, offsetY, scaleX, scaleY, rotationDegrees, alpha});
        // The flip flag is at index 0 here, but at index 1 in drawTextureRect.
        call.flags[0] = flipVertically;
        call.flags[1] = useEffect;
    }

    void drawLine(float x1, float y1, float x2, float y2, float red, float green, float blue, float alpha,
                  float lineWidth) override
    {
        record("drawLine", nullptr, {x1, y1, x2, y2, red, green, blue, alpha, lineWidth});
    }

    // The calls named what, in order.
    std::vector<const RecordedCall*> callsNamed(const char* what) const
    {
        std::vector<const RecordedCall*> found;
        for (const RecordedCall& call : calls)
            if (std::strcmp(call.what, what) == 0)
                found.push_back(&call);
        return found;
    }

    // Callers set number, flags and masks through the returned reference, before another call is
    // recorded. At most 16 values fit, as the loop does not check.
    RecordedCall& record(const char* what, ZBTexture* texture = nullptr, std::initializer_list<float> values = {})
    {
        RecordedCall& call = calls.emplace_back();
        call.what = what;
        call.texture = texture;
        for (float value : values)
            call.values[size_t(call.valueCount++)] = value;
        return call;
    }

    std::vector<RecordedCall> calls;
    // Entries stay after a texture is deleted, so use one only while its owner keeps it.
    std::vector<RecordingTexture*> texturesMade;   // not owned: their owners delete them
};

// Registers the recording context and textures as engine 1's makers. Texture creation is recorded
// as a call "createTexture" with the dynamic flag and the scale.
inline void registerRecordingRender()
{
    ZBRenderContext::registerMaker(1, [](int32_t, ZBRenderWindow*) -> std::shared_ptr<ZBRenderContext> {
        return std::make_shared<RecordingRenderContext>();
    });
    ZBTexture::registerMaker(1, [](const std::shared_ptr<ZBRenderContext>& context, bool dynamic,
                                   float scale) -> std::unique_ptr<ZBTexture> {
        auto* recording = dynamic_cast<RecordingRenderContext*>(context.get());
        // A context of another type has no call list to record into, so it gets no texture.
        if (!recording)
            return nullptr;
        auto texture = std::make_unique<RecordingTexture>(recording, dynamic, scale);
        RecordedCall& call = recording->record("createTexture", texture.get(), {scale});
        call.flags[0] = dynamic;
        recording->texturesMade.push_back(texture.get());
        return texture;
    });
}

// A recording context made through the factory, as a window would make it.
inline std::shared_ptr<RecordingRenderContext> makeRecordingContext()
{
    registerRecordingRender();
    // The downcast is unchecked and relies on the maker registered just above. That maker ignores
    // its arguments, so no window is needed.
    return std::static_pointer_cast<RecordingRenderContext>(ZBRenderContext::create(1, 0, nullptr));
}
