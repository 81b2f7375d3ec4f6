#pragma once

#include <vector>

#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

// The drop-down list node ("dropdownlist"): items of text and a 64-bit value, one selected, the
// caption showing it. This form keeps the state, setters and callbacks the control layer uses;
// drawing and the popped-up menu come with the node's full form. Under the skin lock.
class ZBNodeDropDown : public ZBDrawNode {
public:
    ZBNodeDropDown(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);

    // Appends an item; clearItems empties the list and the selection (also on the mirrors).
    void addItem(const ZBString& text, int64_t value);
    void clearItems();
    int32_t getItemCount() const { return int32_t(items.size()); }
    ZBString getItemText(int32_t index) const;
    int32_t getSelection() const { return selection; }
    // The selected item's value; 0 when nothing is selected.
    int64_t getSelectedValue() const;
    // Ignored outside the items. With notify: beforeChangeCallback with the old selection, then
    // changeCallback with the new one. The mirrors follow without callbacks.
    void setSelection(int32_t index, bool notify);
    // Selects the first item of that value (none: no selection, empty caption); callbacks as above.
    void setSelectionByValue(int64_t value, bool notify);
    void setCaption(const ZBString& text) { caption = text; }
    const ZBString& getCaption() const { return caption; }

    ZBControlCallback beforeChangeCallback = nullptr;
    ZBControlCallback changeCallback = nullptr;

private:
    struct Item {
        ZBString text;
        int64_t value = 0;
    };
    std::vector<Item> items;
    int32_t selection = -1;
    ZBString caption;
};
