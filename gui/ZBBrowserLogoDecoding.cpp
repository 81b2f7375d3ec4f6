#include "gui/ZBBrowserLogoDecoding.h"

#include "database/ZBBrowserPlugin.h"
#include "gui/ZBImageLoading.h"

namespace {

// Logos are small pictures shipped in the program's "images" folder: the cover-art limits fit.
bool decodeLogo(const uint8_t* data, size_t size, int32_t width, int32_t height, bool swapRedBlue,
                std::vector<uint8_t>& pixels)
{
    uint8_t fourChannels = 0;
    uint32_t decodedWidth = 0, decodedHeight = 0;
    size_t byteCount = 0;
    return loadImageFromMemory(data, size, true, pixels, fourChannels, decodedWidth, decodedHeight, byteCount, width,
                               height, swapRedBlue) &&
           decodedWidth == uint32_t(width) && decodedHeight == uint32_t(height);
}

}  // namespace

void installBrowserLogoDecoder()
{
    setBrowserLogoDecoder(decodeLogo);
}
