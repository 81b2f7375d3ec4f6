// The row menu, the view modes, the two list-maintenance questions and the karaoke singer rows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codecs/ZBTagFile.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "gui/ZBMenu.h"
#include "gui/ZBTableView.h"
#include "gui_nodes/ZBNodePlaylist.h"

namespace {

// drawArtworkRow in the row painting compares the list type with a plain 202, so a change of this
// value has to be made there as well.
constexpr int32_t kHistoryListType = 202;
// onRowMenu handles these two values itself and hands every other value to menuCallback, so
// neither number may be reused for another entry of the menu.
constexpr int64_t kMenuSort = 540;
constexpr int64_t kMenuToggleView = 600;
constexpr int kRegular = -1, kBold = 0;

// The language text with its first "%d" replaced by the number; anything else in the text,
// other conversions included, is shown as written.
ZBString withNumber(const ZBString& text, int32_t number)
{
    // The text is searched rather than used as a printf format, so a translation with a stray "%s"
    // cannot make the code read an argument that was never passed. "%d files removed" with 3 gives
    // "3 files removed"; a text without "%d" comes back unchanged and the number is not shown.
    std::string result = text.toStdString();
    const size_t at = result.find("%d");
    if (at != std::string::npos)
        result.replace(at, 2, std::to_string(number));
    return ZBString(result);
}

bool keepEmptySingers()
{
    // The preference is read at each call, so a change takes effect with the next tap that
    // singerTap passes on. Without an entry the answer is false.
    return getPreferenceInt("BMQKeepEmptySingers", 0) != 0;
}

}  // namespace

// --- Row menu ------------------------------------------------------------------------------------------------

void ZBNodePlaylist::buildRowMenu()
{
    // The lambda captures nothing: the node travels as the void pointer and is cast back, so the
    // node must outlive any call the menu makes.
    rowMenu = std::make_unique<ZBMenu>(skin);
    ZBMenu& menu = *rowMenu;
    menu.setCallback([](void* node, int32_t index, int64_t value) {
        static_cast<ZBNodePlaylist*>(node)->onRowMenu(index, value);
    }, this);
    // The sidelist has one entry where the other lists have three, so the same entry sits at
    // different indexes in the two menus. Code that addresses entries by index has to know which
    // menu it has; onRowMenu goes by value instead.
    const bool isSidelist = controlId == getActionId("sidelist");
    const ZBString separator;
    menu.append(languageTextOrName("txt_menu_prelistensong"), 100, false);
    if (!isSidelist) {
        menu.append(ZBString("Send to Sidelist/Automix"), 120, false);
        menu.append(ZBString("Send all to Sidelist/Automix"), 121, false);
        menu.append(ZBString("Filter history by date"), 125, false);
    } else {
        menu.append(ZBString("Add/edit singer name"), 130, false);
    }
    menu.append(separator, 0, false);
    menu.append(languageTextOrName("txt_menu_loaddeck") + ZBString(" 1"), 200, false);
    menu.append(languageTextOrName("txt_menu_loaddeck") + ZBString(" 2"), 201, false);
    menu.append(separator, 0, false);
    menu.append(languageTextOrName("txt_menu_analyze"), 300, false);
    menu.append(languageTextOrName("txt_menu_analyze_all"), 301, false);
    menu.append(separator, 0, false);
    menu.append(languageTextOrName("txt_menu_editfileinfo"), 400, false);
    menu.append(separator, 0, false);
    menu.append(languageTextOrName("txt_menu_removedeadfiles"), 510, false);
    menu.append(languageTextOrName("txt_menu_addtolist"), 520, false);
    menu.append(languageTextOrName("txt_menu_exportplaylistasm3u"), 525, false);
    menu.append(languageTextOrName("txt_menu_exportplaylistascsv"), 526, false);
    menu.append(languageTextOrName("txt_menu_clearlist"), 530, false);
    menu.append(ZBString("Sort"), kMenuSort, false);
    menu.append(separator, 0, false);
    menu.append(ZBString("Toggle view mode"), kMenuToggleView, false);
}

