#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/GfxDevice.h"

class ZBTextureDirect3D11;

// What the atlas knows of one texture: whether the texture's current pixels are in the atlas,
// and where. Kept in the texture, so a texture that goes away needs no bookkeeping.
struct ZBTextureAtlasEntry {
    uint64_t contentVersion = 0;   // the texture's pixels this entry describes
    uint64_t lastFrame = 0;
    int32_t steadyFrames = 0;      // frames drawn since the pixels last changed
    uint64_t generation = 0;       // the atlas filling the place belongs to; 0: none
    bool copied = false;           // the place holds contentVersion's pixels
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// One large texture that holds copies of the small pictures a skin window draws again and
// again (the skin picture, text and button pictures), so that quads from different pictures
// share a texture and are drawn with one call. A picture enters once its pixels stayed the same
// for a few frames; one that keeps changing is drawn from its own texture. Every copy keeps a
// one-pixel border repeating its edges, so filtering at an edge reads what it reads from the
// picture's own texture. When the atlas is full it starts afresh.
// Used on the render thread of its device only.
class ZBTextureAtlas {
public:
    static constexpr int32_t kSize = 2048;
    static constexpr int32_t kSteadyFrames = 8;

    ZBTextureAtlas(std::shared_ptr<platform::gfx::Device> device,
                   std::shared_ptr<platform::gfx::DeviceContext> context);

    struct Place {
        float x = 0, y = 0;   // the picture's top left corner in the atlas, in pixels
    };
    // Where the texture's pixels are in the atlas, copying them there when they have become
    // steady; false when the quad is to be drawn from the texture itself. frame counts the
    // frames drawn.
    bool find(ZBTextureDirect3D11& texture, uint64_t frame, Place* place);
    const std::shared_ptr<platform::gfx::ShaderResourceView>& view() const { return view_; }

private:
    struct Shelf {
        int32_t y, height, usedWidth;
    };
    bool usable(const ZBTextureDirect3D11& texture) const;
    bool allocate(int32_t width, int32_t height, int32_t* x, int32_t* y);
    void startAfresh(uint64_t frame);
    void copyIn(platform::gfx::Texture2D& source, const ZBTextureAtlasEntry& entry);
    bool make();

    std::shared_ptr<platform::gfx::Device> device_;
    std::shared_ptr<platform::gfx::DeviceContext> context_;
    std::shared_ptr<platform::gfx::Texture2D> texture_;
    std::shared_ptr<platform::gfx::ShaderResourceView> view_;
    bool failed_ = false;
    uint64_t generation_ = 0;
    uint64_t startedAt_ = 0;   // the frame of the last fresh start
    std::vector<Shelf> shelves_;
    int32_t nextShelfY_ = 0;
};
