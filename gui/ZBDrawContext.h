#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBString.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFont PangoFont;
typedef struct _PangoGlyphString PangoGlyphString;

// The software canvas of a skin node: an immediate-mode pen-and-brush surface that the node paints
// and then copies out into its texture. Callers give coordinates and extents in node units; the
// canvas multiplies them by its scale. Colours are four floats from 0 to 1. Pixels handed out are
// 32-bit and not premultiplied, whatever the rasteriser keeps inside.
//
// A canvas is used by one thread at a time (the skin's drawing thread for node canvases, the
// overlay and ticker threads for their own). The font cache, the measuring canvas and the user
// count are shared by every canvas and guarded by one lock, so any thread may draw text.
//
// Font styles: 0 bold, 1 italic, 2 bold italic, anything else regular. Alignments: 0 centre,
// 1 top, 2 top right, 3 right, 4 bottom right, 5 bottom, 6 bottom left, 7 left, 8 top left;
// -1 places the text at the point.
class ZBDrawContext {
public:
    // width and height in node units. The pixel size is each times scale, rounded to the nearest
    // integer (halves to even). The canvas starts fully transparent. A size of 0 gives a canvas
    // without pixels on which everything draws nothing; a side over 16,384 pixels, or a surface
    // that cannot be made, is logged and gives such a canvas too.
    ZBDrawContext(int width, int height, float scale);
    ~ZBDrawContext();

    ZBDrawContext(const ZBDrawContext&) = delete;
    ZBDrawContext& operator=(const ZBDrawContext&) = delete;

    // The size asked for, in node units.
    int getUnitWidth() const { return unitWidth; }
    int getUnitHeight() const { return unitHeight; }
    int getPixelWidth() const { return pixelWidth; }
    int getPixelHeight() const { return pixelHeight; }
    float getScale() const { return scale; }
    bool hasPixels() const { return cr != nullptr; }

    void clear();              // opaque black everywhere
    void clearTransparent();   // 0, 0, 0, 0 everywhere

    // The whole canvas, rows top to bottom, 4 bytes a pixel in R, G, B, A order, not premultiplied.
    // The buffer belongs to the canvas and is overwritten by the next call; null without pixels.
    const uint8_t* getPixels();

    // Copies the rectangle (pixels) out into destination (row stride width x 4) as B, G, R, A,
    // not premultiplied. A rectangle that does not lie wholly inside the canvas copies nothing and
    // answers false.
    bool putPixels(int x, int y, int width, int height, uint8_t* destination);

    // Blends the block (sourceX, sourceY, columns x rows) of a sourceWidth x sourceHeight image of
    // 32-bit pixels over the canvas at (destinationX, destinationY), all in pixels. Source bytes
    // are B, G, R, A, or R, G, B, A with swap; not premultiplied. The blend is blendPixelRect's,
    // made on the canvas's un-premultiplied values. Parts of the block outside either image are
    // left out.
    void drawPixels(const uint8_t* source, int sourceX, int sourceY, int columns, int rows,
                    int sourceWidth, int sourceHeight, int destinationX, int destinationY, bool swap);

    void setFillColor(float r, float g, float b, float a);
    void setLineColor(float r, float g, float b, float a);
    void setTextColor(float r, float g, float b, float a);
    void setLineWidth(float width);   // node units

    // Filled shapes use the fill colour, outlines the line colour and width.
    void fillRectangle(float x, float y, float w, float h, bool outline = false);
    void fillBox(float left, float top, float right, float bottom, bool outline = false);   // edges inclusive
    void fillRoundedRectangle(float x, float y, float w, float h, float radius, bool outline = false);
    void fillCircle(float centreX, float centreY, float radius);
    // Angles in degrees, clockwise from the positive x axis; not scaled.
    void fillPie(float x, float y, float w, float h, float startAngle, float sweepAngle);
    void drawLine(float x1, float y1, float x2, float y2);
    void drawRectangle(float x, float y, float w, float h);
    void drawBox(float left, float top, float right, float bottom);

    // Callers bracket their drawing with these; the canvas draws each primitive at once.
    void endFill() {}
    void endStroke() {}
    void beginLines() {}
    void endLines() {}