void ZBNodePlaylist::showRowMenu()
{
    // The menu is built at the first popup and reused while rowMenu is set, so its texts and the
    // sidelist choice stay those of the time it was built.
    if (!rowMenu)
        buildRowMenu();
    // Filtering by date makes sense only for the history.
    if (controlId != getActionId("sidelist"))
        rowMenu->setEnabled(3, shownList && shownList->getType() == kHistoryListType);
    rowMenu->popup(menuX, menuY);
}

void ZBNodePlaylist::onRowMenu(int32_t index, int64_t value)
{
    // The view mode is only requested here and viewMode itself stays as it is. A second toggle
    // before the request is taken up therefore computes the same target again instead of going
    // back.
    if (value == kMenuSort)
        showSortMenu(menuX, menuY);
    else if (value == kMenuToggleView)
        requestedViewMode = viewMode == ArtworkView ? ColumnView : ArtworkView;
    else if (menuCallback)
        menuCallback(this, index, value);
}

// --- Questions -----------------------------------------------------------------------------------------------

void ZBNodePlaylist::removeWithQuestion()
{
    // The pointer is fetched once, before the question, so the answer applies to the list that was
    // shown when it was asked, even if shownList changes while the dialog is open.
    ZBList* list = shownList;
    if (!list)
        return;
    if (showMessageDialog(languageTextOrName("txt_confirm_physicalremove"), ZBString()))
        list->removeItem(-1, true);
}

int32_t ZBNodePlaylist::removeDeadFiles()
{
    // The shown list only decides whether the question is asked; the clean-up itself runs on the
    // database and is not given the list. A result of 0 can mean no list, a refusal or nothing
    // removed.
    if (!shownList)
        return 0;
    if (!showMessageDialog(languageTextOrName("txt_confirm_remove_dead_files"),
                           languageTextOrName("txt_continue_question")))
        return 0;
    // URLs are checked too: a stream that is gone is as dead as a missing file.
    const int32_t removed = ZBDatabase::getInstance()->removeDeadFiles(false);
    showMessageBox(withNumber(languageTextOrName("txt_deadfiles_removed"), removed), ZBString());
    return removed;
}

// --- Singer rows ---------------------------------------------------------------------------------------------

ZBString ZBNodePlaylist::singerSongText(int32_t trackId, float keyAdjust) const
{
    TZBDatabaseTrack track;
    if (!ZBDatabase::getInstance()->getTrack(trackId, &track)) {
        // The track is reset after a failed lookup so that nothing the call may have left in it
        // gets into the text. The placeholder then stands alone as the title, and a key adjustment
        // is still appended to it.
        track = TZBDatabaseTrack();
        track.tags[TAG_TITLE] = ZBString("--no-songs--");
    }
    ZBString text = joinArtistTitle(track.tags[TAG_ARTIST], track.tags[TAG_TITLE]);
    // "%.2f" writes the minus of a negative value itself, while a plus has to be spelled out: -1.5
    // gives " [key -1.50]" and 2 gives " [key +2.00]". At 0 the suffix stays empty.
    char suffix[64] = "";
    if (keyAdjust < 0)
        snprintf(suffix, sizeof suffix, " [key %.2f]", double(keyAdjust));
    else if (keyAdjust > 0)
        snprintf(suffix, sizeof suffix, " [key +%.2f]", double(keyAdjust));
    return text + ZBString(suffix);
}

int32_t ZBNodePlaylist::singerRowHeight(int32_t row)
{
    ZBListItem item;
    if (!shownList || !shownList->getItemAt(row, &item))
        return rowHeightPx;
    // The margin e is 5/42 of the plain row height, and drawSingerRow and singerTap compute it the
    // same way. The three must change together, or rows, texts and tap areas drift apart.
    const float R = float(rowHeightPx), F = fontSizePx, e = R * 5.0f / 42.0f;
    if (item.coll)
        return int32_t(R * 0.6f);
    // An open row holds its own song plus the further ones at 1.25 font sizes each, then the
    // margins and the name line. With a row height of 42, font size 16 and two further songs that
    // is 60 + 10 + 21 = 91; collapsed, the same row is 25 high.
    const float songs = float(item.moreSongs.size() + 1);
    return int32_t(songs * F * 1.25f + 2 * e + (F + e));
}

