/*
 * Paints shapes, text and pixel blocks into a Cairo image surface, hands the result out as
 * straight-alpha pixels, and measures text with Pango. A canvas whose surface could not be made
 * has a null cr, which the drawing methods test before they touch Cairo. Text passes through
 * prepareLayout, which fills the canvas's layout and UTF-8 buffer for the drawing or measuring
 * step that follows at once. Font descriptions and one scratch canvas for measuring are shared by
 * the whole process behind a single mutex. acquireShared and releaseShared count the users, and
 * the release that brings the count to zero empties the font cache.
 */
#include "gui/ZBDrawContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>

#include "common/ZBLogging.h"
#include "database/pixelRects.h"
#include "gui/ZBTexture.h"

// Pixels are handled as 32-bit words whose byte order in memory is known.
static_assert(std::endian::native == std::endian::little);

namespace {

// At the limit a canvas takes 16384 x 16384 x 4 bytes, 1 GiB, for the surface and as much again
// for the pixels buffer.
constexpr int kMaximumSide = 16384;   // pixels; larger sizes come only from broken skin files
// The scratch canvas measures text and shows nothing, and its layout has no width limit, so its
// size does not bound the text it can measure.
constexpr int kScratchWidth = 256;
constexpr int kScratchHeight = 128;

int roundToInt(double value)
{
    // Halves go to the even neighbour (the current rounding mode), so 151.5 gives 152 and 4.5 gives 4.
    return int(std::nearbyint(value));
}

// The tolerance takes in the residue that scaling in float leaves: 2.9999998 counts as 3, while
// 3.25 does not.
bool isWhole(double value)
{
    return std::fabs(value - std::nearbyint(value)) < 1e-6;
}

// Cairo keeps premultiplied pixels; callers get straight ones. unpremultiplied[a][c] is the
// straight value of the stored colour c at alpha a, rounded.
struct UnpremultiplyTable {
    // Row 0 stays zero: a pixel without alpha has no colour to recover, and the loop starts at 1
    // so as not to divide by it.
    std::array<std::array<uint8_t, 256>, 256> values{};
    UnpremultiplyTable()
    {
        // Adding half of alpha rounds the division: colour 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. The cap matters for a colour above its alpha, such as 200 at 100, whose
        // quotient would not fit a byte.
        for (int alpha = 1; alpha < 256; ++alpha)
            for (int colour = 0; colour < 256; ++colour)
                values[alpha][colour] = uint8_t(std::min(255, (colour * 255 + alpha / 2) / alpha));
    }
};

const UnpremultiplyTable& unpremultiplyTable()
{
    // Built by the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const UnpremultiplyTable table;
    return table;
}

inline uint8_t premultiply(int colour, int alpha)
{
    // Divides by 255 without a division: colour 200 at alpha 128 gives 25728, then (25728 + 100)
    // >> 8 = 100, and 255 at 255 stays 255.
    const int product = colour * alpha + 128;
    return uint8_t((product + (product >> 8)) >> 8);   // colour x alpha / 255, rounded
}

// The style here is the result of styleCode, not the caller's number, so styles that look the same
// share one entry.
struct FontKey {
    std::string foldedFace;
    float size;
    int style;
    bool operator<(const FontKey& other) const
    {
        return std::tie(foldedFace, size, style) < std::tie(other.foldedFace, other.size, other.style);
    }
};

int styleCode(int style)
{
    // 0 is bold, 1 italic, 2 both. Folding the rest into -1 keeps styles 3 and 7, say, from
    // filling the cache with equal fonts.
    return style >= 0 && style <= 2 ? style : -1;   // 3 (underline) and the rest draw regular
}

// Shared by every canvas of the process; made on first use and never destroyed, so a late
// canvas never finds it gone.
struct SharedCanvasState {
    // Guards every field below. It is not recursive, so code that runs under it must not call a
    // function that takes it again.
    std::mutex lock;
    int users = 0;
    // The map owns the descriptions. An entry may be null: that records a size no font can be made
    // for.
    std::map<FontKey, PangoFontDescription*> fonts;
    bool dpiLogged = false;
    // Made by the shared measuring functions when first needed, and replaced when they are asked
    // for another scale.
    std::unique_ptr<ZBDrawContext> scratch;
};

SharedCanvasState& shared()
{
    static SharedCanvasState* state = new SharedCanvasState;
    return *state;
}

// Caller holds shared().lock.
PangoFontDescription* fontLocked(const ZBString& face, float size, int style)
{
    // The lookup ignores the case of the face, so two spellings share one description. The result
    // stays the property of the cache, which frees it at the last releaseShared; whoever needs it
    // longer must copy it.
    SharedCanvasState& state = shared();
    ZBString folded(face);
    folded.makeLower();
    const int code = styleCode(style);
    FontKey key{folded.toStdString(), size, code};
    const auto found = state.fonts.find(key);
    if (found != state.fonts.end())
        return found->second;

    if (!state.dpiLogged) {
        // Sizes are pixels throughout: a size of 10 sets text 10 pixels to the em, as a 96-DPI
        // screen would. The line tells whoever reads the log what the text metrics assume.
        state.dpiLogged = true;
        ZBLOG("dpiX=%d, dpiY=%d, currentDPI=%.1f", 96, 96, 96.0);
    }

    // Stays null for a size that is zero, negative or not finite. The null is cached as well, and
    // prepareLayout reports it as false.
    PangoFontDescription* font = nullptr;
    if (std::isfinite(size) && size > 0) {
        font = pango_font_description_new();
        // Faces the system does not know fall back to the generic sans-serif family.
        const std::string name = face.toStdString();
        const std::string families = name.empty() ? std::string("sans-serif") : name + ",sans-serif";
        pango_font_description_set_family(font, families.c_str());
        // An absolute size is in device units and is not converted by any resolution, which keeps
        // pixels as pixels: 12 becomes 12 x 1024 Pango units.
        pango_font_description_set_absolute_size(font, double(size) * PANGO_SCALE);
        pango_font_description_set_weight(font, code == 0 || code == 2 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(font, code == 1 || code == 2 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    }
    state.fonts.emplace(std::move(key), font);
    return font;
}

void setFontOptions(PangoLayout* layout)
{
    // Grey antialiasing gives one coverage value per pixel, which is what a surface with a single
    // alpha channel can hold; hinted metrics put advances on whole pixels. Drawing and measuring
    // both use a layout set up here, so their widths agree.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout caches its computed lines and does not notice changes made to its context behind
    // its back; without this call it could go on using the old options.
    pango_layout_context_changed(layout);
}

// Pango units per pixel, as a double so that dividing by it keeps the fraction.
constexpr double kPangoUnit = double(PANGO_SCALE);

} // namespace

ZBDrawContext::ZBDrawContext(int width, int height, float scale)
    : scale(scale), unitWidth(width), unitHeight(height), lineWidth(1.0)
{
    // A width of 101 at scale 1.5 is 151.5 and becomes 152 pixels. A size that is not positive, or
    // that rounds to 0, ends the constructor before a surface is made.
    const int columns = width > 0 ? roundToInt(double(width) * scale) : 0;
    const int rows = height > 0 ? roundToInt(double(height) * scale) : 0;
    if (columns <= 0 || rows <= 0)
        return;
    if (columns > kMaximumSide || rows > kMaximumSide) {
        ZBLOG("error (fatal): cannot create draw context: width=%d, height=%d, scale=%.1f", width, height, double(scale));
        return;
    }
    // Cairo reports failure through the status of the object it returns rather than by a null
    // pointer, hence the status checks below. cairo_status is reached only when the surface, and
    // so cr, exists.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows);
    cr = surface ? cairo_create(surface) : nullptr;
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        ZBLOG("error (fatal): cannot create draw context: width=%d, height=%d, scale=%.1f", width, height, double(scale));
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        // The destructor still runs for this canvas and would destroy both a second time if they
        // kept their values; the null cr also turns the drawing methods into no-ops.
        cr = nullptr;
        surface = nullptr;
        return;
    }
    pixelWidth = columns;
    pixelHeight = rows;
    // Rows are packed at four bytes a pixel without the padding a surface's stride may have.
    // rowScratch holds one full row, so readRow and writeRow must not be given more than
    // pixelWidth columns.
    pixels.resize(size_t(columns) * size_t(rows) * 4);
    rowScratch.resize(size_t(columns) * 4);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // A fresh image surface is already transparent.
}

ZBDrawContext::~ZBDrawContext()
{
    // Each resource is made on demand and may be missing, as in a canvas that never handled text.
    // cr holds its own reference to the surface, so the surface's memory goes once both have been
    // released.
    dropShapingFont();
    if (shapingGlyphs)
        pango_glyph_string_free(shapingGlyphs);
    if (layout)
        g_object_unref(layout);
    if (cr)
        cairo_destroy(cr);
    if (surface)
        cairo_surface_destroy(surface);
}

// ---- colours and pens ----

ZBDrawContext::Rgba ZBDrawContext::toColour(float r, float g, float b, float a)
{
    // The colour is what one 8-bit-per-channel value holds, so every path sees the same shade.
    const auto quantise = [](float value) { return double(std::lround(double(value) * 255.0)) / 255.0; };
    // A component of 0.5 is 127.5 of 255, rounds to 128 and is kept as 128 / 255, about 0.502.
    // Nothing is limited to 0..1 here.
    return Rgba{quantise(r), quantise(g), quantise(b), quantise(a)};
}

void ZBDrawContext::setSource(const Rgba& colour)
{
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
}

// The colours are only remembered. Cairo has a single current source, so each drawing step sets
// the one it needs just before it paints.
void ZBDrawContext::setFillColor(float r, float g, float b, float a) { fillColour = toColour(r, g, b, a); }
void ZBDrawContext::setLineColor(float r, float g, float b, float a) { lineColour = toColour(r, g, b, a); }
void ZBDrawContext::setTextColor(float r, float g, float b, float a) { textColour = toColour(r, g, b, a); }
// Kept in pixels, already scaled: strokes pass it to Cairo as it is, and strokeAt judges whether
// it is a whole number of pixels.
void ZBDrawContext::setLineWidth(float width) { lineWidth = scaled(width); }

// ---- clearing and pixels ----

void ZBDrawContext::clear()
{
    // Fills with opaque black. The SOURCE operator replaces what is there, alpha included, and the
    // save and restore pair brings back the OVER operator that the other methods rely on.
    if (!cr)
        return;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_paint(cr);
    cairo_restore(cr);
}

void ZBDrawContext::clearTransparent()
{
    if (!cr)
        return;
    cairo_save(cr);
    // CLEAR zeroes colour and alpha whatever the current source is, so none needs to be set.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The result points into the canvas's own buffer: it lives as long as the canvas, and the next
// call overwrites it. Bytes run B, G, R, A when the texture side asks for that and R, G, B, A
// otherwise. Null when there is no surface.
const uint8_t* ZBDrawContext::getPixels()
{
    if (!cr)
        return nullptr;
    if (ZBTexture::needsBGRA()) {
        putPixels(0, 0, pixelWidth, pixelHeight, pixels.data());
        return pixels.data();
    }
    // Cairo may still hold drawing back; the flush completes it before the memory is read
    // directly.
    cairo_surface_flush(surface);
    const auto& table = unpremultiplyTable().values;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    uint8_t* out = pixels.data();
    for (int y = 0; y < pixelHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < pixelWidth; ++x, out += 4) {
            // A stored word is A, R, G, B from the top byte down; out goes R, G, B, A in memory.
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            uint32_t straight;
            if (alpha == 255) {
                // Swaps red and blue and leaves alpha and green in place: 0xFF112233 becomes
                // 0xFF332211, which lies in memory as 11 22 33 FF. At full alpha the stored and
                // the straight colour are equal, so no lookup is needed.
                straight = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
            } else {
                const auto& unpremultiplied = table[alpha];   // row 0 is all zeros
                straight = alpha << 24 | uint32_t(unpremultiplied[pixel & 0xFF]) << 16
                           | uint32_t(unpremultiplied[(pixel >> 8) & 0xFF]) << 8 | unpremultiplied[(pixel >> 16) & 0xFF];
            }
            // Copied as bytes because out points into a byte buffer, not an array of words.
            memcpy(out, &straight, 4);
        }
    }
    return pixels.data();
}

// Copies a rectangle as straight B, G, R, A bytes, rows packed, so destination must have room for
// width x height x 4 bytes. A rectangle that is empty or not wholly inside the canvas is refused
// with false and nothing is written.
bool ZBDrawContext::putPixels(int x, int y, int width, int height, uint8_t* destination)
{
    // The sizes are compared with pixelWidth - x instead of adding x to width, so huge arguments
    // cannot overflow. An x beyond the canvas makes that difference negative and is refused too.
    if (!cr || !destination || x < 0 || y < 0 || width <= 0 || height <= 0
        || width > pixelWidth - x || height > pixelHeight - y)
        return false;
    cairo_surface_flush(surface);
    const auto& table = unpremultiplyTable().values;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    uint8_t* out = destination;
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(data + size_t(y + row) * stride) + x;
        for (int column = 0; column < width; ++column, out += 4) {
            const uint32_t pixel = line[column];
            const auto& straight = table[pixel >> 24];
            // The opaque case is a shortcut with the same outcome, since row 255 of the table maps
            // each colour to itself.
            out[0] = (pixel >> 24) == 255 ? uint8_t(pixel) : straight[uint8_t(pixel)];
            out[1] = (pixel >> 24) == 255 ? uint8_t(pixel >> 8) : straight[uint8_t(pixel >> 8)];
            out[2] = (pixel >> 24) == 255 ? uint8_t(pixel >> 16) : straight[uint8_t(pixel >> 16)];
            out[3] = uint8_t(pixel >> 24);
        }
    }
    return true;
}

