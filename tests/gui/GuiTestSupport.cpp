#include "tests/gui/GuiTestSupport.h"

#include <algorithm>
#include <cstdlib>

#include "gui/ZBDrawContext.h"

namespace {

// Text metrics must not depend on the machine's fonts: before anything loads fontconfig, point it
// at the tests' own configuration.
[[maybe_unused]] const bool fontsPinned = [] {
    setenv("FONTCONFIG_FILE", NORVIK_TEST_DATA_DIR "/fonts.conf", 1);
    return true;
}();

} // namespace

Rgba pixelOf(ZBDrawContext& canvas, int x, int y)
{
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
    if (box.right < 0)
        box = InkBox{};
    return box;
}

// The text libraries hand memory between their own threads (Pango loads the font configuration on
// a thread of its own; GLib's slice allocator passes blocks between threads) under GLib's
// futex-based locks, which ThreadSanitizer cannot see in these uninstrumented libraries. Their
// reports are about that hand-over, not about our code, which the tests still watch.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libpango-1.0.so.0\n"
           "called_from_lib:libpangoft2-1.0.so.0\n"
           "called_from_lib:libpangocairo-1.0.so.0\n"
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libharfbuzz.so.0\n"
           "called_from_lib:libcairo.so.2\n";
}