    // One line of text at (x, y), either with its top left there (alignment -1, or a box that comes
    // out empty) or aligned in the box of boxWidth x boxHeight node units from there, kept on one
    // line and clipped at the box without an ellipsis.
    void drawText(float x, float y, const ZBString& text, const ZBString& face, float size, int style,
                  int alignment, int boxWidth, int boxHeight);
    // Text wrapped at word boundaries inside the box; only lines that fit whole are shown, and
    // nothing is clipped. A box width or height of 0 or less sets no limit in that direction.
    void drawTextBox(float x, float y, float w, float h, const ZBString& text, const ZBString& face,
                     float size, int style);
    // The size of the text in node units: its extent plus 1 in each direction; blanks at its end
    // do not count.
    void measureText(const ZBString& text, const ZBString& face, float size, int style,
                     float& width, float& height);
    // The same on the shared measuring canvas of the given scale, for callers without a canvas.
    // Any thread.
    static void measureTextShared(const ZBString& text, const ZBString& face, float size, int style,
                                  float scale, float& width, float& height);
    // Where each character boundary of one line of text lies, in node units, from one layout of
    // the whole text on the shared measuring canvas: boundaries gets length + 1 entries, entry k
    // the x at which the k-th UTF-16 unit starts (0 first, the text's advance last); blanks count,
    // also at the end, and both units of a pair share the x of their character. Left-to-right
    // text. Any thread.
    static void measureBoundariesShared(const ZBString& text, const ZBString& face, float size, int style,
                                        float scale, std::vector<float>& boundaries);

    // The cached font of (face without regard to case, size in pixels, style), made on first use.
    // Unknown faces fall back to sans-serif. The font stays valid until the last releaseShared.
    // Any thread.
    static const PangoFontDescription* getFont(const ZBString& face, float size, int style);

    // A skin engine announces itself while it uses canvases; when the last one leaves, the fonts
    // and the measuring canvas are dropped. Any thread.
    static void acquireShared();
    static void releaseShared();

    // For tests: the number of cached fonts and of announced users.
    static size_t cachedFontCount();
    static int sharedUserCount();

private:
    struct Rgba {
        double r = 0, g = 0, b = 0, a = 1;
    };

    static Rgba toColour(float r, float g, float b, float a);
    void setSource(const Rgba& colour);
    double scaled(float value) const { return double(value) * scale; }
    // Where a stroke of an odd whole number of pixels runs through pixel centres.
    double strokeAt(double position) const;
    void strokeRectangle(double x, double y, double w, double h);
    void fillCurrentPath(bool outline);
    void roundedRectanglePath(double left, double top, double right, double bottom, double diameter);

    // Prepares the layout for text in the font of (face, size in pixels, style); false without
    // pixels or font. trimEnd drops blanks at the end of the text. sharedLockHeld: the caller
    // holds the lock of the shared state.
    bool prepareLayout(const ZBString& text, const ZBString& face, float pixelSize, int style, bool trimEnd,
                       bool sharedLockHeld);
    void measureLayout(const ZBString& text, const ZBString& face, float size, int style, bool sharedLockHeld,
                       float& width, float& height);
    void measureBoundaries(const ZBString& text, const ZBString& face, float size, int style,
                           std::vector<float>& boundaries);
    bool shapeOneRun(int byteLength);
    void dropShapingFont();
    // Un-premultiplies the canvas row segment into rowScratch (B, G, R, A) and back.
    void readRow(int x, int y, int count);
    void writeRow(int x, int y, int count);

    float scale;
    int unitWidth;
    int unitHeight;
    int pixelWidth = 0;
    int pixelHeight = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<uint8_t> pixels;       // the copy-out buffer of getPixels
    std::vector<uint8_t> rowScratch;   // one row of un-premultiplied pixels for drawPixels
    Rgba fillColour;
    Rgba lineColour;
    Rgba textColour;
    double lineWidth;

    // Text layout, made on first use by the thread that draws text (text machinery is per thread).
    PangoLayout* layout = nullptr;
    std::thread::id layoutThread;
    std::string utf8;   // reused text buffer
    std::vector<int> unitOfByte;        // scratch of measureBoundaries
    std::vector<int> characterWidths;   // scratch of measureBoundaries, Pango units
    // The font and glyphs of measureBoundaries' one-run shaping, kept from call to call.
    PangoFont* shapingFont = nullptr;
    PangoFontDescription* shapingDescription = nullptr;
    PangoGlyphString* shapingGlyphs = nullptr;
};
