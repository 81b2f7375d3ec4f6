/*
 * Draws a scrolling list whose rows the delegate paints into cached cells, so that an ordinary
 * frame only places finished textures. draw drives the work: it reads the scroll models, finds the
 * rows in view from the running sums in rowTops, brings the cells to that range, composes them,
 * eases the position and draws the bars. Input and scrolling set targetPosition, which draw
 * approaches frame by frame, while setNeedsRedraw and invalidateRow just leave marks for it. After
 * the delegate's row count or heights change, reloadData must rebuild rowTops, on which drawing,
 * hit tests and scroll limits all rest.
 */
#include "gui/ZBTableView.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "common/ZBLogging.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"

namespace {

constexpr int32_t kBarThickness = 16;      // the bars overlay the view's right and bottom edges
constexpr double kMinThumb = 16.0;
// Applied per frame, whatever its duration: with 80 units to go the first frame covers 10 and the
// next 8.75 of the remaining 70.
constexpr double kEasePerFrame = 0.125;    // share of the remaining distance covered per frame
constexpr double kFadeInPerSecond = 6.0;
// The sign gives the direction: opacity falls from 1 to 0 in an eighth of a second and rises in a
// sixth.
constexpr double kFadeOutPerSecond = -8.0;
constexpr double kGlideWindow = 0.05;      // a release later than this after the last move does not glide
constexpr double kMinMoveInterval = 0.0005;
constexpr double kMaxMoveInterval = 0.02;
constexpr double kGlideDivisor = 8.0;      // glide distance = release speed / 8
constexpr float kTapDistance = 3.0f;
constexpr float kSwipeAcross = 64.0f;
constexpr float kSwipeDown = 8.0f;

// Gives null for a null context and also for one that no shared_ptr owns, since weak_from_this is
// empty then.
std::shared_ptr<ZBRenderContext> sharedContext(ZBRenderContext* renderContext)
{
    return renderContext ? renderContext->weak_from_this().lock() : nullptr;
}

// Canvas pixels go up at the canvas's own pixel size: the logical size times the scale truncated
// can differ from the canvas's rounding by a pixel, which would shear every row.
void uploadCanvas(ZBDrawContext& canvas, ZBTexture& texture)
{
    const uint8_t* pixels = canvas.getPixels();
    // Without pixels the texture keeps what it had.
    if (!pixels)
        return;
    texture.initWithOrRefreshData(pixels, canvas.getPixelWidth(), canvas.getPixelHeight(), ZBTexture::kFormatRGBA,
                                  false, false);
}

} // namespace

ZBTableView::ZBTableView(int32_t viewWidth, int32_t viewHeight, ZBTableViewDelegate* rowDelegate, float viewScale)
    : scale(viewScale), width(viewWidth), height(viewHeight), contentWidth(viewWidth), delegate(rowDelegate)
{
    // Must come before configureScrollModels, which reads rowTops.back(). It already calls the
    // delegate, so that has to be ready when the view is constructed.
    rebuildRowTops();
    configureScrollModels();
    verticalScroll.setContentPosition(0);
    verticalScroll.setThumbPosition(0);
    horizontalScroll.setContentPosition(0);
    horizontalScroll.setThumbPosition(0);
}

ZBTableView::~ZBTableView()
{
    // Calls the delegate's cellRecycled for each visible cell, so the delegate must outlive the
    // view.
    recycleAllVisible();
}

void ZBTableView::configureScrollModels()
{
    verticalScroll.setPageSize(height);
    // The track is two units shorter than the view, matching the one-unit margin that drawBar
    // leaves on each side of the thumb: a height of 200 gives a track of 198.
    verticalScroll.setTrack(height - 2, kMinThumb);
    verticalScroll.setTotal(double(rowTops.back()));
    horizontalScroll.setPageSize(width);
    horizontalScroll.setTrack(width - 2, kMinThumb);
    horizontalScroll.setTotal(contentWidth);
}

// Heights 20, 30 and 20 give 0, 20, 50, 70: each entry is a row's top and the last is the total
// height. There is one entry even without rows, so back() is always valid.
void ZBTableView::rebuildRowTops()
{
    const int32_t count = std::max(0, delegate->rowCount(this));
    rowTops.resize(size_t(count) + 1);   // keeps its capacity from one reload to the next
    int64_t top = 0;
    rowTops[0] = 0;
    for (int32_t row = 0; row < count; ++row) {
        // A height below 1 would stop every walk and hit test on the row; it counts as 1.
        top += std::max(1, delegate->rowHeight(row, this));
        rowTops[size_t(row) + 1] = top;
    }
}

