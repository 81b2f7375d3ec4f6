/*
 * Makes textures through a table of makers keyed by engine number, and holds the settings and
 * default answers that engine-specific textures inherit. A back end fills the table with
 * registerMaker; create looks up the context's engine there, calls the maker and stamps the engine
 * on the result. getOrCreateFromSharedTexture builds on create, while uploadImageFile decodes a
 * file and passes its pixels to the virtual initWithOrRefreshData. The setters here store values
 * and do no GPU work.
 */
#include "gui/ZBTexture.h"

#include <map>
#include <mutex>
#include <vector>

#include "common/ZBLogging.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBRenderContext.h"

namespace {

struct Makers {
    std::mutex lock;
    std::map<int32_t, ZBTexture::Maker> byEngine;
};

Makers& makers()
{
    // Built on first use, so makers can register during static initialisation, and never deleted,
    // so the table outlives statics that use it at exit.
    static Makers* table = new Makers;
    return *table;
}

// Returns a copy, so the maker runs after the lock is released and can itself reach the table
// without deadlock. An engine with no entry gives an empty function.
ZBTexture::Maker makerOf(int32_t engine)
{
    std::lock_guard<std::mutex> guard(makers().lock);
    const auto found = makers().byEngine.find(engine);
    return found == makers().byEngine.end() ? ZBTexture::Maker() : found->second;
}

} // namespace

ZBTexture::ZBTexture(bool dynamic, float scale)
    : dynamic(dynamic), scale(scale), ownerThread(std::this_thread::get_id())
{
}

bool ZBTexture::acquireSync(void*, uint64_t, uint32_t) { return true; }
bool ZBTexture::releaseSync(void*, uint64_t) { return true; }
bool ZBTexture::isShared() { return false; }
void ZBTexture::setNearestFilter(bool flag) { nearestFilter = flag; }
void ZBTexture::setShaderInputUniforms(bool flag) { shaderInputUniforms = flag; }

void ZBTexture::setMaskTexture(ZBTexture* texture, bool flag)
{
    // The pointer is kept as given, so the caller must replace it or set null before the mask is
    // destroyed.
    maskTexture = texture;
    maskFlag = flag;
}

ZBTexture* ZBTexture::getMaskTexture() { return maskTexture; }
void ZBTexture::setMix(float value) { mix = value; }

void ZBTexture::setTimes(float delta, float total)
{
    deltaTime = delta;
    totalTime = total;
}

void ZBTexture::getMixAndTimes(float& outMix, float& outDelta, float& outTotal)
{
    outMix = mix;
    outDelta = deltaTime;
    outTotal = totalTime;
}

void ZBTexture::setShaderParams(const ZBShaderParams& block) { params = block; }
ZBShaderParams ZBTexture::getShaderParams() { return params; }
void ZBTexture::setTag(int32_t value) { tag = value; }
int32_t ZBTexture::getTag() { return tag; }
int32_t ZBTexture::getWidth() { return width; }
int32_t ZBTexture::getHeight() { return height; }
bool ZBTexture::requestSharedHandle(ZBTexture*) { return false; }

int32_t ZBTexture::bitsPerPixel(int32_t format)
{
    const int32_t bytes = bytesPerPixel(format);
    // The test keeps -1 for an unknown format, where multiplying would give -8; RGB gives 3 * 8 =
    // 24.
    return bytes < 0 ? -1 : bytes * 8;
}

int32_t ZBTexture::bytesPerPixel(int32_t format)
{
    switch (format) {
    case kFormatRGBA: return 4;
    case kFormatRGB: return 3;
    case kFormatGrey: return 1;
    default: return -1;
    }
}

std::unique_ptr<ZBTexture> ZBTexture::create(const std::shared_ptr<ZBRenderContext>& context, bool dynamic, float scale)
{
    // A null context yields an empty maker and so ends in the same logged null as an unregistered
    // engine; context is not dereferenced after that.
    const Maker maker = context ? makerOf(context->engine) : Maker();
    std::unique_ptr<ZBTexture> texture = maker ? maker(context, dynamic, scale) : nullptr;
    if (!texture) {
        ZBLOG("error creating texture: please set the rendering engine first");
        return nullptr;
    }
    // The field starts as 1, so without this line a texture of engine 0 would pass the engine
    // checks in getOrCreateFromSharedTexture.
    texture->engine = context->engine;
    return texture;
}

std::unique_ptr<ZBTexture> ZBTexture::getOrCreateFromSharedTexture(const std::shared_ptr<ZBRenderContext>& context,
                                                                   ZBTexture* source, bool& isShared)
{
    if (!source)
        return nullptr;
    if (source->engine == 0) {
        ZBLOG("TODO: IMPLEMENT ME");   // OpenGL textures cannot be shared between windows yet
        return nullptr;
    }
    if (source->engine != 1) {
        ZBLOG("error getting shared texture");
        return nullptr;
    }
    std::unique_ptr<ZBTexture> texture = create(context, false, source->scale);
    // The base requestSharedHandle answers false, so a texture whose class does not override it is
    // dropped here and the caller gets null.
    if (texture && !texture->requestSharedHandle(source))
        texture.reset();
    isShared = texture != nullptr;
    return texture;
}

void ZBTexture::registerMaker(int32_t engine, Maker maker)
{
    std::lock_guard<std::mutex> guard(makers().lock);
    if (maker)
        makers().byEngine[engine] = std::move(maker);
    else
        makers().byEngine.erase(engine);
}

bool ZBTexture::uploadImageFile(const char* utf8Path, int32_t fileFormat)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 0;
    uint8_t fourChannels = 0;
    uint32_t imageWidth = 0, imageHeight = 0;
    // Rows packed and red first: the uploads take exactly that.
    if (!loadImageFromFile(utf8Path, false, fileFormat == kFormatRGBA, frames, frameCount, fourChannels, imageWidth,
                           imageHeight, false) ||
        frameCount < 1)
        return false;
    // Four-channel pixels must not be uploaded as RGB: a row 100 pixels wide holds 400 bytes, but
    // would be read as 300.
    const int32_t uploadFormat = fileFormat == kFormatRGB && fourChannels ? kFormatRGBA : fileFormat;
    return initWithOrRefreshData(frames[0].data(), int32_t(imageWidth), int32_t(imageHeight), uploadFormat, false,
                                 false);
}
