/*
 * Fetches genre, playlist and track listings from Beatport or Beatsource, files their tracks in
 * the library database and manages Offline Locker membership. A public getter makes one list
 * request, which the client owns, and hands it to the kit as the callback record. The three page
 * callbacks all lead to handlePage, which adds the page to the request's result and either sends
 * for the next page with the same request or calls deliver. deliver posts the answer to the
 * caller's queue and frees the request, so nothing may touch the request afterwards. Locker
 * downloads use a track request instead, and their outcome arrives later through
 * fullTrackReaderCallback.
 */
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codecs/TagField.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "integrations/beatlink/ZBBeatLink.h"
#include "integrations/beatlink/ZBBeatLinkOwner.h"
#include "integrations/beatlink/ZBBeatLinkRequests.h"

namespace {

// Members are found without regard to case; one of another type counts as missing.
const cJSON* member(const cJSON* object, const char* name)
{
    // A null or non-object parent gives null, so lookups can be nested, as in the label's name
    // inside a release, without a check at each level.
    return cJSON_IsObject(object) ? cJSON_GetObjectItem(object, name) : nullptr;
}

// The returned text belongs to the JSON tree and is valid only as long as that tree; callers copy
// it into their own strings.
const char* textOf(const cJSON* object, const char* name)
{
    const cJSON* value = member(object, name);
    return cJSON_IsString(value) && value->valuestring ? value->valuestring : nullptr;
}

// Leaves *out untouched on failure, so a caller's default survives. A fraction is cut toward zero:
// 3.7 reads as 3. The upper bound is exclusive because 2^63 itself is one more than int64_t can
// hold, and a NaN fails both comparisons.
bool integerOf(const cJSON* object, const char* name, int64_t* out)
{
    const cJSON* value = member(object, name);
    // A number past the 64-bit range (1e300, say) has no integer value: converting it is undefined.
    if (!cJSON_IsNumber(value) || !(value->valuedouble >= -0x1p63 && value->valuedouble < 0x1p63))
        return false;
    *out = static_cast<int64_t>(value->valuedouble);
    return true;
}

beatport::PageCallback handlerOf(const ZBBeatLinkListRequest* request)
{
    // The kind of listing is read from which result container is set, the same test handlePage
    // uses, so a next page comes back through the callback its first page used.
    if (request->genres)
        return ZBBeatLink::getGenresCallback;
    return request->playlists ? ZBBeatLink::myPlaylistsCallback : ZBBeatLink::playlistTracksCallback;
}

constexpr const char* kNotConnected = "not connected";
constexpr const char* kNotConnectedOnline = "not connected online";

}  // namespace

// --- requests and their routes ------------------------------------------------------------------

ZBBeatLinkListRequest* ZBBeatLink::newListRequest(PageKind kind, bool itemsAreTracks, bool guest)
{
    auto request = std::make_unique<ZBBeatLinkListRequest>();
    request->client = this;
    request->isBeatport = isBeatport;
    request->itemsAreTracks = itemsAreTracks;
    request->isGuest = guest;
    // Exactly one of the three containers is created. handlePage relies on this to tell how a page
    // must be read.
    if (kind == PageKind::Genres)
        request->genres = std::make_shared<std::list<Genre>>();
    else if (kind == PageKind::Playlists)
        request->playlists = std::make_shared<std::list<Playlist>>();
    else
        request->playlist = std::make_shared<Playlist>();
    // Taken before the move below, which leaves the local pointer empty. The list keeps ownership;
    // callers and the kit hold only this raw pointer until freeListRequest.
    ZBBeatLinkListRequest* made = request.get();
    std::lock_guard guard(requestsLock);
    listRequests.push_back(std::move(request));
    return made;
}

void ZBBeatLink::freeListRequest(ZBBeatLinkListRequest* request)
{
    std::lock_guard guard(requestsLock);
    // Finds the request by address. A pointer that is not in the list is ignored, and the loop
    // leaves right after erasing because the iterator is no longer valid then.
    for (auto entry = listRequests.begin(); entry != listRequests.end(); ++entry)
        if (entry->get() == request) {
            listRequests.erase(entry);
            return;
        }
}

