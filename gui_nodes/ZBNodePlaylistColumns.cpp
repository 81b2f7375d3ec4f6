// The column view's columns, their file, the header bar and the header and sort menus.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>

#include <wx/listbox.h>

#include "codecs/TagField.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "database/ZBList.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderContext.h"
#include "gui/ZBSkin.h"
#include "gui/ZBTableView.h"
#include "gui/ZBTexture.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

// A press or pointer this close to a column's right edge grabs the edge.
constexpr float kEdgeGrab = 4.0f;
constexpr int32_t kCursorArrow = 0;
constexpr int32_t kCursorResizeHorizontal = 4;
constexpr int32_t kStraightAlpha = 1;

// Header menu values. Column entries carry 200 plus their position in the column list, and
// onColumnMenu takes any value from 200 up as a column, so a new command needs a number below 200.
constexpr int32_t kMenuColumnOrder = 100;
constexpr int32_t kMenuLockSorting = 110;
constexpr int32_t kMenuLockSizes = 120;
constexpr int32_t kMenuFirstColumn = 200;
// Sort menu values. A field's entry carries 500 plus its field number, so the two commands stay
// below 500, where onSortMenu cannot mistake them for a field.
constexpr int32_t kSortRestore = 490;
constexpr int32_t kSortShuffle = 495;
constexpr int32_t kSortFirstField = 500;

// The caption of a track field: its language text.
ZBString fieldCaption(int32_t field)
{
    // Indexed by the field number that a column keeps in actualColumn, so the order here must
    // follow the field numbering.
    static const char* const names[kTagFieldCount] = {
        "txt_tag_no",      "txt_tag_artist", "txt_tag_title", "txt_tag_bpm",  "txt_tag_time", "txt_tag_genre",
        "txt_tag_key",     "txt_tag_comment", "txt_tag_album", "txt_tag_track", "txt_tag_year", "txt_tag_filename"};
    // A number outside the table gives an empty caption instead of reading past it.
    return field >= 0 && field < kTagFieldCount ? languageTextOrName(names[field]) : ZBString();
}

}  // namespace

// --- The columns --------------------------------------------------------------------------------------------

void ZBNodePlaylist::makeDefaultColumns()
{
    struct Default {
        int32_t width, minwidth, align;
        uint8_t allowhide;
    };
    // Row n describes field n. The first three fields have allowhide 0, which greys out their
    // header menu entries, so the user cannot hide them there.
    static constexpr Default defaults[kTagFieldCount] = {
        {60, 60, 3, 0}, {110, 30, 7, 0}, {150, 30, 7, 0}, {42, 30, 3, 1}, {42, 30, 3, 1},  {73, 30, 7, 1},
        {60, 30, 7, 1}, {100, 30, 7, 1}, {100, 30, 7, 1}, {42, 30, 3, 1}, {42, 30, 3, 1}, {200, 30, 7, 1}};
    // columnLock guards both the columns and headerWidth. Code that changes them takes it
    // exclusively, and readers share it.
    std::unique_lock guard(columnLock);
    columns.clear();
    // headerWidth is the sum of the visible columns' widths. All defaults are visible, so every
    // width is added here, 1021 in total. Code that shows, hides or resizes a column has to adjust
    // the sum as well.
    headerWidth = 0;
    for (int32_t field = 0; field < kTagFieldCount; ++field) {
        const Default& d = defaults[field];
        columns.push_back({fieldCaption(field), field, 1, d.allowhide, d.width, d.minwidth, 300, d.align});
        headerWidth += d.width;
    }
}

// Hands out a copy made under the lock, so the caller can go through the columns while another
// thread changes the layout.
std::vector<ZBPlaylistColumn> ZBNodePlaylist::getColumns() const
{
    std::shared_lock guard(columnLock);
    return columns;
}

int32_t ZBNodePlaylist::getHeaderWidth() const
{
    std::shared_lock guard(columnLock);
    return headerWidth;
}

