/*
 * Shrinks an R, G, B picture that is too wide, building the result in a separate buffer so that
 * the caller's picture changes only once everything has succeeded.
 */
#include "opengl_directx/ZBOpaquePictureScaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <wx/image.h>

#include "common/ZBLogging.h"

bool scaleOpaquePictureToWidth(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height, uint32_t maxWidth)
{
    if (width <= maxWidth)
        return true;
    if (width == 0 || height == 0 || maxWidth == 0 || pixels.size() < size_t(width) * height * 3)
        return false;
    // The height follows the aspect ratio: 4000 x 3000 scaled to 2048 gives 0.75 * 2048 = 1536
    // rows. A very flat picture still keeps one row.
    const int32_t scaledHeight = std::max(1L, lrintf(float(height) / float(width) * float(maxWidth)));
    // The image only borrows the R, G, B rows at the start of the buffer.
    wxImage full(int(width), int(height), pixels.data(), true);
    const wxImage scaled = full.Scale(int(maxWidth), scaledHeight, wxIMAGE_QUALITY_HIGH);
    std::vector<uint8_t> smaller;
    try {
        // A failed scaling takes the same way out as a failed allocation.
        if (!scaled.IsOk())
            throw std::bad_alloc();
        smaller.assign(size_t(maxWidth) * size_t(scaledHeight) * 4, 0);
    } catch (const std::bad_alloc&) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "*** error: can not scale a picture of %ux%u down",
                                      unsigned(width), unsigned(height));
        return false;
    }
    std::memcpy(smaller.data(), scaled.GetData(), size_t(maxWidth) * size_t(scaledHeight) * 3);
    pixels.swap(smaller);
    width = maxWidth;
    height = uint32_t(scaledHeight);
    return true;
}