// Ends the request: the pointer is dangling once this returns. The callback to use is chosen by
// which done function is set, not by the containers, because refuse empties those first.
void ZBBeatLink::deliver(ZBBeatLinkListRequest* request, bool ok, const ZBString& error)
{
    if (request->genresDone) {
        // The callback and the shared result are copied into the posted call, since the request is
        // gone before a queued call runs. Posting happens outside requestsLock, so a callback run
        // at once for a null queue can start another listing.
        auto done = request->genresDone;
        auto genres = request->genres;
        beatlink::post(request->queue, [done, ok, error, genres] { return done(ok, error, genres); });
    } else if (request->playlistsDone) {
        auto done = request->playlistsDone;
        auto playlists = request->playlists;
        beatlink::post(request->queue, [done, ok, error, playlists] { return done(ok, error, playlists); });
    } else if (request->playlistDone) {
        auto done = request->playlistDone;
        auto playlist = request->playlist;
        beatlink::post(request->queue, [done, ok, error, playlist] { return done(ok, error, playlist); });
    }
    freeListRequest(request);
}

void ZBBeatLink::refuse(ZBBeatLinkListRequest* request, const char* error)
{
    // A refused caller gets a null result along with the error. A listing that fails in handlePage
    // differs: it passes on whatever the earlier pages had collected, with ok set to false.
    request->genres.reset();
    request->playlists.reset();
    request->playlist.reset();
    deliver(request, false, ZBString(error));
}

void ZBBeatLink::getGenres(GenresCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    // Read once and kept in the request, so later pages go to the same kit client as the first
    // even if the mode changes in between.
    const bool guest = inGuestMode();
    ZBBeatLinkListRequest* request = newListRequest(PageKind::Genres, false, guest);
    request->genresDone = std::move(done);
    request->queue = queue;
    // The request is filled in before this check so that a refusal can reach the caller through
    // deliver, on the same queue as a normal answer.
    const int32_t current = state.load();
    if (!kitClient || current == 0 || current == 2)
        refuse(request, kNotConnectedOnline);
    else if (guest)
        beatport::guestGenres(clientFor(true), request, getGenresCallback, {}, 1, 10);
    else
        beatport::send(kitClient, getGenresCallback, request, beatport::newRequest("/catalog/genres", {{"enabled", "true"}}));
}

void ZBBeatLink::getPlaylists(ZBString path, PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    const bool guest = inGuestMode();
    const std::string route = path.toStdString();
    if (guest && route.empty())
        return;
    ZBBeatLinkListRequest* request = newListRequest(PageKind::Playlists, false, guest);
    request->playlistsDone = std::move(done);
    request->queue = queue;
    // Unlike genres, playlists are refused only in state 0. With no path the account's own
    // playlists are listed, otherwise the path is sent as it is.
    if (!kitClient || state.load() == 0)
        refuse(request, kNotConnected);
    else if (route.empty())
        beatport::ownPlaylists(kitClient, myPlaylistsCallback, request, 1);
    else
        beatport::send(clientFor(guest), myPlaylistsCallback, request, beatport::newRequest(route.c_str()));
}

void ZBBeatLink::getPlaylistTracks(int64_t id, ZBString path, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    const bool guest = inGuestMode();
    const std::string route = path.toStdString();
    if (guest && route.empty())
        return;
    // Tells handlePage whether a list element is the track itself or an object holding it under
    // "track". The caller's own playlists, the locker and any path containing "curation/playlists"
    // use the wrapped form; other paths list tracks directly.
    const bool itemsAreTracks = !route.empty() && route.find("curation/playlists") == std::string::npos;
    ZBBeatLinkListRequest* request = newListRequest(PageKind::Tracks, itemsAreTracks, guest);
    request->playlistDone = std::move(done);
    request->queue = queue;
    // A path takes precedence over the id. Without one, id -1 stands for the Offline Locker and
    // any other id for one of the account's playlists.
    if (!kitClient || state.load() == 0)
        refuse(request, kNotConnected);
    else if (!route.empty())
        beatport::send(clientFor(guest), playlistTracksCallback, request, beatport::newRequest(route.c_str()));
    else if (id == -1)
        beatport::lockerTracks(kitClient, playlistTracksCallback, request);
    else
        beatport::ownPlaylistTracks(kitClient, playlistTracksCallback, request, id, 1);
}