void ZBNodePlaylist::measureSingerTexts(ZBPlaylistRowPen& pen, bool approval)
{
    // A width of 1 or less counts as not yet measured, and a larger one is kept for good here.
    // After a change of font the widths have to be reset by whoever makes the change, or marks and
    // tap areas keep the old size.
    float unused = 0;
    if (songCountWidth <= 1)
        pen.measureText(ZBString("- 999 songs -"), fontName, fontSizePx, kRegular, songCountWidth, unused);
    if (!approval)
        return;
    if (denyWidth <= 1)
        pen.measureText(ZBString("| Deny"), fontName, fontSizePx, kBold, denyWidth, unused);
    if (approveDenyWidth <= 1)
        pen.measureText(ZBString("Approve | Deny"), fontName, fontSizePx, kBold, approveDenyWidth, approveDenyHeight);
}

void ZBNodePlaylist::drawSingerRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeightUnits)
{
    const float W = float(rowWidth), H = float(rowHeightUnits);
    const ZBRowColour& background = (row & 1) ? linecolor1 : linecolor2;
    // The background is painted before any lookup, so a row whose item cannot be read still
    // appears as an empty stripe.
    pen.fillBox(background, background, -0.5f, -0.5f, W + 0.5f, H + 0.5f, true);

    ZBList* list = shownList;
    ZBListItem item;
    if (!list || !list->getItemAt(row, &item))
        return;
    const bool collapsed = item.coll;
    // The songs shown with their key adjustments: the line's own, then the further ones found.
    std::vector<std::pair<int32_t, float>> songs{{item.id, item.kadj}};
    // A collapsed row shows only its own song, so the database lookups for the others are spared.
    // The track read here is thrown away; the call only tells whether the song still exists. The
    // line's own song is not tested, because singerSongText has a placeholder for it.
    if (!collapsed) {
        TZBDatabaseTrack unused;
        for (const ZBSingerSong& song : item.moreSongs)
            if (ZBDatabase::getInstance()->getTrack(song.id, &unused))
                songs.emplace_back(song.id, song.kadj);
    }
    if (row == list->getCursor())
        pen.drawRectangle(focused ? cursorcoloractive : cursorcolor, 0, 0, W, H);

    const float R = float(rowHeightPx), F = fontSizePx;
    const float e = R * 5.0f / 42.0f, g = R * 8.0f / 42.0f;
    const float nx = float(lrintf(R * 0.75f));
    pen.drawText(fontcolor, 0, 0, ZBString(std::to_string(row + 1)), fontName, F, kRegular, 3, int(lrintf(R * 0.53f)),
                 int(H));

    const ZBString name = item.singerName.isEmpty() ? ZBString("[singer]") : item.singerName;
    float nameWidth = 0, nameHeight = 0;
    pen.measureText(name + ZBString(":."), fontName, F, kBold, nameWidth, nameHeight);
    // The name gets its measured width plus 2, up to two thirds of the row less the gap g. For a
    // row 600 wide with g = 16 the limit is 384, so a name measured at 120 gets 122. If nothing
    // could be measured it gets half the row less g, here 284.
    const float nameBox = nameWidth > 0 ? std::min(nameWidth + 2, float((2 * rowWidth) / 3) - g)
                                        : float(rowWidth / 2) - g;
    if (collapsed)
        pen.drawText(fontcolor, nx, 0, name + ZBString(": "), fontName, F, kBold, 7, int(nameBox), int(H));
    else
        pen.drawText(fontcolor, nx, e, name + ZBString(": "), fontName, F, kBold, 8, int(nameBox), int(H - 2 * e));

    // The count's box starts one gap after the name's and ends one gap before the row's edge. With
    // W = 600, nameBox = 122, g = 16 and nx = 63, songArea is 383 and right is 201, so the box
    // ends at 584.
    const float songArea = W - nameBox - 2 * g - nx;
    const float right = W - songArea - g;
    const ZBString buttons(u"\u2B06\u2B07\u2716");
    float buttonsWidth = 0, unused = 0;
    pen.measureText(buttons + ZBString("_"), fontName, F, kRegular, buttonsWidth, unused);
    // A negative id means the singer has no song, which reads "0 songs"; otherwise the line's own
    // song counts along with the further ones.
    const int32_t count = item.id < 0 ? 0 : int32_t(item.moreSongs.size()) + 1;
    char countText[32];
    snprintf(countText, sizeof countText, "%d song%s", count, count == 1 ? "" : "s");

    if (collapsed) {
        pen.drawText(fontcolor, nx + nameBox, 0, singerSongText(item.id, item.kadj), fontName, F, kRegular, 7,
                     int(songArea), int(H));
        pen.drawText(fontcolorloaded, right, 0, ZBString(countText) + ZBString(u" \u25B8"), fontName, F, kRegular, 3,
                     int(songArea), int(H));
    } else {
        const int lineHeight = int(F * 1.25f);
        for (size_t i = 0; i < songs.size(); ++i) {
            // Songs start below the measured name line and follow at 1.25 font sizes. singerTap
            // has no pen to measure with and takes 1.1 font sizes for the name height.
            const float y = float(i) * F * 1.25f + 2 * e + nameHeight;
            pen.drawText(fontcolorloaded, R * 0.2f + nx, y, buttons, fontName, F, kRegular, 8, int(songArea),
                         lineHeight);
            pen.drawText(fontcolor, R * 0.2f + nx + buttonsWidth, y, singerSongText(songs[i].first, songs[i].second),
                         fontName, F, kRegular, 8, int(songArea), lineHeight);
        }
        pen.drawText(fontcolorloaded, right, e, ZBString(countText) + ZBString(u" \u25BE"), fontName, F, kRegular, 2,
                     int(songArea), int(H - 2 * e));
    }

    // A request waiting for approval, or the singer now on stage, is marked left of the count.
    const auto mark = [&](const char* text, const ZBRowColour& colour) {
        // The box ends where the widest expected count begins, so songCountWidth must be measured
        // before the mark is drawn; both callers below do that first.
        const int boxWidth = int(W - songCountWidth);
        if (collapsed)
            pen.drawText(colour, 0, 0, ZBString(text), fontName, F, kBold, 3, boxWidth, int(H));
        else
            pen.drawText(colour, 0, e, ZBString(text), fontName, F, kBold, 2, boxWidth, int(H - 2 * e));
    };
    if (item.needsApproval) {
        measureSingerTexts(pen, true);
        mark("Approve | Deny", tagColours[1]);
    }
    if (item.currentSinger) {
        measureSingerTexts(pen, false);
        mark("- PERFORMING -", tagColours[4]);
    }
}

