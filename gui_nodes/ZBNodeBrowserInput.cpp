// The browser's skin attributes, row painting, pointer, wheel, key and focus events, and the
// dragging of user lists.

#include <algorithm>
#include <cmath>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"
#include "database/ZBBrowserPlugin.h"
#include "database/ZBList.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBMainImage.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui/ZBTableViewCell.h"
#include "gui_nodes/ZBDragDropBrowserList.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSkinLock.h"

namespace {

// A press that moves in the left three quarters of the node drags its user list.
constexpr float kDragAreaFraction = 0.75f;
// During a drag, the pointer within this distance of the top or bottom edge scrolls the rows.
constexpr float kAutoScrollEdge = 64.0f;
// How far past the top or bottom edge the pointer may stray with scrolling still going on.
constexpr float kAutoScrollOutside = 16.0f;
// Left of the text: this much per level, plus the margin; the icon sits this far down the row.
constexpr float kIndentPerLevel = 10.0f;
constexpr float kIndentMargin = 8.0f;
constexpr float kIconTop = 6.0f;
constexpr float kIconToText = 6.0f;

// The fallback is parsed first and handed over as the default, so an attribute the skin leaves out
// gets that colour.
ZBRowColour readColour(const ZBAttributeMap& attributes, const char* name, const char* fallback)
{
    ZBRowColour byDefault{};
    parseColour(fallback, byDefault.data());
    ZBRowColour colour{};
    attributes.getColour(name, colour.data(), byDefault.data());
    return colour;
}

}  // namespace

// --- Attributes and geometry ------------------------------------------------------------------------

void ZBNodeBrowser::makeTableViewIfMissing()
{
    // An existing view is resized rather than replaced, so pointers to it stay good. Width and
    // height are rounded to whole pixels.
    if (tableView)
        tableView->setSize(int32_t(lrintf(width)), int32_t(lrintf(height)), -1, scale);
    else
        tableView = std::make_unique<ZBTableView>(int32_t(lrintf(width)), int32_t(lrintf(height)), this, scale);
}

// Without attributes only the base class gets its call; colours, font and row height stay as they
// were and no table view is made here.
void ZBNodeBrowser::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    makeTableViewIfMissing();
    fontColour = readColour(*attributes, "fontcolor", "#000000");
    cursorColour = readColour(*attributes, "cursorcolor", "#000000");
    cursorColourActive = readColour(*attributes, "cursorcoloractive", "#000000");
    lineColour1 = readColour(*attributes, "linecolor1", "#000000");
    lineColour2 = readColour(*attributes, "linecolor2", "#191919");
    fontName = attributes->getStringZB("fontname", ZBString("Arial"));
    fontSize = attributes->getFloat("fontsize", 14.0f);
    // At least 10, so a zero or negative linesize in a skin cannot give rows without height.
    rowHeightPx = std::max(10, attributes->getInt("linesize", 28));
    // Left out, iconx and icony become -1, which drawIcon takes as no icons at all.
    iconX = attributes->getFloat("iconx", -1.0f);
    iconY = attributes->getFloat("icony", -1.0f);
    iconSize = attributes->getFloat("iconsize", 16.0f);
    iconSpace = attributes->getFloat("iconspace", 0.0f);
    rowsDirty = 1;
}

void ZBNodeBrowser::setMinimumSize(float minWidth, float minHeight)
{
    // Zero or less leaves that side unchanged, so one dimension can be set alone.
    if (minWidth > 0)
        width = minWidth;
    if (minHeight > 0)
        height = minHeight;
    makeTableViewIfMissing();
    rowsDirty = 1;
}

void ZBNodeBrowser::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    // Has to run before the table view draws, which asks this node for its row count and row
    // contents. A hidden browser returns earlier and does not update.
    update();
    if (tableView)
        tableView->draw(renderContext, originX, originY, timeStep);
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodeBrowser::releaseTexture()
{
    if (tableView)
        tableView->clearRowCache();
    ZBDrawNode::releaseTexture();
}