void ZBBeatLink::getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    if (!done)
        return;
    const bool guest = inGuestMode();
    // Read once, because the item shape and the route chosen below must agree: state 2 searches
    // the locker, whose items wrap the track, and the other connected states search the catalogue,
    // whose items are tracks.
    const int32_t current = state.load();
    const std::string query = text.toStdString();
    ZBBeatLinkListRequest* request = newListRequest(PageKind::Tracks, current != 2, guest);
    request->playlistDone = std::move(done);
    request->queue = queue;
    if (!kitClient || current == 0)
        refuse(request, kNotConnectedOnline);
    else if (current == 2)
        beatport::lockerSearch(kitClient, playlistTracksCallback, request, query.c_str());
    else
        beatport::send(clientFor(guest), playlistTracksCallback, request,
                       beatport::newRequest("/catalog/search", {{"type", "tracks"}, {"q", query}}));
}

// --- pages ----------------------------------------------------------------------------------------

void ZBBeatLink::getGenresCallback(beatport::Client* client, void* record, beatport::Request* request, int32_t status,
                                   const char* error, const cJSON* page, const char* nextUrl, const char*,
                                   int32_t total, int32_t count, int32_t pageNumber, int32_t pageCount)
{
    // The kit hands back the record given with the request; through it this static function finds
    // the client object. The other two callbacks forward here, and handlePage tells the listings
    // apart by their container.
    auto* list = static_cast<ZBBeatLinkListRequest*>(record);
    if (list)
        list->client->handlePage(list, client, request, status, error, page, nextUrl, total, count, pageNumber,
                                 pageCount);
}

void ZBBeatLink::playlistTracksCallback(beatport::Client* client, void* record, beatport::Request* request,
                                        int32_t status, const char* error, const cJSON* page, const char* nextUrl,
                                        const char*, int32_t total, int32_t count, int32_t pageNumber,
                                        int32_t pageCount)
{
    getGenresCallback(client, record, request, status, error, page, nextUrl, nullptr, total, count, pageNumber,
                      pageCount);
}

void ZBBeatLink::myPlaylistsCallback(beatport::Client* client, void* record, beatport::Request* request,
                                     int32_t status, const char* error, const cJSON* page, const char* nextUrl,
                                     const char*, int32_t total, int32_t count, int32_t pageNumber, int32_t pageCount)
{
    getGenresCallback(client, record, request, status, error, page, nextUrl, nullptr, total, count, pageNumber,
                      pageCount);
}

void ZBBeatLink::handlePage(ZBBeatLinkListRequest* request, beatport::Client*, beatport::Request* kitRequest,
                            int32_t status, const char* error, const cJSON* page, const char* nextUrl, int32_t total,
                            int32_t count, int32_t pageNumber, int32_t pageCount)
{
    if (status != beatport::StatusOk) {
        std::printf("error %s\n", error ? error : "");
        std::fflush(stdout);
        // The kit may give no error text, and an empty string takes its place. The request is
        // freed here, so the return must follow.
        deliver(request, false, ZBString(error ? error : ""));
        return;
    }

    bool lastPage = false;
    bool pagesByCount = true;  // whether a next page is asked for while one is announced
    if (request->genres) {
        const cJSON* element = nullptr;
        // A null page simply yields no elements. Entries without a name or a numeric id are
        // skipped without failing the listing.
        cJSON_ArrayForEach(element, page) {
            int64_t id = 0;
            const char* name = textOf(element, "name");
            if (name && integerOf(element, "id", &id))
                request->genres->push_back(Genre{id, name});
        }
        lastPage = pageNumber >= pageCount;
    } else if (request->playlists) {
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, page) {
            Playlist playlist;
            // The -1 makes a missing id fail the same test below that drops negative ones. A
            // playlist without a name is kept, with its name left unset.
            if (!integerOf(element, "id", &playlist.id))
                playlist.id = -1;
            if (const char* name = textOf(element, "name"))
                playlist.name = ZBString(name);
            if (playlist.id >= 0)
                request->playlists->push_back(std::move(playlist));
        }
        // A page count of 0 does not end a playlist listing by itself, as it does for genres: page
        // 1 of 0 still follows a next link if there is one.
        lastPage = pageNumber >= pageCount && pageCount >= 1;
    } else {
        const cJSON* items = page;
        // A page of direct tracks may be an object with the array under "tracks" instead of a bare
        // array. Without such an array the page itself is walked.
        if (request->itemsAreTracks && cJSON_IsObject(page))
            if (const cJSON* tracks = member(page, "tracks"); cJSON_IsArray(tracks))
                items = tracks;
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, items) {
            // A wrapped element with no "track" member gives null and is passed over. The result
            // of parseTracks is ignored, so one unusable track does not stop the rest.
            const cJSON* track = request->itemsAreTracks ? element : member(element, "track");
            if (track)
                parseTracks(track, request->playlist.get(), request->isBeatport);
        }
        // Two signs end a track listing: the last of a known number of pages, or a page whose
        // count equals the total, meaning everything came at once.
        lastPage = (pageNumber >= pageCount && pageCount > 0) || total == count;
        pagesByCount = total != count;
    }

    if (!lastPage && nextUrl && *nextUrl && pagesByCount) {
        beatport::Request* next = beatport::copyRequestWithUrl(kitRequest, nextUrl);
        if (next) {
            // The same request travels on, so results pile up in its container. From here the next
            // answer owns it and may free it, hence the immediate return.
            beatport::send(clientFor(request->isGuest), handlerOf(request), request, next);
            return;
        }
    }
    // The last page, or a listing that announces more pages but gives no way to reach them: what
    // was collected is the answer.
    deliver(request, true, ZBString());
}

