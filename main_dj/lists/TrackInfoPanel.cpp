/*
 * Fills the skin's track information controls from the cursor row of the active list node.
 * updateTrackInfoPanel compares that list and cursor with the pair it showed last and does nothing
 * while they are equal, so repeated calls cost little. On a difference it reads the record and
 * writes the texts and artwork, or writes placeholders when there is no track to read.
 * resetTrackInfoPanel forgets the pair and so forces the next update to write again.
 */
#include "main_dj/lists/TrackInfoPanel.h"

#include <ctime>

#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "database/KeyNotation.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/MainSkinLock.h"
#include "main_dj/shell/ZBFrameUpdate.h"

namespace {

// Kept for comparison only and not dereferenced, so it may point to a list that no longer exists.
ZBList* shownList = nullptr;
int32_t shownCursor = -1;
// Needed because no list with cursor -1 is also a real state: without this flag the first update
// would find it equal to the initial values and leave the placeholders unwritten.
bool shownOnce = false;

// Uses the local time zone and the C locale's date format; empty when the conversion fails or the
// text does not fit.
std::string localTimeText(int64_t secondsSince1970)
{
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    char text[256] = "";
    if (!localtime_r(&time, &local) || std::strftime(text, sizeof text, "%c", &local) == 0)
        return "";
    return text;
}

// A skin need not have each of these controls; a missing one is skipped.
void setPanelText(ZBSkin& skin, const char* name, const std::string& text)
{
    if (ZBDrawNode* node = skin.getControl(getActionId(name), -1))
        setText(node, ZBString(text));
}

}  // namespace

std::string formatDateAdded(int64_t secondsSince1970)
{
    return secondsSince1970 <= 0 ? "-" : localTimeText(secondsSince1970);
}

// One play gives "1 time, last on ..." and three give "3 times, last on ...". Both a time and a
// count are required, else "-".
std::string formatLastPlayed(int64_t secondsSince1970, int32_t playCount)
{
    if (secondsSince1970 <= 0 || playCount <= 0)
        return "-";
    return std::to_string(playCount) + " time" + (playCount == 1 ? "" : "s") + ", last on " +
           localTimeText(secondsSince1970);
}

// Leaves the controls as they are until the next update.
void resetTrackInfoPanel()
{
    shownList = nullptr;
    shownCursor = -1;
    shownOnce = false;
}

void updateTrackInfoPanel()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    auto* listNode = dynamic_cast<ZBNodePlaylist*>(activeListNode);
    ZBList* list = listNode ? listNode->getList() : nullptr;
    const int32_t cursor = list ? list->getCursor() : -1;
    // Compares the list and the row, not the track's contents: a record changed in place appears
    // only after a reset or a move of the cursor.
    if (shownOnce && list == shownList && cursor == shownCursor)
        return;
    // Stored before the track is read, so a failed read shows placeholders once and is not
    // repeated on each call.
    shownOnce = true;
    shownList = list;
    shownCursor = cursor;

    auto* image = dynamic_cast<ZBNodeBackImage*>(skin->getControl(getActionId("track_info_image"), -1));
    ZBListItem item;
    TZBDatabaseTrack track;
    if (ZBDatabase::getInstance() && list && cursor >= 0 && list->getTrackAt(cursor, &item, &track)) {
        auto tag = [&track](TagField field) { return track.tags[field].toStdString(); };
        setPanelText(*skin, "track_info_artist", tag(TAG_ARTIST));
        setPanelText(*skin, "track_info_title", tag(TAG_TITLE));
        setPanelText(*skin, "track_info_time", tag(TAG_TIME));
        setPanelText(*skin, "track_info_bpm", tag(TAG_BPM));
        // Built from the key index and not from the key text stored in the tags.
        setPanelText(*skin, "track_info_key", getKeyText(track.pitch_key));
        setPanelText(*skin, "track_info_genre", tag(TAG_GENRE));
        setPanelText(*skin, "track_info_year", tag(TAG_YEAR));
        setPanelText(*skin, "track_info_album", tag(TAG_ALBUM));
        setPanelText(*skin, "track_info_track", tag(TAG_TRACK));
        setPanelText(*skin, "track_info_comment", tag(TAG_COMMENT));
        setPanelText(*skin, "track_info_filename", tag(TAG_FILENAME));
        setPanelText(*skin, "track_info_added", formatDateAdded(track.dtAdded));
        setPanelText(*skin, "track_info_lastplayed", formatLastPlayed(track.dtPlayed, track.playCount));
        setPanelText(*skin, "track_info_rating", formatRatingStars(track.rating));
        if (image)
            image->setArtworkFromFile(track.tags[TAG_FILENAME], track.imgurl);
        return;
    }
    // Matched with names by position: indexes 0 to 2 take these texts and index 3 onwards takes
    // "-", so artist, title and time must stay first in names.
    const char* placeholders[] = {"Artist", "Title", "00:00"};
    const char* names[] = {"track_info_artist", "track_info_title", "track_info_time", "track_info_bpm",
                           "track_info_key", "track_info_genre", "track_info_year", "track_info_album",
                           "track_info_track", "track_info_comment", "track_info_filename", "track_info_added",
                           "track_info_lastplayed", "track_info_rating"};
    for (size_t i = 0; i < std::size(names); ++i)
        setPanelText(*skin, names[i], i < std::size(placeholders) ? placeholders[i] : "-");
    if (image)
        image->clearArtwork();
}
