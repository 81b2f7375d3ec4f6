// Pointer, wheel, key and focus events of the track list: cursor moves, selections, reordering,
// track drags and the context menus.
#include <algorithm>
#include <cmath>

#include "common/ZBLanguage.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

// Window input marks Ctrl with 0x10 besides the shortcut bit; either counts.
constexpr int32_t kCtrlBits = 0x10 | ZBModifierCtrl;
// A press that moves in the left three quarters of the node drags its row; the right quarter
// scrolls.
constexpr float kDragAreaFraction = 0.75f;
// During a drag, the pointer within this distance of the top or bottom edge scrolls the rows.
constexpr float kAutoScrollEdge = 64.0f;
// A drag may leave the node by less than this at the top or bottom and still scroll; farther out
// the scrolling stops.
constexpr float kAutoScrollOutside = 16.0f;

}  // namespace

// --- Cursor ----------------------------------------------------------------------------------------------

int32_t ZBNodePlaylist::getCursorRow() const
{
    return shownList ? shownList->getCursor() : -1;
}

// Moves by delta rows, with special values: 100 goes to the last row and -100 to the first.
// Anything beyond those only puts the cursor on row 0 when there is none yet.
void ZBNodePlaylist::moveCursor(int32_t delta)
{
    ZBList* list = shownList;
    if (!list)
        return;
    const int32_t cursor = list->getCursor();
    const int32_t last = list->getCount() - 1;
    int32_t row;
    // The two exact values are tested before the range below, which would swallow them.
    if (delta == 100) {
        row = last;
    } else if (delta == -100) {
        row = 0;
    } else if (delta >= 100 || delta <= -100) {
        if (cursor >= 0)
            return;
        row = 0;
    } else {
        // Steps stop at the ends: from row 3, -10 gives row 0. In an empty list last is -1, and so
        // is the result, which the next check turns away.
        row = std::min(std::max(cursor + delta, 0), last);
    }
    if (row < 0 || last < 0)
        return;
    list->setCursor(row, true);
}

// --- Input ---------------------------------------------------------------------------------------------------

bool ZBNodePlaylist::onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                             int32_t modifiers, int32_t, int32_t, int32_t, int16_t, int32_t)
{
    // True tells the caller that the event was handled; unknown kinds give false, and keys give
    // what onKey decides.
    switch (kind) {
    case ZBNodeEventPointerDown:
        return onPointerDown(px, py, pointer);
    case ZBNodeEventPointerUp:
        return onPointerUp(px, py, pointer, modifiers);
    case ZBNodeEventDoubleClick:
        if (doubleClickCallback)
            doubleClickCallback(shownList ? shownList->getCursor() : -1, callbackParam, deck, this);
        return true;
    case ZBNodeEventPointerEnter:
        if (tableView)
            tableView->showScrollBars();
        return true;
    case ZBNodeEventPointerLeave:
        if (tableView)
            tableView->hideScrollBars();
        if (resizeCursorShown) {
            if (skin)
                skin->setCursor(0);
            resizeCursorShown = 0;
        }
        return true;
    case ZBNodeEventPointerMove:
        onPointerMove(px, py);
        return true;
    case ZBNodeEventWheel:
        if (tableView)
            tableView->scrollVertically(double(value));
        return true;
    case ZBNodeEventWheelHorizontal:
        if (tableView)
            tableView->scrollHorizontally(double(value));
        return true;
    case ZBNodeEventKey:
        return onKey(keyCode, modifiers);
    case ZBNodeEventFocusGained:
    case ZBNodeEventFocusLost:
        focused = kind == ZBNodeEventFocusGained ? 1 : 0;
        rowsChanged.store(true, std::memory_order_release);
        if (focusCallback)
            focusCallback(focused, callbackParam, deck, this);
        return true;
    default:
        return false;
    }
}

bool ZBNodePlaylist::onPointerDown(float px, float py, int32_t pointer)
{
    // Where the press began decides who gets the moves and the release that follow, even if the
    // pointer has since left the header.
    headerPressed = showsColumns() && px >= 0 && py >= 0 && px < width && py < float(compactRowHeight) ? 1 : 0;
    if (headerPressed)
        return onHeaderPress(px, pointer);
    if (!tableView)
        return true;
    const float ty = tableY(py);
    if (pointer == 0) {
        tableView->pointerDown(px, ty, 0);
    } else if (pointer == 1) {
        // A right press taps the row at once, so the cursor is on it before any menu opens.
        tableView->pointerDown(px, ty, 1);
        tableView->pointerUp(px, ty, 1);
    }
    return true;
}

