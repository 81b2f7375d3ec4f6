#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class ZBRenderContext;

// The values a texture hands its shader effect when asked to (the overlay shaders' inputs).
struct ZBShaderParams {
    float iResolution[3] = {0, 0, 0};   // width, height, depth
    float iTime = 0;                     // seconds
    float iTimeDelta = 0;                // seconds
    float iFrameRate = 0;
    float iSampleRate = 0;
    int32_t iFrame = 0;
};
static_assert(sizeof(ZBShaderParams) == 32, "eight 4-byte values");

// The one GPU image type: nodes upload their canvases into textures, image nodes load files into
// them, the video mix draws into them and reads them back, and second windows show a texture the
// main window shares. A texture is always made for a render context and takes its engine; the
// back ends register a maker per engine at start-up (tests register recording ones).
//
// Textures are made and written on the drawing thread of their window only.
class ZBTexture {
public:
    using Maker = std::function<std::unique_ptr<ZBTexture>(const std::shared_ptr<ZBRenderContext>& context,
                                                           bool dynamic, float scale)>;

    // Pixel formats of the data handed in.
    static constexpr int32_t kFormatRGBA = 1;   // 4 bytes a pixel, red first
    static constexpr int32_t kFormatRGB = 2;    // 3 bytes
    static constexpr int32_t kFormatGrey = 3;   // 1 byte

    ZBTexture(bool dynamic, float scale);
    virtual ~ZBTexture() = default;

    ZBTexture(const ZBTexture&) = delete;
    ZBTexture& operator=(const ZBTexture&) = delete;

    // The keyed mutex of a texture shared between windows (key 0 throughout); the base has none
    // and always succeeds.
    virtual bool acquireSync(void* reserved, uint64_t key, uint32_t timeoutMs);
    virtual bool releaseSync(void* reserved, uint64_t key);
    virtual bool isShared();
    // Makes the texture a render target of that size.
    virtual bool initDrawToTexture(int32_t width, int32_t height, int32_t format, bool shared) = 0;
    // Makes storage when the size or format changed, else rewrites the pixels (pixels may be null).
    virtual bool initWithOrRefreshData(const uint8_t* pixels, int32_t width, int32_t height, int32_t format,
                                       bool renderTarget, bool shared) = 0;
    virtual bool loadFromFile(const char* utf8Path, int32_t format) = 0;
    virtual void setNearestFilter(bool flag);
    virtual void setShaderInputUniforms(bool flag);
    // The second input of the shader effect. The flag is kept with it and used by nothing.
    virtual void setMaskTexture(ZBTexture* texture, bool flag);
    virtual ZBTexture* getMaskTexture();
    virtual bool setDrawToTexture(bool begin) = 0;
    // The pixels as 4-byte RGBA rows.
    virtual bool readPixels(uint8_t* buffer, int32_t width, int32_t height) = 0;
    // A pixel-shader effect, compiled at the next effect draw.
    virtual bool setShaderEffect(const char* source, const char* entryPoint) = 0;
    virtual void setMix(float value);
    virtual void setTimes(float delta, float total);
    virtual void getMixAndTimes(float& outMix, float& outDelta, float& outTotal);
    virtual void setShaderParams(const ZBShaderParams& block);
    virtual ZBShaderParams getShaderParams();
    virtual void setTag(int32_t value);
    virtual int32_t getTag();
    virtual int32_t getWidth();
    virtual int32_t getHeight();
    // Only the Direct3D-shaped texture can show another texture's storage; the others answer false.
    virtual bool requestSharedHandle(ZBTexture* source);

    // Bits and bytes per pixel of the texture's format; -1 for an unknown format.
    int32_t getBitsPerPixel() const { return bitsPerPixel(format); }
    int32_t getBytesPerPixel() const { return bytesPerPixel(format); }
    static int32_t bitsPerPixel(int32_t format);
    static int32_t bytesPerPixel(int32_t format);

    // True on the thread that made the texture (the checks of debug builds).
    bool isOnOwnerThread() const { return std::this_thread::get_id() == ownerThread; }

    // A new texture of the context's engine, or null (logged) when the engine has no maker.
    static std::unique_ptr<ZBTexture> create(const std::shared_ptr<ZBRenderContext>& context, bool dynamic,
                                             float scale);
    // A new texture that shows the source's storage, or null. isShared is set only when the
    // Direct3D-shaped path is taken: whether a texture came back. Nothing is kept.
    static std::unique_ptr<ZBTexture> getOrCreateFromSharedTexture(const std::shared_ptr<ZBRenderContext>& context,
                                                                   ZBTexture* source, bool& isShared);
    // Loaders and canvas uploads hand over red-first pixels.
    static bool needsBGRA() { return false; }
    // The first picture of an image file uploaded through initWithOrRefreshData (what the back
    // ends' loadFromFile do); a picture with alpha stays four channels even when three were asked.
    bool uploadImageFile(const char* utf8Path, int32_t fileFormat);
    // Start-up (and tests): the maker of an engine; an empty maker removes it. Any thread.
    static void registerMaker(int32_t engine, Maker maker);

    bool dynamic;
    bool nearestFilter = false;
    int32_t width = -1;             // logical size; -1 until storage exists
    int32_t height = -1;
    int32_t allocatedWidth = -1;    // size of the GPU storage
    int32_t allocatedHeight = -1;
    float scale;
    int32_t format = kFormatRGBA;
    ZBTexture* maskTexture = nullptr;   // not owned
    bool maskFlag = false;
    int32_t engine = 1;
    float mix = 0;
    float deltaTime = 0;
    float totalTime = 0;
    int32_t tag = 0;
    bool shaderInputUniforms = false;
    ZBShaderParams params;

private:
    std::thread::id ownerThread;
};
