/*
 * Binds a track list to a scrolling table and runs its layout, frame, row clicks, row pictures and
 * drops. A change in the list reaches the screen in two steps: setList and notify set atomic
 * flags, and applyFlags, at the start of the next visible draw, turns them into a reload or a
 * scroll. The table view then calls back into the node for the row count, heights and painting,
 * and reports clicks and recycled cells the same way. Geometry hangs on showsColumns, so a change
 * of view mode, shown list or compact row height has to be followed by relayoutTable. The table
 * view does not exist until attributes or a minimum size arrive, hence the null tests on it.
 */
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
#include "database/KeyNotation.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBSingerNameDialog.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBTableViewCell.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeSkinLock.h"
#include "gui_nodes/ZBPlaylistServices.h"

namespace {

ZBRowColour colourOf(const char* text)
{
    // The colour starts as four zeros, so a component that parseColour does not write is 0 rather
    // than undefined.
    ZBRowColour colour{};
    parseColour(text, colour.data());
    return colour;
}

// A null fallback is passed on as null, so the attribute map gets no default colour from here.
ZBRowColour readColour(const ZBAttributeMap& attributes, const char* name, const ZBRowColour* fallback)
{
    ZBRowColour colour{};
    attributes.getColour(name, colour.data(), fallback ? fallback->data() : nullptr);
    return colour;
}

}  // namespace

ZBNodePlaylist::ZBNodePlaylist(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1), fontName("Arial")
{
    makeDefaultColumns();
    enableDoubleClick(true);
    // Runs the base's reading without attributes. The table view is not made here, because the
    // node's size may still come from the skin or from setMinimumSize.
    ZBDrawNode::readAttributes(nullptr);
}

ZBNodePlaylist::~ZBNodePlaylist()
{
    if (listOwner)
        listOwner->forgetListView(this);
    // removeObserver waits for a notify running on another thread, so none outlives the node.
    observe(nullptr);
    tableView.reset();   // recycles its cells through this node while it is still whole
    dropMenus();
    headerTexture.reset();
    headerCanvas.reset();
}

// --- Skin attributes and geometry -----------------------------------------------------------------

void ZBNodePlaylist::makeTableViewIfMissing()
{
    // Made once and kept; later changes of size go through relayoutTable. lrintf rounds to the
    // nearest whole unit where a plain cast would cut the fraction off.
    if (!tableView)
        tableView = std::make_unique<ZBTableView>(int32_t(lrintf(width)), int32_t(lrintf(height)), this, scale);
}

void ZBNodePlaylist::readAttributes(const ZBAttributeMap* attributes)
{
    // Null attributes get no further than the base. With attributes, the closing setFontAdjust
    // lays the table out again, because the first layout below runs before the new font size and
    // row heights are known.
    ZBDrawNode::readAttributes(attributes);
    if (!attributes)
        return;
    makeTableViewIfMissing();
    relayoutTable();

    const ZBRowColour black{0, 0, 0, 1};
    // Has to be read before fontcolorsort, which falls back to it, and before tagColours, which
    // copies it into four of its slots.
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
    // The base values keep the skin's sizes at step 0. setFontAdjust scales from them and not from
    // the current sizes, so repeated steps do not compound.
    baseFontSize = fontSizePx = attributes->getFloat("fontsize", 12.0f);
    // Rows are at least 10 high whatever the skin says; without the attribute they are 42.
    baseRowHeight = rowHeightPx = std::max(10, attributes->getInt("linesize", 42));
    compactRowHeight = int32_t(lrintf(float(baseRowHeight) * 0.45f));

    // Text colours by a track's tag value: none, then the seven tags, then three plain ones.
    tagColours = {fontcolor,          colourOf("#ff0000"), colourOf("#ff9600"), colourOf("#fff600"),
                  colourOf("#8aff00"), colourOf("#00fcff"), colourOf("#7e02ff"), colourOf("#ff0297"),
                  fontcolor,          fontcolor,           fontcolor};

    // Zero marks the singer-row texts as not yet measured, since sizes taken with the previous
    // font no longer hold.
    approveDenyWidth = denyWidth = songCountWidth = approveDenyHeight = 0;
    rowsChanged.store(true, std::memory_order_release);
    headerDirty.store(true, std::memory_order_release);
    // Applies the step already in force to the new base sizes, so reading the skin again keeps the
    // user's font adjustment.
    setFontAdjust(fontAdjust, false);
}

