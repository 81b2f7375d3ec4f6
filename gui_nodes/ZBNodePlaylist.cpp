#include "gui_nodes/ZBNodePlaylist.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "common/ZBAttributeMap.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "dsp/analysis/KeyNotation.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui/ZBTableViewCell.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeSkinLock.h"
#include "gui_nodes/ZBPlaylistServices.h"

namespace {

// Window input marks Ctrl with 0x10 besides the shortcut bit; either counts.
constexpr int32_t kCtrlBits = 0x10 | ZBModifierCtrl;
// A press that moves in the left three quarters of the node drags its row; the right quarter
// scrolls.
constexpr float kDragAreaFraction = 0.75f;
// During a drag, the pointer within this distance of the top or bottom edge scrolls the rows.
constexpr float kAutoScrollEdge = 64.0f;
constexpr float kAutoScrollOutside = 16.0f;

ZBRowColour colourOf(const char* text)
{
    ZBRowColour colour{};
    parseColour(text, colour.data());
    return colour;
}

ZBRowColour readColour(const ZBAttributeMap& attributes, const char* name, const ZBRowColour* fallback)
{
    ZBRowColour colour{};
    attributes.getColour(name, colour.data(), fallback ? fallback->data() : nullptr);
    return colour;
}

ZBString decimal(int32_t value)
{
    return ZBString(std::to_string(value));
}

// The online state of a service track, as one symbol; none for 0.
ZBString statusSymbol(int32_t status)
{
    switch (status) {
    case 1: return ZBString(u"\u25BD");
    case 2: return ZBString(u"\u2713");
    case 3: return ZBString(u"\u25B3");
    case 4: return ZBString(u"\u2601");
    case 5: return ZBString(u"\u2610");
    case 6: return ZBString(u"\u2612");
    case 7: return ZBString(u"\u26A0");
    default: return ZBString("?");
    }
}

}  // namespace

ZBNodePlaylist::ZBNodePlaylist(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1), fontName("Arial")
{
    enableDoubleClick(true);
    ZBDrawNode::readAttributes(nullptr);
}

ZBNodePlaylist::~ZBNodePlaylist()
{
    if (listOwner)
        listOwner->forgetListView(this);
    // removeObserver waits for a notify running on another thread, so none outlives the node.
    observe(nullptr);
    tableView.reset();   // recycles its cells through this node while it is still whole
}

// --- Skin attributes and geometry -----------------------------------------------------------------

void ZBNodePlaylist::makeTableViewIfMissing()
{
    if (!tableView)
        tableView = std::make_unique<ZBTableView>(int32_t(lrintf(width)), int32_t(lrintf(height)), this, scale);
}

void ZBNodePlaylist::readAttributes(const ZBAttributeMap* attributes)
{
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    makeTableViewIfMissing();
    relayoutTable();

    const ZBRowColour black{0, 0, 0, 1};
    fontcolor = readColour(*attributes, "fontcolor", nullptr);
    fontcolorsort = readColour(*attributes, "fontcolorsort", &fontcolor);
    const ZBRowColour loaded = colourOf("#707070");
    fontcolorloaded = readColour(*attributes, "fontcolorloaded", &loaded);
    cursorcolor = readColour(*attributes, "cursorcolor", &black);
    cursorcoloractive = readColour(*attributes, "cursorcoloractive", &black);
    const ZBRowColour line1 = colourOf("#000000"), line2 = colourOf("#191919");
    linecolor1 = readColour(*attributes, "linecolor1", &line1);
    linecolor2 = readColour(*attributes, "linecolor2", &line2);

    fontName = attributes->getStringZB("fontname", ZBString("Arial"));
    baseFontSize = fontSizePx = attributes->getFloat("fontsize", 12.0f);
    baseRowHeight = rowHeightPx = std::max(10, attributes->getInt("linesize", 42));
    compactRowHeight = int32_t(lrintf(float(baseRowHeight) * 0.45f));

    // Text colours by a track's tag value: none, then the seven tags, then three plain ones.
    tagColours = {fontcolor,          colourOf("#ff0000"), colourOf("#ff9600"), colourOf("#fff600"),
                  colourOf("#8aff00"), colourOf("#00fcff"), colourOf("#7e02ff"), colourOf("#ff0297"),
                  fontcolor,          fontcolor,           fontcolor};

    rowsChanged.store(true, std::memory_order_release);
    setFontAdjust(fontAdjust, false);
}

