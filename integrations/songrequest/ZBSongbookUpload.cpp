/*
 * Decides whether a songbook upload may start and builds the JSON text for it. askSongbookUpload
 * runs the refusals and questions and notes the accepted time in the caller's pacing;
 * collectSongbookSongs merges the lists into one array, and songbookDocument wraps that array as
 * text. The array belongs to the caller from the moment it is returned, and the document only
 * refers to it. Nothing is remembered here between calls.
 */
#include "integrations/songrequest/ZBSongbookUpload.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/runtime/ZBServiceWindowParent.h"

namespace {

// Both numbers are passed as long long, so a format must use %lld for them. A format with one
// placeholder ignores second. Text beyond 255 characters is cut.
ZBString formatted(const char* format, long long first, long long second = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, first, second);
    return ZBString(text);
}

}  // namespace

bool askSongbookUpload(const std::list<ZBList*>& lists, const ZBSongbookAsk& ask, ZBSongbookPacing* pacing,
                       ZBString* name)
{
    wxWindow* parent = getServiceWindowParent();
    if (lists.empty()) {
        ZBLOG("error: no catalog list of lists");
        return false;
    }
    // A lastUpload of -1 or 0 means no wait. With 120 seconds of pacing and 30 elapsed, 90 remain:
    // 1.5 minutes, which llrint rounds to 2 in its default mode. With 80 elapsed, the message says
    // 40 seconds.
    const int64_t elapsed = ask.now - pacing->lastUpload;
    if (pacing->lastUpload > 0 && elapsed < ask.pacingSeconds) {
        const int64_t remaining = ask.pacingSeconds - elapsed;
        showMessageBox(remaining >= 60 ? formatted("Please don't send another catalog/songbook so soon - wait %lld "
                                                   "minute(s)",
                                                   std::llrint(double(remaining) / 60.0))
                                       : formatted("Please don't send another catalog/songbook so soon - wait %lld "
                                                   "second(s)",
                                                   remaining),
                       ZBString(), parent);
        return false;
    }
    // Null entries are skipped, so lists holding nothing but nulls count as 0 and end in the
    // no-tracks message.
    int64_t total = 0;
    for (ZBList* list : lists)
        if (list)
            total += list->getCount();
    // Exactly kSongbookMaxTracks passes without a question. Going on with more cuts nothing here;
    // the total is only compared.
    if (total > kSongbookMaxTracks) {
        if (!showMessageDialog(formatted("You have %lld karaoke tracks which is more than the max recommended %lld "
                                         "tracks - only these tracks will be visible. Continue?",
                                         total, kSongbookMaxTracks),
                               ZBString(), parent))
            return false;
    } else if (total < 1) {
        if (ask.noContent)
            ask.noContent();
        showMessageBox(ZBString("No tracks available for the catalog/songbook. Add tracks or check your ") +
                           ZBString(ask.serviceName) + ZBString(" settings/preferences!"),
                       ZBString(), parent);
        return false;
    }
    if (ask.hasSongbook &&
        !showMessageDialog(ZBString("Uploading a new catalog/songbook may reset the queue/requests for existing "
                                    "customers. Continue?"),
                           ZBString(), parent))
        return false;
    *name = getTextFromUser(ZBString("Please enter the venue / songbook name"), ZBString("Venue / Songbook name"),
                            ZBString("Songbook"), parent);
    // Set after the last question that can refuse, so a cancelled upload starts no waiting time.
    // The time is the one the caller passed in, not the moment the dialogs closed.
    pacing->lastUpload = ask.now;
    return true;
}

cJSON* collectSongbookSongs(const std::list<ZBList*>& lists, int maxPerList)
{
    cJSON* songs = nullptr;
    for (ZBList* list : lists) {
        if (!list)
            continue;
        cJSON* exported = ZBList::exportJson(list, maxPerList);
        if (!exported)
            continue;
        // The first exported array becomes the result itself, and later ones are emptied into it.
        // Lists giving 2 and 3 songs yield one array of 5; maxPerList limits each list, not the
        // sum. An exported array without songs still counts, so the result may be empty rather
        // than null.
        if (!songs) {
            songs = exported;
            continue;
        }
        // Moved, not copied: a large songbook is never held twice.
        while (cJSON* song = cJSON_DetachItemFromArray(exported, 0))
            cJSON_AddItemToArray(songs, song);
        // Its songs have moved, so only the empty array is freed.
        cJSON_Delete(exported);
    }
    return songs;
}

std::string songbookDocument(const ZBString& name, const cJSON* songs)
{
    // cJSON's calls accept null, so if the document cannot be created the steps below do nothing
    // and the text is "".
    cJSON* document = cJSON_CreateObject();
    cJSON* songbook = cJSON_AddObjectToObject(document, "songbook");
    cJSON_AddStringToObject(songbook, "name", name.toStdString().c_str());
    cJSON_AddStringToObject(songbook, "description", "My super awesome songbook");
    cJSON_AddNumberToObject(songbook, "default", 1);
    // A reference: the songs are printed where they are and stay the caller's.
    cJSON_AddItemReferenceToObject(songbook, "songs", const_cast<cJSON*>(songs));
    const std::string text = printedJSON(document, false);
    // Must follow the printing. cJSON marks the reference item, so this frees that item but not
    // the songs it points to.
    cJSON_Delete(document);
    return text;
}