// Loads part of a canvas row into rowScratch as straight B, G, R, A. It checks nothing: the caller
// must have flushed the surface and kept x, y and count inside the canvas.
void ZBDrawContext::readRow(int x, int y, int count)
{
    const auto& table = unpremultiplyTable().values;
    const auto* line = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)
                                                         + size_t(y) * size_t(cairo_image_surface_get_stride(surface))) + x;
    uint8_t* out = rowScratch.data();
    for (int column = 0; column < count; ++column, out += 4) {
        const uint32_t pixel = line[column];
        const uint32_t alpha = pixel >> 24;
        const auto& straight = table[alpha];
        out[0] = alpha == 255 ? uint8_t(pixel) : straight[uint8_t(pixel)];
        out[1] = alpha == 255 ? uint8_t(pixel >> 8) : straight[uint8_t(pixel >> 8)];
        out[2] = alpha == 255 ? uint8_t(pixel >> 16) : straight[uint8_t(pixel >> 16)];
        out[3] = uint8_t(alpha);
    }
}

// The inverse of readRow; the caller marks the surface dirty afterwards. A pixel the blend leaves
// alone returns to its stored value: colour 33 at alpha 100 is read as 84 and premultiplied back
// to 33.
void ZBDrawContext::writeRow(int x, int y, int count)
{
    auto* line = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)
                                             + size_t(y) * size_t(cairo_image_surface_get_stride(surface))) + x;
    const uint8_t* in = rowScratch.data();
    for (int column = 0; column < count; ++column, in += 4) {
        const int alpha = in[3];
        line[column] = uint32_t(alpha) << 24 | uint32_t(premultiply(in[2], alpha)) << 16
                       | uint32_t(premultiply(in[1], alpha)) << 8 | uint32_t(premultiply(in[0], alpha));
    }
}

