#include "opengl_directx/ZBTextureAtlas.h"

#include <atomic>

#include "opengl_directx/ZBTextureDirect3D11.h"

using namespace platform::gfx;

namespace {

// Unique over every atlas of the process, so an entry never matches a later atlas by chance.
std::atomic<uint64_t> nextGeneration{1};

} // namespace

ZBTextureAtlas::ZBTextureAtlas(std::shared_ptr<Device> device, std::shared_ptr<DeviceContext> context)
    : device_(std::move(device)), context_(std::move(context))
{
}

bool ZBTextureAtlas::make()
{
    if (texture_)
        return true;
    if (failed_ || !device_)
        return false;
    const TextureDesc desc{kSize, kSize, Format::rgba8Unorm, Usage::defaultUsage, bindShaderResource, 0, 0};
    if (device_->createTexture2D(desc, nullptr, &texture_) != Result::ok ||
        device_->createShaderResourceView(texture_, &view_) != Result::ok) {
        failed_ = true;   // drawn from the pictures' own textures, as without an atlas
        texture_.reset();
        view_.reset();
        return false;
    }
    generation_ = nextGeneration.fetch_add(1);
    return true;
}

bool ZBTextureAtlas::usable(const ZBTextureDirect3D11& texture) const
{
    // Pictures drawn into, shown from another window, run through an effect or of one byte a
    // pixel (read as red only) stay in their own textures.
    return texture.texture && texture.shaderView && !texture.renderTargetView && !texture.shared &&
           !texture.keyedMutex && texture.effectSource.empty() && texture.format != ZBTexture::kFormatGrey &&
           texture.texture->desc().format == Format::rgba8Unorm && texture.allocatedWidth > 0 &&
           texture.allocatedHeight > 0 && texture.allocatedWidth + 2 <= kSize && texture.allocatedHeight + 2 <= kSize;
}

bool ZBTextureAtlas::find(ZBTextureDirect3D11& texture, uint64_t frame, Place* place)
{
    ZBTextureAtlasEntry& entry = texture.atlasEntry;
    if (entry.contentVersion != texture.contentVersion) {
        entry.contentVersion = texture.contentVersion;
        entry.steadyFrames = 0;
        entry.copied = false;
    } else if (entry.lastFrame != frame) {
        ++entry.steadyFrames;
    }
    entry.lastFrame = frame;
    if (!usable(texture) || !make())
        return false;
    if (!(entry.copied && entry.generation == generation_)) {
        if (entry.steadyFrames < kSteadyFrames)
            return false;
        const int32_t width = texture.allocatedWidth, height = texture.allocatedHeight;
        // A picture redrawn at its old size takes its old place.
        if (entry.generation != generation_ || entry.width != width || entry.height != height) {
            int32_t x = 0, y = 0;
            if (!allocate(width + 2, height + 2, &x, &y)) {
                // Full: start afresh, but not again before the pictures could settle, so pictures
                // that never fit together are drawn from their own textures instead of being copied
                // over and over.
                if (frame < startedAt_ + kSteadyFrames)
                    return false;
                startAfresh(frame);
                if (!allocate(width + 2, height + 2, &x, &y))
                    return false;
            }
            entry.generation = generation_;
            entry.x = x + 1;
            entry.y = y + 1;
            entry.width = width;
            entry.height = height;
        }
        copyIn(*texture.texture, entry);
        entry.copied = true;
    }
    place->x = float(entry.x);
    place->y = float(entry.y);
    return true;
}

bool ZBTextureAtlas::allocate(int32_t width, int32_t height, int32_t* x, int32_t* y)
{
    if (width > kSize || height > kSize)
        return false;
    // The first shelf tall enough and not much taller, else a new one below the others.
    for (Shelf& shelf : shelves_) {
        if (height <= shelf.height && height * 3 >= shelf.height * 2 - 8 && shelf.usedWidth + width <= kSize) {
            *x = shelf.usedWidth;
            *y = shelf.y;
            shelf.usedWidth += width;
            return true;
        }
    }
    if (nextShelfY_ + height > kSize)
        return false;
    shelves_.push_back({nextShelfY_, height, width});
    *x = 0;
    *y = nextShelfY_;
    nextShelfY_ += height;
    return true;
}

void ZBTextureAtlas::startAfresh(uint64_t frame)
{
    generation_ = nextGeneration.fetch_add(1);
    startedAt_ = frame;
    shelves_.clear();
    nextShelfY_ = 0;
}

void ZBTextureAtlas::copyIn(Texture2D& source, const ZBTextureAtlasEntry& entry)
{
    // The device context draws the quads held back first: they may read the place overwritten.
    const unsigned x = unsigned(entry.x), y = unsigned(entry.y);
    const unsigned width = unsigned(entry.width), height = unsigned(entry.height);
    context_->copySubresourceRegion(*texture_, x, y, source, nullptr);
    // The border: each edge once more beside itself, and each corner pixel diagonally out.
    const struct {
        unsigned toX, toY;
        Box from;
    } border[] = {
        {x, y - 1, {0, 0, width, 1}},
        {x, y + height, {0, height - 1, width, height}},
        {x - 1, y, {0, 0, 1, height}},
        {x + width, y, {width - 1, 0, width, height}},
        {x - 1, y - 1, {0, 0, 1, 1}},
        {x + width, y - 1, {width - 1, 0, width, 1}},
        {x - 1, y + height, {0, height - 1, 1, height}},
        {x + width, y + height, {width - 1, height - 1, width, height}},
    };
    for (const auto& part : border)
        context_->copySubresourceRegion(*texture_, part.toX, part.toY, source, &part.from);
}