// Works out the step, clamps it and derives the three sizes from the base values. Going from step
// 1 by a relative 2 gives step 3 and factor 1.3: a 12 font becomes 15.6, a 42 row is cut to 54,
// and the compact row is 54 * 0.45 = 24.3, rounded to 24. The limits -5 and 5 give factors 0.5 and
// 1.5.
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
    // Comes after the compact height is set, because that height is also the header bar's and is
    // taken off the table's height.
    relayoutTable();
    if (tableView)
        tableView->reloadData(false);
}

// A dimension of zero or less leaves the current one as it is; a positive one replaces it, even
// when it is smaller. Works before any attributes were read, since it makes the table view itself.
void ZBNodePlaylist::setMinimumSize(float minWidth, float minHeight)
{
    if (minWidth > 0)
        width = minWidth;
    if (minHeight > 0)
        height = minHeight;
    makeTableViewIfMissing();
    relayoutTable();
    rowsChanged.store(true, std::memory_order_release);
    headerDirty.store(true, std::memory_order_release);
    setFontAdjust(fontAdjust, false);
}

bool ZBNodePlaylist::showsColumns() const
{
    // A singer list overrides the column view, so viewMode alone does not tell whether there is a
    // header bar.
    return viewMode == ColumnView && !(shownList && shownList->isSingerList());
}

float ZBNodePlaylist::tableY(float nodeY) const
{
    // In the column view the table begins below the header bar. With a compact height of 19, node
    // y 50 is table y 31, and a point on the header comes out negative.
    return showsColumns() ? nodeY - float(compactRowHeight) : nodeY;
}

void ZBNodePlaylist::relayoutTable()
{
    if (!tableView)
        return;
    // The header bar takes one compact row off the table's height, and the summed column widths
    // become the content width, which may exceed the node's. The other layout passes -1 in place
    // of a column width.
    if (showsColumns())
        tableView->setSize(int32_t(lrintf(width)), int32_t(lrintf(height)) - compactRowHeight, getHeaderWidth(),
                           scale);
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
    // The exchange yields the old list and stores the new one in one step. Passing the list
    // already observed ends here, so it is not registered a second time. Null just stops
    // observing.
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
    // Removing the observer may wait for a running notify while this thread holds the skin lock.
    // That wait can end because notify takes no lock; it must stay that way, or the two could
    // block each other.
    observe(list);
    // Drops a list still waiting for the next draw, which would otherwise replace the one set
    // here.
    pendingList.store(nullptr, std::memory_order_release);
    // Must precede relayoutTable, which asks showsColumns and so depends on the kind of the new
    // list.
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
    // Taking and clearing in one step means a list is applied once. Null stands for "nothing
    // waiting", so an empty view cannot be handed over this way; setList does that directly.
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
        // The release store pairs with the exchange in applyFlags: a draw that sees the flag also
        // sees what this thread wrote before raising it.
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
    // The cast gives null both for a missing master and for one of another type; the base's copy
    // is then all that happens.
    auto* source = dynamic_cast<ZBNodePlaylist*>(master);
    if (!source)
        return;
    // Goes into the requested mode, so that the next draw notices the difference and lays the
    // table out again. Writing viewMode directly would skip that.
    requestedViewMode = source->viewMode;
    if (source->listMode != listMode) {
        listMode = source->listMode;
        if (tableView)
            tableView->reloadData(false);
    }
    // Goes through setList rather than copying the pointer, so this node also becomes an observer
    // of the list.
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
    // Runs first, so that the reload and the scroll below already work on the list handed over.
    applyPendingList();
    // A new list starts at the top; it also covers whatever changed in the old one meanwhile.
    const bool newList = listChanged.exchange(false, std::memory_order_acq_rel);
    // Each flag is cleared before the work it asks for. A change notified during the reload raises
    // it again and is picked up by the next frame instead of being lost.
    const bool newRows = rowsChanged.exchange(false, std::memory_order_acq_rel);
    const bool showCursor = scrollToCursor.exchange(false, std::memory_order_acq_rel);
    if (!tableView)
        return;
    // A new list reloads even when it is null, which empties the table; changed rows matter only
    // while a list is shown. Several notifies since the last draw end in this one reload.
    if (newList || (newRows && shownList)) {
        tableView->reloadData(newList);
        ++reloadCount;
    }
    // After the reload, so the cursor row is looked up among the current rows and not the old
    // ones.
    if (showCursor && shownList)
        tableView->scrollToRow(shownList->getCursor());
}

