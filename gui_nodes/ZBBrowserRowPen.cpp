/*
 * Passes a row icon's pixels and both positions unchanged to the canvas, with the canvas call's
 * last argument fixed at true.
 */
#include "gui_nodes/ZBBrowserRowPen.h"

#include "gui/ZBDrawContext.h"

void ZBCanvasBrowserRowPen::drawPixels(const uint8_t* source, int sourceX, int sourceY, int columns, int rows,
                                       int sourceWidth, int sourceHeight, int destinationX, int destinationY)
{
    canvas.drawPixels(source, sourceX, sourceY, columns, rows, sourceWidth, sourceHeight, destinationX, destinationY,
                      true);
}
