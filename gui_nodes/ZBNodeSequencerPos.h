#pragma once

#include <array>
#include <cstdint>

#include "gui_nodes/ZBNodeIndicator.h"

// The node of the skin element "seqpos": a row (or, taller than wide, a column) of step cells
// the user switches on and off with a left press, with a cursor on the current step. A press on
// a cell inverts it and calls onPress with the cell's number; the release calls onRelease with -1.
class ZBNodeSequencerPos : public ZBNodeIndicator {
public:
    // The state table's size: skins asking for more cells get this many.
    static constexpr int32_t kMaxCells = 32;

    ZBNodeSequencerPos(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // The base's attributes, then "celloffset", "cellwidth", "cellheight", "cellcursorx/y",
    // "cellselectedx/y" and "totalcells" (1..32).
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // The master's cell count, cell states and callbacks.
    void copyFromMaster() override;

    // -1 hides the cursor; a cell outside the row is ignored. Repeated on every mirror.
    void setCursor(int32_t cell);
    int32_t getCursor() const { return cursorCell; }
    // A cell's state (1 on, 0 off); 0 outside the row.
    uint8_t getCellState(int32_t cell) const;
    const std::array<uint8_t, kMaxCells>& getCellStates() const { return cellStates; }
    int32_t getTotalCells() const { return totalCells; }

    float cellOffset = 0.0f;
    float cellWidth = 8.0f, cellHeight = 8.0f;
    float cellCursorX = 0.0f, cellCursorY = 0.0f;
    float cellSelectedX = 0.0f, cellSelectedY = 0.0f;
    int32_t totalCells = 16;
    bool horizontal = true;
    int32_t cursorCell = -1;
    std::array<uint8_t, kMaxCells> cellStates{};

protected:
    bool takePress(float px, float py, int32_t& value) override;

private:
    float cellStep() const { return (horizontal ? width : height) / float(totalCells); }
    void drawCell(ZBRenderContext* renderContext, int32_t cell, float imageX, float imageY, float originX,
                  float originY) const;
};
