// The BMQ client's heartbeat: the singers queue and the host's decisions out, the guests' song
// requests in, every few seconds while the venue is connected.
#include <cjson/cJSON.h>

#include <cmath>
#include <limits>
#include <utility>

#include "common/ZBLogging.h"
#include "database/ZBDatabase.h"
#include "integrations/songrequest/ZBBmq.h"
#include "integrations/songrequest/ZBBmqService.h"
#include "net/ZBCurlRequest.h"

namespace {

// cJSON returns null for a null object or an absent name, so lookups can be nested without a check
// between them.
const cJSON* member(const cJSON* object, const char* name)
{
    return cJSON_GetObjectItemCaseSensitive(object, name);
}

// A text member; empty when absent or not a text.
std::string textOf(const cJSON* object, const char* name)
{
    const cJSON* item = member(object, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

// An integer member with any fraction cut off: fallback when absent, 0 when not a number.
int32_t integerOf(const cJSON* object, const char* name, int32_t fallback)
{
    const cJSON* item = member(object, name);
    // An absent member and a wrong one differ: with fallback 7, a missing name gives 7, while a
    // text or a JSON null gives 0.
    if (!item)
        return fallback;
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble))
        return 0;
    // Converting a double outside the int32_t range is undefined in C++, so the limits are applied
    // before the cast. 2.9 becomes 2, -2.9 becomes -2 and 3000000000 becomes 2147483647.
    const double cut = std::trunc(item->valuedouble);
    if (cut >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (cut <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(cut);
}

void logEntry(const char* operation, const ZBKaraokeRequestBase::QueueEntry& entry, int pos)
{
    ZBLOG("** bmq: %s trackId=%d, singer='%s', keyAdj=%.2f, pos=%d", operation, entry.trackId,
          entry.singer.c_str(), double(entry.keyAdjust), pos);
}

}  // namespace

std::string ZBBmq::queueEntryToJSON(std::list<QueueEntry>& list, std::shared_mutex* lock,
                                    std::list<QueueEntry>* taken)
{
    // Both lock objects are declared outside the branches so that the chosen one is held until the
    // function returns. Text and moved entries thus come from one hold, and no entry can slip in
    // between and be moved without having been written.
    std::unique_lock<std::shared_mutex> exclusive;
    std::shared_lock<std::shared_mutex> shared;
    if (lock && taken)
        exclusive = std::unique_lock(*lock);
    else if (lock)
        shared = std::shared_lock(*lock);

    cJSON* array = cJSON_CreateArray();
    for (const QueueEntry& entry : list) {
        cJSON* object = cJSON_CreateObject();
        cJSON_AddStringToObject(object, "singer_name", entry.singer.c_str());
        cJSON_AddStringToObject(object, "filename_id", entry.filenameId.c_str());
        cJSON_AddNumberToObject(object, "key_adjust", entry.keyAdjust);
        cJSON_AddBoolToObject(object, "playing_now", entry.playingNow);
        cJSON_AddStringToObject(object, "disc_id", entry.discId.c_str());
        cJSON_AddStringToObject(object, "artist", entry.artist.c_str());
        cJSON_AddStringToObject(object, "title", entry.title.c_str());
        // The array takes ownership of the object, so the one cJSON_Delete below frees the whole
        // tree.
        cJSON_AddItemToArray(array, object);
    }
    // Moves the list's nodes without copying them, and only after the loop has read them. Without
    // taken the list stays as it was.
    if (taken)
        taken->splice(taken->end(), list);
    char* printed = cJSON_PrintUnformatted(array);
    // The text is copied into the string before the buffer from cJSON is released.
    std::string text = printed ? printed : "[]";
    cJSON_free(printed);
    cJSON_Delete(array);
    return text;
}

bool ZBBmq::runHeartbeatTask()
{
    // Returning false ends the repetition. While merely disconnected the task returns true and
    // stays scheduled, so a later sign-in finds the heartbeat already running.
    if (destroying.load())
        return false;
    if (state.load() == 1)
        heartbeat();
    return true;
}

ZBBmq::Fields ZBBmq::buildHeartbeatForm(TakenEntries* taken)
{
    // Each list under its own hold of the lock: an entry added between two of them goes next time.
    Fields form;
    form["action"] = "heartbeat";
    // No lock, because only tasks on the client's queue touch missingTracks.
    form["tracks_missing"] = queueEntryToJSON(missingTracks, nullptr, &taken->missing);
    form["tracks_denied"] = queueEntryToJSON(deniedTracks, &listsLock, &taken->denied);
    form["tracks_approved"] = queueEntryToJSON(approvedTracks, &listsLock, &taken->approved);
    // Called without taken: the queue is a standing state sent whole every time, while the three
    // lists above are events that leave once they are delivered.
    form["tracks_queue"] = queueEntryToJSON(queueTracks, &listsLock);
    return form;
}

void ZBBmq::putBack(TakenEntries& taken)
{
    // Splicing at the front keeps the order of the decisions: with A and B taken and C added
    // during the request, the list becomes A, B, C. missingTracks needs no lock; the other two may
    // be filled by the caller's thread at this moment.
    missingTracks.splice(missingTracks.begin(), taken.missing);
    std::unique_lock guard(listsLock);
    deniedTracks.splice(deniedTracks.begin(), taken.denied);
    approvedTracks.splice(approvedTracks.begin(), taken.approved);
}

void ZBBmq::heartbeat()
{
    // Owns the entries while the request is under way. After a success it is simply destroyed on
    // return, which drops them as delivered.
    TakenEntries taken;
    const Fields form = buildHeartbeatForm(&taken);
    std::string url;
    ZBString error;
    cJSON* reply = nullptr;
    // By now the lists are already emptied, so a missing address has to go through putBack just
    // like a failed request. sendRequest fills reply only on success, so the failing path has
    // nothing to delete.
    if (!serviceURL(bmq::kHeartbeatPath, &url, &error) ||
        !sendRequest(url, nullptr, &form, std::string(), nullptr, &reply, ZBCurlRequest::Post, true, &error, false,
                     false)) {
        // The service never saw these decisions: they go with the next heartbeat.
        putBack(taken);
        return;
    }
    // The ids are read first, so the creator is notified of a new songbook ahead of the requests
    // that came in the same reply.
    readVenueIds(reply);
    readNewRequests(reply);
    cJSON_Delete(reply);
}

void ZBBmq::readVenueIds(const cJSON* reply)
{
    int32_t heldVenue;
    {
        // Held just for the copy; the lock is not kept while the reply is read or the creator is
        // notified.
        std::lock_guard guard(accountLock);
        heldVenue = venueId;
    }
    const int32_t heldSongbook = songbookId.load();
    // The held values serve as fallbacks, so a reply without these members changes nothing.
    const int32_t newVenue = integerOf(reply, "venue_id", heldVenue);
    const int32_t newSongbook = integerOf(reply, "songbook_id", heldSongbook);
    // The songbook id alone decides whether anything is stored. Holding venue 7 and songbook 3, a
    // reply of 7 and 4 notifies with 0, and one of 8 and 4 notifies with 1 because the venue
    // differs too.
    if (newSongbook == heldSongbook)
        return;
    ZBLOG("bmq: new/old venue_id = %d / %d, songbook_id = %d / %d", newVenue, heldVenue, newSongbook, heldSongbook);
    {
        std::lock_guard guard(accountLock);
        venueId = newVenue;
    }
    songbookId.store(newSongbook);
    notifyCreator(NotifySongbookChanged, ZBString(), newVenue != heldVenue ? 1 : 0);
}

void ZBBmq::readNewRequests(const cJSON* reply)
{
    const cJSON* requests = member(reply, "new_requests");
    // Also covers a reply without the member, since cJSON_IsArray is false for null.
    if (!cJSON_IsArray(requests))
        return;
    const cJSON* request = nullptr;
    cJSON_ArrayForEach(request, requests)
    {
        const float keyAdjust = float(integerOf(request, "key_adjust", 0));
        const std::string singer = textOf(member(request, "singer"), "nickname");
        const std::string fileName = textOf(member(request, "track"), "filename_id");
        // A request needs both a singer and a file name. One lacking either, or with "singer" or
        // "track" absent, is passed over without a log line, and the loop goes on.
        if (singer.empty() || fileName.empty())
            continue;
        const int trackId = ZBDatabase::getInstance()->findTrackId(-1, ZBString(fileName));
        // A negative id means the library has no such file. The creator is not told of it; the
        // entry goes back to the service in "tracks_missing" of the next heartbeat.
        if (trackId < 0) {
            QueueEntry missing;
            missing.trackId = -1;
            missing.filenameId = fileName;
            missing.singer = singer;
            missing.keyAdjust = keyAdjust;
            missingTracks.push_back(std::move(missing));
        } else {
            notifyCreator(NotifyNewRequest, ZBString(singer), trackId, keyAdjust);
        }
        ZBLOG("bmq: new request: singer='%s', filenameId='%s' (trackId=%d), keyAdjust=%.2f", singer.c_str(),
              fileName.c_str(), trackId, double(keyAdjust));
    }
}

void ZBBmq::updateQueue(std::list<QueueEntry> entries)
{
    ZBLOG("** bmq: updateQueue:");
    int pos = 0;
    for (const QueueEntry& entry : entries)
        ZBLOG("  - trackId=%d, filenameId='%s', singer='%s', keyAdj=%.2f, playingNow=%d, pos=%d", entry.trackId,
              entry.filenameId.c_str(), entry.singer.c_str(), double(entry.keyAdjust), entry.playingNow ? 1 : 0,
              pos++);
    std::unique_lock guard(listsLock);
    // Replaces the whole queue rather than merging, so of two updates between heartbeats only the
    // second is sent. The swap takes constant time, which keeps the hold short.
    queueTracks.swap(entries);
    // The old queue is released after the lock is let go.
    guard.unlock();
}

void ZBBmq::approveOrDenyTrack(const QueueEntry& entry, int pos, bool approve)
{
    ZBLOG("** bmq: approveOrDenyTrack trackId=%d, singer='%s', keyAdj=%.2f, pos=%d, approve=%d", entry.trackId,
          entry.singer.c_str(), double(entry.keyAdjust), pos, approve ? 1 : 0);
    // The entry is copied into a list of its own before the lock is taken; under the lock, splice
    // only relinks that node. The heartbeat therefore never waits for the copying of strings.
    std::list<QueueEntry> added{entry};
    std::list<QueueEntry>& target = approve ? approvedTracks : deniedTracks;
    std::unique_lock guard(listsLock);
    target.splice(target.end(), added);
}

void ZBBmq::removeTrackFromQueue(const QueueEntry& entry, int pos)
{
    logEntry("removeTrackFromQueue", entry, pos);
    std::list<QueueEntry> added{entry};
    std::unique_lock guard(listsLock);
    // A removal is reported to the service as a denial. queueTracks is not touched here and
    // changes only with updateQueue.
    deniedTracks.splice(deniedTracks.end(), added);
}

// The service learns of these from the next updateQueue, whose whole queue every heartbeat sends.
void ZBBmq::addTrackToQueue(const QueueEntry& entry, int pos)
{
    logEntry("addTrackToQueue", entry, pos);
}

void ZBBmq::editTrackForSingerInQueue(const QueueEntry& entry, int pos)
{
    logEntry("editTrackForSingerInQueue", entry, pos);
}

void ZBBmq::moveSingerInQueue(const QueueEntry& entry, int pos, int newPos)
{
    ZBLOG("** bmq: moveSingerInQueue trackId=%d, singer='%s', keyAdj=%.2f, pos=%d, newPos=%d", entry.trackId,
          entry.singer.c_str(), double(entry.keyAdjust), pos, newPos);
}

void ZBBmq::clearQueue()
{
    // queueTracks keeps its entries until updateQueue replaces them; an empty list passed there
    // makes the next heartbeat send "[]" as the queue.
    ZBLOG("** bmq: clearQueue");
}