void ZBDrawContext::drawPixels(const uint8_t* source, int sourceX, int sourceY, int columns, int rows,
                               int sourceWidth, int sourceHeight, int destinationX, int destinationY, bool swap)
{
    if (!cr || !source)
        return;
    // Keep the block inside the source and, across, inside the canvas: the blend itself trusts
    // its caller with the columns, and these numbers come from skin and media data.
    if (sourceX < 0) {
        // Cutting off the missing left part moves the destination along: sourceX -3 with 10
        // columns at destination 5 becomes sourceX 0 with 7 columns at 8.
        destinationX -= sourceX;
        columns += sourceX;
        sourceX = 0;
    }
    if (destinationX < 0) {
        // Done after the source side, which may have moved destinationX already. sourceX can only
        // grow here, so it stays at or above 0: destination -4 skips the first 4 source columns.
        sourceX -= destinationX;
        columns += destinationX;
        destinationX = 0;
    }
    if (sourceY < 0) {
        destinationY -= sourceY;
        rows += sourceY;
        sourceY = 0;
    }
    // Columns are limited by both source and canvas, rows by the source alone; rows that miss the
    // canvas are skipped one by one in the loop.
    columns = std::min({columns, sourceWidth - sourceX, pixelWidth - destinationX});
    rows = std::min(rows, sourceHeight - sourceY);
    if (columns <= 0 || rows <= 0)
        return;

    // Needed before readRow looks at the surface's memory, so that earlier Cairo drawing is in it.
    cairo_surface_flush(surface);
    for (int row = 0; row < rows; ++row) {
        // The source row advances together with y, so a picture that starts above the canvas keeps
        // its visible rows in the right place.
        const int y = destinationY + row;
        if (y < 0 || y >= pixelHeight)
            continue;
        readRow(destinationX, y, columns);
        // The blend sees rowScratch as a destination one row high and columns wide, which is why
        // its destination position is 0, 0.
        blendPixelRect(source, sourceX, sourceY + row, sourceWidth, rowScratch.data(), 0, 0, columns, 1,
                       columns, 1, swap);
        writeRow(destinationX, y, columns);
    }
    // Tells Cairo the pixels changed without its knowledge, so that it does not go on with
    // anything it cached from them.
    cairo_surface_mark_dirty(surface);
}