int32_t ZBTableView::rowReaching(int64_t position) const
{
    // rowTops[row + 1] is the row's bottom; the first bottom beyond position.
    const auto bottoms = rowTops.begin() + 1;
    // With tops 0, 20, 50, 70 the position 20 belongs to row 1, because a bottom equal to the
    // position does not count as beyond it. Past the end the last row is given, or -1 without
    // rows.
    const auto found = std::upper_bound(bottoms, rowTops.end(), position);
    if (found == rowTops.end())
        return knownRowCount() - 1;
    return int32_t(found - bottoms);
}

// --- Frame ---------------------------------------------------------------------------------------

void ZBTableView::draw(ZBRenderContext* renderContext, float x, float y, double dt)
{
    // Negative means that the clock is stopped. It advances only here, so pointer speeds are
    // measured in frame time.
    if (timeSinceMove >= 0)
        timeSinceMove += dt;

    double horizontalThumb = 0, horizontalThumbAt = 0, horizontalPosition = 0;
    double verticalThumb = 0, verticalThumbAt = 0, verticalPosition = 0;
    horizontalScroll.update(horizontalThumb, horizontalThumbAt, horizontalPosition);
    verticalScroll.update(verticalThumb, verticalThumbAt, verticalPosition);
    horizontalOffset = int32_t(std::lround(horizontalPosition));
    const auto sourceX = int32_t(horizontalPosition);

    // The rows first..last that reach into the view.
    const int32_t count = knownRowCount();
    const auto top = int64_t(verticalPosition);
    int32_t first = 0;
    int64_t offset = 0;
    if (top < 0) {
        offset = -top;   // pulled down past the start: a gap above the rows
    } else {
        first = rowReaching(top);
        // With tops 0, 20, 50 and top 25 this gives row 1 and offset -5: the row's first 5 units
        // lie above the view.
        offset = (first >= 0 && rowTops[size_t(first) + 1] > top) ? rowTops[size_t(first)] - top
                                                                   : top - rowTops.back();
    }
    // The last unit in view, inclusive: height 100 at position 25 gives 124. It turns negative
    // once the content is pulled down by more than the view's height, and no row is shown then.
    const auto bottom = int64_t(double(height) + verticalPosition - 1);
    const int32_t last = bottom < 0 ? -1 : rowReaching(bottom);
    // Stored together with firstRowOffset so that rowAtPosition can match a pointer to the rows as
    // they were last drawn.
    firstVisibleRow = std::max(0, first);
    firstRowOffset = int32_t(offset);
    first = firstVisibleRow;   // last is -1 without rows, so first..last is empty then
    updateCells(renderContext, first, last);
    // Has to follow updateCells, since setRowImage only accepts a picture for a row that already
    // has a cell.
    delegate->requestRowImages(renderContext, this);
    if (count > 0 && last >= first)
        composeRows(renderContext, x, y, first, last, sourceX);

    // Uses the position this frame was drawn at; the step it takes shows in the next one.
    easeVertically(verticalPosition);
    drawScrollBars(renderContext, x, y, dt);
}

void ZBTableView::easeVertically(double position)
{
    if (draggingVerticalThumb) {
        // The target follows the thumb, so the content is not eased back to an older target after
        // the release.
        targetPosition = position;
    } else if (std::fabs(position - targetPosition) >= 1.0) {
        double next = position + (targetPosition - position) * kEasePerFrame;
        // Closes the last unit in one go: with 1.1 left the step would leave about 0.96, so the
        // target itself is taken.
        if (std::fabs(targetPosition - next) < 1.0)
            next = targetPosition;
        verticalScroll.setContentPosition(next);   // counts from the next frame
    }
    // Elastic ends: once let go, an overscrolled list is pulled back by the easing above.
    if (!pressed) {
        // Content shorter than the view has limit 0, so it returns to the start from either
        // direction.
        const double limit = std::max<double>(0.0, double(rowTops.back()) - height);
        if (position > limit)
            targetPosition = limit;
        if (position < 0)
            targetPosition = 0;
    }
}

