#pragma once

#include <array>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// A grid of on/off cells ("grid"). This form keeps the cells, the clicked cell and the two
// callbacks; drawing comes with the node's full form. The press callback gets the column in
// place of the deck. Under the skin lock.
class ZBNodeGrid : public ZBDrawNode {
public:
    static constexpr int32_t kMaxCells = 32;

    ZBNodeGrid(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    void setGridSize(int32_t rowCount, int32_t columnCount);
    // Both ignore cells outside the grid. clickCell acts on the topmost master.
    void clickCell(int32_t row, int32_t column);
    void setCellState(int32_t row, int32_t column, int32_t state, bool notify);
    int32_t getCellState(int32_t row, int32_t column) const;

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;

    int32_t rows = 1;
    int32_t columns = 1;
    int32_t clickedRow = -1;
    int32_t clickedColumn = -1;
    ZBControlCallback onPress = nullptr;     // (row, tag, column, node)
    ZBControlCallback onRelease = nullptr;   // (-1, tag, deck, node)

private:
    bool inside(int32_t row, int32_t column) const;
    std::array<std::array<uint8_t, kMaxCells>, kMaxCells> cells{};
};
