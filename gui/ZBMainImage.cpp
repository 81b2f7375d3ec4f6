/*
 * Holds a stack of one or more pictures laid top to bottom as a single tall image, and serves it
 * both as pixels and as textures. decode reads the files into a PictureSet, install makes that set
 * current, and prepareTextures later builds one texture for each picture. Lookups go through
 * findPicture, which turns a height in the stack into a picture number and a row; sample and
 * maskHit build on it. Picture numbers start at 1, while the vectors and slots behind them start
 * at 0.
 */
#include "gui/ZBMainImage.h"

#include <algorithm>
#include <cmath>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

ZBMainImage::ZBMainImage() = default;
ZBMainImage::~ZBMainImage() = default;

// Number 1 is the path itself; later ones get a suffix and always the .png extension, so
// "skin/main.jpg" with number 2 gives "skin/main_2.png".
std::string ZBMainImage::pictureFileName(const std::string& path, int32_t number)
{
    if (number <= 1)
        return path;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot counts only after the last slash, so "my.skin/main" is not cut inside the folder name
    // and gives "my.skin/main_2.png".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "_" + std::to_string(number) + ".png";
}

bool ZBMainImage::decode(const std::string& path, int32_t count, PictureSet& result, int32_t designWidth,
                         int32_t designHeight)
{
    ZBLogging* log = ZBLogging::getInstance();
    // Emptied first and filled only after every picture has loaded, so a failure never leaves a
    // partial stack in result.
    result = PictureSet{};
    if (count < 1 || count > kMaxPictures) {
        log->log(nullptr, 0, nullptr, "error: loadMainTextures: %d total images", count);
        return false;
    }
    if (!fileExistsA(path.c_str())) {
        log->log(nullptr, 0, nullptr, "error: loadMainTextures: file does not exist '%s'", path.c_str());
        return false;
    }
    PictureSet set;
    try {
        set.pictures.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        log->log(nullptr, 0, nullptr, "error: loadMainTextures: cannot allocate imgData");
        return false;
    }
    // A side may be up to twice the design size, capped at kMaxImageSide: 1000 allows 2000, 10000
    // allows 16384, and zero or less allows 16384. The product is taken in 64 bits so that a large
    // design size cannot overflow.
    const auto sideLimit = [](int32_t design) {
        return design > 0 ? uint32_t(std::min<int64_t>(int64_t(design) * 2, kMaxImageSide)) : kMaxImageSide;
    };
    ZBImageLimits limits;
    limits.maxWidth = sideLimit(designWidth);
    limits.maxHeight = sideLimit(designHeight);
    limits.maxFrames = 1;
    uint64_t pixelsLeft = kMaxTotalPixels;
    for (int32_t number = 1; number <= count; ++number) {
        const std::string file = pictureFileName(path, number);
        // The pixel budget is shared by the whole stack, so each picture may use only what the
        // earlier ones left.
        limits.maxPixels = pixelsLeft;
        std::vector<std::vector<uint8_t>> frames;
        int32_t frameCount = 0;
        uint8_t fourChannels = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        loadImageFromFile(file.c_str(), false, false, frames, frameCount, fourChannels, width, height,
                          ZBTexture::needsBGRA(), limits);
        // The outputs are tested in place of the return value. The height check keeps totalHeight,
        // and with it every startY, within int32_t.
        if (frameCount != 1 || width < 1 || height < 1 || frames.empty() || frames[0].empty() ||
            uint64_t(set.totalHeight) + height > uint64_t(INT32_MAX)) {
            log->log(nullptr, 0, nullptr, "error: loadMainTextures: cannot read/decode image %d/%d - '%s' (totalFrames=%d)",
                     number, count, file.c_str(), frameCount);
            return false;   // everything decoded so far goes with set
        }
        Picture& picture = set.pictures[size_t(number - 1)];
        picture.pixels = std::move(frames[0]);
        if (!fourChannels) {
            // Three bytes a pixel are all that is kept of a picture without alpha.
            picture.pixels.resize(size_t(width) * height * 3);
            picture.pixels.shrink_to_fit();
        }
        pixelsLeft -= std::min<uint64_t>(pixelsLeft, uint64_t(width) * height);
        picture.width = int32_t(width);
        picture.height = int32_t(height);
        picture.hasAlpha = fourChannels != 0;
        // Each picture starts where the previous one ended: heights 300 and 200 give startY 0 and
        // 300, and a totalHeight of 500.
        picture.startY = set.totalHeight;
        set.totalHeight += int32_t(height);
        log->log(nullptr, 0, nullptr, "---image %d/%d read w=%d, h=%d, hasAlpha=%d, file='%s'", number, count,
                 picture.width, picture.height, int(picture.hasAlpha), file.c_str());
    }
    result = std::move(set);
    return true;
}

void ZBMainImage::install(PictureSet&& newSet)
{
    set = std::move(newSet);
    // Existing textures are only marked here; prepareTextures releases them on its next call, so
    // until then getTexture can still return those of the previous set.
    texturesStale = true;
}

const ZBMainImage::Picture* ZBMainImage::getPicture(int32_t number) const
{
    if (number < 1 || number > getPictureCount())
        return nullptr;
    return &set.pictures[size_t(number - 1)];
}

ZBTexture* ZBMainImage::getTexture(int32_t number) const
{
    // Checked against the number of slots, not of loaded pictures; a slot without a texture gives
    // null. The slot keeps ownership, so the pointer lasts only until the texture is released.
    if (number < 1 || number > kMaxPictures)
        return nullptr;
    return textures[size_t(number - 1)].get();
}

