// The BMQ client's songbook: the host publishes library lists as the venue's songbook.
#include <cjson/cJSON.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBList.h"
#include "integrations/KaraokeRequest/BmqSongbook.h"
#include "integrations/KaraokeRequest/ZBBmq.h"
#include "integrations/KaraokeRequest/ZBBmqService.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kNoContent = "no content";

// Serves formats with one or two %d, as C ignores arguments that the format does not use. Text
// beyond 255 characters would be cut.
ZBString formatted(const char* format, int first, int second = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, first, second);
    return ZBString(text);
}

// Whole minutes, rounded half to even (90 s is 2 minutes).
int roundedMinutes(int64_t seconds)
{
    // nearbyint follows the current rounding mode, a setting of the whole thread, so the mode is
    // put back afterwards. 150 s is 2.5 and gives 2; 210 s is 3.5 and gives 4.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const int minutes = int(std::nearbyint(double(seconds) / 60.0));
    std::fesetround(previous);
    return minutes;
}

}  // namespace

// Asks its questions first and posts the upload last. A return before the pacing time is set
// leaves the user free to try again at once.
void ZBBmq::submitCatalogContent(std::list<ZBList*> lists)
{
    if (lists.empty()) {
        ZBLOG("error: no catalog list of lists");
        return;
    }
    const int64_t now = clock().wallSeconds();
    const int64_t elapsed = now - lastSongbookUpload;
    // A last upload of 0 means none yet. With a pacing of 600 s, an upload 450 s ago leaves 150 s
    // and the box says 2 minutes; one 555 s ago leaves 45 s and it says 45 seconds.
    if (lastSongbookUpload > 0 && elapsed < getConfig().songbookPacingSeconds) {
        const int64_t remaining = getConfig().songbookPacingSeconds - elapsed;
        showMessageBox(remaining >= 60
                           ? formatted("Please don't send another catalog/songbook so soon - wait %d minute(s)",
                                       roundedMinutes(remaining))
                           : formatted("Please don't send another catalog/songbook so soon - wait %d second(s)",
                                       int(remaining)),
                       ZBString());
        return;
    }

    int64_t total = 0;
    for (ZBList* list : lists)
        if (list)
            total += list->getCount();
    // Too many tracks only brings a question, since collectSongbookSongs is given the same limit;
    // having none ends the upload.
    if (total > kSongbookMaxTracks) {
        if (!showMessageDialog(formatted("You have %d karaoke tracks which is more than the max recommended %d tracks "
                                         "- only these tracks will be visible. Continue?",
                                         int(total), kSongbookMaxTracks),
                               ZBString()))
            return;
    } else if (total < 1) {
        notifyCreator(NotifyUploadFailed, ZBString(kNoContent));
        showMessageBox(ZBString("No tracks available for the catalog/songbook. Add tracks or check your BMQ "
                                "settings/preferences!"),
                       ZBString());
        return;
    }
    if (songbookId.load() >= 0 &&
        !showMessageDialog(ZBString("Uploading a new catalog/songbook may reset the queue/requests for existing "
                                    "customers. Continue?"),
                           ZBString()))
        return;
    // Used as entered, also when empty (a cancelled entry).
    const ZBString name = getTextFromUser(ZBString("Please enter the venue / songbook name"),
                                          ZBString("Venue / Songbook name"), ZBString("Songbook"));
    // Set before the upload has run, so the pacing counts attempts, whatever their outcome.
    lastSongbookUpload = now;

    // The lists are read here, while the caller still holds them; the upload takes the songs.
    std::shared_ptr<cJSON> songs(collectSongbookSongs(lists, kSongbookMaxTracks), cJSON_Delete);
    // The task shares ownership of the tree, which is freed with the last copy of the pointer;
    // uploadSongbook must not delete it.
    post([this, name, songs] { uploadSongbook(name, songs.get()); });
}

// Reports in order: prepare, start, then done or failed. Without songs it goes from prepare
// straight to failed.
void ZBBmq::uploadSongbook(const ZBString& name, const cJSON* songs)
{
    notifyCreator(NotifyUploadPrepare, ZBString("prepare"));
    if (!songs || cJSON_GetArraySize(songs) == 0) {
        notifyCreator(NotifyUploadFailed, ZBString(kNoContent));
        // A modal box belongs to the user interface's thread, never to the client's.
        runAfterEvent([] { showMessageBox(ZBString("No content available for the catalog/songbook (2)."), ZBString()); });
        return;
    }
    Fields form;
    form["songbook"] = songbookDocument(name, songs);
    form["action"] = "upload";
    form["playback_tool"] = "10";
    form["songbook_desc"] = "Test songbook1";
    notifyCreator(NotifyUploadStart, ZBString("uploading"));

    std::string url;
    ZBString error;
    // No reply pointer is given, so sendRequest frees the tree and only the outcome counts. When
    // the address cannot be made, nothing is sent.
    const bool sent = serviceURL(bmq::kSongbooksPath, &url, &error) &&
                      sendRequest(url, nullptr, &form, std::string(), nullptr, nullptr, ZBCurlRequest::Post, true,
                                  &error, false, false);
    // After a success the text is empty, as sendRequest clears it.
    notifyCreator(sent ? NotifyUploadDone : NotifyUploadFailed, error);
}