bool ZBNodePlaylist::loadColumns(const ZBString& path)
{
    // A file that is there but unreadable is kept aside and its backup read instead: the next
    // save must not replace what the user may still want, and without a backup writes only once
    // the layout differs from the defaults.
    const std::string file = path.toStdString();
    // Both callbacks take columnLock themselves, so the caller must not hold it. The result is
    // true only for a Loaded outcome.
    return columnFileState.load(file, "column layout", [&] { return readColumnFile(file); },
                                [this] { return columnFileText(); }) == ZBSavedFileState::Outcome::Loaded;
}

// Reads one layout file and reports Loaded, Missing or Damaged, which loadColumns hands on to
// columnFileState. Values out of range are repaired column by column rather than failing the file.
ZBSavedFileState::Outcome ZBNodePlaylist::readColumnFile(const std::string& file)
{
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    if (!openXMLFile(file.c_str(), "columns", &document, &root, false, false)) {
        // Opening fails alike for an absent and an unreadable file, so a look at the disk tells
        // them apart. With the error code passed in, exists() does not throw when the look itself
        // fails; it gives false, which counts as Missing.
        std::error_code error;
        return std::filesystem::exists(file, error) ? ZBSavedFileState::Outcome::Damaged
                                                    : ZBSavedFileState::Outcome::Missing;
    }
    {
        // Held over the whole loop, so a reader sees either the old layout or the complete new
        // one, never a half-filled list.
        std::unique_lock guard(columnLock);
        sortBlocked = getXMLPropBool(root, "sortBlocked") ? 1 : 0;
        resizeBlocked = getXMLPropBool(root, "resizeBlocked") ? 1 : 0;
        bool emptied = false;
        int32_t visibleWidth = 0;
        for (xmlNodePtr child = root->children; child; child = child->next) {
            // The line breaks between elements are nodes of their own in libxml2 and are passed
            // over here too.
            if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST "column") != 0)
                continue;
            ZBPlaylistColumn column;
            column.visible = getXMLPropBool(child, "visible") ? 1 : 0;
            column.allowhide = getXMLPropBool(child, "allowhide") ? 1 : 0;
            column.width = getXMLPropInt(child, "width");
            // A width that is too small goes to 100, not to the limit: 20 becomes 100, while 30
            // stays 30.
            if (column.width < 30)
                column.width = 100;
            column.minwidth = getXMLPropInt(child, "minwidth");
            if (column.minwidth < 10)
                column.minwidth = 30;
            column.maxwidth = getXMLPropInt(child, "maxwidth");
            // Comes after the repair of minwidth because it compares against it. A minwidth of 5
            // and a maxwidth of 20 first give 30, then 300.
            if (column.maxwidth < column.minwidth || column.maxwidth > 1000)
                column.maxwidth = 300;
            column.align = getXMLPropInt(child, "align");
            if (column.align == -1)
                column.align = 7;
            // The file names the field by its code, not by its number. A column whose code is not
            // known is left out of the layout.
            const std::string code = getXMLPropString(child, "actualColumn").toStdString();
            column.actualColumn = findTagField(code.c_str());
            if (column.actualColumn < 0)
                continue;
            column.name = getXMLPropString(child, "name");
            // A name in the file wins over the language text, which only fills in for an empty
            // one.
            if (column.name.isEmpty())
                column.name = fieldCaption(column.actualColumn);
            // The old layout goes only once the file gives a column to take its place.
            if (!emptied) {
                columns.clear();
                emptied = true;
            }
            columns.push_back(column);
            // Hidden columns stay in the list with their width, but take no room in the header.
            if (column.visible)
                visibleWidth += column.width;
        }
        if (visibleWidth > 0)
            headerWidth = visibleWidth;
    }
    freeXMLDoc(document);
    // Set after the lock is released; the next drawHeader takes the flag and repaints from the new
    // columns.
    headerDirty.store(true, std::memory_order_release);
    // A file without one usable column also ends here: the previous columns then stay, and only
    // the two block flags come from the file.
    return ZBSavedFileState::Outcome::Loaded;
}

