#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBScrollModel.h"
#include "gui/ZBTableViewCell.h"
#include "gui/ZBTableViewDelegate.h"

class ZBRenderContext;

// A scrolling run of rows of varying height inside a fixed rectangle: the list behind the library
// browser and the track lists. It scrolls by dragging with inertia and an elastic pull-back at both
// ends, by wheel deltas and by dragging the thumbs of two overlay bars, and reports taps and
// sideways swipes on rows. What a row shows is the delegate's business.
//
// Each visible row is a cell: a canvas the delegate paints once and its texture. A frame composes
// the cached textures clipped to the rectangle; cells that scroll out go to a pool and are reused
// for rows of the same size, so scrolling paints only the rows that come into view.
//
// The view is not a node: its owner makes it with its size and scale, forwards its pointer events
// and wheel deltas (view-local coordinates, logical pixels) and calls draw once per frame.
// Threads: the view has no lock. Its owner calls every operation under the skin lock, which input
// routing and drawing both hold, so pointer and wheel calls never overlap a draw. Pictures made on
// other threads reach the view only through the delegate's requestRowImages, inside draw.
class ZBTableView {
public:
    // The delegate must answer rowCount and rowHeight already here, and outlive the view.
    ZBTableView(int32_t width, int32_t height, ZBTableViewDelegate* delegate, float scale);
    // Recycles the visible cells (the delegate sees cellRecycled for each), then frees everything.
    virtual ~ZBTableView();
    ZBTableView(const ZBTableView&) = delete;
    ZBTableView& operator=(const ZBTableView&) = delete;

    // One frame at screen position (x, y); dt is the frame time in seconds.
    virtual void draw(ZBRenderContext* renderContext, float x, float y, double dt);
    virtual void pointerDown(float x, float y, int32_t button);
    virtual void pointerMove(float x, float y);
    // The view glides to the vertical content position plus delta over the next frames.
    virtual void scrollVertically(double delta);
    // Moves the horizontal content position at once, only while the horizontal bar is shown.
    virtual void scrollHorizontally(double delta);
    virtual void pointerUp(float x, float y, int32_t button);
    // The bars fade in over 1/6 s and out over 1/8 s (owners call these on pointer enter and leave).
    virtual void showScrollBars();
    virtual void hideScrollBars();
    // The rows changed: the total height is summed again and every visible row painted afresh.
    virtual void reloadData(bool resetPosition);
    virtual void setNeedsRedraw();
    // Repaints the row at the next draw when it is visible; other rows are ignored.
    virtual void invalidateRow(int32_t row);

    // contentWidth below width (owners pass -1) means as wide as the view. Positions are kept;
    // a changed content width or scale repaints every visible row at the next draw.
    void setSize(int32_t newWidth, int32_t newHeight, int32_t newContentWidth, float newScale);
    // The row under view-local y as of the last draw; row -1 outside the view or below the rows.
    void rowAtPosition(float y, int32_t& outRow, int32_t& outOffsetInRow, float& outFraction) const;
    // Makes the row fully visible, scrolling as little as possible; rows out of range are ignored.
    void scrollToRow(int32_t row);
    // The horizontal content position of the last draw, rounded.
    int32_t getScrollPosition() const { return horizontalOffset; }
    // Vertical position / (total - height); 0 when the content fits; outside 0..1 while pulled.
    double getScrollFraction() const;
    // Frees every cell and both bar textures (the owner's textures are being released).
    void clearRowCache();
    // Drawing thread only (from requestRowImages). The picture, RGBA when fourBytesPerPixel else
    // RGB, goes to the cell showing row when its imageKey still equals key; else it is dropped.
    // The view owns the pixels in every case.
    void setRowImage(ZBRenderContext* renderContext, int32_t row, const ZBString& key,
                     std::unique_ptr<uint8_t[]> pixels, int32_t imageWidth, int32_t imageHeight,
                     bool fourBytesPerPixel);

