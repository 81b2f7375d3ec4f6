#pragma once

#include <array>
#include <cstdint>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// A grid of equal on/off cells ("grid"), such as a step sequencer: the cells that are on show the
// skin's sel picture cut cell by cell, the hovered cell and the last clicked one light up with an
// optional highlight picture, and a press reports the cell through the first callback (row as
// the value, the column in place of the deck). Skin scripts drive it by clickCell and
// setCellState. At most 32 rows and 32 columns: larger skin sizes are cut down, with a log line.
//
// Threads: events and setters on the GUI thread, draw on the drawing thread, all under the skin
// lock (the setters take it).
class ZBNodeGrid : public ZBDrawNode {
public:
    static constexpr int32_t kMaxCells = 32;

    ZBNodeGrid(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's size, clicked cell, cell states and callbacks.
    void copyFromMaster() override;

    // 1 to 32 each.
    void setGridSize(int32_t rowCount, int32_t columnCount);
    int32_t getRows() const { return rows; }
    int32_t getColumns() const { return columns; }
    // Acts on the topmost master: the press callback there, and every mirror of it shows the
    // clicked cell. Cells outside the grid are ignored.
    void clickCell(int32_t row, int32_t column);
    // Cells outside the grid are ignored; with notify the press callback runs. The mirrors follow
    // without callbacks.
    void setCellState(int32_t row, int32_t column, int32_t state, bool notify);
    // 0 outside the grid.
    int32_t getCellState(int32_t row, int32_t column) const;
    // The cell under a node-local point: -1 for a negative coordinate, not limited to the grid.
    void cellAt(float px, float py, int32_t& row, int32_t& column) const;

    int32_t rows = 2;
    int32_t columns = 2;
    int32_t clickedRow = -1;
    int32_t clickedColumn = -1;
    ZBControlCallback onPress = nullptr;     // (row, tag, column, node)
    ZBControlCallback onRelease = nullptr;   // (-1, tag, deck, node)
    uint8_t cellOverEnabled = 0;
    float cellOverX = 0, cellOverY = 0;               // skin-image offset of the highlight picture
    float cellOverW = 0, cellOverH = 0;
    float cellOverOffsetX = 0, cellOverOffsetY = 0;   // the first highlight, from the node's corner
    float cellOverSpaceX = 0, cellOverSpaceY = 0;     // gap between highlights of neighbours
    float hoverX = -1.0f, hoverY = -1.0f;             // pointer over the node; -1 outside

private:
    bool inside(int32_t row, int32_t column) const;
    void drawHighlight(ZBRenderContext* renderContext, int32_t row, int32_t column, float originX,
                       float originY) const;

    std::array<std::array<uint8_t, kMaxCells>, kMaxCells> cellStates{};
};