// --- Cell cache ----------------------------------------------------------------------------------

void ZBTableView::recycleCell(std::unique_ptr<ZBTableViewCell> cell)
{
    // Told before the cell enters the pool, while it still carries its row and picture key.
    delegate->cellRecycled(cell.get(), this);
    freeCells.push_back(std::move(cell));
}

void ZBTableView::recycleAllVisible()
{
    for (std::unique_ptr<ZBTableViewCell>& cell : visibleCells)
        recycleCell(std::move(cell));
    visibleCells.clear();
}

void ZBTableView::paintCell(ZBRenderContext* renderContext, ZBTableViewCell& cell)
{
    // The delegate paints the canvas and the whole of it is uploaded again. A cell whose texture
    // could not be created is still painted, but composeRows does not draw it.
    delegate->drawRow(renderContext, &cell, this);
    if (cell.texture) {
        assert(cell.texture->isOnOwnerThread() && "row textures are written on the drawing thread only");
        uploadCanvas(*cell.canvas, *cell.texture);
    }
}

std::unique_ptr<ZBTableViewCell> ZBTableView::makeRowCell(ZBRenderContext* renderContext, int32_t row,
                                                         int32_t liveCount)
{
    if (row >= liveCount)
        return nullptr;   // the delegate has no such row any more: never ask it to paint one
    // The same lower bound of 1 as in rebuildRowTops, so a cell is as high as the space its row
    // takes there.
    const int32_t rowHeightNow = std::max(1, delegate->rowHeight(row, this));
    std::unique_ptr<ZBTableViewCell> cell;
    const auto pooled = std::find_if(freeCells.begin(), freeCells.end(), [&](const auto& candidate) {
        // Only an exact size match can be reused, since the pooled canvas was made for that width
        // and height.
        return candidate->width == contentWidth && candidate->height == rowHeightNow;
    });
    if (pooled != freeCells.end()) {
        cell = std::move(*pooled);
        freeCells.erase(pooled);
        // Any state but 2 keeps composeRows from drawing the picture left by the cell's earlier
        // row until setRowImage delivers a new one.
        cell->imageState = 0;   // canvas, textures and key stay for the delegate to overwrite
    } else {
        cell = std::make_unique<ZBTableViewCell>();
        cell->width = contentWidth;
        cell->height = rowHeightNow;
        cell->canvas = std::make_unique<ZBDrawContext>(contentWidth, rowHeightNow, scale);
        cell->texture = ZBTexture::create(sharedContext(renderContext), true, scale);
    }
    // Set before painting, because the cell is how drawRow learns which row it is to paint.
    cell->row = row;
    cell->needsRedraw = 0;
    paintCell(renderContext, *cell);
    return cell;
}

void ZBTableView::updateCells(ZBRenderContext* renderContext, int32_t first, int32_t last)
{
    // Done first, so that nothing counts as held below and the whole range is made and painted
    // anew.
    if (recycleAllPending) {
        recycleAllVisible();
        recycleAllPending = 0;
    }
    const bool holding = !visibleCells.empty();
    const int32_t heldFirst = holding ? visibleCells.front()->row : 0;
    const int32_t heldLast = holding ? visibleCells.back()->row : -1;

    // Comes before the early return below, so an invalidated row is repainted even when the range
    // in view has not changed.
    if (anyRowNeedsRedraw) {
        anyRowNeedsRedraw = 0;
        for (const std::unique_ptr<ZBTableViewCell>& cell : visibleCells)
            if (cell->needsRedraw) {
                // Cleared before painting, so a row invalidated again from inside drawRow keeps
                // its mark for the next frame.
                cell->needsRedraw = 0;
                paintCell(renderContext, *cell);
            }
    }
    // Cells beyond an unchanged or shrunk range stay cached until a later change removes them.
    if (last < first || (holding && first >= heldFirst && last <= heldLast))
        return;

    const int32_t newCount = last - first + 1;
    // Holding rows 0 to 9 and wanting 3 to 12 gives an overlap of 7 out of 10: those 7 stay, 0 to
    // 2 are recycled and 10 to 12 are made. An overlap of half or less rebuilds the range.
    const int32_t overlap = holding ? std::max(0, std::min(last, heldLast) - std::max(first, heldFirst) + 1) : 0;
    // Asked anew, since the delegate may have lost rows since rowTops was built; makeRowCell gives
    // null for those.
    const int32_t liveCount = delegate->rowCount(this);
    if (overlap > newCount / 2) {
        // Keep the rows in both ranges; recycle the rest in row order, then add on either side.
        size_t kept = 0;
        // Compacts in place: kept never overtakes the cell being read. Until one is recycled each
        // cell is moved onto itself, which unique_ptr's move assignment tolerates.
        for (std::unique_ptr<ZBTableViewCell>& cell : visibleCells) {
            if (cell->row < first || cell->row > last)
                recycleCell(std::move(cell));
            else
                visibleCells[kept++] = std::move(cell);
        }
        visibleCells.resize(kept);
        for (int32_t row = heldLast + 1; row <= last; ++row)
            if (auto cell = makeRowCell(renderContext, row, liveCount))
                visibleCells.push_back(std::move(cell));
        // Goes downwards, so that each insertion at the front keeps the cells in ascending row
        // order, on which findVisibleCell relies.
        for (int32_t row = heldFirst - 1; row >= first; --row)
            if (auto cell = makeRowCell(renderContext, row, liveCount))
                visibleCells.insert(visibleCells.begin(), std::move(cell));
    } else {
        recycleAllVisible();
        for (int32_t row = first; row <= last; ++row)
            if (auto cell = makeRowCell(renderContext, row, liveCount))
                visibleCells.push_back(std::move(cell));
    }
}