void ZBNodePlaylist::setFontAdjust(int32_t step, bool relative)
{
    int32_t value = relative ? fontAdjust + step : step;
    if (step == 0)
        value = 0;
    fontAdjust = std::clamp(value, -5, 5);
    const float factor = float(fontAdjust + 10) / 10.0f;
    fontSizePx = factor * baseFontSize;
    rowHeightPx = int32_t(float(baseRowHeight) * factor);
    compactRowHeight = int32_t(lrintf(float(rowHeightPx) * 0.45f));
    relayoutTable();
    if (tableView)
        tableView->reloadData(false);
}

void ZBNodePlaylist::setMinimumSize(float minWidth, float minHeight)
{
    if (minWidth > 0)
        width = minWidth;
    if (minHeight > 0)
        height = minHeight;
    makeTableViewIfMissing();
    relayoutTable();
    rowsChanged.store(true, std::memory_order_release);
    setFontAdjust(fontAdjust, false);
}

bool ZBNodePlaylist::showsColumns() const
{
    return viewMode == ColumnView && !(shownList && shownList->isSingerList());
}

float ZBNodePlaylist::tableY(float nodeY) const
{
    return showsColumns() ? nodeY - float(compactRowHeight) : nodeY;
}

void ZBNodePlaylist::relayoutTable()
{
    if (!tableView)
        return;
    if (showsColumns())
        tableView->setSize(int32_t(lrintf(width)), int32_t(lrintf(height)) - compactRowHeight, headerWidth, scale);
    else
        tableView->setSize(int32_t(lrintf(width)), int32_t(lrintf(height)), -1, scale);
    tableView->reloadData(false);
}

void ZBNodePlaylist::setDisplayOption(bool keyColoursOn)
{
    keyColours = keyColoursOn ? 1 : 0;
    if (tableView)
        tableView->reloadData(false);
}

void ZBNodePlaylist::reloadRows()
{
    if (tableView)
        tableView->reloadData(false);
}

// --- List binding ---------------------------------------------------------------------------------

void ZBNodePlaylist::observe(ZBList* list)
{
    ZBList* previous = observedList.exchange(list, std::memory_order_acq_rel);
    if (previous == list)
        return;
    if (previous)
        previous->removeObserver(this);
    if (list)
        list->addObserver(this);
}

void ZBNodePlaylist::setList(ZBList* list)
{
    ZBNodeSkinLock lock(skin);
    observe(list);
    pendingList.store(nullptr, std::memory_order_release);
    shownList = list;
    listChanged.store(true, std::memory_order_release);
    relayoutTable();
    // A mirror draws under its own window's lock: it takes the list under that lock (after the
    // master's, the one order), so once this returns no window reads the previous list, whatever
    // the list handed over, null included.
    for (ZBDrawNode* mirror : mirrors)
        if (auto* mirrorList = dynamic_cast<ZBNodePlaylist*>(mirror))
            mirrorList->setList(list);
}

void ZBNodePlaylist::applyPendingList()
{
    ZBList* list = pendingList.exchange(nullptr, std::memory_order_acq_rel);
    if (!list)
        return;
    shownList = list;
    relayoutTable();
}

void ZBNodePlaylist::setListMode(int32_t value)
{
    if (value == listMode)
        return;
    listMode = value;
    if (tableView)
        tableView->reloadData(false);
}