    // --- State for owners and tests ------------------------------------------------------------------
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getContentWidth() const { return contentWidth; }
    float getScale() const { return scale; }
    ZBTableViewDelegate* getDelegate() const { return delegate; }
    // The cells showing rows, in row order without gaps.
    const std::vector<std::unique_ptr<ZBTableViewCell>>& getVisibleCells() const { return visibleCells; }
    size_t getPooledCellCount() const { return freeCells.size(); }
    int32_t getFirstVisibleRow() const { return firstVisibleRow; }
    int32_t getFirstRowOffset() const { return firstRowOffset; }
    double getVerticalPosition() const { return verticalScroll.getContentPosition(); }
    double getTargetPosition() const { return targetPosition; }
    // Sum of the row heights as of the last reloadData (or construction, or setSize).
    int64_t getContentHeight() const { return rowTops.back(); }
    bool isPressed() const { return pressed != 0; }
    bool isDraggingThumb() const { return draggingHorizontalThumb || draggingVerticalThumb; }
    float getScrollBarOpacity() const { return scrollBarOpacity; }
    // Thumb geometry as last drawn; the size is -1 before the first draw and while the bar is hidden.
    float getVerticalThumbPosition() const { return verticalBar.thumbPosition; }
    float getVerticalThumbSize() const { return verticalBar.thumbSize; }
    float getHorizontalThumbPosition() const { return horizontalBar.thumbPosition; }
    float getHorizontalThumbSize() const { return horizontalBar.thumbSize; }

private:
    // One overlay bar: its canvas and texture across the view's edge, and the thumb painted once
    // per size and copied to its place whenever it moves by a whole pixel, so a moving thumb costs
    // a copy and an upload, never a path to rasterise.
    struct ScrollBar {
        std::unique_ptr<ZBDrawContext> canvas;
        std::unique_ptr<ZBTexture> texture;
        std::unique_ptr<ZBDrawContext> thumbCanvas;
        float thumbPosition = -1.0f;
        float thumbSize = -1.0f;
        float dragStart = 0.0f;
        float paintedThumbSize = -1.0f;
        int32_t paintedPixel = -1;   // thumb offset in canvas pixels of the last repaint
    };
    using CellList = std::vector<std::unique_ptr<ZBTableViewCell>>;

    // Row geometry: tops of the rows (and the total after the last), summed from the delegate's
    // heights by reloadData, setSize and construction. Frames and hit tests search it instead of
    // asking the delegate for every row above the view.
    void rebuildRowTops();
    int32_t knownRowCount() const { return int32_t(rowTops.size()) - 1; }
    int32_t knownRowHeight(int32_t row) const { return int32_t(rowTops[size_t(row) + 1] - rowTops[size_t(row)]); }
    // The first row whose bottom lies beyond position, or the last row (-1 without rows).
    int32_t rowReaching(int64_t position) const;
    void configureScrollModels();

    void updateCells(ZBRenderContext* renderContext, int32_t first, int32_t last);
    void recycleCell(std::unique_ptr<ZBTableViewCell> cell);
    void recycleAllVisible();
    // Takes a pooled cell of the row's size, or makes one, and paints the row into it. Null for a
    // row the delegate no longer has (its count changed without reloadData).
    std::unique_ptr<ZBTableViewCell> makeRowCell(ZBRenderContext* renderContext, int32_t row, int32_t liveCount);
    void paintCell(ZBRenderContext* renderContext, ZBTableViewCell& cell);
    ZBTableViewCell* findVisibleCell(int32_t row) const;
    void composeRows(ZBRenderContext* renderContext, float x, float y, int32_t first, int32_t last, int32_t sourceX);
    void easeVertically(double position);
    void drawScrollBars(ZBRenderContext* renderContext, float x, float y, double dt);
    // Paints and draws one bar; vertical selects the axis.
    void drawBar(ZBRenderContext* renderContext, ScrollBar& bar, bool vertical, float atX, float atY,
                 double thumbSize, double thumbPosition);

    float scale;
    int32_t width;
    int32_t height;
    int32_t contentWidth;
    ZBTableViewDelegate* delegate;
    CellList freeCells;      // front: pooled longest
    CellList visibleCells;   // increasing row order without gaps
    int32_t anyRowNeedsRedraw = 0;
    int32_t recycleAllPending = 0;
    int32_t firstVisibleRow = 0;
    int32_t firstRowOffset = 0;
    int32_t pressed = 0;
    int32_t moved = 0;
    double timeSinceMove = -1.0;
    double lastMoveInterval = -1.0;
    float lastX = 0, lastY = 0;
    float prevX = 0, prevY = 0;
    float downX = 0, downY = 0;
    double targetPosition = 0.0;
    ZBScrollModel horizontalScroll{false};
    ZBScrollModel verticalScroll{true};
    bool draggingHorizontalThumb = false;
    bool draggingVerticalThumb = false;
    int32_t horizontalOffset = 0;
    ScrollBar verticalBar;
    ScrollBar horizontalBar;
    float scrollBarOpacity = 0.0f;
    float scrollBarFadeSpeed = 0.0f;
    std::vector<int64_t> rowTops{0};
};