// Builds the whole file as text. The same layout gives the same text, which lets saveColumns
// compare it with what was last noted. Hidden columns are written as well, in their order, so they
// come back in the same place.
std::string ZBNodePlaylist::columnFileText()
{
    std::shared_lock guard(columnLock);
    // The text opens with the UTF-8 byte order mark, ahead of the XML declaration.
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    text += "<columns version=\"1\" sortBlocked=\"" + std::to_string(sortBlocked ? 1 : 0) + "\" resizeBlocked=\"" +
            std::to_string(resizeBlocked ? 1 : 0) + "\">\n";
    for (const ZBPlaylistColumn& column : columns) {
        // The name is free text and needs escaping; the other attributes are numbers and the
        // field's code.
        text += "<column name=\"" + escapedXMLText(column.name.toStdString()) + "\" visible=\"" +
                std::to_string(column.visible ? 1 : 0) + "\" allowhide=\"" + std::to_string(column.allowhide ? 1 : 0) +
                "\" width=\"" + std::to_string(column.width) + "\" minwidth=\"" + std::to_string(column.minwidth) +
                "\" maxwidth=\"" + std::to_string(column.maxwidth) + "\" align=\"" + std::to_string(column.align) +
                "\" actualColumn=\"" + tagFieldCode(TagField(column.actualColumn)) + "\" />\n";
    }
    text += "</columns>\n";
    return text;
}

// Returns true when the file holds the layout afterwards, also when nothing had to be written
// because the text is unchanged.
bool ZBNodePlaylist::saveColumns(const ZBString& path)
{
    const std::string file = path.toStdString();
    // The text is complete and columnLock released before the disk is touched, so a slow write
    // does not hold up drawing.
    const std::string text = columnFileText();
    if (columnFileState.isUnchanged(file, text))
        return true;
    std::string error;
    if (!writeFileSafely(file, text, {}, &error)) {
        ZBLOG("error saving columns to '%s'", file.c_str());
        return false;
    }
    // Noted only after a successful write. A failed one leaves the old note, so the next save does
    // not take the new text for written.
    columnFileState.noteWritten(file, text);
    return true;
}

// Lists hidden columns too, so a row of the list box has the same index as its column;
// moveColumnInList relies on that.
void ZBNodePlaylist::fillColumnList(wxListBox* listBox)
{
    if (!listBox)
        return;
    listBox->Clear();
    std::shared_lock guard(columnLock);
    for (const ZBPlaylistColumn& column : columns)
        listBox->Append(wxString::FromUTF8(column.name.toStdString()));
}

void ZBNodePlaylist::moveColumnInList(int32_t index, bool up, wxListBox* listBox)
{
    if (!listBox || !moveColumn(index, up))
        return;
    fillColumnList(listBox);
    // The selection follows the moved column, so repeated calls carry it on: moving row 3 up
    // selects row 2.
    listBox->SetSelection(up ? index - 1 : index + 1);
}

// Swaps a column with its direct neighbour in the full list, hidden columns included, so a swap
// with a hidden neighbour does not show in the header. The widths stay the same, and headerWidth
// with them.
bool ZBNodePlaylist::moveColumn(int32_t index, bool up)
{
    {
        std::unique_lock guard(columnLock);
        const int32_t count = int32_t(columns.size());
        // The first column cannot go up nor the last one down: of 12 columns, index 11 with up
        // false is refused.
        if (index < 0 || index >= count || (up && index == 0) || (!up && index == count - 1))
            return false;
        std::swap(columns[size_t(index)], columns[size_t(up ? index - 1 : index + 1)]);
    }
    // The lock has ended with the block above, so the reload below can read the columns through
    // the locking getters.
    headerDirty.store(true, std::memory_order_release);
    if (tableView)
        tableView->reloadData(false);
    return true;
}

// --- The header bar -----------------------------------------------------------------------------------------

