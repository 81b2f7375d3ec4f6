#pragma once

#include <cstdint>
#include <memory>

#include "common/ZBString.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBTexture.h"

// One row's painted pixels inside a ZBTableView: a canvas the delegate paints once, its GPU copy,
// and optionally a picture (artwork) for the row. The view owns every cell; a cell is either
// showing a row or waiting in the view's pool for a row of exactly its size.
struct ZBTableViewCell {
    int32_t row = -1;      // the row shown; -1 while the cell is not yet assigned
    int32_t width = 0;     // canvas size in logical pixels
    int32_t height = 0;
    std::unique_ptr<ZBDrawContext> canvas;   // the delegate paints the whole row into it
    std::unique_ptr<ZBTexture> texture;      // refreshed after each paint
    int32_t needsRedraw = 0;                 // repaint at the next draw
    // 0 no picture, 1 requested (the delegate sets it in drawRow), 2 ready (setRowImage sets it).
    int32_t imageState = 0;
    // Made on the first delivery and kept when the cell is reused, so later pictures reuse it.
    std::unique_ptr<ZBTexture> imageTexture;
    int32_t imagePixelWidth = 0;    // size of the picture last delivered, in pixels
    int32_t imagePixelHeight = 0;
    ZBString imageKey;   // which picture the delegate asked for; setRowImage compares it
};