// --- Table view delegate ---------------------------------------------------------------------------------

int32_t ZBNodeBrowser::rowCount(ZBTableView*)
{
    return visibleRowCount;
}

bool ZBNodeBrowser::hasUniformRowHeight(ZBTableView*)
{
    // Holds because rowHeight ignores its row argument; if heights ever differ by row, this answer
    // must change as well.
    return true;
}

int32_t ZBNodeBrowser::rowHeight(int32_t, ZBTableView*)
{
    return rowHeightPx;
}

void ZBNodeBrowser::drawRow(ZBRenderContext*, ZBTableViewCell* cell, ZBTableView*)
{
    if (!cell || !cell->canvas)
        return;
    // Cleared first because paintRow paints nothing for a row that does not exist; a cell used
    // before would otherwise keep its old picture.
    cell->canvas->clearTransparent();
    ZBCanvasBrowserRowPen pen(*cell->canvas);
    paintRow(pen, cell->row, cell->width, cell->height);
}

// Paints through the abstract pen, so nothing here depends on the canvas. Background comes first,
// then cursor outline, text and icon, since later calls cover earlier ones.
void ZBNodeBrowser::paintRow(ZBBrowserRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeightValue)
{
    const ZBBrowserRow* shown = getRow(row);
    if (!shown)
        return;
    // Even rows, the first included, take lineColour2 and odd rows lineColour1.
    const ZBRowColour& background = row % 2 ? lineColour1 : lineColour2;
    pen.fillBox(background, background, -0.5f, -0.5f, float(rowWidth) + 0.5f, float(rowHeightValue) + 0.5f, true);
    if (row == cursorRow)
        pen.drawRectangle(focused ? cursorColourActive : cursorColour, 0, 0, float(rowWidth), float(rowHeightValue));
    // At depth 2 the icon starts at 2 * 10 + 8 = 28, and with an iconSize of 16 the text starts at
    // 28 + 16 + 6 = 50. The icon's room is kept even when none is drawn, so captions of one level
    // line up.
    const float indent = float(shown->depth) * kIndentPerLevel + kIndentMargin;
    pen.drawText(fontColour, indent + iconSize + kIconToText, 0, shown->item.name, fontName, fontSize, -1, 7, rowWidth,
                 rowHeightValue);
    drawIcon(pen, *shown, indent, kIconTop);
}

// Tries the owner plugin's logo first and falls back to the skin's icon strip. Positions arrive
// unscaled and are multiplied by scale here.
void ZBNodeBrowser::drawIcon(ZBBrowserRowPen& pen, const ZBBrowserRow& row, float iconLeft, float iconTop)
{
    // This test comes before the logo, so a skin without an icon position shows no plugin logos
    // either.
    if (iconX < 0 || iconY < 0)
        return;
    const int32_t destinationX = int32_t(iconLeft * scale);
    const int32_t destinationY = int32_t(iconTop * scale);
    const int32_t side = int32_t(iconSize * scale);
    if (row.item.owner && side > 0)
        if (const uint8_t* logo = row.item.owner->getLogo(side, side, false, row.treeId)) {
            pen.drawPixels(logo, 0, 0, side, side, side, side, destinationX, destinationY);
            return;
        }
    // An open row uses its expanded icon only if one is set (0 or more). Index 0 then draws
    // nothing, because only indexes above 0 are painted.
    const int32_t index = row.expanded && row.item.expandedIcon > -1 ? row.item.expandedIcon : row.item.icon;
    if (index <= 0 || !skin || side <= 0)
        return;
    float yInside = 0;
    // Turns a height in the skin into a picture number and the offset within that picture. Numbers
    // of 0 or below are treated as not found.
    const int32_t picture = skin->findMainTexture(std::round(iconY * scale), yInside, true);
    const ZBMainImage::Picture* source = picture > 0 ? skin->getMainImage().getPicture(picture) : nullptr;
    if (!source)
        return;
    // Icons lie side by side in one strip. With iconX 100, iconSize 16, iconSpace 4 and scale 1,
    // index 2 starts at 100 + 2 * 20 = 140.
    const int32_t sourceX = int32_t((iconX + float(index) * (iconSize + iconSpace)) * scale);
    const int32_t sourceY = int32_t(yInside);
    if (source->hasAlpha) {
        pen.drawPixels(source->pixels.data(), sourceX, sourceY, side, side, source->width, source->height, destinationX,
                       destinationY);
        return;
    }
    // A picture without alpha is copied out opaque, one icon at a time.
    iconScratch.assign(size_t(side) * size_t(side) * 4, 0);
    // Both loops stop at the picture's edge, so an icon reaching past the right or bottom keeps
    // the transparent zeros set just above.
    for (int32_t line = 0; line < side && sourceY + line < source->height; ++line)
        for (int32_t column = 0; column < side && sourceX + column < source->width; ++column) {
            const uint8_t* from = &source->pixels[(size_t(sourceY + line) * size_t(source->width) +
                                                   size_t(sourceX + column)) * 3];
            uint8_t* to = &iconScratch[(size_t(line) * size_t(side) + size_t(column)) * 4];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;
        }
    pen.drawPixels(iconScratch.data(), 0, 0, side, side, side, side, destinationX, destinationY);
}

