// Painting the rows of a plain track list: the artwork view's two-line rows and the column view's
// cells.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "database/KeyNotation.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

ZBString decimal(int32_t value)
{
    return ZBString(std::to_string(value));
}

// The online state of a service track, as one symbol; none for 0.
ZBString statusSymbol(int32_t status)
{
    // An unknown state gives a question mark, and so would 0, which is why drawArtworkRow tests
    // for 0 before it calls.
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

// --- Rows ------------------------------------------------------------------------------------------------

const ZBRowColour& ZBNodePlaylist::colourOfHid(int32_t hid) const
{
    // Tags 0 to 8 have colours of their own; 9 and every larger tag (up to the int limit) the last.
    const size_t last = tagColours.size() - 1;
    // Entry 0 is for tracks with a negative tag, so each tag is shifted up by one. With 11
    // entries, -1 takes entry 0, 3 takes entry 4, and 9 and 5000 both take entry 10. The table
    // must not be empty, since size() - 1 would wrap around.
    return tagColours[hid < 0 ? 0 : size_t(hid) >= last ? last : size_t(hid) + 1];
}

ZBString ZBNodePlaylist::loadedOnText(const ZBListItem& item) const
{
    const time_t added = time_t(item.added);
    struct tm local {};
    char text[128];
    // The buffer is used only if all three steps succeed: strftime returns 0 when the text does
    // not fit and leaves the buffer undefined. The empty result makes drawArtworkRow fall back to
    // the singer or the album details.
    if (item.added <= 0 || !localtime_r(&added, &local) || strftime(text, sizeof text, "%c", &local) == 0)
        return ZBString();
    ZBString result = ZBString("loaded on ") + ZBString(text);
    if (!item.singerName.isEmpty())
        result += ZBString(" (") + item.singerName + ZBString(")");
    return result;
}

// Returns true only when the item and its track were found and the row was fully painted. A caller
// that passes shownTrack gets the track in it and may rely on it only after true.
bool ZBNodePlaylist::drawArtworkRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeightUnits,
                                    TZBDatabaseTrack* shownTrack)
{
    const float W = float(rowWidth), H = float(rowHeightUnits);
    const ZBRowColour& background = (row & 1) ? linecolor1 : linecolor2;
    pen.fillBox(background, background, -0.5f, -0.5f, W + 0.5f, H + 0.5f, true);

    ZBList* list = shownList;
    if (!list)
        return false;
    const int32_t sortColumn = list->getSortColumn();
    ZBListItem item;
    TZBDatabaseTrack ownTrack;
    TZBDatabaseTrack& track = shownTrack ? *shownTrack : ownTrack;
    // The order matters: item.id is valid only once getItemAt has succeeded.
    if (!list->getItemAt(row, &item) || !ZBDatabase::getInstance()->getTrack(item.id, &track))
        return false;

    if (item.ins || row == list->getCursor())
        pen.drawRectangle(focused ? cursorcoloractive : cursorcolor, 0, 0, W, H);
    ZBRowColour normal = colourOfHid(track.hid);
    ZBRowColour sorted = fontcolorsort;
    // A track played in this session overrides both colours, so the sort column is not highlighted
    // on its row.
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
    // The title's box decides how much room is left for the text at the top right. A row 600 wide
    // with g = 16 allows it at most 384, and a title that measures nothing gets 284.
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
    // The right-hand box starts one gap after the title's box and ends one gap before the row's
    // edge. With W = 600, titleBox = 202, g = 16 and x0 = 97 it is 269 wide and runs from 315 to
    // 584.
    const float rightX = W - rightWidth - g;
    // 202 is the history list type. Its load time comes first and already names the singer; in
    // other lists, or without a usable time, the singer alone is tried, and only then the track's
    // details.
    ZBString topRight = list->getType() == 202 ? loadedOnText(item) : ZBString();
    if (topRight.isEmpty() && !item.singerName.isEmpty())
        topRight = ZBString("Singer: ") + item.singerName;
    if (!topRight.isEmpty()) {
        pen.drawText(artistColour, rightX, e, topRight, fontName, F, kRegular, 2, int(rightWidth), textHeight);
    } else {
        // Album, year and genre join to "Album (1999) | House". The genre stands without the bar
        // when there is neither album nor year.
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
            // The details keep their left edge but give up a strip on the right for the symbol, 25
            // units at font size 16.
            detailsWidth -= std::trunc(F * 1.6f);
        }
        pen.drawText(colour, rightX, e, details, fontName, F, kRegular, 2, int(detailsWidth), textHeight);
    }

    // Bottom right: key (unless drawn in its colour), time and BPM.
    ZBString bottomRight = keyColours ? ZBString() : keyText;
    const ZBString& time = track.tags[TAG_TIME];
    const ZBString& bpm = track.tags[TAG_BPM];
    // Empty parts leave no stray dash: a full line reads "8A - 4:05 - 128 BPM", and with key
    // colours on it starts at the time, because the key is then drawn separately.
    if (bottomRight.isEmpty())
        bottomRight = time;
    else if (!time.isEmpty())
        bottomRight += ZBString(" - ") + time;
    if (bottomRight.isEmpty())
        bottomRight = bpm;
    else if (!bpm.isEmpty())
        bottomRight += ZBString(" - ") + bpm + ZBString(" BPM");
    // Sorting by key highlights this text only when it contains the key.
    const bool sortedBottom = sortColumn == TAG_BPM || sortColumn == TAG_TIME || (sortColumn == TAG_KEY && !keyColours);
    // The box lies in the right half and shares its right edge with the text above. For a width of
    // 600, g = 16 and x0 = 97 it starts at 413 and is 171 wide, ending at 584.
    const float bottomX = float(rowWidth / 2) + g + x0;
    const float bottomWidth = float(rowWidth / 2) - 2 * g - x0;
    pen.drawText(sortedBottom ? sorted : normal, bottomX, e, bottomRight, fontName, F, kBold, 4, int(bottomWidth),
                 textHeight);
    if (keyColours && track.pitch_key > 0) {
        // The key ends where the time and BPM text begins.
        float restWidth = 0, restHeight = 0;
        // The extra dash is measured but not drawn, which leaves a small gap. If the rest measures
        // 90, the key's box shrinks from 171 to 81.
        pen.measureText(bottomRight + ZBString("-"), fontName, F, kBold, restWidth, restHeight);
        const ZBKeyColour keyColour = getKeyColor(track.pitch_key);
        pen.drawText(keyColour, bottomX, e, keyText, fontName, F, kBold, 4, int(bottomWidth - restWidth), textHeight);
    }
    return true;
}