void ZBNodePlaylist::draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY)
{
    // A hidden node leaves its flags standing; they take effect in the first draw after it is
    // shown again.
    if (!visible)
        return;
    applyFlags();
    if (requestedViewMode != viewMode) {
        viewMode = requestedViewMode;
        relayoutTable();
    } else if (tableView && showsColumns() &&
               tableView->getContentWidth() != std::max(getHeaderWidth(), int32_t(lrintf(width)))) {
        // The table never stores a content width below its own width, so that is what it holds
        // when the columns are narrower than the node.
        relayoutTable();
    }
    if (showsColumns()) {
        if (tableView)
            tableView->draw(renderContext, originX, originY + float(compactRowHeight), timeStep);
        drawHeader(renderContext, originX, originY);
    } else if (tableView) {
        tableView->draw(renderContext, originX, originY, timeStep);
    }
    ZBDrawNode::draw(timeStep, renderContext, originX, originY);
}

void ZBNodePlaylist::releaseTexture()
{
    if (tableView)
        tableView->clearRowCache();
    headerTexture.reset();
    ZBDrawNode::releaseTexture();
}

// --- Table view delegate -----------------------------------------------------------------------------

int32_t ZBNodePlaylist::rowCount(ZBTableView*)
{
    return shownList ? shownList->getCount() : 0;
}

bool ZBNodePlaylist::hasUniformRowHeight(ZBTableView*)
{
    // Singer lines differ in height, since an open one has a text line per song, so the table has
    // to ask for each row.
    return !(shownList && shownList->isSingerList());
}

int32_t ZBNodePlaylist::rowHeight(int32_t row, ZBTableView*)
{
    if (shownList && shownList->isSingerList())
        return singerRowHeight(row);
    return viewMode == ColumnView ? compactRowHeight : rowHeightPx;
}

void ZBNodePlaylist::drawRow(ZBRenderContext* renderContext, ZBTableViewCell* cell, ZBTableView*)
{
    if (!cell || !cell->canvas)
        return;
    // A pooled canvas still holds its last row.
    cell->canvas->clearTransparent();
    ZBCanvasRowPen pen(*cell->canvas);
    if (shownList && shownList->isSingerList()) {
        drawSingerRow(pen, cell->row, cell->width, cell->height);
    } else if (viewMode == ColumnView) {
        drawColumnRow(pen, cell->row, cell->width, cell->height);
        cell->imageState = 1;   // column rows show no picture
        cell->imageKey = ZBString();   // and have no request to withdraw
    } else {
        TZBDatabaseTrack track;
        // The row is painted first in any case, and the call also fills in track. A picture is
        // asked for only in state 0: 1 means asked for or not wanted, 2 means shown, so redrawing
        // a row does not ask again.
        if (drawArtworkRow(pen, cell->row, cell->width, cell->height, &track) && cell->imageState == 0)
            requestRowPicture(renderContext, *cell, track);
    }
}

ZBArtworkCache* ZBNodePlaylist::pictureCache()
{
    // Fetched on first use, which leaves room for setArtworkCache to put another cache in place
    // beforehand.
    if (!artworkCache)
        artworkCache = ZBArtworkCache::getInstance();
    return artworkCache;
}