bool ZBNodePlaylist::onPointerUp(float px, float py, int32_t pointer, int32_t modifiers)
{
    if (pointer == 1) {
        // The menu opens where the pointer was let go, once this event has returned.
        getAbsolutePosition(menuX, menuY);
        // The menu position is the node's absolute position plus the pointer's place within it;
        // showHeaderMenu reads it from these members.
        menuX += px;
        menuY += py;
        if (headerPressed)
            showHeaderMenu();
        else
            showRowMenu();
    } else if (pointer == 0 && !headerPressed) {
        ZBList* list = shownList;
        // Selection and cursor are read before the table gets the release, because that tap can
        // move the cursor and the rules below need the row it came from.
        const int32_t selectedBefore = list ? list->getSelectedCount() : 0;
        const int32_t cursorBefore = list ? list->getCursor() : -1;
        // Also asked before the release is passed on, which may end the thumb drag.
        const bool thumbDrag = tableView && tableView->isDraggingThumb();
        const bool dragDrop = dragStarted != 0;
        dragStarted = 0;
        if (tableView)
            tableView->pointerUp(px, tableY(py), 0);
        // The end of a scroll or track drag is not a click, so it leaves the selection alone.
        if (!thumbDrag && !dragDrop && list) {
            const int32_t cursor = list->getCursor();
            const bool shift = (modifiers & ZBModifierShift) != 0;
            const bool ctrl = (modifiers & kCtrlBits) != 0;
            // With nothing selected, the range runs from the old cursor row to the clicked one:
            // from row 2 to row 6 selects 2 to 6. Otherwise the selection grows to take in the
            // click: 4 to 5 with a click on 8 becomes 4 to 8. Ctrl together with Shift counts as
            // Ctrl.
            if (shift && !ctrl) {
                if (selectedBefore == 0)
                    list->selectRange(std::min(cursorBefore, cursor), std::max(cursorBefore, cursor), 1);
                else
                    list->selectRange(std::min(cursor, list->getFirstSelectedIndex()),
                                      std::max(cursor, list->getLastSelectedIndex()), 1);
            } else if (ctrl) {
                // The row that had the cursor goes through the same call first, so a Ctrl+click on
                // row 5 coming from row 2 acts on both.
                if (selectedBefore == 0)
                    list->selectItem(cursorBefore, -1);
                list->selectItem(cursor, -1);
            } else if (selectedBefore > 0) {
                list->selectAll(true);
            }
        }
    }
    // Runs for releases on the header as well, which is what ends a column resize.
    if (pointer == 0)
        resizingColumn = -1;
    // Cleared last, since the branches above still choose by it.
    headerPressed = 0;
    return true;
}

void ZBNodePlaylist::onPointerMove(float px, float py)
{
    // Called for moves without a press too, because the header shows its resize cursor on
    // hovering.
    if (showsColumns())
        onHeaderMove(px, py);
    if (!pressed[0] || !tableView || headerPressed)
        return;
    // The order of the cases matters: a thumb or track drag once begun keeps the pointer, whatever
    // part of the node it crosses.
    if (tableView->isDraggingThumb()) {
        tableView->pointerMove(px, tableY(py));
    } else if (dragStarted) {
        // Holding a dragged row near an edge scrolls towards it, unless already at that end.
        const double fraction = tableView->getScrollFraction();
        if (py > -kAutoScrollOutside && py < height + kAutoScrollOutside && fraction > 0.0 && fraction < 1.0) {
            // The step grows with the depth into the edge zone: py 40 scrolls by -24, and in a
            // node 500 high py 460 scrolls by 24.
            if (py < kAutoScrollEdge)
                tableView->scrollVertically(double(py - kAutoScrollEdge));
            else if (py > height - kAutoScrollEdge)
                tableView->scrollVertically(double(py - (height - kAutoScrollEdge)));
        }
    } else if (px < kDragAreaFraction * width && hasMovedSincePress(px, py)) {
        // In a node 400 wide this needs a pointer left of 300 that has moved far enough since the
        // press. Until then, and farther right, the move goes to the table below.
        startTrackDrag(px, py);
    } else {
        tableView->pointerMove(px, tableY(py));
    }
}

// Serves Shift+Down and Insert. With nothing selected the cursor row is taken first, so from row 3
// both 3 and 4 end up selected with the cursor on 4. On the last row the cursor stays.
void ZBNodePlaylist::extendSelectionDown()
{
    ZBList* list = shownList;
    if (!list)
        return;
    if (list->getSelectedCount() == 0)
        list->selectItem(list->getCursor(), 1);
    if (list->getCursor() < list->getCount() - 1) {
        moveCursor(1);
        list->selectItem(list->getCursor(), 1);
    }
}