void ZBNodePlaylist::drawColumnRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeightUnits)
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

    // Also used in the loop below, where a framed row gets no column separators.
    const bool highlighted = item.ins || row == list->getCursor();
    if (highlighted)
        pen.drawRectangle(focused ? cursorcoloractive : cursorcolor, 0, 0, W, H);
    ZBRowColour normal = colourOfHid(track.hid);
    ZBRowColour sorted = fontcolorsort;
    if (track.playedInThisSession)
        normal = sorted = fontcolorloaded;

    // The lock is taken after the list and database lookups, so it is not held through them, and
    // is kept until the last column is drawn. It is shared, as this loop only reads; code that
    // changes the columns needs it exclusively.
    std::shared_lock guard(columnLock);
    float x = 0;
    for (const ZBPlaylistColumn& column : columns) {
        // A hidden column does not advance x, so the next visible one closes the gap.
        if (!column.visible)
            continue;
        ZBRowColour colour = column.actualColumn == sortColumn ? sorted : normal;
        ZBString text;
        if (column.actualColumn == TAG_NUMBER) {
            text = decimal(row + 1);   // the row's place, not the track's own number
        } else if (column.actualColumn == TAG_KEY) {
            text = ZBString(getKeyText(track.pitch_key));
            // This comes after the choice of the row's colour, so the key colour wins over the
            // sort and played colours.
            if (keyColours && track.pitch_key > 0)
                colour = getKeyColor(track.pitch_key);
        } else {
            // The column number is used directly as an index into the tags, so it must be a valid
            // tag.
            text = track.tags[column.actualColumn];
        }
        // Each cell keeps 4 units free on both sides: a column 100 wide gives its text 92.
        pen.drawText(colour, x + 4, 0, text, fontName, fontSizePx, -1, column.align, column.width - 8, int(H));
        if (x > 0 && !highlighted)
            pen.drawLine(fontcolorloaded, x, -0.5f, x, H);
        x += float(column.width);
    }
}