ZBTableViewCell* ZBTableView::findVisibleCell(int32_t row) const
{
    if (visibleCells.empty())
        return nullptr;
    const int64_t index = int64_t(row) - visibleCells.front()->row;   // the rows run without gaps
    if (index < 0 || index >= int64_t(visibleCells.size()))
        return nullptr;
    ZBTableViewCell* cell = visibleCells[size_t(index)].get();
    // Checked again, so that an index that does not fit ends as null and not as another row's
    // cell.
    return cell->row == row ? cell : nullptr;
}

void ZBTableView::composeRows(ZBRenderContext* renderContext, float x, float y, int32_t first, int32_t last,
                              int32_t sourceX)
{
    int32_t runningHeight = 0;
    for (int32_t row = first; row <= last; ++row) {
        const ZBTableViewCell* cell = findVisibleCell(row);
        if (!cell) {
            ZBLOG("intervals: ERROR - can not find row %d in cache, leaving empty space", row);
            // A missing row still takes up its height, so the rows below it keep their places. One
            // beyond rowTops counts as 1.
            runningHeight += row < knownRowCount() ? knownRowHeight(row) : 1;
            continue;
        }
        // Only the first row can start above the view and only the last can end below it.
        const int32_t rowTop = runningHeight + firstRowOffset;
        const int32_t rowHeightNow = cell->height;
        // A row 30 high at -5 has 5 units cut from its top and shows 25. At 85 in a view of 100
        // nothing is cut above, and 15 units show.
        const int32_t cutTop = std::max(0, -rowTop);
        const int32_t shown = std::min(rowHeightNow, height - rowTop) - cutTop;
        runningHeight += rowHeightNow;
        if (shown <= 0 || !renderContext)
            continue;
        const float destinationY = y + float(rowTop + cutTop);
        if (cell->texture)
            renderContext->drawTextureRect(cell->texture.get(), float(sourceX), float(cutTop), float(width),
                                           float(shown), x, destinationY, float(width), float(shown), 1, false,
                                           false);
        if (cell->imageState != 2 || !cell->imageTexture)
            continue;
        // The picture fills a square of the row's height at the view's left edge (it does not
        // scroll sideways with the row's text) and is cut in the same proportion as the row.
        const double pictureHeight = cell->imagePixelHeight;
        // For a picture 120 pixels high in a row of 30, cutting 5 units starts the source at pixel
        // 20; the 25 units shown end at 120. Rounding both edges keeps the cut on whole pixels.
        const double sourceTop = std::round(pictureHeight * cutTop / rowHeightNow);
        const double sourceBottom = std::round(pictureHeight * (cutTop + shown) / rowHeightNow);
        renderContext->drawTextureRect(cell->imageTexture.get(), 0, float(sourceTop / scale),
                                       float(cell->imagePixelWidth / scale),
                                       float((sourceBottom - sourceTop) / scale), x, destinationY,
                                       float(rowHeightNow), float(shown), 1, false, false);
    }
}

