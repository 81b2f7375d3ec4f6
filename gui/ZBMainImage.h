#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZBRenderContext;
class ZBTexture;

// The skin's main image: up to eight pictures stacked vertically, addressed as one tall image by
// source y. The decoded pixels stay in memory (hit masks read them, and lost textures are made
// again from them without reading the files); each picture gets one texture, made on the
// drawing thread at the start of a frame.
//
// Pictures are decoded into a PictureSet away from the skin's lock; install, the texture step,
// the lookups and releaseTextures run under the skin's lock.
class ZBMainImage {
public:
    static constexpr int32_t kMaxPictures = 8;

    struct Picture {
        std::vector<uint8_t> pixels;   // rows of 4 bytes a pixel with alpha, else 3; red first
        int32_t width = 0;
        int32_t height = 0;
        bool hasAlpha = false;
        int32_t startY = 0;            // where the picture starts in the stack
    };
    struct PictureSet {
        std::vector<Picture> pictures;
        int32_t totalHeight = 0;
    };

    ZBMainImage();
    ~ZBMainImage();

    // Decoded pixels of all pictures of one load together (256 MiB as four channels).
    static constexpr uint64_t kMaxTotalPixels = uint64_t(1) << 26;

    // Decodes picture 1 from path and picture k (2 to count) from the path without its extension
    // followed by "_k.png". Skins come from strangers: each picture may be at most twice the
    // image set's design size a side (when it is known, above 0), and all together at most
    // kMaxTotalPixels; both are checked on each header before the picture is decoded. On failure
    // set stays empty and the reason is logged.
    static bool decode(const std::string& path, int32_t count, PictureSet& set, int32_t designWidth = 0,
                       int32_t designHeight = 0);
    // The file of picture number (1-based) of a stack whose first picture is path.
    static std::string pictureFileName(const std::string& path, int32_t number);

    // Takes the pictures over; the textures of the previous pictures go at the next frame.
    void install(PictureSet&& set);

    // The picture (1-based) holding sourceY and the y inside it, or -1 outside the stack. Unless
    // alreadyScaled, sourceY is in skin units and is multiplied by imageScale to reach pixels.
    int32_t findPicture(float sourceY, float& yInside, bool alreadyScaled, float imageScale) const;
    // The mask value of a pixel of the stack: alpha where the picture has alpha below 255, else
    // the grey level (average of red, green and blue). 0 outside.
    int32_t sample(int32_t pixelX, int32_t pixelY) const;
    // Whether a node-local position plus the node's mask offset falls on a mask pixel of 128 or more.
    bool maskHit(float localX, float localY, float maskX, float maskY, float imageScale) const;

    // Frame start: deletes the textures of the previous pictures once, then makes the missing
    // ones. False when the frame must not draw (no texture 1, or one could not be made).
    bool prepareTextures(ZBRenderContext* context, float imageScale);
    // Deletes the textures, keeping the pixels; the next frame makes them again.
    void releaseTextures();

    // Texture of picture number (1-based), null before it exists.
    ZBTexture* getTexture(int32_t number) const;
    int32_t getPictureCount() const { return int32_t(set.pictures.size()); }
    int32_t getTotalHeight() const { return set.totalHeight; }
    const Picture* getPicture(int32_t number) const;

private:
    PictureSet set;
    std::array<std::unique_ptr<ZBTexture>, kMaxPictures> textures;
    bool texturesStale = false;    // the textures belong to pictures no longer installed
    bool texturesWanted = false;   // textures are to be made from the installed pictures
};