void ZBNodeBrowser::rowClicked(int32_t row, float, float, int32_t button, ZBTableView*)
{
    const ZBBrowserRow* tapped = getRow(row);
    if (!tapped)
        return;
    // Copied out because opening or closing a row can change the rows that tapped points into. The
    // id still finds the node when its row number has shifted.
    const int32_t treeId = tapped->treeId;
    // A left tap also opens or closes an expandable row.
    if (button == 0)
        toggleExpand(treeId);
    selectNode(treeId);
}

void ZBNodeBrowser::rowSwiped(int32_t, ZBTableView*)
{
}

// --- Cursor -----------------------------------------------------------------------------------------------

void ZBNodeBrowser::moveCursor(int32_t delta)
{
    ZBNodeSkinLock lock(skin);
    if (!tableView)
        return;
    // Without rows this is -1, and the range check below then turns down any target.
    const int32_t last = visibleRowCount - 1;
    int32_t target;
    if (delta == 100) {
        target = last;
    } else if (delta == -100) {
        target = 0;
    } else if (delta >= 100 || delta <= -100) {
        // Steps beyond 100 either way only place a missing cursor on the first row; an existing
        // cursor stays where it is.
        if (cursorRow >= 0)
            return;
        target = 0;
    } else {
        // Clamped to the list: from row 3 a step of -10 gives 0, and from row 95 of 100 a step of
        // 10 gives 99. With no cursor (-1) a step of 1 lands on row 0.
        target = std::min(std::max(cursorRow + delta, 0), last);
    }
    // Catches the empty list, where target is 0 or -1 and last is -1, before rows is indexed.
    if (target < 0 || target > last)
        return;
    // The row is known: no search for its node (the rows are current between tree changes).
    if (rowsDirty)
        selectNode(rows[size_t(target)].treeId);
    else
        selectRow(target);
}

// --- Events -------------------------------------------------------------------------------------------------

