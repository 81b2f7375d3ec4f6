/*
 * Divides the node into equal cells, maps pointer positions to them and draws the lit ones by
 * cutting matching pieces from the sel picture. Pointer events record the hovered and clicked
 * cell, which draw reads at the next frame. A press only reports its cell and leaves cellStates
 * alone; lighting a cell takes a call of setCellState. Clicks made by clickCell climb to the
 * topmost master first, while setCellState starts at this grid and passes the state down to its
 * mirrors.
 */
#include "gui_nodes/ZBNodeGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

constexpr int32_t kBlendStraight = 1;

// A size beyond the cell table is cut to it; said once, however many grids ask.
int32_t fittedSize(int32_t asked, const char* what)
{
    // One flag serves rows and columns of all grids. It is tested after the size, so a size that
    // fits does not use up the single log line.
    static std::atomic_flag logged = ATOMIC_FLAG_INIT;
    if (asked > ZBNodeGrid::kMaxCells && !logged.test_and_set())
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "grid: %d %s asked for, %d kept", int(asked), what,
                                      int(ZBNodeGrid::kMaxCells));
    // 40 becomes 32, and 0 or -3 becomes 1. The lower bound keeps cellAt and draw from dividing by
    // zero, the upper one keeps their loops and indexes inside cellStates.
    return std::clamp(asked, 1, ZBNodeGrid::kMaxCells);
}

}  // namespace

ZBNodeGrid::ZBNodeGrid(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeGrid::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    rows = fittedSize(a.getInt("totalrows", 2), "rows");
    columns = fittedSize(a.getInt("totalcolumns", 2), "columns");
    cellOverX = a.getFloat("celloverx", 0.0f);
    cellOverY = a.getFloat("cellovery", 0.0f);
    cellOverW = a.getFloat("celloverw", 0.0f);
    cellOverH = a.getFloat("celloverh", 0.0f);
    cellOverOffsetX = a.getFloat("celloveroffsetx", 0.0f);
    cellOverOffsetY = a.getFloat("celloveroffsety", 0.0f);
    cellOverSpaceX = a.getFloat("celloverspacex", 0.0f);
    cellOverSpaceY = a.getFloat("celloverspacey", 0.0f);
    // The highlight picture needs a width and height above 1, so a skin that leaves these
    // attributes out gets none, and draw then shows the hovered cell with the sel picture instead.
    cellOverEnabled = cellOverW > 1.0f && cellOverH > 1.0f && cellOverX > -1.0f && cellOverY > -1.0f;
}

// The cell states are kept: cells cut off by a smaller size show their old state when the grid
// grows again. Mirrors keep their own size until copyFromMaster.
void ZBNodeGrid::setGridSize(int32_t rowCount, int32_t columnCount)
{
    ZBNodeSkinLock lock(skin);
    rows = fittedSize(rowCount, "rows");
    columns = fittedSize(columnCount, "columns");
}

bool ZBNodeGrid::inside(int32_t row, int32_t column) const
{
    return row >= 0 && row < rows && column >= 0 && column < columns;
}

// With 4 rows in a height of 100 a cell is 25 high: py = 60 gives row 2, and py = 100 gives 4, one
// past the last row. Callers that index the table must check with inside first.
void ZBNodeGrid::cellAt(float px, float py, int32_t& row, int32_t& column) const
{
    row = py < 0.0f ? -1 : int32_t(std::floor(py / (height / float(rows))));
    column = px < 0.0f ? -1 : int32_t(std::floor(px / (width / float(columns))));
}

// Climbs while the master is itself a grid, then tests the cell against that grid's size. The
// clicked cell is stored before the callback runs, so the callback sees it, and the mirrors are
// only marked: one click, one report.
void ZBNodeGrid::clickCell(int32_t row, int32_t column)
{
    ZBNodeGrid* top = this;
    while (auto* up = dynamic_cast<ZBNodeGrid*>(top->master))
        top = up;
    ZBNodeSkinLock lock(top->skin);
    if (!top->inside(row, column))
        return;
    top->clickedRow = row;
    top->clickedColumn = column;
    if (top->onPress)
        top->onPress(row, top->callbackParam, column, top);
    for (ZBDrawNode* mirror : top->mirrors)
        if (auto* other = dynamic_cast<ZBNodeGrid*>(mirror)) {
            ZBNodeSkinLock mirrorLock(other->skin);
            other->clickedRow = row;
            other->clickedColumn = column;
        }
}