void ZBNodePlaylist::notify(int code)
{
    switch (code) {
    case kEntriesChanged:
    case kStateChanged:
        rowsChanged.store(true, std::memory_order_release);
        break;
    case kShowCursor:
        scrollToCursor.store(true, std::memory_order_release);
        break;
    default:
        ZBLOG(" * * * error: unknown notify\n");
        break;
    }
}

void ZBNodePlaylist::copyFromMaster()
{
    ZBDrawNode::copyFromMaster();
    auto* source = dynamic_cast<ZBNodePlaylist*>(master);
    if (!source)
        return;
    requestedViewMode = source->viewMode;
    if (source->listMode != listMode) {
        listMode = source->listMode;
        if (tableView)
            tableView->reloadData(false);
    }
    setList(source->shownList);
    rowClickCallback = source->rowClickCallback;
    doubleClickCallback = source->doubleClickCallback;
    focusCallback = source->focusCallback;
    columnOrderCallback = source->columnOrderCallback;
    keyCallback = source->keyCallback;
    menuCallback = source->menuCallback;
}

// --- Frame ------------------------------------------------------------------------------------------

void ZBNodePlaylist::applyFlags()
{
    applyPendingList();
    // A new list starts at the top; it also covers whatever changed in the old one meanwhile.
    const bool newList = listChanged.exchange(false, std::memory_order_acq_rel);
    const bool newRows = rowsChanged.exchange(false, std::memory_order_acq_rel);
    const bool showCursor = scrollToCursor.exchange(false, std::memory_order_acq_rel);
    if (!tableView)
        return;
    if (newList || (newRows && shownList)) {
        tableView->reloadData(newList);
        ++reloadCount;
    }
    if (showCursor && shownList)
        tableView->scrollToRow(shownList->getCursor());
}

void ZBNodePlaylist::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    if (!visible)
        return;
    applyFlags();
    if (requestedViewMode != viewMode) {
        viewMode = requestedViewMode;
        relayoutTable();
    } else if (tableView && showsColumns() &&
               tableView->getContentWidth() != std::max(headerWidth, int32_t(lrintf(width)))) {
        // The table never stores a content width below its own width, so that is what it holds
        // when the columns are narrower than the node.
        relayoutTable();
    }
    if (tableView) {
        if (showsColumns())
            tableView->draw(renderContext, originX, originY + float(compactRowHeight), timeStep);
        else
            tableView->draw(renderContext, originX, originY, timeStep);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodePlaylist::releaseTexture()
{
    if (tableView)
        tableView->clearRowCache();
    ZBDrawNode::releaseTexture();
}

// --- Table view delegate -----------------------------------------------------------------------------

int32_t ZBNodePlaylist::rowCount(ZBTableView*)
{
    return shownList ? shownList->getCount() : 0;
}

bool ZBNodePlaylist::hasUniformRowHeight(ZBTableView*)
{
    return !(shownList && shownList->isSingerList());
}

int32_t ZBNodePlaylist::rowHeight(int32_t, ZBTableView*)
{
    return showsColumns() ? compactRowHeight : rowHeightPx;
}

void ZBNodePlaylist::drawRow(ZBRenderContext*, ZBTableViewCell* cell, ZBTableView*)
{
    if (!cell || !cell->canvas)
        return;
    // A pooled canvas still holds its last row.
    cell->canvas->clearTransparent();
    ZBCanvasRowPen pen(*cell->canvas);
    drawArtworkRow(pen, cell->row, cell->width, cell->height);
}

void ZBNodePlaylist::rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView* view)
{
    ZBList* list = shownList;
    if (!list)
        return;
    if (row != list->getCursor())
        list->setCursor(row, true);
    const float heightOfRow = float(rowHeight(row, view));
    if (list->invokeCallback(row, x, yInRow, width, heightOfRow, button, this))
        return;
    ZBListItem item;
    TZBDatabaseTrack track;
    if (list->getTrackAt(row, &item, &track) && (track.ostatus == 5 || track.ostatus == 6) &&
        track.tags[TAG_FILENAME].contains(ZBString("karnet://track/")) &&
        playlistServices().karaokeShopRowClicked(row, x, 0, width, heightOfRow, button, this, list))
        return;
    if (rowClickCallback)
        rowClickCallback(row, std::trunc(x), std::trunc(yInRow), this);
}

