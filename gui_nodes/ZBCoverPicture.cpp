/*
 * Reads a track's embedded cover as stored bytes, then decodes them in a separate step to the
 * pixel size a node needs.
 */
#include "gui_nodes/ZBCoverPicture.h"

#include <algorithm>
#include <cmath>

#include "codecs/ZBTagFile.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBTexture.h"

namespace {

constexpr float kMinCoverUnits = 64.0f;

}  // namespace

std::vector<uint8_t> readCoverPicture(const ZBString& path)
{
    std::vector<uint8_t> picture;
    ZBTagFile tags;
    unsigned char* bytes = nullptr;
    int length = 0;
    if (tags.open(path) && tags.getCoverArt(&bytes, &length) && bytes && length > 0)
        picture.assign(bytes, bytes + length);
    // Runs on failure too; bytes starts as null, and deleting null does nothing.
    delete[] bytes;
    tags.close();
    return picture;
}

bool decodeCoverPicture(const std::vector<uint8_t>& picture, float scale, float width, float height,
                        ZBDecodedCover& cover)
{
    if (picture.empty())
        return false;
    // The minimum applies before scaling: at scale 2, a width of 40 becomes 64 and then 128
    // pixels, while 100 becomes 200.
    const int32_t targetWidth = int32_t(std::lround(scale * std::max(width, kMinCoverUnits)));
    const int32_t targetHeight = int32_t(std::lround(scale * std::max(height, kMinCoverUnits)));
    size_t byteCount = 0;
    return loadImageFromMemory(picture.data(), picture.size(), false, cover.pixels, cover.fourChannels, cover.width,
                               cover.height, byteCount, targetWidth, targetHeight, ZBTexture::needsBGRA());
}
