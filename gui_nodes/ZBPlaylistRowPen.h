#pragma once

#include <array>

#include "common/ZBString.h"

class ZBDrawContext;

using ZBRowColour = std::array<float, 4>;   // red, green, blue, alpha, each 0..1

// What the track list's row painters draw with: the few canvas operations a row needs. The node
// paints through it onto a row's canvas (ZBCanvasRowPen); tests put a recorder in its place to
// see every text with its colour, box and alignment. One thread at a time (the drawing thread).
class ZBPlaylistRowPen {
public:
    virtual ~ZBPlaylistRowPen() = default;

    // The box from (left, top) to (right, bottom) filled, and outlined with outline.
    virtual void fillBox(const ZBRowColour& fill, const ZBRowColour& line, float left, float top, float right,
                         float bottom, bool outline) = 0;
    virtual void drawRectangle(const ZBRowColour& line, float x, float y, float width, float height) = 0;
    virtual void drawLine(const ZBRowColour& line, float x1, float y1, float x2, float y2) = 0;
    // One line of text aligned in the box (alignment and style codes as the canvas's).
    virtual void drawText(const ZBRowColour& colour, float x, float y, const ZBString& text, const ZBString& face,
                          float size, int style, int alignment, int boxWidth, int boxHeight) = 0;
    virtual void measureText(const ZBString& text, const ZBString& face, float size, int style, float& width,
                             float& height) = 0;
};

// The pen on a row's canvas.
class ZBCanvasRowPen : public ZBPlaylistRowPen {
public:
    explicit ZBCanvasRowPen(ZBDrawContext& rowCanvas) : canvas(rowCanvas) {}

    void fillBox(const ZBRowColour& fill, const ZBRowColour& line, float left, float top, float right, float bottom,
                 bool outline) override;
    void drawRectangle(const ZBRowColour& line, float x, float y, float width, float height) override;
    void drawLine(const ZBRowColour& line, float x1, float y1, float x2, float y2) override;
    void drawText(const ZBRowColour& colour, float x, float y, const ZBString& text, const ZBString& face, float size,
                  int style, int alignment, int boxWidth, int boxHeight) override;
    void measureText(const ZBString& text, const ZBString& face, float size, int style, float& width,
                     float& height) override;

private:
    ZBDrawContext& canvas;
};