void ZBNodePlaylist::rowSwiped(int32_t row, ZBTableView*)
{
    ZBLOG("ZBNodePlaylist::rowSwiped - row=%d", row);
}

void ZBNodePlaylist::requestRowImages(ZBRenderContext*, ZBTableView*)
{
    // Rows ask for no pictures until the artwork cache exists.
}

void ZBNodePlaylist::cellRecycled(ZBTableViewCell*, ZBTableView*)
{
    // No picture is ever requested, so there is nothing to withdraw.
}

// --- Rows ------------------------------------------------------------------------------------------------

const ZBRowColour& ZBNodePlaylist::colourOfHid(int32_t hid) const
{
    // Tags 0 to 8 have colours of their own; 9 and every larger tag (up to the int limit) the last.
    const size_t last = tagColours.size() - 1;
    return tagColours[hid < 0 ? 0 : size_t(hid) >= last ? last : size_t(hid) + 1];
}

ZBString ZBNodePlaylist::loadedOnText(const ZBListItem& item) const
{
    const time_t added = time_t(item.added);
    struct tm local {};
    char text[128];
    if (item.added <= 0 || !localtime_r(&added, &local) || strftime(text, sizeof text, "%c", &local) == 0)
        return ZBString();
    ZBString result = ZBString("loaded on ") + ZBString(text);
    if (!item.singerName.isEmpty())
        result += ZBString(" (") + item.singerName + ZBString(")");
    return result;
}