// ---- shapes ----

double ZBDrawContext::strokeAt(double position) const
{
    // A line of an odd number of whole pixels centred on a pixel edge would smear over two
    // pixel rows; moved half a pixel it covers whole pixels and stays crisp.
    const bool oddWholeWidth = isWhole(lineWidth) && (long(std::nearbyint(lineWidth)) & 1);
    // With a width of 1, position 10 becomes 10.5 and the line covers 10 to 11. A width of 2 at 10
    // covers 9 to 11 as it is, and a fractional position such as 10.25 is left alone.
    return oddWholeWidth && isWhole(position) ? position + 0.5 : position;
}

// Works in pixels. w and h are the distances between the centres of opposite lines, not the area
// covered: w = 9 at x = 0 with a line width of 1 strokes at 0.5 and 9.5 and so covers ten pixels.
void ZBDrawContext::strokeRectangle(double x, double y, double w, double h)
{
    const double left = strokeAt(x), top = strokeAt(y);
    // Each edge is adjusted by itself, since one side can fall on a pixel edge while the other
    // does not.
    const double right = strokeAt(x + w), bottom = strokeAt(y + h);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    setSource(lineColour);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

// Paints the path the caller has just built, and leaves no path behind in either case.
void ZBDrawContext::fillCurrentPath(bool outline)
{
    setSource(fillColour);
    if (!outline) {
        cairo_fill(cr);
        return;
    }
    // A plain fill would discard the path that the stroke below still needs.
    cairo_fill_preserve(cr);
    setSource(lineColour);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

void ZBDrawContext::fillRectangle(float x, float y, float w, float h, bool outline)
{
    if (!cr)
        return;
    cairo_new_path(cr);
    cairo_rectangle(cr, scaled(x), scaled(y), scaled(w), scaled(h));
    setSource(fillColour);
    cairo_fill(cr);
    // The far lines lie one pixel inside the filled area; with a line width of 1, a fill of 10
    // pixels gets lines centred 9 apart and the outline stays within it.
    if (outline)
        strokeRectangle(scaled(x), scaled(y), scaled(w) - 1, scaled(h) - 1);
}

void ZBDrawContext::fillBox(float left, float top, float right, float bottom, bool outline)
{
    if (!cr)
        return;
    const double l = scaled(left), t = scaled(top), r = scaled(right), b = scaled(bottom);
    cairo_new_path(cr);
    // Right and bottom belong to the box: 2 to 5 fills four pixels. The added 1 is a pixel, not a
    // unit, as it comes after scaling.
    cairo_rectangle(cr, l, t, r - l + 1, b - t + 1);
    setSource(fillColour);
    cairo_fill(cr);
    if (outline)
        strokeRectangle(l, t, r - l, b - t);
}

// Only builds the path, in pixels. A diameter of zero or less gives a plain rectangle.
void ZBDrawContext::roundedRectanglePath(double left, double top, double right, double bottom, double diameter)
{
    const double radius = std::max(0.0, diameter / 2);
    constexpr double pi = std::numbers::pi;
    cairo_new_path(cr);
    if (radius <= 0) {
        cairo_rectangle(cr, left, top, right - left, bottom - top);
        return;
    }
    // Angles grow clockwise on screen, so the corners go top left, top right, bottom right, bottom
    // left. Cairo joins each arc to the end of the previous one, and that draws the straight
    // sides; another order would cross them.
    cairo_arc(cr, left + radius, top + radius, radius, pi, 1.5 * pi);
    cairo_arc(cr, right - radius, top + radius, radius, 1.5 * pi, 2 * pi);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, 0.5 * pi);
    cairo_arc(cr, left + radius, bottom - radius, radius, 0.5 * pi, pi);
    cairo_close_path(cr);
}

void ZBDrawContext::fillRoundedRectangle(float x, float y, float w, float h, float radius, bool outline)
{
    if (!cr)
        return;
    const double left = scaled(x), top = scaled(y), width = scaled(w), height = scaled(h);
    const double diameter = 2 * scaled(radius);
    // The fill covers the same pixels as fillRectangle; the outline runs through the centres of
    // the edge pixels, as the rectangle's does.
    roundedRectanglePath(left, top, left + width, top + height, diameter);
    setSource(fillColour);
    cairo_fill(cr);
    if (!outline)
        return;
    // The second path is needed because the first was used up by the fill, and because its lines
    // sit half a pixel inwards for odd widths.
    roundedRectanglePath(strokeAt(left), strokeAt(top), strokeAt(left + width - 1), strokeAt(top + height - 1), diameter);
    setSource(lineColour);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

void ZBDrawContext::fillCircle(float centreX, float centreY, float radius)
{
    if (!cr || radius <= 0)
        return;
    // Without a fresh path, the arc would be joined by a line to any point left from earlier
    // drawing.
    cairo_new_path(cr);
    cairo_arc(cr, scaled(centreX), scaled(centreY), scaled(radius), 0, 2 * std::numbers::pi);
    setSource(fillColour);
    cairo_fill(cr);
}

void ZBDrawContext::fillPie(float x, float y, float w, float h, float startAngle, float sweepAngle)
{
    const double radiusX = scaled(w) / 2, radiusY = scaled(h) / 2;
    // An empty ellipse must not get as far as cairo_scale: a factor of 0 puts cr into an error
    // state that lasts, and later drawing would do nothing.
    if (!cr || radiusX <= 0 || radiusY <= 0 || sweepAngle == 0)
        return;
    const double centreX = scaled(x) + radiusX, centreY = scaled(y) + radiusY;
    constexpr double pi = std::numbers::pi;
    const double start = double(startAngle) * pi / 180;
    // Angles come in degrees, clockwise from the right. More than one full turn adds nothing to a
    // pie, so the sweep stops at 360 either way.
    const double sweep = std::clamp(double(sweepAngle), -360.0, 360.0) * pi / 180;
    // The angles are the directions of the slice's sides as seen on the ellipse, not the
    // ellipse's parameter: convert, keeping the sweep's direction and turns.
    const auto parameterOf = [&](double angle) { return std::atan2(radiusX * std::sin(angle), radiusY * std::cos(angle)); };
    // On an ellipse with radii 20 and 10, a side seen at 45 degrees needs the parameter atan2(2,
    // 1), about 63.4 degrees, which is the point (8.9, 8.9).
    const double first = parameterOf(start);
    double last = parameterOf(start + sweep);
    // atan2 forgets whole turns, so the number nearest to the wanted sweep is put back. On a
    // circle from 0 with a sweep of 270, last comes out as -90, (270 + 90) / 360 is 1, and last
    // becomes 270.
    last += 2 * pi * std::nearbyint((sweep - (last - first)) / (2 * pi));

    cairo_new_path(cr);
    cairo_move_to(cr, centreX, centreY);
    // The unit circle drawn under this transformation becomes the ellipse. Save and restore do not
    // affect the path, so the centre point set before and the arc belong to one shape.
    cairo_save(cr);
    cairo_translate(cr, centreX, centreY);
    cairo_scale(cr, radiusX, radiusY);
    // cairo_arc raises an end angle that lies below the start by full turns, so a negative sweep
    // needs the call that runs the other way.
    if (sweep > 0)
        cairo_arc(cr, 0, 0, 1, first, last);
    else
        cairo_arc_negative(cr, 0, 0, 1, first, last);
    cairo_restore(cr);
    cairo_close_path(cr);
    setSource(fillColour);
    cairo_fill(cr);
}

void ZBDrawContext::drawLine(float x1, float y1, float x2, float y2)
{
    if (!cr)
        return;
    cairo_new_path(cr);
    cairo_move_to(cr, strokeAt(scaled(x1)), strokeAt(scaled(y1)));
    cairo_line_to(cr, strokeAt(scaled(x2)), strokeAt(scaled(y2)));
    setSource(lineColour);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

// Lies within w x h pixels at a line width of 1, hence the subtracted pixel; it matches the
// outline of fillRectangle.
void ZBDrawContext::drawRectangle(float x, float y, float w, float h)
{
    if (cr)
        strokeRectangle(scaled(x), scaled(y), scaled(w) - 1, scaled(h) - 1);
}

void ZBDrawContext::drawBox(float left, float top, float right, float bottom)
{
    if (!cr)
        return;
    // The corners are inclusive, so nothing is subtracted: at scale 1, a box from 0 to 9 has the
    // same outline as drawRectangle with width 10.
    const double l = scaled(left), t = scaled(top);
    strokeRectangle(l, t, scaled(right) - l, scaled(bottom) - t);
}

// ---- text ----

bool ZBDrawContext::prepareLayout(const ZBString& text, const ZBString& face, float pixelSize, int style,
                                  bool trimEnd, bool sharedLockHeld)
{
    // After true, layout and utf8 hold this text in this font until the next call. After false,
    // for a canvas without a surface or a size without a font, callers must leave the layout
    // alone.
    if (!cr)
        return false;
    // The text machinery's font map belongs to the thread that made it: a canvas that moved to
    // another thread makes its layout again there.
    const std::thread::id thisThread = std::this_thread::get_id();
    if (!layout || layoutThread != thisThread) {
        // The font of the one-run shaping belongs to the old thread's font map too.
        dropShapingFont();
        if (layout)
            g_object_unref(layout);
        layout = pango_cairo_create_layout(cr);
        layoutThread = thisThread;
        setFontOptions(layout);
    }

    const PangoFontDescription* font = nullptr;
    {
        // Taken only when the caller does not hold it already; locking it twice on one thread
        // would deadlock.
        std::unique_lock<std::mutex> guard(shared().lock, std::defer_lock);
        if (!sharedLockHeld)
            guard.lock();
        font = fontLocked(face, pixelSize, style);
        // The layout keeps its own copy, so the cache may go while the text is drawn.
        if (font)
            pango_layout_set_font_description(layout, font);
    }
    if (!font)
        return false;

    // One UTF-16 unit needs at most three bytes, and a surrogate pair four for its two units. The
    // buffer grows but never shrinks, so it can be longer than the current text.
    const size_t room = size_t(text.length()) * 3 + 2;
    if (utf8.size() < room)
        utf8.resize(room);
    // A count of 0 would give -1 here, which becomes an empty text.
    int length = std::max(0, text.toUTF8(utf8.data(), int(room)) - 1);
    if (trimEnd)
        while (length > 0 && (utf8[size_t(length) - 1] == ' ' || utf8[size_t(length) - 1] == '\t'))
            --length;
    // The length is passed explicitly because bytes of an earlier, longer text may follow in the
    // buffer.
    pango_layout_set_text(layout, utf8.data(), length);
    // The layout is reused, and drawTextBox and drawText change its width and alignment; without
    // this reset the next text would inherit them.
    pango_layout_set_width(layout, -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
    return true;
}

void ZBDrawContext::drawText(float x, float y, const ZBString& text, const ZBString& face, float size, int style,
                             int alignment, int boxWidth, int boxHeight)
{
    // Alignment -1 means text without a box. A box with no area is treated the same way, so its
    // text is drawn from x, y unclipped instead of disappearing.
    int width = alignment == -1 ? 0 : roundToInt(scaled(float(boxWidth)));
    int height = alignment == -1 ? 0 : roundToInt(scaled(float(boxHeight)));
    if (width <= 0 || height <= 0)
        alignment = -1;
    // The canvas works in pixels, so the size is scaled before the font is chosen. Trailing blanks
    // are dropped, as they would push centred or right-aligned text to the left.
    if (!prepareLayout(text, face, size * scale, style, true, false))
        return;
    setSource(textColour);
    const double left = scaled(x), top = scaled(y);
    if (alignment == -1) {
        cairo_move_to(cr, left, top);
        pango_cairo_show_layout(cr, layout);
        return;
    }

    enum Place { Near, Centre, Far };
    Place across = Near, down = Near;   // codes outside 0..8 stay at the top left
    // 0 is the centre; from 1 at the top middle the codes run clockwise round the box to 7 at the
    // left middle, and 8 keeps the top left.
    switch (alignment) {
    case 0: across = Centre; down = Centre; break;
    case 1: across = Centre; down = Near; break;
    case 2: across = Far; down = Near; break;
    case 3: across = Far; down = Centre; break;
    case 4: across = Far; down = Far; break;
    case 5: across = Centre; down = Far; break;
    case 6: across = Near; down = Far; break;
    case 7: across = Near; down = Centre; break;
    default: break;
    }
    // With no layout width set, this aligns the lines of a multi-line text with one another; the
    // offsets below place the whole block in the box.
    pango_layout_set_alignment(layout, across == Centre ? PANGO_ALIGN_CENTER : across == Far ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double textWidth = logical.width / kPangoUnit, textHeight = logical.height / kPangoUnit;
    // For a room of 100 and a text of 40, the offsets are 0, 30 and 60. A text of 120 gives 0, -10
    // and -20, and the clip cuts off what sticks out.
    const auto offset = [](Place place, double room, double extent) {
        return place == Near ? 0.0 : place == Centre ? (room - extent) / 2 : room - extent;
    };
    // The clip can only be undone by this save and restore pair; left in place, it would confine
    // all later drawing.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    cairo_move_to(cr, left + offset(across, width, textWidth) - logical.x / kPangoUnit,
                  top + offset(down, height, textHeight) - logical.y / kPangoUnit);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

void ZBDrawContext::drawTextBox(float x, float y, float w, float h, const ZBString& text, const ZBString& face,
                                float size, int style)
{
    // Trailing blanks are kept here, unlike in drawText.
    if (!prepareLayout(text, face, size * scale, style, false, false))
        return;
    const double width = scaled(w), height = scaled(h);
    // A box without a width does not wrap. WORD_CHAR below breaks between words and splits a word
    // only when it is too long for a line by itself.
    pango_layout_set_width(layout, width > 0 ? int(width * kPangoUnit) : -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    setSource(textColour);
    const double left = scaled(x), top = scaled(y);
    // Only whole lines are shown: the first line that would reach below the box ends the text.
    PangoLayoutIter* line = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(line, nullptr, &logical);
        if (height > 0 && (logical.y + logical.height) / kPangoUnit > height + 1e-3)
            break;
        // A single line is drawn from its baseline, not from its top as a whole layout is.
        cairo_move_to(cr, left + logical.x / kPangoUnit, top + pango_layout_iter_get_baseline(line) / kPangoUnit);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(line));
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    pango_layout_set_width(layout, -1);
}

void ZBDrawContext::measureLayout(const ZBString& text, const ZBString& face, float size, int style,
                                  bool sharedLockHeld, float& width, float& height)
{
    // Set first, so that a failure reads as an extent of 0 by 0.
    width = 0;
    height = 0;
    // The size is used as passed, without the canvas's scale that drawText applies, so the result
    // is in the same pixels as the size.
    if (!prepareLayout(text, face, size, style, true, sharedLockHeld))
        return;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // One pixel is added each way, so an empty text measures 1 wide and one line plus 1 high.
    width = float(logical.width / kPangoUnit + 1);
    height = float(logical.height / kPangoUnit + 1);
}

void ZBDrawContext::measureText(const ZBString& text, const ZBString& face, float size, int style,
                                float& width, float& height)
{
    measureLayout(text, face, size, style, false, width, height);
}

void ZBDrawContext::measureTextShared(const ZBString& text, const ZBString& face, float size, int style,
                                      float scale, float& width, float& height)
{
    SharedCanvasState& state = shared();
    // Held for the whole measurement, since every thread uses the same scratch layout; this is why
    // measureLayout is told that the lock is taken.
    std::lock_guard<std::mutex> guard(state.lock);
    // Making or destroying a canvas happens under the lock here, so neither the constructor nor
    // the destructor may take it. The scale picks the scratch canvas and does not multiply the
    // size.
    if (!state.scratch || state.scratch->getScale() != scale)
        state.scratch = std::make_unique<ZBDrawContext>(kScratchWidth, kScratchHeight, scale);
    state.scratch->measureLayout(text, face, size, style, true, width, height);
}

// Where every character of the prepared layout's text starts, in Pango units, from one run shaped
// with the layout's font: the layout's own itemizing, bidi and line breaking are what a key in a
// long field would otherwise pay for. Only for text a single font draws left to right in one
// script of the Latin, Greek or Cyrillic kind; false (nothing filled) for anything else.
bool ZBDrawContext::shapeOneRun(int byteLength)
{
    // Relies on a prepareLayout that has just succeeded: the font is read back from the layout and
    // the text from utf8.
    const PangoFontDescription* description = pango_layout_get_font_description(layout);
    if (!description || byteLength <= 0)
        return false;
    PangoContext* context = pango_layout_get_context(layout);
    // Loading a font is costly, so it is kept until the description differs. prepareLayout drops
    // it when the canvas changes threads.
    if (!shapingFont || !shapingDescription || !pango_font_description_equal(description, shapingDescription)) {
        dropShapingFont();
        shapingFont = pango_context_load_font(context, description);
        shapingDescription = pango_font_description_copy(description);
        if (!shapingFont)
            return false;
    }
    PangoScript script = PANGO_SCRIPT_COMMON;
    const char* const text = utf8.data();
    for (const char* at = text; at < text + byteLength; at = g_utf8_next_char(at)) {
        const GUnicodeScript found = g_unichar_get_script(g_utf8_get_char(at));
        // Digits, blanks, punctuation and combining marks fit any script and decide nothing.
        // Letters with digits pass as Latin, Latin mixed with Cyrillic is turned down below, and
        // digits alone stay COMMON.
        if (found == G_UNICODE_SCRIPT_COMMON || found == G_UNICODE_SCRIPT_INHERITED)
            continue;
        if (found != G_UNICODE_SCRIPT_LATIN && found != G_UNICODE_SCRIPT_GREEK && found != G_UNICODE_SCRIPT_CYRILLIC)
            return false;
        if (script != PANGO_SCRIPT_COMMON && script != PangoScript(found))
            return false;
        script = PangoScript(found);
    }
    PangoAnalysis analysis{};
    analysis.font = shapingFont;
    // An even level means left to right, which the scripts let through above call for.
    analysis.level = 0;
    analysis.gravity = PANGO_GRAVITY_SOUTH;
    analysis.script = guint8(script);
    analysis.language = pango_context_get_language(context);
    if (!shapingGlyphs)
        shapingGlyphs = pango_glyph_string_new();
    // Rounds positions exactly when the context does; otherwise these widths would drift from
    // those of the layout that draws the text.
    pango_shape_with_flags(text, byteLength, text, byteLength, &analysis, shapingGlyphs,
                           pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS
                                                                           : PANGO_SHAPE_NONE);
    // A character the font lacks would come from another font in the layout.
    for (int glyph = 0; glyph < shapingGlyphs->num_glyphs; ++glyph)
        if (shapingGlyphs->glyphs[glyph].glyph & PANGO_GLYPH_UNKNOWN_FLAG)
            return false;
    // One width per code point, not per byte or UTF-16 unit. Where several characters share a
    // glyph cluster, Pango divides its width among them.
    characterWidths.resize(size_t(g_utf8_strlen(text, byteLength)));
    pango_glyph_string_get_logical_widths(shapingGlyphs, text, byteLength, 0, characterWidths.data());
    return true;
}

void ZBDrawContext::dropShapingFont()
{
    if (shapingFont)
        g_object_unref(shapingFont);
    if (shapingDescription)
        pango_font_description_free(shapingDescription);
    // Cleared so that a repeated call does nothing. Font and description go together, since the
    // description records what the font was loaded from.
    shapingFont = nullptr;
    shapingDescription = nullptr;
}

void ZBDrawContext::measureBoundaries(const ZBString& text, const ZBString& face, float size, int style,
                                      std::vector<float>& boundaries)
{
    // Entry i becomes the x at which UTF-16 unit i starts, and the extra last entry the full
    // width. prepareLayout is told that the shared lock is held, so the caller must hold it, as
    // measureBoundariesShared does. On failure all entries stay 0.
    const int units = text.length();
    boundaries.assign(size_t(units) + 1, 0.0f);
    if (units == 0 || !prepareLayout(text, face, size, style, false, true))
        return;
    // The unit at which each character starts, by its byte in the text the layout holds (the
    // UTF-8 of prepareLayout: a pair gives four bytes, a lone surrogate U+FFFD in three).
    const char16_t* data = text.c_str();
    // -1 marks bytes at which no character starts.
    unitOfByte.assign(utf8.size() + 1, -1);
    int byte = 0;
    for (int unit = 0; unit < units;) {
        const char16_t first = data[unit];
        const bool pair = first >= 0xD800 && first <= 0xDBFF && unit + 1 < units && data[unit + 1] >= 0xDC00 &&
                          data[unit + 1] <= 0xDFFF;
        if (size_t(byte) < unitOfByte.size())
            unitOfByte[size_t(byte)] = unit;
        // A negative x cannot come from the widths, so it serves as a mark until the loop near the
        // end replaces it.
        if (pair)
            boundaries[size_t(unit) + 1] = -1.0f;   // the second half takes its character's x
        // For an a, a U+00E9 and a surrogate pair, the characters start at bytes 0, 1 and 3 and at
        // units 0, 1 and 2, and byte ends as 7.
        byte += pair ? 4 : first < 0x80 ? 1 : first < 0x800 ? 2 : 3;
        unit += pair ? 2 : 1;
    }
    // The characters side by side, each as wide as shaping made it: one run when it can be, else
    // the runs of the whole layout.
    double x = 0;
    // Walks characters from a byte position and gives each start the x reached so far. x is summed
    // in Pango units and converted only when stored, so rounding does not build up along the text.
    const auto place = [&](const char* at, int characters) {
        for (int c = 0; c < characters; ++c) {
            const size_t index = size_t(at - utf8.data());
            if (index < unitOfByte.size() && unitOfByte[index] >= 0)
                boundaries[size_t(unitOfByte[index])] = float(x / kPangoUnit);
            x += characterWidths[size_t(c)];
            at = g_utf8_next_char(at);
        }
    };
    if (shapeOneRun(byte)) {
        place(utf8.data(), int(characterWidths.size()));
    } else if (PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0)) {
        // Runs come in visual order from left to right, so x carries on from one to the next,
        // while each run's offset leads back to its place in the text.
        for (GSList* run = line->runs; run; run = run->next) {
            auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
            const int characters = std::max(glyphs->item->num_chars, 0);
            characterWidths.resize(size_t(characters));
            pango_glyph_item_get_logical_widths(glyphs, utf8.data(), characterWidths.data());
            place(utf8.data() + glyphs->item->offset, characters);
        }
    }
    // Both halves of a pair get the same x, so a position between them falls on the start of the
    // character.
    for (int unit = 1; unit < units; ++unit)
        if (boundaries[size_t(unit)] < 0.0f)
            boundaries[size_t(unit)] = boundaries[size_t(unit) - 1];
    boundaries[size_t(units)] = float(x / kPangoUnit);
}

void ZBDrawContext::measureBoundariesShared(const ZBString& text, const ZBString& face, float size, int style,
                                            float scale, std::vector<float>& boundaries)
{
    SharedCanvasState& state = shared();
    // Covers the use of the scratch canvas as well as the font cache, and meets what
    // measureBoundaries expects of its caller.
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.scratch || state.scratch->getScale() != scale)
        state.scratch = std::make_unique<ZBDrawContext>(kScratchWidth, kScratchHeight, scale);
    state.scratch->measureBoundaries(text, face, size, style, boundaries);
}

const PangoFontDescription* ZBDrawContext::getFont(const ZBString& face, float size, int style)
{
    // The lock ends with this call but the description stays with the cache, so a caller needs its
    // own acquireShared for as long as it uses the pointer.
    std::lock_guard<std::mutex> guard(shared().lock);
    return fontLocked(face, size, style);
}

void ZBDrawContext::acquireShared()
{
    std::lock_guard<std::mutex> guard(shared().lock);
    // Each call needs a matching releaseShared, or the cached fonts are never freed.
    ++shared().users;
}

void ZBDrawContext::releaseShared()
{
    SharedCanvasState& state = shared();
    std::lock_guard<std::mutex> guard(state.lock);
    // Dropped at every release, even while users remain; the next shared measurement makes
    // another.
    state.scratch.reset();
    if (state.users <= 0)
        return;   // a release without its acquire drops nothing else
    if (--state.users > 0)
        return;
    // Layouts hold their own copies of these descriptions, so canvases that still exist can go on
    // drawing. Null entries stand for unusable sizes and have nothing to free.
    for (auto& [key, font] : state.fonts)
        if (font)
            pango_font_description_free(font);
    state.fonts.clear();
}

size_t ZBDrawContext::cachedFontCount()
{
    std::lock_guard<std::mutex> guard(shared().lock);
    // Counts the null entries for unusable sizes too.
    return shared().fonts.size();
}

int ZBDrawContext::sharedUserCount()
{
    std::lock_guard<std::mutex> guard(shared().lock);
    return shared().users;
}
