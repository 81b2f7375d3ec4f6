#include "gui_nodes/ZBNodeGrid.h"

#include <algorithm>
#include <cmath>

ZBNodeGrid::ZBNodeGrid(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
}

void ZBNodeGrid::setGridSize(int32_t rowCount, int32_t columnCount)
{
    rows = std::clamp(rowCount, 1, kMaxCells);
    columns = std::clamp(columnCount, 1, kMaxCells);
}

bool ZBNodeGrid::inside(int32_t row, int32_t column) const
{
    return row >= 0 && row < rows && column >= 0 && column < columns;
}

void ZBNodeGrid::clickCell(int32_t row, int32_t column)
{
    ZBNodeGrid* top = this;
    while (auto* up = dynamic_cast<ZBNodeGrid*>(top->master))
        top = up;
    if (!top->inside(row, column))
        return;
    top->clickedRow = row;
    top->clickedColumn = column;
    if (top->onPress)
        top->onPress(row, top->callbackParam, column, top);
    for (ZBDrawNode* mirror : top->mirrors)
        if (auto* other = dynamic_cast<ZBNodeGrid*>(mirror)) {
            other->clickedRow = row;
            other->clickedColumn = column;
        }
}

void ZBNodeGrid::setCellState(int32_t row, int32_t column, int32_t state, bool notify)
{
    if (!inside(row, column))
        return;
    cells[size_t(row)][size_t(column)] = uint8_t(state);
    if (notify && onPress)
        onPress(row, callbackParam, column, this);
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodeGrid*>(mirror))
            other->setCellState(row, column, state, false);
}

int32_t ZBNodeGrid::getCellState(int32_t row, int32_t column) const
{
    return inside(row, column) ? cells[size_t(row)][size_t(column)] : 0;
}

bool ZBNodeGrid::onEvent(int32_t kind, int32_t, float px, float py, int32_t pointer, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int16_t, int32_t)
{
    if (kind == ZBNodeEventPointerDown && pointer == 0) {
        clickedRow = int32_t(std::floor(py / (height / float(rows))));
        clickedColumn = int32_t(std::floor(px / (width / float(columns))));
        if (onPress)
            onPress(clickedRow, callbackParam, clickedColumn, this);
        return true;
    }
    if (kind == ZBNodeEventPointerUp && pointer == 0) {
        if (onRelease)
            onRelease(-1, callbackParam, deck, this);
        return true;
    }
    return false;
}