void ZBNodePlaylist::drawArtworkRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeightUnits)
{
    const float W = float(rowWidth), H = float(rowHeightUnits);
    const ZBRowColour& background = (row & 1) ? linecolor1 : linecolor2;
    pen.fillBox(background, background, -0.5f, -0.5f, W + 0.5f, H + 0.5f, true);

    ZBList* list = shownList;
    if (!list)
        return;
    const int32_t sortColumn = list->getSortColumn();
    ZBListItem item;
    TZBDatabaseTrack track;
    if (!list->getItemAt(row, &item) || !ZBDatabase::getInstance()->getTrack(item.id, &track))
        return;

    if (item.ins || row == list->getCursor())
        pen.drawRectangle(focused ? cursorcoloractive : cursorcolor, 0, 0, W, H);
    ZBRowColour normal = colourOfHid(track.hid);
    ZBRowColour sorted = fontcolorsort;
    if (track.playedInThisSession)
        normal = sorted = fontcolorloaded;
    const ZBString keyText(getKeyText(track.pitch_key));

    const float R = float(rowHeightPx), F = fontSizePx;
    const float e = R * 5.0f / 42.0f, g = R * 8.0f / 42.0f;
    const float x0 = float(lrintf(R * 1.15f));
    const float titleSize = F * 1.1666f;
    const int32_t textHeight = int32_t(H - 2 * e);
    constexpr int kRegular = -1, kBold = 0;

    pen.drawText(normal, 0, 0, decimal(row + 1), fontName, F, kRegular, 3, int(lrintf(R * 0.93f)), int(H));

    // Title, top left, as wide as it needs up to two thirds of the row.
    ZBString title = track.tags[TAG_TITLE];
    if (track.isExplicit)
        title = ZBString("[E] ") + title;
    float titleWidth = 0, titleHeight = 0;
    pen.measureText(title, fontName, titleSize, kRegular, titleWidth, titleHeight);
    const float titleBox = titleWidth > 0 ? std::min(titleWidth + 2, float((2 * rowWidth) / 3) - g)
                                          : float(rowWidth / 2) - g;
    pen.drawText(sortColumn == TAG_TITLE ? sorted : normal, x0, e, title, fontName, titleSize, kRegular, 8,
                 int(titleBox), textHeight);

    // Artist, bottom left.
    const ZBRowColour& artistColour = sortColumn == TAG_ARTIST ? sorted : normal;
    pen.drawText(artistColour, x0, e, track.tags[TAG_ARTIST], fontName, F, kBold, 6, int(float(rowWidth / 2) - g),
                 textHeight);

    // Top right: when it was loaded (history), the singer, or album, year and genre.
    const float rightWidth = W - titleBox - 2 * g - x0;
    const float rightX = W - rightWidth - g;
    ZBString topRight = list->getType() == 202 ? loadedOnText(item) : ZBString();
    if (topRight.isEmpty() && !item.singerName.isEmpty())
        topRight = ZBString("Singer: ") + item.singerName;
    if (!topRight.isEmpty()) {
        pen.drawText(artistColour, rightX, e, topRight, fontName, F, kRegular, 2, int(rightWidth), textHeight);
    } else {
        ZBString details = track.tags[TAG_ALBUM];
        if (!track.tags[TAG_YEAR].isEmpty())
            details += ZBString(" (") + track.tags[TAG_YEAR] + ZBString(")");
        if (details.isEmpty())
            details = track.tags[TAG_GENRE];
        else if (!track.tags[TAG_GENRE].isEmpty())
            details += ZBString(" | ") + track.tags[TAG_GENRE];
        const ZBRowColour& colour = (sortColumn == TAG_ALBUM || sortColumn == TAG_GENRE) ? sorted : normal;
        float detailsWidth = rightWidth;
        if (track.ostatus != 0) {
            pen.drawText(colour, rightX, e, statusSymbol(track.ostatus), fontName, F * 1.25f, kRegular, 2,
                         int(rightWidth), textHeight);
            detailsWidth -= std::trunc(F * 1.6f);
        }
        pen.drawText(colour, rightX, e, details, fontName, F, kRegular, 2, int(detailsWidth), textHeight);
    }

    // Bottom right: key (unless drawn in its colour), time and BPM.
    ZBString bottomRight = keyColours ? ZBString() : keyText;
    const ZBString& time = track.tags[TAG_TIME];
    const ZBString& bpm = track.tags[TAG_BPM];
    if (bottomRight.isEmpty())
        bottomRight = time;
    else if (!time.isEmpty())
        bottomRight += ZBString(" - ") + time;
    if (bottomRight.isEmpty())
        bottomRight = bpm;
    else if (!bpm.isEmpty())
        bottomRight += ZBString(" - ") + bpm + ZBString(" BPM");
    const bool sortedBottom = sortColumn == TAG_BPM || sortColumn == TAG_TIME || (sortColumn == TAG_KEY && !keyColours);
    const float bottomX = float(rowWidth / 2) + g + x0;
    const float bottomWidth = float(rowWidth / 2) - 2 * g - x0;
    pen.drawText(sortedBottom ? sorted : normal, bottomX, e, bottomRight, fontName, F, kBold, 4, int(bottomWidth),
                 textHeight);
    if (keyColours && track.pitch_key > 0) {
        // The key ends where the time and BPM text begins.
        float restWidth = 0, restHeight = 0;
        pen.measureText(bottomRight + ZBString("-"), fontName, F, kBold, restWidth, restHeight);
        const ZBKeyColour keyColour = getKeyColor(track.pitch_key);
        pen.drawText(keyColour, bottomX, e, keyText, fontName, F, kBold, 4, int(bottomWidth - restWidth), textHeight);
    }
}

// --- Cursor ----------------------------------------------------------------------------------------------

int32_t ZBNodePlaylist::getCursorRow() const
{
    return shownList ? shownList->getCursor() : -1;
}

