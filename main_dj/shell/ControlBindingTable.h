#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "main_dj/shell/ControlAccess.h"

// What the binding attaches to the controls, as data: for every control, or family of numbered
// controls, the callback (by registered name) in each slot and the tag. Per-deck controls are
// bound for both decks alike. Constant data; any thread.

struct ZBSlotBinding {
    ZBSlot slot = ZBSlot::Press;
    const char* callback = nullptr;   // null ends a row's slots
};

struct ZBBindingRow {
    static constexpr int32_t kNoTag = INT32_MIN;
    // A control name, or a family's name with %d for the numbers first to last.
    const char* control = nullptr;
    int32_t first = 0;
    int32_t last = 0;
    // The tag of the first control; a family's tags count up from it. kNoTag keeps the skin's.
    int32_t tag = kNoTag;
    std::array<ZBSlotBinding, 6> slots{};
};

// The rows bound by the first pass (every control but the lists and the browser) and by the
// list step (playlist, sidelist, browser).
const std::vector<ZBBindingRow>& controlBindingRows();
const std::vector<ZBBindingRow>& listBindingRows();

// The controls of a row, with the tag of each: (name, tag).
std::vector<std::pair<std::string, int32_t>> expandBindingRow(const ZBBindingRow& row);

// The controls that take a dragged track or file (each deck).
extern const std::array<const char*, 10> deckDropTargets;