// --- library tracks -------------------------------------------------------------------------------

bool ZBBeatLink::parseTracks(const cJSON* track, Playlist* playlist, bool isBeatport)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    int64_t trackId = -1;
    // Links must read back as a track id: a negative one never would.
    if (!library || !integerOf(track, "id", &trackId) || trackId < 0)
        return false;
    const ZBString link(std::string(isBeatport ? "beatport://track/" : "beatsource://track/") +
                        std::to_string(trackId));
    // A track already in the library is reused as it stands: its tags are not refreshed from the
    // page, and only its id goes into the playlist.
    int32_t id = library->findTrackId(-1, link);
    if (id < 0) {
        TZBDatabaseTrack record;
        record.reset(true);
        record.tag(TAG_FILENAME) = link;
        record.mediatype = 0;
        // The same status the locker code writes after a removal or a failed download; 1 marks a
        // requested download and 2 a finished one.
        record.ostatus = 4;

        char artists[beatport::kArtistsTextSize];
        beatport::artistsText(artists, track);
        record.tag(TAG_ARTIST) = ZBString(artists);

        const char* name = textOf(track, "name");
        std::string title = name ? name : "";
        if (const char* mix = textOf(track, "mix_name"))
            title += std::string(" - ") + mix;
        record.tag(TAG_TITLE) = ZBString(title);
        if (const char* genre = textOf(member(track, "genre"), "name"))
            record.tag(TAG_GENRE) = ZBString(genre);

        const cJSON* key = member(track, "key");
        int64_t camelotNumber = 0;
        const char* camelotLetter = textOf(key, "camelot_letter");
        if (camelotLetter && integerOf(key, "camelot_number", &camelotNumber)) {
            char keyText[48];
            // Number and letter are joined before parsing: 8 and "A" give "8A". If either is
            // missing, the key keeps the value it had after reset.
            std::snprintf(keyText, sizeof keyText, "%d%s", static_cast<int>(camelotNumber), camelotLetter);
            record.pitch_key = getKeyFromText(keyText);
        }
        int64_t bpm = 0;
        if (integerOf(track, "bpm", &bpm)) {
            char bpmText[32];
            std::snprintf(bpmText, sizeof bpmText, "%.1f", static_cast<double>(bpm));
            record.tag(TAG_BPM) = ZBString(bpmText);
        }
        record.tag(TAG_ALBUM) = ZBString(isBeatport ? "Beatport" : "Beatsource");

        const cJSON* release = member(track, "release");
        std::string comment;
        if (const char* releaseName = textOf(release, "name"))
            comment = releaseName;
        // The label is only appended to a release name, giving "Release - Label". Without a name
        // the comment stays empty rather than starting with a dash.
        if (const char* label = textOf(member(release, "label"), "name"); label && !comment.empty())
            comment += std::string(" - ") + label;
        record.tag(TAG_COMMENT) = ZBString(comment);
        if (const char* image = textOf(member(release, "image"), "uri"))
            record.imgurl = ZBString(image);
        // Keeps the leading year of a date such as "2021-05-14", giving "2021". A shorter text is
        // taken whole.
        if (const char* released = textOf(track, "new_release_date"))
            record.tag(TAG_YEAR) = ZBString(std::string(released).substr(0, 4));
        record.isExplicit = cJSON_IsTrue(member(track, "is_explicit"));

        // A length past 23 days is no track's: as milliseconds it would not fit the record's
        // 32 bits and would come out negative.
        constexpr int64_t kLongestLengthMs = 2000000000;
        int64_t lengthMs = 0;
        // A missing or oversized length becomes 0, which leaves the duration and time unset below.
        const float seconds = integerOf(track, "length_ms", &lengthMs) && lengthMs <= kLongestLengthMs
                                  ? static_cast<float>(lengthMs) / 1000.0f
                                  : 0;
        if (seconds > 0) {
            // Rounded, not cut, because the trip through float seconds can land just below the
            // whole millisecond. For 215500 ms, seconds is 215.5, the duration is 215500 again,
            // and the time rounds to 216 seconds, shown as "03:36". Minutes are not carried into
            // hours: 3700 seconds gives "61:40".
            record.duration_ms = static_cast<int32_t>(std::lround(seconds * 1000.0f));
            const int whole = static_cast<int>(std::lround(seconds));
            char time[32];
            std::snprintf(time, sizeof time, "%02d:%02d", whole / 60, whole % 60);
            record.tag(TAG_TIME) = ZBString(time);
            record.dtAdded = getUnixTimeMs() / 1000;
        }
        id = library->addTrack(&record);
        if (id < 0)
            return false;
    }
    // The playlist is optional: with null the track is only entered in the library.
    if (playlist)
        playlist->tracks.push_back(ZBListItem(id));
    return true;
}

