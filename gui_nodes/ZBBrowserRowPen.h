#pragma once

#include <cstdint>

#include "gui_nodes/ZBPlaylistRowPen.h"

// What the browser's row painter draws with: the track list's pen and a block of pixels for the
// row's icon. The node paints through it onto a row's canvas; tests record the calls.
class ZBBrowserRowPen : public ZBPlaylistRowPen {
public:
    // Blends columns × rows pixels from (sourceX, sourceY) of a sourceWidth × sourceHeight image
    // of R, G, B, A bytes onto the canvas at pixel (destinationX, destinationY).
    virtual void drawPixels(const uint8_t* source, int sourceX, int sourceY, int columns, int rows, int sourceWidth,
                            int sourceHeight, int destinationX, int destinationY) = 0;
};

// The pen on a row's canvas: the track list's canvas pen and the canvas's pixel blend.
class ZBCanvasBrowserRowPen : public ZBBrowserRowPen {
public:
    explicit ZBCanvasBrowserRowPen(ZBDrawContext& rowCanvas) : canvas(rowCanvas), pen(rowCanvas) {}

    void fillBox(const ZBRowColour& fill, const ZBRowColour& line, float left, float top, float right, float bottom,
                 bool outline) override
    {
        pen.fillBox(fill, line, left, top, right, bottom, outline);
    }
    void drawRectangle(const ZBRowColour& line, float x, float y, float width, float height) override
    {
        pen.drawRectangle(line, x, y, width, height);
    }
    void drawLine(const ZBRowColour& line, float x1, float y1, float x2, float y2) override
    {
        pen.drawLine(line, x1, y1, x2, y2);
    }
    void drawText(const ZBRowColour& colour, float x, float y, const ZBString& text, const ZBString& face, float size,
                  int style, int alignment, int boxWidth, int boxHeight) override
    {
        pen.drawText(colour, x, y, text, face, size, style, alignment, boxWidth, boxHeight);
    }
    void measureText(const ZBString& text, const ZBString& face, float size, int style, float& width,
                     float& height) override
    {
        pen.measureText(text, face, size, style, width, height);
    }
    void drawPixels(const uint8_t* source, int sourceX, int sourceY, int columns, int rows, int sourceWidth,
                    int sourceHeight, int destinationX, int destinationY) override;

private:
    ZBDrawContext& canvas;
    ZBCanvasRowPen pen;
};