// --- Scroll bars ---------------------------------------------------------------------------------

void ZBTableView::drawScrollBars(ZBRenderContext* renderContext, float x, float y, double dt)
{
    const double verticalThumb = verticalScroll.getThumbSize();
    const double horizontalThumb = horizontalScroll.getThumbSize();
    // A thumb as long as the track means that everything fits, so there is nothing to scroll and
    // no bar.
    const bool verticalShown = verticalThumb < height - 2;
    const bool horizontalShown = horizontalThumb < width - 2;
    if (!verticalShown)
        verticalBar.thumbSize = -1.0f;   // a hidden bar cannot be hit
    if (!horizontalShown)
        horizontalBar.thumbSize = -1.0f;
    if (!verticalShown && !horizontalShown)
        return;
    // The speed goes back to 0 at either end, so the opacity then rests until showScrollBars or
    // hideScrollBars sets a new one.
    if (scrollBarFadeSpeed != 0.0f) {
        scrollBarOpacity += float(scrollBarFadeSpeed * dt);
        if (scrollBarOpacity <= 0.0f) {
            scrollBarOpacity = 0.0f;
            scrollBarFadeSpeed = 0.0f;
        } else if (scrollBarOpacity >= 1.0f) {
            scrollBarOpacity = 1.0f;
            scrollBarFadeSpeed = 0.0f;
        }
    }
    if (verticalShown)
        drawBar(renderContext, verticalBar, true, x + float(width - kBarThickness), y, verticalThumb,
                verticalScroll.getThumbPosition());
    if (horizontalShown)
        drawBar(renderContext, horizontalBar, false, x, y + float(height - kBarThickness), horizontalThumb,
                horizontalScroll.getThumbPosition());
}

// Works in two stages to spare uploads: the thumb is painted into its own canvas when its size or
// the scale changes, and copied into the bar's canvas when it moves by a pixel. A bar at rest just
// draws its texture.
void ZBTableView::drawBar(ZBRenderContext* renderContext, ScrollBar& bar, bool vertical, float atX, float atY,
                          double thumbSize, double thumbPosition)
{
    const int32_t barWidth = vertical ? kBarThickness : width;
    const int32_t barHeight = vertical ? height : kBarThickness;
    const auto position = float(thumbPosition);
    const auto size = float(thumbSize);
    // Stored before the early returns below, because pointerDown tests against these values.
    bar.thumbPosition = position;
    bar.thumbSize = size;

    bool repaint = false;
    if (!bar.canvas || bar.canvas->getUnitWidth() != barWidth || bar.canvas->getUnitHeight() != barHeight ||
        bar.canvas->getScale() != scale) {
        bar.canvas = std::make_unique<ZBDrawContext>(barWidth, barHeight, scale);
        repaint = true;
    }
    // Also the way back after clearRowCache, which drops the texture but not the canvas; the
    // repaint fills the new texture.
    if (!bar.texture || bar.texture->scale != scale) {
        bar.texture = ZBTexture::create(sharedContext(renderContext), true, scale);
        repaint = true;
    }
    if (!bar.canvas->hasPixels() || !bar.texture)
        return;   // tried again next frame; the rows are unaffected

    if (!bar.thumbCanvas || size != bar.paintedThumbSize || bar.thumbCanvas->getScale() != scale) {
        // The thumb with a unit of margin on each side, as it sits in the bar.
        const auto length = int32_t(std::ceil(size)) + 2;
        bar.thumbCanvas = std::make_unique<ZBDrawContext>(vertical ? kBarThickness : length,
                                                          vertical ? length : kBarThickness, scale);
        bar.thumbCanvas->setLineColor(0.45f, 0.45f, 0.45f, 0.8f);
        bar.thumbCanvas->setFillColor(0.25f, 0.25f, 0.25f, 0.8f);
        bar.thumbCanvas->setLineWidth(1);
        if (vertical)
            bar.thumbCanvas->fillRoundedRectangle(1, 1, 14, size, 4, true);
        else
            bar.thumbCanvas->fillRoundedRectangle(1, 1, size, 14, 4, true);
        bar.paintedThumbSize = size;
        repaint = true;
    }
    // Compared in device pixels: at scale 2 the positions 10.1 and 10.2 both give 20, so nothing
    // is painted or uploaded.
    const auto pixel = int32_t(std::lround(double(position) * scale));
    if (repaint || pixel != bar.paintedPixel) {
        bar.paintedPixel = pixel;
        ZBDrawContext& thumb = *bar.thumbCanvas;
        // Without this the thumb would also remain at its previous place.
        bar.canvas->clearTransparent();
        bar.canvas->drawPixels(thumb.getPixels(), 0, 0, thumb.getPixelWidth(), thumb.getPixelHeight(),
                               thumb.getPixelWidth(), thumb.getPixelHeight(), vertical ? 0 : pixel,
                               vertical ? pixel : 0, true);
        uploadCanvas(*bar.canvas, *bar.texture);
    }
    if (!renderContext)
        return;
    if (scrollBarOpacity < 0.99f)
        renderContext->drawTexture(bar.texture.get(), 0, 0, float(barWidth), float(barHeight), atX, atY, 1, 1, 1,
                                   0, scrollBarOpacity, false);
    else
        renderContext->drawTextureRect(bar.texture.get(), 0, 0, float(barWidth), float(barHeight), atX, atY,
                                       float(barWidth), float(barHeight), 1, false, false);
}