// Either fills the cell's texture at once from cached pixels or leaves a request that is answered
// through imageQueue. The state it leaves in the cell decides whether drawRow asks again and
// whether cellRecycled has a request to withdraw.
void ZBNodePlaylist::requestRowPicture(ZBRenderContext* renderContext, ZBTableViewCell& cell,
                                       const TZBDatabaseTrack& track)
{
    const ZBString& fileName = track.tags[TAG_FILENAME];
    const int32_t side = pictureSide();
    std::unique_ptr<uint8_t[]> pixels;
    int32_t pictureWidth = 0, pictureHeight = 0;
    bool hasAlpha = false;
    // Stored before asking, because cellRecycled needs the same key to withdraw the request.
    cell.imageKey = fileName;
    if (!pictureCache()->getImage(fileName, track.imgurl, cell.row, imageQueue, pixels, pictureWidth, pictureHeight,
                                  hasAlpha, side, side)) {
        cell.imageState = 1;   // it arrives through imageQueue
        return;
    }
    // A cell that already has a texture reuses it for the new picture.
    if (!cell.imageTexture)
        cell.imageTexture =
            ZBTexture::create(renderContext ? renderContext->weak_from_this().lock() : nullptr, true, scale);
    const int32_t format = hasAlpha ? ZBTexture::kFormatRGBA : ZBTexture::kFormatRGB;
    // Returning here leaves the state at 0, so the next drawing of this row tries again.
    if (!cell.imageTexture ||
        !cell.imageTexture->initWithOrRefreshData(pixels.get(), pictureWidth, pictureHeight, format, false, false))
        return;
    cell.imagePixelWidth = pictureWidth;
    cell.imagePixelHeight = pictureHeight;
    cell.imageState = 2;
}

// Offers the tap to one taker after another: the list's own callback, the singer row, the shop
// row, and last the installed row callback. The first that accepts it ends the chain, so their
// order decides who wins.
void ZBNodePlaylist::rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView* view)
{
    ZBList* list = shownList;
    if (!list)
        return;
    // Noted before the cursor moves, because singerTap has to tell a tap on the current line from
    // one that has just made it current.
    const bool wasCursor = row == list->getCursor();
    if (!wasCursor)
        list->setCursor(row, true);
    const float heightOfRow = float(rowHeight(row, view));
    if (list->invokeCallback(row, x, yInRow, width, heightOfRow, button, this))
        return;
    // A song button ends the tap; approving, denying and collapsing go on like any tap.
    if (list->isSingerList() && singerTap(row, x, yInRow, wasCursor))
        return;
    ZBListItem item;
    TZBDatabaseTrack track;
    // All three conditions come before the service call, so it runs only for a track with status 5
    // or 6 whose file name holds that prefix.
    if (list->getTrackAt(row, &item, &track) && (track.ostatus == 5 || track.ostatus == 6) &&
        track.tags[TAG_FILENAME].contains(ZBString("karnet://track/")) &&
        playlistServices().karaokeShopRowClicked(row, x, 0, width, heightOfRow, button, this, list))
        return;
    // The callback gets whole coordinates, cut towards zero: 12.9 becomes 12.
    if (rowClickCallback)
        rowClickCallback(row, std::trunc(x), std::trunc(yInRow), this);
}

void ZBNodePlaylist::rowSwiped(int32_t row, ZBTableView*)
{
    ZBLOG("ZBNodePlaylist::rowSwiped - row=%d", row);
}

// Asks for nothing itself: it empties the queue of finished pictures and passes each to the table
// with its tag and name. The pixels are moved, so ownership leaves the result. Without a view the
// results are taken out and dropped.
void ZBNodePlaylist::requestRowImages(ZBRenderContext* renderContext, ZBTableView* view)
{
    std::unique_ptr<ZBArtworkResult> result;
    while (imageQueue->try_dequeue(result)) {
        if (view)
            view->setRowImage(renderContext, result->tag, result->name, std::move(result->pixels), result->width,
                              result->height, result->hasAlpha);
    }
}