bool ZBNodeBrowser::onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                            int32_t modifiers, int32_t, int32_t, int32_t, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        if (tableView && (pointer == 0 || pointer == 1))
            tableView->pointerDown(px, py, pointer);
        return true;
    case ZBNodeEventPointerUp:
        if (pointer == 0) {
            // Ends the drag state on release, so the next press can start a drag or scroll afresh.
            dragStarted = 0;
            if (tableView)
                tableView->pointerUp(px, py, 0);
        } else if (pointer == 1) {
            onRightRelease(px, py);
        }
        return true;
    // Taken but not acted on; opening and selecting are done from row clicks.
    case ZBNodeEventDoubleClick:
        return true;
    case ZBNodeEventPointerEnter:
        if (tableView)
            tableView->showScrollBars();
        return true;
    case ZBNodeEventPointerLeave:
        if (tableView)
            tableView->hideScrollBars();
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
        // Set before the repaint and the callback, since the cursor outline takes its colour from
        // this flag.
        focused = kind == ZBNodeEventFocusGained ? 1 : 0;
        if (tableView)
            tableView->invalidateRow(cursorRow);
        if (focusCallback)
            focusCallback(focused, callbackParam, deck, this);
        return true;
    case ZBNodeEventDragEnter:
        ZBLOG("browser mt_DRAGDROP_ENTER");
        return true;
    case ZBNodeEventDragLeave:
        ZBLOG("browser mt_DRAGDROP_LEAVE");
        return true;
    default:
        // False tells the caller that the event was not used here.
        return false;
    }
}

void ZBNodeBrowser::onRightRelease(float px, float py)
{
    if (!tableView)
        return;
    // A right tap moves the cursor to the row without opening it, then asks for its menu.
    tableView->pointerUp(px, py, 1);
    // Read only after pointerUp, which may have moved the cursor to the tapped row. A tap on no
    // row still uses the row the cursor was on.
    const ZBBrowserRow* row = getRow(cursorRow);
    if (!row)
        return;
    // Menus are placed in absolute coordinates, so the node's own position is added to the
    // pointer's.
    float nodeX = 0, nodeY = 0;
    getAbsolutePosition(nodeX, nodeY);
    // Rows owned by a plugin leave the menu to that plugin; the others get the browser's own.
    if (row->item.owner)
        row->item.owner->onNodeActivated(cursorRow, true, nodeX + px, nodeY + py);
    else
        showContextMenu(nodeX + px, nodeY + py);
}

// Returns whether the key was used. Navigation keys count as used even when the cursor cannot
// move, and unknown keys go to keyCallback, or give false when there is none.
bool ZBNodeBrowser::onKey(int32_t keyCode, int32_t modifiers)
{
    switch (keyCode) {
    case ZBKeyUp: moveCursor(-1); return true;
    case ZBKeyDown: moveCursor(1); return true;
    case ZBKeyPageUp: moveCursor(-10); return true;
    case ZBKeyPageDown: moveCursor(10); return true;
    // 100 and -100 are special values of moveCursor for the two ends of the list, not steps of a
    // hundred rows.
    case ZBKeyHome: moveCursor(-100); return true;
    case ZBKeyEnd: moveCursor(100); return true;
    case ZBKeyEnter:
    case ZBKeyBackspace:
        toggleSelectedExpand();
        return true;
    default:
        return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
    }
}

void ZBNodeBrowser::onPointerMove(float px, float py)
{
    // Only a move with the left button held does something; plain hovering is ignored.
    if (!pressed[0] || !tableView)
        return;
    // Tested first so that pulling the scroll bar thumb cannot start a list drag.
    if (tableView->isDraggingThumb()) {
        tableView->pointerMove(px, py);
    } else if (!dragStarted) {
        // Until a drag starts, each move may become one; when startListDrag declines, the move
        // goes on to the table view.
        if (!startListDrag(px, py))
            tableView->pointerMove(px, py);
    } else {
        // Holding a dragged list near an edge scrolls towards it, unless already at that end.
        const double fraction = tableView->getScrollFraction();
        if (py > -kAutoScrollOutside && py < height + kAutoScrollOutside && fraction > 0.0 && fraction < 1.0) {
            // The step grows towards the edge: at py 20 it is 20 - 64 = -44, and in a node 400
            // high py 380 gives 380 - 336 = 44. It scrolls once per move event, not on a timer.
            if (py < kAutoScrollEdge)
                tableView->scrollVertically(double(py - kAutoScrollEdge));
            else if (py > height - kAutoScrollEdge)
                tableView->scrollVertically(double(py - (height - kAutoScrollEdge)));
        }
    }
}