void ZBTableView::showScrollBars()
{
    scrollBarFadeSpeed = float(kFadeInPerSecond);
}

void ZBTableView::hideScrollBars()
{
    scrollBarFadeSpeed = float(kFadeOutPerSecond);
}

// --- Input ---------------------------------------------------------------------------------------

void ZBTableView::pointerDown(float x, float y, int32_t)
{
    downX = lastX = x;
    downY = lastY = y;
    const auto within = [](float value, float low, float high) { return value >= low && value <= high; };
    const auto onThumb = [](float along, const ScrollBar& bar) {
        return bar.thumbSize > 0 && along >= bar.thumbPosition + 2 && along <= bar.thumbPosition + bar.thumbSize + 3;
    };
    draggingHorizontalThumb = onThumb(x, horizontalBar) && within(y, float(height - kBarThickness), float(height));
    draggingVerticalThumb = onThumb(y, verticalBar) && within(x, float(width - kBarThickness), float(width));
    // A thumb drag is worked out from this start and the whole distance since the press, so errors
    // of single movements do not add up.
    horizontalBar.dragStart = horizontalBar.thumbPosition;
    verticalBar.dragStart = verticalBar.thumbPosition;
    pressed = 1;
    moved = 0;
    // A drag on the vertical thumb stops the clock, so its release cannot start a glide; any other
    // press starts it at 0.
    timeSinceMove = lastMoveInterval = draggingVerticalThumb ? -1.0 : 0.0;
}

void ZBTableView::pointerMove(float x, float y)
{
    if (!pressed)
        return;   // owners forward movements only while pressed
    if (draggingHorizontalThumb || draggingVerticalThumb) {
        if (draggingHorizontalThumb)
            horizontalScroll.setThumbPosition(horizontalBar.dragStart + (x - downX));
        if (draggingVerticalThumb)
            verticalScroll.setThumbPosition(verticalBar.dragStart + (y - downY));
        return;
    }
    const double position = verticalScroll.getContentPosition();
    double delta = double(lastY) - y;
    // At position -10 a pointer moving down by 8 shifts the content by 4. When the rows do not
    // fill the view the upper limit is negative, so position 0 already moves at half speed.
    if (position < 0 || position > double(rowTops.back()) - height)
        delta *= 0.5;   // beyond either end the content follows at half speed
    // Set together with the position, so the easing in draw does not pull the content away from
    // the pointer.
    targetPosition = position + delta;
    verticalScroll.setContentPosition(position + delta);
    prevX = lastX;
    prevY = lastY;
    // The time between the last two movements. It is 0 when both fall between the same two frames,
    // which pointerUp allows for.
    lastMoveInterval = timeSinceMove;
    lastX = x;
    lastY = y;
    timeSinceMove = 0;
    moved = 1;
}