void ZBNodePlaylist::removeAfterQuestion(bool removeWhenConfirmed)
{
    ZBList* list = shownList;
    if (!list)
        return;
    // Without a selection no question is asked, and the removal runs at once.
    if (list->getSelectedCount() == 0) {
        if (removeWhenConfirmed)
            list->removeItem(-1, true);
        return;
    }
    // The question waits until the key event has returned and let go of the skin lock; the list
    // may be gone by the time it is answered.
    runAfterEvent([list, removeWhenConfirmed] {
        const bool confirmed =
            showMessageDialog(languageTextOrName("txt_confirm_remove_items"), languageTextOrName("txt_confirm_remove"));
        if (!confirmed || !removeWhenConfirmed)
            return;
        // The captured pointer is only handed over for lookup; the removal works on the list that
        // the visit passes back.
        ZBList::visitIfRegistered(list, nullptr, [](ZBList* live) { live->removeItem(-1, true); });
    });
}

// Keys of the track list count as handled even when no list is shown; the rest go to keyCallback.
bool ZBNodePlaylist::onKey(int32_t keyCode, int32_t modifiers)
{
    const bool ctrl = (modifiers & kCtrlBits) != 0;
    const bool shift = (modifiers & ZBModifierShift) != 0;
    ZBList* list = shownList;
    // Counted once before any key acts, so deselect and the select-all key judge by the state at
    // the key press.
    const int32_t selected = list ? list->getSelectedCount() : 0;
    const auto deselect = [list, selected] {
        if (list && selected > 0)
            list->selectAll(true);
    };
    switch (keyCode) {
    case ZBKeyUp:
        if (shift) {
            if (!list)
                return true;
            // The upward twin of extendSelectionDown: from row 4 with nothing selected, rows 4 and
            // 3 are selected.
            if (selected == 0)
                list->selectItem(list->getCursor(), 1);
            if (list->getCursor() > 0) {
                moveCursor(-1);
                list->selectItem(list->getCursor(), 1);
            }
            return true;
        }
        // Dropped before either action, so the move with -1 below finds no selection left.
        deselect();
        if (ctrl) {
            if (list)
                list->moveItemUp(-1);
        } else {
            moveCursor(-1);
        }
        return true;
    case ZBKeyDown:
        if (shift) {
            extendSelectionDown();
            return true;
        }
        deselect();
        if (ctrl) {
            if (list)
                list->moveItemDown(-1);
        } else {
            moveCursor(1);
        }
        return true;
    case ZBKeyPageUp:
        deselect();
        if (ctrl) {
            if (list)
                list->moveItemToTop(-1);
        } else {
            moveCursor(-10);
        }
        return true;
    case ZBKeyPageDown:
        deselect();
        if (ctrl) {
            // One place down, as Ctrl+Down: the list has no page-sized move.
            if (list)
                list->moveItemDown(-1);
        } else {
            moveCursor(10);
        }
        return true;
    case ZBKeyHome:
    case ZBKeyEnd:
        deselect();
        if (!list)
            return true;
        if (ctrl) {
            if (keyCode == ZBKeyHome)
                list->moveItemToTop(-1);
            else
                list->moveItemToBottom(-1);
        } else if (list->getCount() > 0) {
            // The count was checked first because End in an empty list would otherwise ask for row
            // -1.
            list->setCursor(keyCode == ZBKeyHome ? 0 : list->getCount() - 1, true);
        }
        return true;
    case ZBKeyDelete:
        // With Ctrl the question is asked and nothing is removed.
        removeAfterQuestion(!ctrl);
        return true;
    case ZBKeyInsert:
        // Plain Insert extends the selection, while Ctrl+Insert falls through and acts as Ctrl+A.
        if (!ctrl) {
            extendSelectionDown();
            return true;
        }
        [[fallthrough]];
    case 'A':
    // Ctrl+A may arrive as the letter or as control character 1. Either needs the Ctrl bit; a
    // plain A leaves the switch and goes to keyCallback.
    case 1:
        if (!ctrl && keyCode != ZBKeyInsert)
            break;
        // Works as a toggle: with all rows already selected, the argument is true and the
        // selection is cleared.
        if (list)
            list->selectAll(selected >= list->getCount());
        return true;
    default:
        break;
    }
    // With no callback set, the key is reported as not handled.
    return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
}
