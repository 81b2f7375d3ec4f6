/*
 * Passes each row drawing operation on to the canvas it refers to, unpacking the four-part colours
 * into separate arguments. Every drawing method sets the colours it uses just before it draws, so
 * a painter never depends on what an earlier call left behind. The pen holds only a reference, so
 * the canvas must outlive it.
 */
#include "gui_nodes/ZBPlaylistRowPen.h"

#include "gui/ZBDrawContext.h"

void ZBCanvasRowPen::fillBox(const ZBRowColour& fill, const ZBRowColour& line, float left, float top, float right,
                             float bottom, bool outline)
{
    // Both colours are set even when outline is false.
    canvas.setFillColor(fill[0], fill[1], fill[2], fill[3]);
    canvas.setLineColor(line[0], line[1], line[2], line[3]);
    canvas.fillBox(left, top, right, bottom, outline);
}

void ZBCanvasRowPen::drawRectangle(const ZBRowColour& line, float x, float y, float width, float height)
{
    canvas.setLineColor(line[0], line[1], line[2], line[3]);
    canvas.drawRectangle(x, y, width, height);
}

void ZBCanvasRowPen::drawLine(const ZBRowColour& line, float x1, float y1, float x2, float y2)
{
    canvas.setLineColor(line[0], line[1], line[2], line[3]);
    canvas.drawLine(x1, y1, x2, y2);
}

void ZBCanvasRowPen::drawText(const ZBRowColour& colour, float x, float y, const ZBString& text, const ZBString& face,
                              float size, int style, int alignment, int boxWidth, int boxHeight)
{
    canvas.setTextColor(colour[0], colour[1], colour[2], colour[3]);
    canvas.drawText(x, y, text, face, size, style, alignment, boxWidth, boxHeight);
}

void ZBCanvasRowPen::measureText(const ZBString& text, const ZBString& face, float size, int style, float& width,
                                 float& height)
{
    // Needs no colour; the results come back through width and height.
    canvas.measureText(text, face, size, style, width, height);
}
