#pragma once

#include <cstdint>

#include "database/ZBListItem.h"
#include "gui/ZBDragDropCustomData.h"

// A track row being dragged: a full copy of the list entry (track id, selection, times, singer
// fields, key adjustment), so the drop sees the entry as it was picked up even when its list
// changes meanwhile, and the row it came from.
class ZBDragDropTrack : public ZBDragDropCustomData {
public:
    ZBDragDropTrack(ZBDrawNode* source, const ZBListItem& draggedItem, int32_t row)
        : ZBDragDropCustomData(source), item(draggedItem), sourceRow(row)
    {
    }

    const char* getTypeName() const override { return "track"; }
    const ZBListItem* getItem() const { return &item; }
    ZBListItem copyItem() const { return item; }
    // The entry's row in the source list when the drag began.
    int32_t getSourceRow() const { return sourceRow; }

private:
    ZBListItem item;
    int32_t sourceRow;
};
