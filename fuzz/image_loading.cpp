// Pictures: the header probe, memory loads under the cover-art limits (as they are and resized),
// and file loads as a still picture, as an animation and under a skin picture's small limits.
// Whatever the bytes, a decoded picture keeps to the limits it was loaded under, every buffer is
// exactly width × height × 4 bytes, a GIF never gives more frames than its header counts, and a
// failure leaves every output empty or zero.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "gui/ZBImageLoading.h"

namespace {

constexpr uint64_t kMaxFuzzedPixels = uint64_t(1) << 20;

void checkMemoryLoad(const uint8_t* data, size_t size, bool force, int32_t scaleWidth, int32_t scaleHeight,
                     const ZBImageHeader& header)
{
    std::vector<uint8_t> pixels;
    uint8_t fourChannels = 9;
    uint32_t width = 9, height = 9;
    size_t byteCount = 9;
    const bool ok = loadImageFromMemory(data, size, force, pixels, fourChannels, width, height, byteCount,
                                        scaleWidth, scaleHeight, size % 2 == 0);
    if (!ok) {
        FUZZ_CHECK(pixels.empty() && fourChannels == 0 && width == 0 && height == 0 && byteCount == 0,
                   "a failed memory load left an output");
        return;
    }
    FUZZ_CHECK(header.recognised, "a picture without a known header was decoded");
    FUZZ_CHECK(width >= 1 && height >= 1 && width <= kMaxCoverArtSide && height <= kMaxCoverArtSide,
               "cover art beyond its limits");
    FUZZ_CHECK(byteCount == size_t(width) * height * 4 && pixels.size() == byteCount, "the buffer is not w × h × 4");
    FUZZ_CHECK(fourChannels <= 1, "the channel flag is neither 0 nor 1");
    if (force)
        FUZZ_CHECK(fourChannels == 1, "forced four channels were not written");
    if (scaleWidth != -1 && scaleHeight != -1)
        FUZZ_CHECK(width == uint32_t(scaleWidth) && height == uint32_t(scaleHeight), "not resized as asked");
    else
        FUZZ_CHECK(width <= header.width && height <= header.height, "larger than the header said");
}

void checkFileLoad(const std::string& path, bool padRows, bool force, const ZBImageLimits& limits,
                   const ZBImageHeader& header)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t frameCount = 9;
    uint8_t fourChannels = 9;
    uint32_t width = 9, height = 9;
    const bool ok = loadImageFromFile(path.c_str(), padRows, force, frames, frameCount, fourChannels, width, height,
                                      false, limits);
    if (!ok) {
        FUZZ_CHECK(frames.empty() && frameCount == 0 && fourChannels == 0 && width == 0 && height == 0,
                   "a failed file load left an output");
        return;
    }
    FUZZ_CHECK(header.recognised, "a picture without a known header was decoded");
    FUZZ_CHECK(frameCount >= 1 && uint32_t(frameCount) <= limits.maxFrames && uint32_t(frameCount) <= header.frames,
               "more frames than allowed or than the header counts");
    FUZZ_CHECK(width >= 1 && height >= 1 && width <= limits.maxWidth && height <= limits.maxHeight &&
                   uint64_t(width) * height * uint64_t(frameCount) <= limits.maxPixels,
               "a picture beyond the limits it was loaded under");
    FUZZ_CHECK(frames.size() >= std::max<size_t>(2, size_t(frameCount)), "the frame table is too small");
    for (int32_t i = 0; i < frameCount; ++i)
        FUZZ_CHECK(frames[size_t(i)].size() == size_t(width) * height * 4, "a frame buffer is not w × h × 4");
    FUZZ_CHECK(fourChannels <= 1, "the channel flag is neither 0 nor 1");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ZBImageHeader header = probeImageHeader(data, size);
    if (header.recognised)
        FUZZ_CHECK(header.frames >= 1 && header.frames <= kMaxImageFrames + 1, "a frame count out of range");
    else
        FUZZ_CHECK(header.width == 0 && header.height == 0 && header.frames == 0, "an unknown header has a size");

    // A header that claims millions of pixels is decoded only where its limits refuse it from the
    // header: decoding it whole fills hundreds of megabytes under the sanitizers and slows the run
    // to a few inputs a second, and the decoders' code is the same for small pictures.
    const uint64_t claimed = uint64_t(header.width) * header.height * std::max<uint32_t>(header.frames, 1);
    const bool small = claimed <= kMaxFuzzedPixels;
    const bool beyondFileLimits =
        header.width > kMaxImageSide || header.height > kMaxImageSide || claimed > kMaxImagePixels;
    const std::string still = fuzzsupport::scratchPath("fuzzed.png");
    const std::string animation = fuzzsupport::scratchPath("fuzzed.gif");
    fuzzsupport::writeFile(still, data, size);
    fuzzsupport::writeFile(animation, data, size);
    if (small) {
        checkMemoryLoad(data, size, false, -1, -1, header);
        checkMemoryLoad(data, size, true, 64, 48, header);
    }
    if (small || beyondFileLimits) {
        checkFileLoad(still, false, false, ZBImageLimits{}, header);
        checkFileLoad(animation, true, true, ZBImageLimits{}, header);
    }
    ZBImageLimits skinPicture;
    skinPicture.maxWidth = 64;
    skinPicture.maxHeight = 32;
    skinPicture.maxPixels = 1500;
    skinPicture.maxFrames = 1;
    checkFileLoad(still, false, false, skinPicture, header);
    checkFileLoad(animation, false, true, skinPicture, header);
    return 0;
}
