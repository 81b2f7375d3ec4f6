#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class wxImage;

// Decoding of pictures into raw pixel buffers: cover art and downloads from memory, skin images,
// texture files and animated GIFs from files. Any thread.
//
// Every buffer holds width × height × 4 bytes, zero-filled before the pixels are written. With
// four channels (flag 1) each pixel is R, G, B, A (B, G, R, A when swapped), alpha 255 where the
// picture has none; with three (flag 0) the first width × height × 3 bytes hold R, G, B (or
// B, G, R) and the rest stays zero.
//
// Pictures come from skins, tags and downloads, so their size is read from the header before
// any decoder allocates, and checked against the limits of the use: a picture beyond them, a
// format whose header gives no size, or more frames than allowed is refused like a picture that
// does not decode (with a line saying why). GIF is decoded by our own reader over giflib, which
// checks every frame's size and the frame count as it goes. Every output is zero or empty after
// a failure.

constexpr uint32_t kMaxImageSide = 16384;
constexpr uint32_t kMaxImageFrames = 1000;
// 64 Mi pixels, 256 MiB as four channels: decoded pixels of one load, all frames together.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 26;
// A picture file is read whole before it is decoded.
constexpr size_t kMaxImageFileBytes = size_t(256) << 20;
// Cover art and other pictures of tags and downloads, at most this many pixels a side.
constexpr uint32_t kMaxCoverArtSide = 4096;

// What one use of pictures accepts.
struct ZBImageLimits {
    uint32_t maxWidth = kMaxImageSide;
    uint32_t maxHeight = kMaxImageSide;
    uint64_t maxPixels = kMaxImagePixels;    // decoded, all frames together
    uint32_t maxFrames = kMaxImageFrames;
    // A JPEG beyond the sides is decoded at 1/2, 1/4 or 1/8 of its size to fit them instead of
    // being refused (other formats cannot be scaled while they decode).
    bool scaleDownOnDecode = false;
};
constexpr ZBImageLimits kCoverArtLimits{kMaxCoverArtSide, kMaxCoverArtSide,
                                        uint64_t(kMaxCoverArtSide) * kMaxCoverArtSide, 1, true};

// Installs the toolkit's picture readers (PNG, JPEG, GIF, BMP, ...) when they are missing. Any thread.
void ensureImageHandlers();

// Decodes the bytes (PNG, JPEG, GIF or BMP). When scaleWidth and scaleHeight are
// both other than -1 the picture is first resized to exactly that size with high-quality
// resampling (which must be within the limits too). A GIF gives its first frame. Four channels
// when forced or when the picture has alpha. True when decoded.
bool loadImageFromMemory(const uint8_t* data, size_t size, bool forceFourChannels, std::vector<uint8_t>& pixels,
                         uint8_t& fourChannels, uint32_t& width, uint32_t& height, size_t& byteCount,
                         int32_t scaleWidth, int32_t scaleHeight, bool swapRedBlue,
                         const ZBImageLimits& limits = kCoverArtLimits);

// Decodes a picture file; a path ending in "gif" (any case) yields every frame of the animation.
// The frame table has room for at least two entries; the first frameCount are filled, each frame
// at the top left of a buffer of the whole animation's size. A frame is written with four
// channels when forced, when the first frame has alpha or when the frame is narrower than the
// animation; with padRows its rows are width × 4 bytes apart, else they follow at the frame's own
// width. fourChannels reports how the last frame was written. True when at least one frame came.
bool loadImageFromFile(const char* utf8Path, bool padRows, bool forceFourChannels,
                       std::vector<std::vector<uint8_t>>& frames, int32_t& frameCount, uint8_t& fourChannels,
                       uint32_t& width, uint32_t& height, bool swapRedBlue,
                       const ZBImageLimits& limits = ZBImageLimits{});

// Decodes a picture file (a GIF's first frame) into the toolkit's image, read and checked as
// loadImageFromFile does. False, with image left as it was, when it does not load.
bool loadStillPictureFile(const char* utf8Path, wxImage& image, const ZBImageLimits& limits = ZBImageLimits{});

// What a picture's header says about its size, read without decoding it.
struct ZBImageHeader {
    bool recognised = false;   // PNG, JPEG, GIF or BMP with a readable header
    uint32_t width = 0;        // the largest frame side for a GIF
    uint32_t height = 0;
    uint32_t frames = 0;       // image blocks of a GIF, 1 otherwise
};
ZBImageHeader probeImageHeader(const uint8_t* data, size_t size);
