/*
 * Loads, saves and compares pictures held as packed RGBA with colour not multiplied by alpha,
 * while cairo's surfaces hold premultiplied words; loadPng and savePng convert between the two.
 * checkAgainstGolden ties the rest together: it loads the golden picture, counts the pixels within
 * the tolerance and, on failure, writes the actual picture and a difference picture to the
 * temporary folder and explains why. Comparisons look at red, green and blue and ignore alpha.
 */
#include "tests/support/Screenshot.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

bool loadPng(const std::string& path, RgbaPicture& picture)
{
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface, not null, so the status is what tells, and the
    // surface is still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    // Every PNG comes in as ARGB32 (or RGB24 without alpha): native-endian words, premultiplied.
    cairo_surface_flush(surface);
    const bool hasAlpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    picture.rgba.resize(size_t(picture.width) * size_t(picture.height) * 4);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y) {
        // Rows are stride bytes apart, which may be more than width * 4, so the offset is taken in
        // bytes before the cast to words.
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t word = row[x];
            const uint32_t alpha = hasAlpha ? word >> 24 : 255;
            uint8_t* out = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t value = (word >> (16 - 8 * channel)) & 0xff;
                // Divides alpha back out, rounding to nearest: a stored 64 with alpha 128 gives
                // (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and has no colour to
                // recover, so it gives black; the cap holds values larger than their alpha.
                out[channel] = uint8_t(alpha == 0 ? 0 : std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
            }
            out[3] = uint8_t(alpha);
        }
    }
    cairo_surface_destroy(surface);
    return true;
}

bool savePng(const std::string& path, const RgbaPicture& picture)
{
    // The loops below trust width and height for their offsets, so a buffer of another length is
    // refused.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* in = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
            const uint32_t alpha = in[3];
            // The reverse of the division in loadPng: 128 with alpha 128 gives (16384 + 127) / 255
            // = 64.
            auto premultiplied = [alpha](uint8_t value) { return (uint32_t(value) * alpha + 127) / 255; };
            row[x] = alpha << 24 | premultiplied(in[0]) << 16 | premultiplied(in[1]) << 8 | premultiplied(in[2]);
        }
    }
    // The pixels were written behind cairo's back, so it has to be told before it reads the
    // surface again.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

namespace {

// The largest gap in one colour channel, not a sum: (10, 20, 30) against (12, 20, 25) gives 5.
int channelDifference(const uint8_t* a, const uint8_t* b)
{
    int worst = 0;
    for (int channel = 0; channel < 3; ++channel)
        worst = std::max(worst, std::abs(int(a[channel]) - int(b[channel])));
    return worst;
}

// Also demands that both buffers hold exactly width * height * 4 bytes, so callers can walk the
// two with one offset.
bool sameSize(const RgbaPicture& a, const RgbaPicture& b)
{
    return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size() &&
           a.rgba.size() == size_t(a.width) * size_t(a.height) * 4;
}

} // namespace

ScreenshotComparison compareScreenshots(const RgbaPicture& actual, const RgbaPicture& golden, int tolerance)
{
    ScreenshotComparison result;
    result.sameSize = sameSize(actual, golden);
    // Stops before the share is worked out, which would divide by zero for empty pictures.
    if (!result.sameSize || actual.rgba.empty())
        return result;
    size_t matching = 0;
    const size_t pixels = actual.rgba.size() / 4;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        const int difference = channelDifference(&actual.rgba[pixel * 4], &golden.rgba[pixel * 4]);
        result.worstDifference = std::max(result.worstDifference, difference);
        if (difference <= tolerance)
            ++matching;
    }
    result.matchingShare = double(matching) / double(pixels);
    return result;
}

RgbaPicture screenshotDifference(const RgbaPicture& actual, const RgbaPicture& golden, int tolerance)
{
    RgbaPicture out = golden;
    if (!sameSize(actual, golden))
        return out;
    // Pixels beyond the tolerance become pure red; the others show the golden picture at a quarter
    // of its brightness, 200 becoming 50, so the red stands out. Pictures of different sizes get
    // the golden one back unchanged.
    for (size_t offset = 0; offset < out.rgba.size(); offset += 4) {
        const bool differs = channelDifference(&actual.rgba[offset], &golden.rgba[offset]) > tolerance;
        for (int channel = 0; channel < 3; ++channel)
            out.rgba[offset + size_t(channel)] =
                differs ? (channel == 0 ? 255 : 0) : uint8_t(golden.rgba[offset + size_t(channel)] / 4);
        out.rgba[offset + 3] = 255;
    }
    return out;
}

// Returns an empty string when the picture passes, otherwise the reason. A size mismatch fails
// whatever minimumShare is.
std::string checkAgainstGolden(const RgbaPicture& actual, const std::string& goldenPath, int tolerance,
                               double minimumShare)
{
    RgbaPicture golden;
    if (!loadPng(goldenPath, golden))
        return "cannot read the golden picture " + goldenPath;
    const ScreenshotComparison comparison = compareScreenshots(actual, golden, tolerance);
    if (comparison.sameSize && comparison.matchingShare >= minimumShare)
        return {};

    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // A golden main.png gives main.actual.png and main.difference.png; a later failure with the
    // same stem writes to the same names.
    const std::string stem = std::filesystem::path(goldenPath).stem().string();
    const std::string actualPath = (folder / (stem + ".actual.png")).string();
    const std::string differencePath = (folder / (stem + ".difference.png")).string();
    // Alpha plays no part in the comparison, but savePng multiplies colours by it. Setting it to
    // 255 saves the colours as they were compared.
    RgbaPicture opaque = actual;
    for (size_t offset = 3; offset < opaque.rgba.size(); offset += 4)
        opaque.rgba[offset] = 255;
    savePng(actualPath, opaque);
    savePng(differencePath, screenshotDifference(actual, golden, tolerance));

    std::ostringstream why;
    if (!comparison.sameSize)
        why << "the picture is " << actual.width << "x" << actual.height << ", the golden one " << golden.width << "x"
            << golden.height;
    else
        why << (comparison.matchingShare * 100.0) << " % of the pixels within " << tolerance << " (at least "
            << (minimumShare * 100.0) << " % wanted), worst channel difference " << comparison.worstDifference;
    why << "; see " << actualPath << " and " << differencePath;
    return why.str();
}