void ZBTableView::pointerUp(float x, float y, int32_t button)
{
    // Letting go of a thumb ends here, so it never counts as a click or swipe on the row behind
    // the bar.
    if (draggingHorizontalThumb) {
        draggingHorizontalThumb = false;
        draggingVerticalThumb = false;
        pressed = 0;
        return;
    }
    if (draggingVerticalThumb) {
        draggingVerticalThumb = false;
        pressed = 0;
        timeSinceMove = -1;
        return;
    }
    // Glide: one eighth of the release speed, measured over the last movement.
    if (moved && timeSinceMove >= 0 && timeSinceMove < kGlideWindow) {
        // The lower bound keeps an interval of 0 from dividing by zero, the upper one keeps a slow
        // frame from swallowing the glide.
        const double interval = std::min(kMaxMoveInterval, std::max(kMinMoveInterval, lastMoveInterval));
        // A last movement of 10 units upwards in 0.016 seconds adds 10 / (0.016 * 8), about 78
        // units, to the target.
        targetPosition = verticalScroll.getContentPosition() + (double(prevY) - lastY) / (interval * kGlideDivisor);
    }
    pressed = 0;
    timeSinceMove = -1;
    // A release outside the view can still glide, but reaches no row.
    if (x < 0 || x >= float(width) || y < 0 || y >= float(height))
        return;
    int32_t row = -1, offsetInRow = 0;
    float fraction = 0;
    rowAtPosition(y, row, offsetInRow, fraction);
    if (row < 0)
        return;
    // Both tests measure to the last drag position, not the release point.
    const float across = std::fabs(downX - lastX);
    const float down = std::fabs(downY - lastY);
    // The two distances are added, so 2 across and 2 down is no tap any more. A swipe needs more
    // than 64 across, so one release never reports both.
    if (across + down < kTapDistance)
        delegate->rowClicked(row, x, float(offsetInRow), button, this);
    if (across > kSwipeAcross && down < kSwipeDown)
        delegate->rowSwiped(row, this);
}

void ZBTableView::scrollVertically(double delta)
{
    // Counts from where the content is now, not from the earlier target, and leaves the movement
    // to the easing in draw.
    targetPosition = verticalScroll.getContentPosition() + delta;
}

void ZBTableView::scrollHorizontally(double delta)
{
    // Moves at once, without easing, and only while the content is wider than the view.
    if (horizontalScroll.getThumbSize() < width - 2)
        horizontalScroll.setContentPosition(horizontalScroll.getContentPosition() + delta);
}

// --- Rows and size -------------------------------------------------------------------------------

void ZBTableView::reloadData(bool resetPosition)
{
    rebuildRowTops();
    verticalScroll.setTotal(double(rowTops.back()));
    if (resetPosition) {
        // The target is reset as well, or the easing would carry the list back towards its old
        // place.
        targetPosition = 0;
        verticalScroll.setThumbPosition(0);
        verticalScroll.setContentPosition(0);
    }
    setNeedsRedraw();
}

void ZBTableView::setNeedsRedraw()
{
    // Just a mark: the cells stay in use until updateCells recycles them in the next draw.
    recycleAllPending = 1;
}

void ZBTableView::invalidateRow(int32_t row)
{
    // A row without a cell needs no mark, as it is painted when it scrolls into view.
    if (ZBTableViewCell* cell = findVisibleCell(row)) {
        cell->needsRedraw = 1;
        anyRowNeedsRedraw = 1;
    }
}

void ZBTableView::setSize(int32_t newWidth, int32_t newHeight, int32_t newContentWidth, float newScale)
{
    newContentWidth = std::max(newContentWidth, newWidth);
    // Compared before the members are overwritten. A change of height alone, or of a view width
    // that leaves the content width as it was, keeps the painted cells.
    const bool repaint = newContentWidth != contentWidth || newScale != scale;
    width = newWidth;
    height = newHeight;
    contentWidth = newContentWidth;
    scale = newScale;
    // Asked again because the delegate's row heights may depend on the new size; the scroll models
    // then take their total from the result.
    rebuildRowTops();
    configureScrollModels();
    // A drag start taken on the old track means nothing on the new one.
    draggingHorizontalThumb = false;
    draggingVerticalThumb = false;
    if (repaint)
        setNeedsRedraw();
}