void ZBNodePlaylist::drawHeader(ZBRenderContext* renderContext, float originX, float originY)
{
    // The header is painted into headerCanvas, uploaded to headerTexture and then drawn from
    // there. Painting and upload are repeated only when headerDirty is set; the other calls just
    // draw the texture.
    const int32_t w = getHeaderWidth();
    const int32_t h = compactRowHeight;
    if (w <= 0 || h <= 0)
        return;
    // A canvas fits one size and scale, so a resized column or a new scale needs a fresh one,
    // which starts without content and must be painted.
    if (!headerCanvas || headerCanvas->getUnitWidth() != w || headerCanvas->getUnitHeight() != h ||
        headerCanvas->getScale() != scale) {
        headerCanvas = std::make_unique<ZBDrawContext>(w, h, scale);
        headerDirty.store(true, std::memory_order_release);
    }
    if (!headerCanvas->hasPixels())
        return;
    if (!headerTexture) {
        // Going through weak_from_this() gives a null pointer, not an exception, when no
        // shared_ptr owns the context.
        std::shared_ptr<ZBRenderContext> context = renderContext ? renderContext->weak_from_this().lock() : nullptr;
        headerTexture = ZBTexture::create(context, true, scale);
        if (!headerTexture)
            return;
        headerDirty.store(true, std::memory_order_release);
    }
    // The flag is cleared before the columns are read. A change that comes in during painting sets
    // it again and is picked up by the next call; clearing it afterwards would lose that change.
    if (headerDirty.exchange(false, std::memory_order_acq_rel)) {
        ZBDrawContext& canvas = *headerCanvas;
        canvas.clearTransparent();
        canvas.setTextColor(fontcolor[0], fontcolor[1], fontcolor[2], fontcolor[3]);
        canvas.setLineColor(fontcolorloaded[0], fontcolorloaded[1], fontcolorloaded[2], fontcolorloaded[3]);
        canvas.setFillColor(linecolor1[0], linecolor1[1], linecolor1[2], linecolor1[3]);
        std::shared_lock guard(columnLock);
        float x = 0;
        for (const ZBPlaylistColumn& column : columns) {
            if (!column.visible)
                continue;
            const float columnWidth = float(column.width);
            // Each cell is one unit narrower than its column, which leaves a gap between
            // neighbours. The order matters: outline and text go on top of the fill.
            canvas.fillRectangle(x, 1, columnWidth - 1, float(h - 2), false);
            canvas.drawRectangle(x, 1, columnWidth - 1, float(h - 2));
            // The text keeps 4 units free on both sides, so a column of 60 leaves it 52.
            canvas.drawText(x + 4, 0, column.name, fontName, fontSizePx, -1, column.align, column.width - 8, h);
            x += columnWidth;
        }
        headerTexture->initWithOrRefreshData(canvas.getPixels(), canvas.getPixelWidth(), canvas.getPixelHeight(),
                                             ZBTexture::kFormatRGBA, false, false);
    }
    if (!renderContext)
        return;
    // The header scrolls sideways with the rows.
    const float offset = tableView ? float(tableView->getScrollPosition()) : 0.0f;
    // The visible part starts at the scroll offset and ends at the node's or the header's edge,
    // whichever comes first. With a header of 1021, a node width of 400 and an offset of 700, 321
    // units are drawn.
    renderContext->drawTextureRect(headerTexture.get(), offset, 0, std::min(width, float(w) - offset), float(h),
                                   originX, originY, -1, -1, kStraightAlpha, false, false);
}

// Returns which visible column has its right edge near px, counted without the hidden ones, or -1.
// With widths 60 and 110, unscrolled, the edges lie at 60 and 170: px 58 gives 0, and px 100 gives
// -1 but reports the second column's field in columnUnder.
int32_t ZBNodePlaylist::columnEdgeAt(float px, int32_t* edgeWidth, int32_t* columnUnder) const
{
    std::shared_lock guard(columnLock);
    // Starting at minus the scroll offset puts the edges in the node's coordinates, the same as
    // px.
    float edge = tableView ? -float(tableView->getScrollPosition()) : 0.0f;
    int32_t visibleIndex = 0, edgeHit = -1;
    bool found = false;
    for (const ZBPlaylistColumn& column : columns) {
        if (!column.visible)
            continue;
        edge += float(column.width);
        // The first edge beyond px closes the column under it. Right of the last column nothing is
        // written, so the caller has to preset the value.
        if (!found && edge > px) {
            found = true;
            if (columnUnder)
                *columnUnder = column.actualColumn;
        }
        if (std::fabs(edge - px) < kEdgeGrab) {
            edgeHit = visibleIndex;
            if (edgeWidth)
                *edgeWidth = column.width;
        }
        ++visibleIndex;
    }
    return edgeHit;
}