void ZBNodePlaylist::cellRecycled(ZBTableViewCell* cell, ZBTableView*)
{
    // Column rows are marked requested too, but asked for nothing.
    if (!cell || cell->imageState != 1 || cell->imageKey.isEmpty() || !artworkCache)
        return;
    // The key, row, queue and side repeat what requestRowPicture passed when it asked; change them
    // in both places together.
    const int32_t side = pictureSide();
    artworkCache->cancelRequests(cell->imageKey, cell->row, imageQueue, side, side);
}

// --- Drag and drop -------------------------------------------------------------------------------------------

void ZBNodePlaylist::startTrackDrag(float px, float py)
{
    ZBList* list = shownList;
    if (!tableView || !list)
        return;
    int32_t row = -1, offset = 0;
    float fraction = 0;
    // A press on the header bar or on no row gives no valid row and starts no drag.
    tableView->rowAtPosition(tableY(py), row, offset, fraction);
    if (row < 0)
        return;
    list->setCursor(row, false);
    ZBListItem item;
    // The entry is copied into the drag, together with the row it came from, which a drop inside
    // this list needs as the source.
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
    // The result is the position to insert at. Row 3 at fraction 0.7 gives 4, after that row; at
    // exactly 0.5 it gives 3, before it. rawRow keeps the row itself, or -1 when there is none.
    return std::max(row, 0) + (lowerHalf ? 1 : 0);
}

bool ZBNodePlaylist::dropCallback(ZBDropPayload payload, float, float py, bool query)
{
    ZBList* list = shownList;
    if (!list || !payload)
        return false;
    auto* track = dynamic_cast<ZBDragDropTrack*>(payload.get());
    // A move within the node does not depend on the track-drop mode, which is tested only for
    // payloads from elsewhere.
    if (payload->getSourceNode() == this) {
        if (!track)
            return false;
        if (!query) {
            bool lowerHalf = false;
            int32_t rawRow = -1;
            int32_t target = dropRow(py, lowerHalf, rawRow);
            const int32_t source = track->getSourceRow();
            // The target was counted with the dragged row still in place, and taking it out shifts
            // the later rows up by one. Row 2 dropped on the lower half of row 5 gives 6,
            // corrected to 5. Moving upwards needs no correction.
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
    // With a selection the whole set is copied and the row under the pointer plays no part.
    if (sourceList && sourceList->getSelectedCount() > 0) {
        if (!query)
            sourceList->copyItemsTo(list, true);
        return true;
    }

    // The track joins the singer of the line it lands on, or keeps the dragged entry's singer when
    // there is no such line.
    if (list->isSingerList()) {
        if (query)
            return true;
        ZBString singer = dragged.singerName;
        float keyAdjust = dragged.kadj;
        bool needsApproval = false;
        ZBListItem line;
        if (list->getItemAt(rawRow, &line)) {
            // The key adjustment belongs to the singer, so it survives only if the line has the
            // same one, ignoring case. An entry with adjustment 2 dropped on another singer's line
            // is added with 0.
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
    // Looked up before the query is answered, so a track the database does not have is refused
    // while hovering just as it would be on the drop.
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
        // Works on the copy of the entry held by the closure, filling in its singer and, through
        // the pointer, its key adjustment before it is inserted.
        entry.singerName = askAndRememberSingerName(ZBString("Singer's name"),
                                                    ZBString("Please enter the singer's name"), ZBString(),
                                                    &entry.kadj);
        // The captured pointer serves only to find the list; the insertion goes through the live
        // pointer handed to the visitor. If the list is no longer registered, nothing is inserted.
        ZBList::visitIfRegistered(list, nullptr, [&entry, target](ZBList* live) {
            live->insertItem(entry, target, true, true);
            live->setCursor(target, false);
        });
    });
    // The drop counts as taken while the singer's name is still to be asked for.
    return true;
}