// The state is kept in one byte, and 1 to 255 all light the cell. A cell outside this grid ends
// the call before the mirrors are asked. The lock is released before they are visited, and each
// checks the cell against its own size.
void ZBNodeGrid::setCellState(int32_t row, int32_t column, int32_t state, bool notify)
{
    {
        ZBNodeSkinLock lock(skin);
        if (!inside(row, column))
            return;
        cellStates[size_t(row)][size_t(column)] = uint8_t(state);
        if (notify && onPress)
            onPress(row, callbackParam, column, this);
    }
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeGrid*>(mirror))
            other->setCellState(row, column, state, false);
}

int32_t ZBNodeGrid::getCellState(int32_t row, int32_t column) const
{
    return inside(row, column) ? cellStates[size_t(row)][size_t(column)] : 0;
}

bool ZBNodeGrid::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int16_t, int32_t)
{
    // A hidden grid does not use up the event.
    if (!visible)
        return false;
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (pointer == 0) {
            hoverX = px;
            hoverY = py;
            cellAt(px, py, clickedRow, clickedColumn);
            if (onPress)
                onPress(clickedRow, callbackParam, clickedColumn, this);
        }
        return true;
    case ZBNodeEventPointerUp:
        // A release names no cell: the value is -1 and, unlike for a press, the deck really is the
        // deck.
        if (pointer == 0 && onRelease)
            onRelease(-1, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerEnter:
    case ZBNodeEventPointerMove:
        hoverX = px;
        hoverY = py;
        return true;
    case ZBNodeEventPointerLeave:
        // cellAt turns these into row and column -1, so no cell counts as hovered.
        hoverX = -1.0f;
        hoverY = -1.0f;
        return true;
    case ZBNodeEventDoubleClick:
        return true;
    default:
        return false;
    }
}

void ZBNodeGrid::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeGrid*>(master);
    if (!from)
        return;
    rows = from->rows;
    columns = from->columns;
    clickedRow = from->clickedRow;
    clickedColumn = from->clickedColumn;
    // Copies the whole table, including cells beyond the present size. The hover position stays
    // each grid's own.
    cellStates = from->cellStates;
    onPress = from->onPress;
    onRelease = from->onRelease;
}

// Highlights step by their own size plus the gap, not by the node's cell size: with offset 2,
// width 20 and gap 4, column 3 starts at 2 + 3 * 24 = 74 from the node's left edge.
void ZBNodeGrid::drawHighlight(ZBRenderContext* renderContext, int32_t row, int32_t column, float originX,
                               float originY) const
{
    drawSkinImageRect(renderContext, cellOverX, cellOverY, cellOverW, cellOverH,
                      originX + cellOverOffsetX + float(column) * (cellOverW + cellOverSpaceX),
                      originY + cellOverOffsetY + float(row) * (cellOverH + cellOverSpaceY), cellOverW, cellOverH,
                      kBlendStraight, false, false);
}

void ZBNodeGrid::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // The skin's background already shows the up picture that sits in place.
    if (upX != originX || upY != originY)
        drawSkinImageRect(renderContext, upX, upY, width, height, originX, originY, width, height, kBlendStraight,
                          false, false);
    int32_t hoveredRow = -1, hoveredColumn = -1;
    cellAt(hoverX, hoverY, hoveredRow, hoveredColumn);
    const float cellWidth = width / float(columns);
    const float cellHeight = height / float(rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            // The hovered cell borrows the sel picture only when there is no highlight picture. A
            // hovered row or column beyond the grid matches nothing in these loops.
            const bool lit = cellStates[size_t(row)][size_t(column)] != 0 ||
                             (!cellOverEnabled && row == hoveredRow && column == hoveredColumn);
            if (!lit)
                continue;
            // The same offset applies in the picture and on the node: at 160 wide with 8 columns,
            // column 3 is cut from selX + 60 and drawn at originX + 60.
            const float left = float(column) * cellWidth, top = float(row) * cellHeight;
            drawSkinImageRect(renderContext, selX + left, selY + top, cellWidth, cellHeight, originX + left,
                              originY + top, cellWidth, cellHeight, kBlendStraight, false, false);
        }
    // Drawn after all cells so that the highlights lie on top, the clicked one last. Until a first
    // click the clicked cell is -1 and is left out.
    if (cellOverEnabled) {
        if (hoveredRow >= 0 && hoveredColumn >= 0)
            drawHighlight(renderContext, hoveredRow, hoveredColumn, originX, originY);
        if (clickedRow >= 0 && clickedColumn >= 0)
            drawHighlight(renderContext, clickedRow, clickedColumn, originX, originY);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