// Shared by header presses and the sort menu, so both turn the order round by the same rule.
void ZBNodePlaylist::sortBy(int32_t column)
{
    ZBList* list = shownList;
    if (!list)
        return;
    // A second sort by the same field turns the order round; a third turns it back.
    list->sort(column, !(list->getSortColumn() == column && list->getSortDirection() == 1));
}

bool ZBNodePlaylist::onHeaderPress(float px, int32_t pointer)
{
    if (pointer != 0)
        return true;   // the right button's menu opens on its release
    // Field 0 is the preset that columnEdgeAt leaves alone right of the last column, so that area
    // acts like the number column.
    int32_t startWidth = 0, field = 0;
    const int32_t edge = columnEdgeAt(px, &startWidth, &field);
    // An edge goes before sorting, even with sizes locked: a press meant for the edge does not
    // reorder the list.
    if (edge >= 0) {
        resizeStartWidth = startWidth;
        if (!resizeBlocked)
            resizingColumn = edge;
        return true;
    }
    if (sortBlocked || !shownList)
        return true;
    if (field != 0)
        sortBy(field);
    else
        shownList->restoreSavedOrder();   // the number column, or right of the last column
    return true;
}

void ZBNodePlaylist::showResizeCursor(bool on)
{
    if (skin)
        skin->setCursor(on ? kCursorResizeHorizontal : kCursorArrow);
    // Remembered so that the pointer-leave event knows to put the arrow back.
    resizeCursorShown = on ? 1 : 0;
}

void ZBNodePlaylist::onHeaderMove(float px, float py)
{
    if (resizingColumn < 0) {
        // Without a resize under way, a move only picks the cursor shape for the place under the
        // pointer.
        const bool onHeader = px >= 0 && py >= 0 && px < width && py < float(compactRowHeight);
        showResizeCursor(onHeader && !resizeBlocked && columnEdgeAt(px, nullptr, nullptr) >= 0);
        return;
    }
    {
        std::unique_lock guard(columnLock);
        int32_t visibleIndex = 0;
        for (ZBPlaylistColumn& column : columns) {
            if (!column.visible)
                continue;
            // resizingColumn counts visible columns only, as columnEdgeAt does, so hidden ones are
            // skipped before the counter moves.
            if (visibleIndex++ != resizingColumn)
                continue;
            // Measured from the press and the width at that time, not from the last move, so
            // rounding and clamping do not add up. Pressed at 100 on a column of 110, a pointer at
            // 130.6 gives 140.
            int32_t newWidth = int32_t(std::trunc(px - pressX[0] + float(resizeStartWidth)));
            newWidth = std::min(std::max(newWidth, column.minwidth), column.maxwidth);
            // Must come before the new width is stored, since it needs the old one for the
            // difference.
            headerWidth += newWidth - column.width;
            column.width = newWidth;
            break;
        }
    }
    headerDirty.store(true, std::memory_order_release);
    showResizeCursor(!resizeBlocked);
}

// --- Header and sort menus ----------------------------------------------------------------------------------