// --- Dragging user lists ----------------------------------------------------------------------------------------

bool ZBNodeBrowser::startListDrag(float px, float py)
{
    // False here means the press is not a list drag, and the caller passes the move to the table
    // view instead.
    if (px >= kDragAreaFraction * width || !hasMovedSincePress(px, py))
        return false;
    int32_t row = -1, offset = 0;
    float fraction = 0;
    tableView->rowAtPosition(py, row, offset, fraction);
    const ZBBrowserRow* picked = getRow(row);
    if (!picked || picked->item.type != RowUserList)
        return false;
    // Kept because selectNode may change the rows that picked points into.
    const int32_t treeId = picked->treeId;
    const int32_t slot = slotOfNode(treeId);
    if (slot < 0)
        return false;
    selectNode(treeId);
    // The payload carries the source slot, which dropCallback hands to moveUserList when the list
    // is dropped in the same browser.
    return startDrag(std::make_shared<ZBDragDropBrowserList>(this, listSlots[size_t(slot)], slot));
}

// With query set it only answers whether the drop would be taken and changes nothing. Payloads
// from a browser are handled as list moves, the rest as tracks from a list view.
bool ZBNodeBrowser::dropCallback(ZBDropPayload payload, float, float py, bool query)
{
    if (!tableView || !payload)
        return false;
    int32_t row = -1, offset = 0;
    float fraction = 0;
    tableView->rowAtPosition(py, row, offset, fraction);
    const ZBBrowserRow* target = getRow(row);
    if (!target)
        return false;
    const int32_t kind = target->item.type;
    const int32_t targetId = target->treeId;

    // Every path in this block returns, so a dragged list never reaches the track code below.
    if (dynamic_cast<ZBNodeBrowser*>(payload->getSourceNode())) {
        auto list = std::dynamic_pointer_cast<ZBDragDropBrowserList>(payload);
        if (!list || kind != RowUserList)
            return false;
        if (query)
            return true;
        if (payload->getSourceNode() != this) {
            ZBLOG("ZBNodeBrowser::dropCallback -- list drop (from a different browser - copy)");
            ZBLOG("TODO: IMPLEMENT ME");
            return false;
        }
        const int32_t targetSlot = slotOfNode(targetId);
        // The fraction tells where in the row the pointer is: 0.7 passes true and 0.3 passes
        // false, so each half of the target row gives its own result.
        return targetSlot >= 0 && moveUserList(list->getSourceSlot(), targetSlot, fraction > 0.5f);
    }

    // Tracks from a list view go into the collection or a user list it is not showing.
    if (kind != RowCollection && kind != RowUserList && kind != RowAutomix && kind != RowKaraokeRotation &&
        kind != 218)
        return false;
    auto* sourceView = dynamic_cast<ZBNodePlaylist*>(payload->getSourceNode());
    // The target must resolve to a real list, and one differing from the list shown in the source
    // view, or tracks would be copied onto themselves.
    ZBList* targetList = getListBySlot(target->item.listSlot);
    if (!sourceView || !targetList || sourceView->getList() == targetList)
        return false;
    // A track comes either as a whole item or as a bare id; both end up as an id below.
    auto* track = dynamic_cast<ZBDragDropTrack*>(payload.get());
    auto* trackId = dynamic_cast<ZBDragDropTrackId*>(payload.get());
    if (!track && !trackId)
        return false;
    if (query)
        return true;
    ZBList* sourceList = sourceView->getList();
    // A selection wins over the single dragged track: with five tracks selected the five are
    // copied, and the id in the payload is not used.
    if (sourceList && sourceList->getSelectedCount() > 0) {
        sourceList->copyItemsTo(targetList, true);
        return true;
    }
    const int32_t id = track ? track->getItem()->id : trackId->getTrackId();
    targetList->insertItem(ZBListItem(id), -1, true, true);
    return true;
}