void ZBNodePlaylist::moveCursor(int32_t delta)
{
    ZBList* list = shownList;
    if (!list)
        return;
    const int32_t cursor = list->getCursor();
    const int32_t last = list->getCount() - 1;
    int32_t row;
    if (delta == 100) {
        row = last;
    } else if (delta == -100) {
        row = 0;
    } else if (delta >= 100 || delta <= -100) {
        if (cursor >= 0)
            return;
        row = 0;
    } else {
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
    // The header bar comes with the columns; until then a press there does nothing.
    headerPressed = showsColumns() && py < float(compactRowHeight) ? 1 : 0;
    if (!tableView || headerPressed)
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
        // Where the row menu will open.
        getAbsolutePosition(menuX, menuY);
        menuX += px;
        menuY += py;
    } else if (pointer == 0 && !headerPressed) {
        const int32_t selectedBefore = shownList ? shownList->getSelectedCount() : 0;
        const bool thumbDrag = tableView && tableView->isDraggingThumb();
        const bool dragDrop = dragStarted != 0;
        dragStarted = 0;
        if (tableView)
            tableView->pointerUp(px, tableY(py), 0);
        // A plain click ends a selection; clicks with Shift or Ctrl come with the selection keys.
        if (!thumbDrag && !dragDrop && shownList && selectedBefore > 0 &&
            (modifiers & (ZBModifierShift | kCtrlBits)) == 0)
            shownList->selectAll(true);
    }
    headerPressed = 0;
    return true;
}

void ZBNodePlaylist::onPointerMove(float px, float py)
{
    if (!pressed[0] || !tableView || headerPressed)
        return;
    if (tableView->isDraggingThumb()) {
        tableView->pointerMove(px, tableY(py));
    } else if (dragStarted) {
        // Holding a dragged row near an edge scrolls towards it, unless already at that end.
        const double fraction = tableView->getScrollFraction();
        if (py > -kAutoScrollOutside && py < height + kAutoScrollOutside && fraction > 0.0 && fraction < 1.0) {
            if (py < kAutoScrollEdge)
                tableView->scrollVertically(double(py - kAutoScrollEdge));
            else if (py > height - kAutoScrollEdge)
                tableView->scrollVertically(double(py - (height - kAutoScrollEdge)));
        }
    } else if (px < kDragAreaFraction * width && hasMovedSincePress(px, py)) {
        startTrackDrag(px, py);
    } else {
        tableView->pointerMove(px, tableY(py));
    }
}

bool ZBNodePlaylist::onKey(int32_t keyCode, int32_t modifiers)
{
    const bool ctrl = (modifiers & kCtrlBits) != 0;
    const bool shift = (modifiers & ZBModifierShift) != 0;
    ZBList* list = shownList;
    const auto deselect = [list] {
        if (list && list->getSelectedCount() > 0)
            list->selectAll(true);
    };
    switch (keyCode) {
    case ZBKeyUp:
    case ZBKeyDown:
        if (shift || ctrl)
            break;
        deselect();
        moveCursor(keyCode == ZBKeyUp ? -1 : 1);
        return true;
    case ZBKeyPageUp:
    case ZBKeyPageDown:
        if (ctrl)
            break;
        deselect();
        moveCursor(keyCode == ZBKeyPageUp ? -10 : 10);
        return true;
    case ZBKeyHome:
    case ZBKeyEnd:
        if (ctrl)
            break;
        deselect();
        if (list && list->getCount() > 0)
            list->setCursor(keyCode == ZBKeyHome ? 0 : list->getCount() - 1, true);
        return true;
    default:
        break;
    }
    return keyCallback ? keyCallback(keyCode, modifiers, this, keyCode) : false;
}

// --- Drag and drop -------------------------------------------------------------------------------------------