void ZBTableView::rowAtPosition(float y, int32_t& outRow, int32_t& outOffsetInRow, float& outFraction) const
{
    outRow = -1;
    outOffsetInRow = 0;
    outFraction = 0;
    // Written as a negation so that a y that is not a number is turned away too.
    if (!(y >= 0 && y < float(height)) || firstVisibleRow >= knownRowCount())
        return;
    const double intoRows = double(y) - firstRowOffset;
    if (intoRows < 0)
        return;   // the gap above content pulled down past its start
    // With the first row at 20 and offset -5, y 10 is 15 units into the rows and so position 35.
    // In a row from 20 to 50 that gives offset 15 and fraction 0.5.
    const auto position = int64_t(double(rowTops[size_t(firstVisibleRow)]) + intoRows);
    const auto bottoms = rowTops.begin() + 1;
    const auto found = std::upper_bound(bottoms, rowTops.end(), position);
    if (found == rowTops.end())
        return;
    const auto row = int32_t(found - bottoms);
    outRow = row;
    outOffsetInRow = int32_t(position - rowTops[size_t(row)]);
    outFraction = float(outOffsetInRow) / float(knownRowHeight(row));
}

void ZBTableView::scrollToRow(int32_t row)
{
    // Both counts are checked, because the delegate's may have changed since rowTops was built.
    if (row < 0 || row >= delegate->rowCount(this) || row >= knownRowCount())
        return;
    const auto position = int64_t(verticalScroll.getContentPosition());
    int64_t newPosition = -1;
    if (delegate->hasUniformRowHeight(this)) {
        const int64_t rowHeightNow = std::max(1, delegate->rowHeight(0, this));
        const int64_t firstShown = position / rowHeightNow;
        const int64_t remainder = position % rowHeightNow;
        // Rows of 20 in a view of 100 at position 30: row 1 is cut at the top, so the list goes to
        // 20. Row 6 would end 110 units below the view's top, so it goes to 140 - 100 + 1 = 41.
        if (row < firstShown || (row == firstShown && remainder > 0))
            newPosition = row * rowHeightNow;
        else if ((row - firstShown + 1) * rowHeightNow - remainder > height)
            newPosition = (row + 1) * rowHeightNow - height + 1;
    } else {
        const int64_t rowTop = rowTops[size_t(row)];
        const int64_t rowBottom = rowTops[size_t(row) + 1];
        if (rowTop < position)
            newPosition = rowTop;
        else if (rowBottom > position + height)
            newPosition = rowBottom - height;
    }
    // Still -1 when the row is wholly in view, and the list stays where it is.
    if (newPosition < 0)
        return;
    // Target and position are set alike, so the list jumps there without easing.
    targetPosition = double(newPosition);
    verticalScroll.setContentPosition(double(newPosition));
    setNeedsRedraw();
}

double ZBTableView::getScrollFraction() const
{
    const double scrollable = double(rowTops.back()) - height;
    // Content that fits the view has nothing to scroll; returning here also avoids dividing by
    // zero.
    if (scrollable <= 0)
        return 0.0;
    return verticalScroll.getContentPosition() / scrollable;
}

void ZBTableView::clearRowCache()
{
    // Goes through the pool so that the delegate hears of each cell before it is freed with its
    // textures.
    recycleAllVisible();
    freeCells.clear();
    // The bar canvases stay; their pixels go up into new textures at the next draw.
    verticalBar.texture.reset();
    horizontalBar.texture.reset();
}

void ZBTableView::setRowImage(ZBRenderContext* renderContext, int32_t row, const ZBString& key,
                              std::unique_ptr<uint8_t[]> pixels, int32_t imageWidth, int32_t imageHeight,
                              bool fourBytesPerPixel)
{
    ZBTableViewCell* cell = findVisibleCell(row);
    // Pictures may arrive long after they were asked for, so the row must still have a cell and
    // that cell must still want this key.
    if (!cell || !pixels || imageWidth <= 0 || imageHeight <= 0 || !(cell->imageKey == key))
        return;   // the row scrolled away or shows another picture now; the pixels are freed
    if (!cell->imageTexture) {
        cell->imageTexture = ZBTexture::create(sharedContext(renderContext), true, scale);
        if (!cell->imageTexture)
            return;
    }
    const int32_t format = fourBytesPerPixel ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB;
    // On failure imageState is left alone, so a picture not shown before stays hidden.
    if (!cell->imageTexture->initWithOrRefreshData(pixels.get(), imageWidth, imageHeight, format, false, false))
        return;
    cell->imagePixelWidth = imageWidth;
    cell->imagePixelHeight = imageHeight;
    // Set last, once texture and pixel sizes are in place, since 2 is what lets composeRows draw
    // the picture.
    cell->imageState = 2;
}
