/*
 * Shows a row or column of step cells with a cursor and switches single cells over when they are
 * pressed. readAttributes settles the cell count and the direction, from which cellStep derives
 * the pitch that takePress and drawCell share. cellStates holds the on and off flags: takePress
 * inverts them, copyFromMaster takes them over from the master, and draw reads them before it lays
 * the cursor on top.
 */
#include "gui_nodes/ZBNodeSequencerPos.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// One flag for all sequencers, so a reduced cell count is logged once per run.
std::atomic_flag cellCountLogged;

}  // namespace

ZBNodeSequencerPos::ZBNodeSequencerPos(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id,
                                       int32_t nodeDeck)
    : ZBNodeIndicator(owner, parentNode, nodeScale, id, nodeDeck)
{
}

void ZBNodeSequencerPos::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    const ZBAttributeMap& a = *attributes;
    cellOffset = a.getFloat("celloffset", 0.0f);
    // Without sizes a cell is a square of the node's shorter side, so the base has to read its
    // attributes first.
    cellWidth = a.getFloat("cellwidth", std::min(width, height));
    cellHeight = a.getFloat("cellheight", std::min(width, height));
    cellCursorX = a.getFloat("cellcursorx", 0.0f);
    cellCursorY = a.getFloat("cellcursory", 0.0f);
    cellSelectedX = a.getFloat("cellselectedx", cellCursorX);
    cellSelectedY = a.getFloat("cellselectedy", cellCursorY);
    const int32_t asked = a.getInt("totalcells", 16);
    // The state table has room for 32 cells, and a row needs one to divide by.
    totalCells = std::clamp(asked, 1, kMaxCells);
    if (totalCells != asked && !cellCountLogged.test_and_set())
        ZBLOG("warning: a sequencer of %d cells shows %d", asked, totalCells);
    if (cursorCell >= totalCells)
        cursorCell = -1;
    horizontal = width > height;
}

// The inner block gives the lock back before the mirrors are visited.
void ZBNodeSequencerPos::setCursor(int32_t cell)
{
    {
        ZBNodeSkinLock lock(skin);
        if (cell < -1 || cell >= totalCells)
            return;
        cursorCell = cell;
    }
    forEachMirror<ZBNodeSequencerPos>([cell](ZBNodeSequencerPos& mirror) { mirror.setCursor(cell); });
}

uint8_t ZBNodeSequencerPos::getCellState(int32_t cell) const
{
    return cell >= 0 && cell < totalCells ? cellStates[size_t(cell)] : 0;
}

// Divides the coordinate along the row by the pitch: 16 cells on a width of 160 have a step of 10,
// so px 37 inverts cell 3.
bool ZBNodeSequencerPos::takePress(float px, float py, int32_t& value)
{
    const float step = cellStep();
    // Written as a negation so that NaN is refused too; the same form below keeps the cast to
    // int32_t in range.
    if (!(step > 0.0f))
        return false;
    const float cell = std::floor((horizontal ? px : py) / step);
    if (!(cell >= 0.0f && cell < float(totalCells)))
        return false;
    value = int32_t(cell);
    cellStates[size_t(value)] ^= 1;
    return true;
}

void ZBNodeSequencerPos::copyFromMaster()
{
    ZBNodeIndicator::copyFromMaster();
    auto* from = dynamic_cast<ZBNodeSequencerPos*>(master);
    if (!from)
        return;
    // The count comes first because it bounds the copy; states past it stay as they were.
    totalCells = from->totalCells;
    std::copy_n(from->cellStates.begin(), totalCells, cellStates.begin());
}

void ZBNodeSequencerPos::drawCell(ZBRenderContext* renderContext, int32_t cell, float imageX, float imageY,
                                  float originX, float originY) const
{
    const float along = float(cell) * cellStep() + cellOffset;
    drawSkinImageRect(renderContext, imageX, imageY, cellWidth, cellHeight, originX + (horizontal ? along : 0.0f),
                      originY + (horizontal ? 0.0f : along), cellWidth, cellHeight, kStraightAlpha, false, false);
}

void ZBNodeSequencerPos::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    for (int32_t cell = 0; cell < totalCells; ++cell)
        if (cellStates[size_t(cell)])
            drawCell(renderContext, cell, cellSelectedX, cellSelectedY, originX, originY);
    // Tested again here because copyFromMaster can lower totalCells without touching cursorCell.
    if (cursorCell >= 0 && cursorCell < totalCells)
        drawCell(renderContext, cursorCell, cellCursorX, cellCursorY, originX, originY);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}