// Returns true only when one of the three song buttons was used. Approving, denying and collapsing
// act on the list too but return false, as does a tap that hits nothing.
bool ZBNodePlaylist::singerTap(int32_t row, float x, float y, bool wasCursor)
{
    ZBList* list = shownList;
    ZBListItem item;
    if (!list || !list->getItemAt(row, &item))
        return false;
    const float W = width;
    // These limits come from measureSingerTexts, so they match the mark once the row has been
    // drawn. With W = 600, a count of 100, both words 120 and the deny part 50 wide, the area runs
    // from 380 to 500: left of 450 approves, the rest denies.
    if (item.needsApproval && x > W - songCountWidth - approveDenyWidth && x < W - songCountWidth &&
        y < approveDenyHeight * 1.5f) {
        list->lineAction(row, -1, -1, x < W - songCountWidth - denyWidth ? ZBList::kApprove : ZBList::kDeny, false);
        return false;
    }
    if (x > W * 0.88f) {
        list->lineAction(row, -1, -1, ZBList::kToggleCollapsed, keepEmptySingers());
        return false;
    }
    // The song buttons need an open row that already had the cursor, so a tap that merely picks
    // another row cannot move or remove a song.
    if (item.coll || !wasCursor)
        return false;
    const float R = float(rowHeightPx), F = fontSizePx, e = R * 5.0f / 42.0f;
    const int32_t further = int32_t(item.moreSongs.size());
    const long line = lrintf((y - (2 * e + F * 1.1f)) / (F * 1.25f) - 0.5f);
    const long button = lrintf((x - R * 0.95f) / (F * 0.95f) - 0.5f);
    if (line < 0 || line > further || button < 0 || button > 2)
        return false;
    // The order must match the arrow up, arrow down and cross that drawSingerRow paints from left
    // to right.
    static constexpr int actions[3] = {ZBList::kSongUp, ZBList::kSongDown, ZBList::kRemoveSong};
    list->lineAction(row, int(line), further + 1, actions[button], keepEmptySingers());
    return true;
}
