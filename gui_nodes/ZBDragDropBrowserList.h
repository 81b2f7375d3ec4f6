#pragma once

#include <cstdint>

#include "gui/ZBDragDropCustomData.h"
#include "gui_nodes/ZBNodeBrowser.h"

// A user list being dragged inside the browser: a copy of the list's slot (the list is not owned
// and may be deleted during the drag, so receivers look it up again by the slot index) and the
// slot it came from.
class ZBDragDropBrowserList : public ZBDragDropCustomData {
public:
    ZBDragDropBrowserList(ZBDrawNode* source, const ZBBrowserListSlot& slotEntry, int32_t slot)
        : ZBDragDropCustomData(source), entry(slotEntry), sourceSlot(slot)
    {
    }

    const char* getTypeName() const override { return "list"; }
    const ZBBrowserListSlot* getEntry() const { return &entry; }
    ZBBrowserListSlot copyEntry() const { return entry; }
    int32_t getSourceSlot() const { return sourceSlot; }

private:
    ZBBrowserListSlot entry;
    int32_t sourceSlot;
};
