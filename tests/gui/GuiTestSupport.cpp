/*
 * Helpers that let GUI tests look at a canvas through its RGBA pixels: one reads a single pixel,
 * the other finds the bounds of what was drawn.
 */
#include "tests/gui/GuiTestSupport.h"

#include <algorithm>

#include "gui/ZBDrawContext.h"
#include "tests/gui/TextTestSetup.h"

NORVIK_TEXT_TEST_SETUP

Rgba pixelOf(ZBDrawContext& canvas, int x, int y)
{
    // Rows are packed at four bytes a pixel. The caller must keep x and y inside the canvas.
    const uint8_t* pixel = canvas.getPixels() + (size_t(y) * canvas.getPixelWidth() + x) * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

InkBox inkBox(ZBDrawContext& canvas, int threshold)
{
    InkBox box;
    box.left = canvas.getPixelWidth();
    box.top = canvas.getPixelHeight();
    const uint8_t* pixels = canvas.getPixels();
    for (int y = 0; y < canvas.getPixelHeight(); ++y)
        for (int x = 0; x < canvas.getPixelWidth(); ++x)
            if (pixels[(size_t(y) * canvas.getPixelWidth() + x) * 4 + 3] > threshold) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    // The right edge still at -1 means no pixel passed, so the starting bounds are replaced by the
    // default empty box.
    if (box.right < 0)
        box = InkBox{};
    return box;
}