// Returns the picture's number, or -1 outside the stack. sourceY is multiplied by imageScale
// unless alreadyScaled is set, and yInside comes back in the units of sourceY. With startY 0 and
// 300, imageScale 2 and sourceY 175, pixelY is 350, which lies in picture 2, and yInside is 175 -
// 300 / 2 = 25.
int32_t ZBMainImage::findPicture(float sourceY, float& yInside, bool alreadyScaled, float imageScale) const
{
    yInside = 0.0f;
    const float scale = alreadyScaled || imageScale <= 0.0f ? 1.0f : imageScale;
    const float pixelY = sourceY * scale;
    // Written as a negated comparison so that NaN is rejected along with negative values.
    if (!(pixelY >= 0.0f) || pixelY >= float(set.totalHeight) || set.pictures.empty())
        return -1;
    int32_t found = 0;
    // startY rises with the index, so the last picture starting at or above pixelY is the one that
    // holds it.
    for (int32_t index = 1; index < getPictureCount(); ++index)
        if (float(set.pictures[size_t(index)].startY) <= pixelY)
            found = index;
    yInside = sourceY - float(set.pictures[size_t(found)].startY) / scale;
    return found + 1;
}

// Gives a pixel's alpha when it is below 255, otherwise the mean of its three colour bytes: an
// opaque 30, 60, 90 gives 60. The mean is the same whether red or blue is stored first. Points
// outside the picture give 0.
int32_t ZBMainImage::sample(int32_t pixelX, int32_t pixelY) const
{
    float yInside = 0.0f;
    const int32_t number = findPicture(float(pixelY), yInside, true, 1.0f);
    const Picture* picture = getPicture(number);
    if (!picture || pixelX < 0 || pixelX >= picture->width)
        return 0;
    const int32_t row = int32_t(yInside);
    const size_t bytesPerPixel = picture->hasAlpha ? 4 : 3;
    const uint8_t* pixel = &picture->pixels[(size_t(row) * size_t(picture->width) + size_t(pixelX)) * bytesPerPixel];
    if (picture->hasAlpha && pixel[3] < 255)
        return pixel[3];
    return (int32_t(pixel[0]) + pixel[1] + pixel[2]) / 3;
}

bool ZBMainImage::maskHit(float localX, float localY, float maskX, float maskY, float imageScale) const
{
    // Both coordinates are rounded before scaling, so local 10.4 and mask 5.5 become 10 + 6 = 16,
    // and at scale 1.5 that is pixel 24.
    const float scale = imageScale > 0.0f ? imageScale : 1.0f;
    const double stackX = (std::lround(localX) + std::lround(maskX)) * double(scale);
    const double stackY = (std::lround(localY) + std::lround(maskY)) * double(scale);
    if (stackX < 0.0 || stackY < 0.0 || stackY >= double(set.totalHeight) || set.pictures.empty())
        return false;
    const int32_t pixelX = int32_t(stackX);
    const int32_t pixelY = int32_t(stackY);
    float yInside = 0.0f;
    const Picture* holder = getPicture(findPicture(float(pixelY), yInside, true, 1.0f));
    // Pictures may differ in width, so the point must lie within the first one as well as the one
    // holding the row.
    if (!holder || pixelX >= set.pictures[0].width || pixelX >= holder->width)
        return false;
    // Opaque white (255) hits and opaque black (0) misses; with partial alpha the colour is
    // ignored, so alpha 200 hits.
    return sample(pixelX, pixelY) >= 128;
}

// Cheap to call repeatedly: it returns early once every picture has its texture, and otherwise
// fills only the empty slots. After a failure the textures already made are kept, and the next
// call resumes with the missing ones.
bool ZBMainImage::prepareTextures(ZBRenderContext* context, float imageScale)
{
    if (texturesStale) {
        releaseTextures();
        texturesStale = false;
        texturesWanted = true;
    }
    // Every picture is checked, not only the first: a texture that failed once is tried again.
    const int32_t count = getPictureCount();
    bool complete = textures[0] != nullptr;
    for (int32_t index = 1; index < count && complete; ++index)
        complete = textures[size_t(index)] != nullptr;
    if (complete)
        return true;
    // When nothing can be built now, the result tells whether the first picture at least has a
    // texture.
    if (!texturesWanted || set.pictures.empty() || !context)
        return textures[0] != nullptr;
    ZBLogging* log = ZBLogging::getInstance();
    // A context the window does not share cannot own textures: none are made then.
    const std::shared_ptr<ZBRenderContext> shared = context->weak_from_this().lock();
    for (int32_t number = 1; number <= count; ++number) {
        std::unique_ptr<ZBTexture>& slot = textures[size_t(number - 1)];
        if (slot)
            continue;
        const Picture& picture = set.pictures[size_t(number - 1)];
        if (shared)
            slot = ZBTexture::create(shared, false, imageScale);
        log->log(nullptr, 0, nullptr, "creating main texture %d/%d (actual image size=%dx%d) alpha=%d", number, count,
                 picture.width, picture.height, int(picture.hasAlpha));
        const int32_t format = picture.hasAlpha ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB;
        if (!slot || !slot->initWithOrRefreshData(picture.pixels.data(), picture.width, picture.height, format,
                                                  false, false)) {
            // An emptied slot marks the texture as missing, which is what makes a later call try
            // it again.
            slot.reset();
            log->log(nullptr, 0, nullptr, "error: creating main texture %d/%d", number, count);
            return false;
        }
    }
    return textures[0] != nullptr;
}

// Only the textures go; the decoded pixels stay in set, so sample and maskHit keep working and
// prepareTextures can upload again.
void ZBMainImage::releaseTextures()
{
    for (auto& texture : textures)
        texture.reset();
}
