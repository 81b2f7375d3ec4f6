#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ZBString.h"
#include "gui/ZBDrawNode.h"
#include "gui_nodes/ZBControlCallback.h"

class ZBMenu;

// The drop-down list node ("dropdownlist"): a caption, normally the text of the selected item,
// over a list of items, each a text with a 64-bit value of the application's. A click pops the
// items up as a native menu at the node's top left corner; in the all-options mode the items
// stand side by side in equal cells instead and a click selects the one under the pointer. The
// items live in the node's menu, which holds at most 256: itemCount goes on counting beyond, but
// such items read as an empty text and the value 0.
//
// Threads: events, the application's calls and the menu's choice run on the GUI thread, draw on
// the window's drawing thread; they meet under the skin lock (the setters take it). The menu
// itself is filled and popped up on the GUI thread only, and pops up once the event that asked
// for it has returned, never under the skin lock.
class ZBNodeDropDown : public ZBDrawNode {
public:
    ZBNodeDropDown(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodeDropDown() override;

    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    // Pointer up with the left button clicks at its x; pointer kinds 0 to 5 are handled.
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    // The master's items, selection, caption and callbacks.
    void copyFromMaster() override;

    // Appends an item (not checkable); repeated on every mirror.
    void addItem(const ZBString& text, int64_t value);
    // Empties the list; the selection index stays as it is. Repeated on every mirror.
    void clearItems();
    int32_t getItemCount() const { return itemCount; }
    // Empty text and 0 outside the items and for items the menu could not hold.
    ZBString getItemText(int32_t index) const;
    int64_t getItemValue(int32_t index) const;
    int32_t getSelection() const { return selection; }
    // The selected item's value; 0 when nothing (or nothing the menu holds) is selected.
    int64_t getSelectedValue() const;
    // Ignored outside the items. With notify: beforeChangeCallback with the old selection, then
    // changeCallback with the new one. The caption becomes the item's text; the mirrors follow
    // without callbacks.
    void setSelection(int32_t index, bool notify);
    // The first item of exactly that text; nothing when none has it.
    void setSelectionByText(const ZBString& text, bool notify);
    // The first item of that value; a value no item has clears the selection and the caption.
    // Unlike setSelection the callbacks run in either case.
    void setSelectionByValue(int64_t value, bool notify);
    // A different text (exact comparison) is shown at the next frame; repeated on every mirror.
    void setCaption(const ZBString& text);
    const ZBString& getCaption() const { return caption; }
    // A click at x (node units): in the all-options mode the item of the cell there is selected
    // with notification; otherwise the menu pops up once the current event has returned.
    void clickAt(float x);

    // The menu holding the items (for the window's command mapping and tests).
    ZBMenu* getMenu() const { return menu.get(); }

    ZBControlCallback beforeChangeCallback = nullptr;   // (old selection, callbackParam, deck, node)
    ZBControlCallback changeCallback = nullptr;         // (new selection, callbackParam, deck, node)
    int32_t itemCount = 0;
    int32_t selection = -1;
    int32_t fontOffsetX = 0;
    int32_t fontOffsetY = 0;
    uint8_t transparent = 0;
    uint8_t dontShowCaption = 0;
    uint8_t upperCase = 0;
    uint8_t showDownArrow = 0;
    uint8_t showAllOptions = 0;
    int32_t divisions = -1;
    std::array<float, 4> backColour{0, 0, 0, 1};
    std::array<float, 4> fontColour{0, 0, 0, 1};
    std::array<float, 4> fontColourInactive{0, 0, 0, 1};
    ZBString fontName{"Arial"};
    float fontSize = 12.0f;
    int32_t fontAlign = -1;
    int32_t fontStyle = -1;
    ZBString caption;
    uint8_t captionDirty = 0;

private:
    // The number of cells of the all-options mode, stored back into divisions.
    int32_t cellCount();
    // Right-aligned codes pack fewer items than cells into the last cells.
    bool alignedRight() const { return fontAlign >= 2 && fontAlign <= 4; }
    void paint(ZBRenderContext* renderContext);
    void postPopup();
    static void menuChosen(void* userData, int32_t index, int64_t value);

    std::unique_ptr<ZBMenu> menu;
    // A posted popup reaches the node through this and finds null once it is gone.
    std::shared_ptr<std::atomic<ZBNodeDropDown*>> self;
};
