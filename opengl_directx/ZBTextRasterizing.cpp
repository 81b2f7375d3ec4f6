/*
 * Draws a text, reads its rectangle back from the canvas and converts it in place to one colour
 * whose alpha carries the glyph shapes. The measured size, rounded and cut to the canvas, fixes
 * both rectangle and buffer; width and height are written only on success.
 */
#include "opengl_directx/ZBTextRasterizing.h"

#include <algorithm>
#include <cmath>

#include "common/ZBString.h"
#include "gui/ZBDrawContext.h"

bool rasterizeTextPixels(ZBDrawContext& canvas, const ZBString& text, const ZBString& face, float size, int style,
                         ZBTextColourBytes colour, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                         const std::function<void(int32_t measuredWidth, int32_t measuredHeight)>& onClipped)
{
    if (!canvas.hasPixels())
        return false;
    canvas.clear();
    float measuredWidth = 0.0f, measuredHeight = 0.0f;
    canvas.measureText(text, face, size, style, measuredWidth, measuredHeight);
    // Negated comparisons, so that a NaN measurement is refused too.
    if (!(measuredWidth > 0.0f) || !(measuredHeight > 0.0f))
        return false;
    canvas.drawText(0.0f, 0.0f, text, face, size, style, -1, 0, 0);
    int32_t pixelWidth = int32_t(lrintf(measuredWidth));
    int32_t pixelHeight = int32_t(lrintf(measuredHeight));
    const int32_t canvasWidth = canvas.getPixelWidth(), canvasHeight = canvas.getPixelHeight();
    if (pixelWidth > canvasWidth || pixelHeight > canvasHeight) {
        // Only what the canvas holds can be read back.
        if (onClipped)
            onClipped(pixelWidth, pixelHeight);
        pixelWidth = std::min(pixelWidth, canvasWidth);
        pixelHeight = std::min(pixelHeight, canvasHeight);
    }
    // A measured width of 0.4 passes the test above but rounds to 0, and is refused here before
    // pixels is touched.
    if (pixelWidth < 1 || pixelHeight < 1)
        return false;
    pixels.assign(size_t(pixelWidth) * size_t(pixelHeight) * 4, 0);
    if (!canvas.putPixels(0, 0, pixelWidth, pixelHeight, pixels.data())) {
        pixels.clear();
        return false;
    }
    // White text on black: its grey level becomes the coverage of the chosen colour.
    for (uint8_t *pixel = pixels.data(), *end = pixel + pixels.size(); pixel < end; pixel += 4) {
        // Alpha comes first, since the next lines overwrite the grey it is read from. An edge
        // pixel of 128, 128, 128 gives 384 / 3 = 128.
        pixel[3] = uint8_t((unsigned(pixel[0]) + pixel[1] + pixel[2]) / 3);
        pixel[0] = colour.red;
        pixel[1] = colour.green;
        pixel[2] = colour.blue;
    }
    width = pixelWidth;
    height = pixelHeight;
    return true;
}