// --- Offline Locker -------------------------------------------------------------------------------

int32_t ZBBeatLink::getOfflineLockerLimit()
{
    // Zero stands for no usable locker, whether the client is absent, the state is below 2 or the
    // account lacks the feature.
    if (!kitClient || state.load() < 2 || !beatport::lockerAvailable(kitClient))
        return 0;
    return beatport::lockerLimit(kitClient);
}

bool ZBBeatLink::setTrackInOfflineLocker(int64_t trackId, bool keep)
{
    if (!kitClient || state.load() < 2)
        return false;
    if (!beatport::lockerAvailable(kitClient)) {
        notify(ZBString("Offline Locker is not supported for this account. Please upgrade your subscription."), false);
        return false;
    }
    const ZBString link(trackLink(trackId));
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!keep) {
        // Removal is not waited for: the status is reset and the owner told to reload at once, and
        // true is returned without an answer from the kit.
        beatport::lockerRemove(kitClient, trackId);
        if (library)
            library->setOStatus(link, 4, true);
        postToOwner(&ZBBeatLinkOwner::refreshOfflineLocker);
        return true;
    }
    ZBBeatLinkTrackRequest* request = newTrackRequest();
    // Must be set before lockerAdd, since the answer may arrive on the kit's thread and
    // onTrackAnswer uses this flag to send it to onLockerAnswer.
    request->isOfflineRequest = true;
    // Marked before the kit may complete the download on its thread; a refusal restores the mark.
    TZBDatabaseTrack before;
    const bool known = library && library->findTrack(-1, link, &before);
    if (library)
        library->setOStatus(link, 1, true);
    if (!beatport::lockerAdd(kitClient, trackId, fullTrackReaderCallback, request)) {
        // Only a track found beforehand has an earlier status to go back to.
        if (known)
            library->setOStatus(link, before.ostatus, true);
        // Closes the request, so an answer that still arrives is dropped by onTrackAnswer and
        // cannot change the restored status.
        request->alreadyProcessed.store(true);
        return false;
    }
    // True means only that the kit accepted the download. Success or failure is recorded later by
    // onLockerAnswer.
    return true;
}