void ZBNodePlaylist::showHeaderMenu()
{
    // Built anew for each opening, so captions and check marks match the present layout. It is
    // kept in a member because onColumnMenu asks it for the check state.
    columnMenu = std::make_unique<ZBMenu>(skin);
    ZBMenu& menu = *columnMenu;
    menu.setCallback([](void* node, int32_t index, int64_t value) {
        static_cast<ZBNodePlaylist*>(node)->onColumnMenu(index, value);
    }, this);
    menu.append(ZBString("Change columns order"), kMenuColumnOrder, false);
    menu.append(languageTextOrName("txt_menu_lockcolumnsorting"), kMenuLockSorting, true);
    menu.setChecked(menu.getCount() - 1, sortBlocked != 0);
    menu.append(languageTextOrName("txt_menu_lockcolumnsize"), kMenuLockSizes, true);
    menu.setChecked(menu.getCount() - 1, resizeBlocked != 0);
    menu.append(ZBString(), 0, false);
    {
        // The lock ends before the menu pops up, because onColumnMenu takes it exclusively and
        // would wait on a lock still held here.
        std::shared_lock guard(columnLock);
        for (size_t n = 0; n < columns.size(); ++n) {
            // The value carries the position in the full list, hidden columns included: the third
            // column gets 202.
            menu.append(columns[n].name, kMenuFirstColumn + int64_t(n), true);
            menu.setChecked(menu.getCount() - 1, columns[n].visible != 0);
            menu.setEnabled(menu.getCount() - 1, columns[n].allowhide != 0);
        }
    }
    menu.popup(menuX, menuY);
}

// Menus are created again when next shown; for the sort menu this is also what renews its
// captions, as it is otherwise kept.
void ZBNodePlaylist::dropMenus()
{
    rowMenu.reset();
    sortMenu.reset();
    columnMenu.reset();
}

void ZBNodePlaylist::onColumnMenu(int32_t index, int64_t value)
{
    if (!columnMenu)
        return;
    if (value == kMenuColumnOrder) {
        if (columnOrderCallback)
            columnOrderCallback(-1, -1, -1, this);
    } else if (value == kMenuLockSorting) {
        sortBlocked = columnMenu->isChecked(index) ? 1 : 0;
    } else if (value == kMenuLockSizes) {
        resizeBlocked = columnMenu->isChecked(index) ? 1 : 0;
    } else if (value >= kMenuFirstColumn) {
        const bool checked = columnMenu->isChecked(index);
        std::unique_lock guard(columnLock);
        const size_t n = size_t(value - kMenuFirstColumn);
        // The position is checked against the present list, which may have changed since the menu
        // opened. A column already in the wanted state is skipped, or its width would be counted
        // twice in headerWidth.
        if (n < columns.size() && (columns[n].visible != 0) != checked) {
            columns[n].visible = checked ? 1 : 0;
            headerWidth += checked ? columns[n].width : -columns[n].width;
            headerDirty.store(true, std::memory_order_release);
        }
    }
}

void ZBNodePlaylist::showSortMenu(float menuAtX, float menuAtY)
{
    // Built on first use and kept; later openings only refresh whether the reset entry is enabled.
    if (!sortMenu) {
        sortMenu = std::make_unique<ZBMenu>(skin);
        sortMenu->setCallback([](void* node, int32_t index, int64_t value) {
            static_cast<ZBNodePlaylist*>(node)->onSortMenu(index, value);
        }, this);
        // Starts at 1: the number field has no sort entry, as its order is the saved one that the
        // reset entry restores.
        for (int32_t field = 1; field < kTagFieldCount; ++field)
            sortMenu->append(fieldCaption(field), kSortFirstField + field, false);
        sortMenu->append(ZBString(), 0, false);
        sortMenu->append(ZBString("Shuffle"), kSortShuffle, false);
        sortMenu->append(ZBString("Reset sort order"), kSortRestore, false);
    }
    sortMenu->setEnabled(sortMenu->findValue(kSortRestore), shownList && shownList->hasSavedOrder());
    sortMenu->popup(menuAtX, menuAtY);
}

// The bounds match the entries made in showSortMenu: 505 sorts by field 5, while 500 itself is
// ignored.
void ZBNodePlaylist::onSortMenu(int32_t, int64_t value)
{
    ZBList* list = shownList;
    if (!list)
        return;
    if (value == kSortRestore)
        list->restoreSavedOrder();
    else if (value == kSortShuffle)
        list->shuffle();
    else if (value > kSortFirstField && value < kSortFirstField + kTagFieldCount)
        sortBy(int32_t(value - kSortFirstField));
}