void ZBNodePlaylist::startTrackDrag(float px, float py)
{
    ZBList* list = shownList;
    if (!tableView || !list)
        return;
    int32_t row = -1, offset = 0;
    float fraction = 0;
    tableView->rowAtPosition(tableY(py), row, offset, fraction);
    if (row < 0)
        return;
    list->setCursor(row, false);
    ZBListItem item;
    if (!list->getItemAt(row, &item))
        return;
    startDrag(std::make_shared<ZBDragDropTrack>(this, item, row));
}

int32_t ZBNodePlaylist::dropRow(float py, bool& lowerHalf, int32_t& rawRow) const
{
    int32_t row = -1, offset = 0;
    float fraction = 0;
    if (tableView)
        tableView->rowAtPosition(tableY(py), row, offset, fraction);
    rawRow = row;
    lowerHalf = row >= 0 && fraction > 0.5f;
    return std::max(row, 0) + (lowerHalf ? 1 : 0);
}

bool ZBNodePlaylist::dropCallback(ZBDropPayload payload, float, float py, bool query)
{
    ZBList* list = shownList;
    if (!list || !payload)
        return false;
    auto* track = dynamic_cast<ZBDragDropTrack*>(payload.get());
    if (payload->getSourceNode() == this) {
        if (!track)
            return false;
        if (!query) {
            bool lowerHalf = false;
            int32_t rawRow = -1;
            int32_t target = dropRow(py, lowerHalf, rawRow);
            const int32_t source = track->getSourceRow();
            if (source < target)
                --target;
            list->moveItem(source, target);
            list->setCursor(target, false);
        }
        return true;
    }
    if (!trackDropMode || !track)
        return false;
    return dropFromOtherNode(*track, list, py, query);
}

bool ZBNodePlaylist::dropFromOtherNode(const ZBDragDropTrack& track, ZBList* list, float py, bool query)
{
    bool lowerHalf = false;
    int32_t rawRow = -1;
    const int32_t target = dropRow(py, lowerHalf, rawRow);
    const ZBListItem& dragged = *track.getItem();

    // Rows selected in the source list travel together, whichever row was picked up. Source nodes
    // live as long as their skin, which ends any drag before it lets them go.
    auto* sourceNode = dynamic_cast<ZBNodePlaylist*>(track.getSourceNode());
    ZBList* sourceList = sourceNode ? sourceNode->getList() : nullptr;
    if (sourceList && sourceList->getSelectedCount() > 0) {
        if (!query)
            sourceList->copyItemsTo(list, true);
        return true;
    }

    if (list->isSingerList()) {
        if (query)
            return true;
        ZBString singer = dragged.singerName;
        float keyAdjust = dragged.kadj;
        bool needsApproval = false;
        ZBListItem line;
        if (list->getItemAt(rawRow, &line)) {
            if (singer.compareNoCase(line.singerName) != 0)
                keyAdjust = 0;
            singer = line.singerName;
            needsApproval = line.needsApproval;
        }
        playlistServices().addTrackToKaraokeSingersRotationList(dragged.id, singer, keyAdjust, needsApproval, -1,
                                                                target, true, "playlistOnDrop");
        return true;
    }

    TZBDatabaseTrack record;
    if (!ZBDatabase::getInstance()->getTrack(dragged.id, &record))
        return false;
    if (query)
        return true;
    ZBListItem entry(dragged.id);
    if (record.mediatype != 2) {
        list->insertItem(entry, target, true, true);
        list->setCursor(target, false);
        return true;
    }
    // A karaoke track needs its singer. The question opens once the drop has returned (and let go
    // of the skin lock); the list may be gone by then, so it is looked up among the live ones.
    runAfterEvent([list, entry, target]() mutable {
        entry.singerName = getTextFromUser(ZBString("Singer's name"), ZBString("Please enter the singer's name"),
                                           ZBString());
        ZBList::visitIfRegistered(list, nullptr, [&entry, target](ZBList* live) {
            live->insertItem(entry, target, true, true);
            live->setCursor(target, false);
        });
    });
    return true;
}
