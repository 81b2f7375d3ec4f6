#pragma once

#include <cstdint>

class ZBRenderContext;
class ZBTableView;
struct ZBTableViewCell;

// What a ZBTableView asks of its owner (the browser and the track list nodes): the rows, their
// heights and their pixels, and where taps and swipes go. Every call comes from the view's own
// operations, so from the thread that drives the view (under the skin lock).
class ZBTableViewDelegate {
public:
    virtual int32_t rowCount(ZBTableView* view) = 0;
    // True when every row has the height of row 0 (lets scrollToRow compute instead of walk).
    virtual bool hasUniformRowHeight(ZBTableView* view) = 0;
    // In logical pixels; the view counts anything below 1 as 1.
    virtual int32_t rowHeight(int32_t row, ZBTableView* view) = 0;
    // Paint cell->row into cell->canvas (the whole canvas); may set imageKey and imageState = 1 to
    // ask for a picture. The view uploads the canvas afterwards.
    virtual void drawRow(ZBRenderContext* renderContext, ZBTableViewCell* cell, ZBTableView* view) = 0;
    // A tap: x in the view, yInRow from the row's top (whole pixels), the button given to pointerUp.
    virtual void rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView* view) = 0;
    virtual void rowSwiped(int32_t row, ZBTableView* view) = 0;
    // Once per draw, on the drawing thread, after the visible cells are up to date and before they
    // are composed: the one place to hand finished pictures to ZBTableView::setRowImage.
    virtual void requestRowImages(ZBRenderContext* renderContext, ZBTableView* view);
    // A cell stopped showing its row and goes to the pool: drop what was started for that row.
    virtual void cellRecycled(ZBTableViewCell* cell, ZBTableView* view);

protected:
    // Never deleted through this interface: the owning node outlives its view.
    ~ZBTableViewDelegate() = default;
};
