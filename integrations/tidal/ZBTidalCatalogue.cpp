// The TIDAL client's catalogue: categories, mixes, playlists, playlist items and the search,
// turned into library tracks whose links the decks later hand back to the client.

#include <cjson/cJSON.h>

#include "codecs/TagField.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBDatabase.h"
#include "integrations/runtime/ZBJsonText.h"
#include "integrations/runtime/ZBServiceIds.h"
#include "integrations/tidal/ZBTidal.h"
#include "net/ZBCurlRequest.h"

namespace {

// Page length used for playlist lists and for items fetched through a given path. The paging loops
// also use it as the offset step, so limit and step have to stay equal or rows would be skipped or
// fetched twice.
constexpr int kPageSize = 50;
constexpr int kUnpagedItemsPageSize = 100;
// Upper bound on the rows one result list may hold. It is checked both while a page is read and
// before the next page is asked for, so an endless list stops at 1000 entries.
constexpr size_t kListCap = 1000;
constexpr int32_t kLongestTrackSeconds = 24 * 60 * 60;

// A missing member, or one that is not a number, reads as 0, so callers can't tell it from a real
// 0. A fraction loses its decimals: 3.9 gives 3.
int32_t intOf(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

// The array "items" of an answer, or the answer itself when it has none.
const cJSON* itemsOf(const cJSON* root)
{
    const cJSON* items = cJSON_GetObjectItemCaseSensitive(root, "items");
    return items ? items : root;
}

}  // namespace

// Returns true when the request must be given up, and only then writes the error text. The request
// methods call it first, so a client whose state is 0 stops before an address is built.
bool ZBTidal::notConnected(ZBString* error) const
{
    if (state.load() != 0)
        return false;
    *error = ZBString("not connected");
    return true;
}

// Shared front half of the category and mix requests: it checks the connection, builds the address
// and sends a GET whose one query parameter is the country. After a true return the caller owns
// the tree and has to release it with cJSON_Delete.
bool ZBTidal::getForCountry(const char* path, cJSON** tree, ZBString* error)
{
    if (notConnected(error))
        return false;
    std::string url;
    if (!apiAddress(path, &url, error))
        return false;
    return sendRequest(url, {{"countryCode", countryCode}}, tree, ZBCurlRequest::Get, error, false, false, nullptr, 0);
}

bool ZBTidal::requestCategories(std::list<Genre>* result, ZBString* error, int kind)
{
    // The number comes from a CategoryKind cast to int in getGenres(), getMoods() and
    // getFeatured(), so the enumerator values must agree with this chain. Any value other than 0,
    // 1 or 2 asks for "/unknown".
    const char* path = kind == 0 ? "/genres" : kind == 1 ? "/moods" : kind == 2 ? "/featured" : "/unknown";
    cJSON* tree = nullptr;
    if (!getForCountry(path, &tree, error))
        return false;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, itemsOf(tree)) {
        Genre genre{jsonTextMember(element, "path"), jsonTextMember(element, "name")};
        // The featured list's exclusive row is no category of its own.
        if (kind == int(CategoryKind::Featured) && genre.path == "exclusive")
            continue;
        // The path becomes part of later request paths, so it must stay one segment.
        if (!genre.name.empty() && isPathSegmentId(genre.path))
            result->push_back(std::move(genre));
    }
    // The elements walked above point into this tree, so it can go only after the loop. An answer
    // without usable rows still returns true, with nothing added to the list.
    cJSON_Delete(tree);
    return true;
}

// Mixes travel in the same Genre type as the categories: the mix id fills path and the title fills
// name. That lets postGenres() serve both with one callback type. Here kind 0 means the track
// mixes and 1 the video mixes, unrelated to CategoryKind.
bool ZBTidal::requestMixes(std::list<Genre>* result, ZBString* error, int kind)
{
    const char* path = kind == 0 ? "/mixes/daily/track" : kind == 1 ? "/mixes/daily/video" : "/unknown";
    cJSON* tree = nullptr;
    if (!getForCountry(path, &tree, error))
        return false;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, itemsOf(tree)) {
        Genre mix{jsonTextMember(element, "id"), jsonTextMember(element, "title")};
        if (!mix.name.empty() && isPathSegmentId(mix.path))
            result->push_back(std::move(mix));
    }
    cJSON_Delete(tree);
    return true;
}

// Appends one page to the list, so repeated calls with a growing offset build up the whole. False
// means only that the client is not connected; other failures return true with the list unchanged,
// which requestPlaylistPages() sees as a short page and takes as the end.
bool ZBTidal::requestPlaylists(const std::string& path, int offset, int limit, std::list<Playlist>* result,
                               ZBString* error)
{
    if (notConnected(error))
        return false;
    std::string url;
    if (!apiAddress(path, &url, error))
        return true;
    cJSON* tree = nullptr;
    const Map query{{"countryCode", countryCode}, {"offset", std::to_string(offset)}, {"limit", std::to_string(limit)}};
    if (!sendRequest(url, query, &tree, ZBCurlRequest::Get, error, false, false, nullptr, 0))
        return true;  // connected: the paging goes on with what it has, the error text tells
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, itemsOf(tree)) {
        // A page larger than asked for counts no further than the list cap.
        if (result->size() >= kListCap)
            break;
        // A row either wraps its playlist in a "playlist" member or is the playlist itself, and
        // both forms are read the same way from here on.
        const cJSON* playlist = cJSON_GetObjectItemCaseSensitive(element, "playlist");
        if (!playlist)
            playlist = element;
        Playlist entry;
        entry.duration = intOf(playlist, "duration");
        // Videos count as items too: 12 tracks and 3 videos give 15. A count missing from the
        // answer adds 0.
        entry.itemCount = intOf(playlist, "numberOfTracks") + intOf(playlist, "numberOfVideos");
        entry.isPublic = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(playlist, "publicPlaylist"));
        entry.uuid = jsonTextMember(playlist, "uuid");
        entry.title = jsonTextMember(playlist, "title");
        // The uuid names the playlist in the path of its items' request.
        if (!entry.title.empty() && isPathSegmentId(entry.uuid))
            result->push_back(std::move(entry));
    }
    cJSON_Delete(tree);
    return true;
}

// Appends one page of tracks to the playlist. Unlike requestPlaylists(), every failure returns
// false, so getPlaylistTracks() can report a failed first page and stop at a failed later one.
bool ZBTidal::requestPlaylistItems(const std::string& path, int offset, int limit, Playlist* result, ZBString* error)
{
    if (notConnected(error))
        return false;
    std::string url;
    if (!apiAddress(path, &url, error))
        return false;
    cJSON* tree = nullptr;
    // The explicit index order keeps pages consistent with each other: tracks are appended as they
    // arrive, so the offsets must count through one fixed sequence.
    const Map query{{"countryCode", countryCode},
                    {"offset", std::to_string(offset)},
                    {"limit", std::to_string(limit)},
                    {"order", "INDEX"},
                    {"orderDirection", "ASC"}};
    if (!sendRequest(url, query, &tree, ZBCurlRequest::Get, error, false, false, nullptr, 0))
        return false;
    // An answer without "items" adds nothing and still counts as success. Passing false leaves
    // each row's own "type" to tell whether it is a video.
    parseItems(cJSON_GetObjectItemCaseSensitive(tree, "items"), result, false);
    cJSON_Delete(tree);
    return true;
}

// Sends one request for both kinds and reads no further pages. The answer keeps tracks and videos
// in separate objects, each with its own "items", so the result lists the tracks first and the
// videos after them.
bool ZBTidal::requestSearch(const ZBString& text, Playlist* result, ZBString* error)
{
    if (notConnected(error))
        return false;
    std::string url;
    if (!apiAddress("/search", &url, error))
        return false;
    cJSON* tree = nullptr;
    const Map query{{"countryCode", countryCode},
                    {"limit", "50"},
                    {"query", text.toStdString()},
                    {"types", "TRACKS,VIDEOS"}};
    if (!sendRequest(url, query, &tree, ZBCurlRequest::Get, error, false, false, nullptr, 0))
        return false;
    parseItems(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(tree, "tracks"), "items"), result,
               false);
    // These rows come from the video list, so the kind is forced rather than read from the row. A
    // missing "videos" object passes as null through the nested lookup and parseItems() returns at
    // once.
    parseItems(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(tree, "videos"), "items"), result,
               true);
    cJSON_Delete(tree);
    return true;
}

// Rows that parseTrack() refuses are left out without an error, so the list can grow by less than
// the page held. The cap covers the whole playlist, counting tracks from earlier pages and from
// the other search list.
void ZBTidal::parseItems(const cJSON* items, Playlist* result, bool forceVideo)
{
    if (!items)
        return;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, items) {
        // Every parsed item may become a library track: a page larger than asked for is cut at
        // the list cap.
        if (result->tracks.size() >= kListCap)
            break;
        ZBListItem entry;
        if (parseTrack(element, &entry, forceVideo))
            result->tracks.push_back(std::move(entry));
    }
}

// The size has to bring its own leading slash and file name: the id "1a2b-3c4d" with
// "/160x160.jpg" ends in "/images/1a2b/3c4d/160x160.jpg".
std::string ZBTidal::imageAddress(const std::string& imageId, const char* size) const
{
    // Image ids are UUIDs whose dashes stand for path separators; the host keeps its own dashes.
    std::string path = imageId;
    for (char& character : path)
        if (character == '-')
            character = '/';
    return getConfig().get("ImageBase") + "/images/" + path + size;
}

// Turns one row into a list item that refers to a library track, adding the track when its link is
// not known yet. False means the row is to be skipped: there is no library, the track cannot be
// streamed, or the library did not take the record.
bool ZBTidal::parseTrack(const cJSON* element, ZBListItem* out, bool forceVideo)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!library || !element)
        return false;
    // Playlist rows may wrap the track in "item". The wrapper is still needed afterwards, because
    // "type" is read from element and not from track.
    const cJSON* track = cJSON_GetObjectItemCaseSensitive(element, "item");
    if (!track)
        track = element;
    // Both flags must be present and true; a row lacking either one is refused before the library
    // is touched.
    if (!cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(track, "allowStreaming")) ||
        !cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(track, "streamReady")))
        return false;

    // The link is the track's key in the library, and requestPlaybackInfo() later strips the same
    // prefix to get the number back. Changing its form would cut existing library records off from
    // their tracks.
    const ZBString link(std::string(kTrackPrefix) + std::to_string(intOf(track, "id")));
    // A track found here keeps its stored record as it is: the tags, cover and length in this
    // answer are used only for a track that is new to the library.
    int id = library->findTrackId(-1, link);
    if (id < 0) {
        // One record is created on first need and used again for later tracks. The reset must come
        // before the fields are filled, since several of them, such as track number, year and
        // cover, are set only when the answer has them.
        if (!scratch)
            scratch = std::make_unique<TZBDatabaseTrack>();
        TZBDatabaseTrack& record = *scratch;
        record.reset(true);
        record.tag(TAG_FILENAME) = link;
        record.ostatus = 4;
        // The value 1 marks a video. requestPlaybackInfo() reads it back from the library to
        // choose between the "/videos/" and "/tracks/" paths, so a wrong value here would ask for
        // the wrong kind of stream.
        record.mediatype = (jsonTextMember(element, "type") == "video" || forceVideo) ? 1 : 0;
        const cJSON* artist = cJSON_GetObjectItemCaseSensitive(track, "artist");
        if (artist)
            record.tag(TAG_ARTIST) = ZBString(jsonTextMember(artist, "name"));
        else
            record.tag(TAG_ARTIST) = ZBString(
                jsonTextMember(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(track, "artists"), 0), "name"));
        record.tag(TAG_TITLE) = ZBString(jsonTextMember(track, "title"));
        const std::string genre = jsonTextMember(track, "genre");
        record.tag(TAG_GENRE) = ZBString(genre.empty() ? std::string("Tidal") : genre);
        const int32_t number = intOf(track, "trackNumber");
        if (number > 0)
            record.tag(TAG_TRACK) = ZBString(std::to_string(number));
        record.isExplicit = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(track, "explicit"));
        const cJSON* album = cJSON_GetObjectItemCaseSensitive(track, "album");
        record.tag(TAG_ALBUM) = ZBString(jsonTextMember(album, "title"));
        const std::string released = jsonTextMember(album, "releaseDate");
        // Keeps the year of a date that begins with it: "2019-05-01" becomes "2019". Text shorter
        // than four characters sets no year.
        if (released.size() > 3)
            record.tag(TAG_YEAR) = ZBString(released.substr(0, 4));

        // The picture is looked for in order: album cover, the track's own image, the album's
        // video cover, the artist's picture. The size changes along with the source, so each
        // fallback that replaces cover must set the matching file name too. If all are empty,
        // imgurl is left alone.
        std::string cover = jsonTextMember(album, "cover");
        const char* size = "/160x160.jpg";
        if (cover.empty())
            cover = jsonTextMember(track, "imageId");
        if (cover.empty()) {
            cover = jsonTextMember(album, "videoCover");
            size = "/160x90.jpg";
        }
        if (cover.empty()) {
            cover = jsonTextMember(artist, "picture");
            size = "/160x107.jpg";
        }
        if (!cover.empty())
            record.imgurl = ZBString(imageAddress(cover, size));

        const std::string description = jsonTextMember(track, "description");
        record.tag(TAG_COMMENT) = ZBString(description.empty() ? std::string("TIDAL") : "TIDAL (" + description + ")");
        const int32_t seconds = intOf(track, "duration");
        // Longer than a day is no track length: the server's number is not trusted to fit.
        if (seconds > 0 && seconds <= kLongestTrackSeconds) {
            // The day limit keeps this product in range: 86,400 seconds give 86,400,000 ms, well
            // inside 32 bits.
            record.duration_ms = seconds * 1000;
            char time[16];
            // Minutes are not split into hours: 3725 seconds print as "62:05". The longest
            // accepted length gives "1440:00", which fits the buffer.
            std::snprintf(time, sizeof time, "%02d:%02d", seconds / 60, seconds % 60);
            record.tag(TAG_TIME) = ZBString(time);
            record.dtAdded = nowSeconds();
        }
        id = library->addTrack(&record);
        if (id < 0)
            return false;
    }
    *out = ZBListItem(id);
    out->added = 0;
    return true;
}

// --- the posted tasks ------------------------------------------------------------------------------

void ZBTidal::postGenres(GenresCallback done, ZBDispatchQueueBase* queue, int kind, bool mixes)
{
    // The list is held by a shared pointer, so the answer can carry it on after this task has
    // ended. The task keeps a bare this, so the client must outlive it. Without a callback the
    // request still runs, but nothing is answered.
    post([this, done, queue, kind, mixes] {
        auto result = std::make_shared<std::list<Genre>>();
        ZBString error;
        const bool ok = mixes ? requestMixes(result.get(), &error, kind) : requestCategories(result.get(), &error, kind);
        if (done)
            answer(queue, [done, ok, error, result] { return done(ok, error, result); });
    });
}

void ZBTidal::getFeatured(GenresCallback done, ZBDispatchQueueBase* queue)
{
    postGenres(std::move(done), queue, int(CategoryKind::Featured), false);
}

void ZBTidal::getGenres(GenresCallback done, ZBDispatchQueueBase* queue)
{
    postGenres(std::move(done), queue, int(CategoryKind::Genres), false);
}

void ZBTidal::getMoods(GenresCallback done, ZBDispatchQueueBase* queue)
{
    postGenres(std::move(done), queue, int(CategoryKind::Moods), false);
}

void ZBTidal::getMyMixes(GenresCallback done, ZBDispatchQueueBase* queue)
{
    // With mixes set, the 0 here and the 1 in getVideoMixes() pick a path in requestMixes(), not a
    // category.
    postGenres(std::move(done), queue, 0, true);
}

void ZBTidal::getVideoMixes(GenresCallback done, ZBDispatchQueueBase* queue)
{
    postGenres(std::move(done), queue, 1, true);
}

// Reads pages until one adds fewer than 47 entries or the cap is reached. With 48 on the first
// page it asks again at offset 50; if that adds 10, it stops with 58. Only the first call decides
// the return value, so later trouble still delivers what was collected.
bool ZBTidal::requestPlaylistPages(const std::string& path, std::list<Playlist>* result, ZBString* error)
{
    const bool ok = requestPlaylists(path, 0, kPageSize, result, error);
    // A page three short of full still counts as full: the service drops rows it cannot show.
    if (ok && result->size() >= size_t(kPageSize - 3)) {
        // The offset moves by the full page size, not by the number of entries kept, because it
        // counts positions in the service's list.
        for (int offset = kPageSize; result->size() < kListCap; offset += kPageSize) {
            const size_t before = result->size();
            if (!requestPlaylists(path, offset, kPageSize, result, error))
                break;
            if (result->size() - before < size_t(kPageSize - 3))
                break;
        }
    }
    return ok;
}

void ZBTidal::getPlaylists(ZBString apiPath, PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, apiPath, done, queue] {
        auto result = std::make_shared<std::list<Playlist>>();
        ZBString error;
        const std::string path = apiPath.toStdString();
        const bool ok = requestPlaylistPages(path, result.get(), &error);
        if (done)
            answer(queue, [done, ok, error, result] { return done(ok, error, result); });
    });
}

void ZBTidal::getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, done, queue] {
        const std::string path =
            "/users/" + std::to_string(userId) + "/playlistsAndFavoritePlaylists/?order=DATE&orderDirection=DESC";
        auto result = std::make_shared<std::list<Playlist>>();
        ZBString error;
        const bool ok = requestPlaylistPages(path, result.get(), &error);
        if (done)
            answer(queue, [done, ok, error, result] { return done(ok, error, result); });
    });
}

void ZBTidal::getPlaylistTracks(ZBString uuid, ZBString apiPath, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    post([this, uuid, apiPath, done, queue] {
        auto result = std::make_shared<Playlist>();
        result->uuid = uuid.toStdString();
        result->title = "playlist";
        std::string path = apiPath.toStdString();
        int pageSize = kPageSize;
        // The uuid is used for the address only when no path was given, so it is checked only on
        // this branch. This form also asks for 100 items at a time, which raises the full-page
        // mark to 97.
        if (path.empty()) {
            if (!isPathSegmentId(result->uuid)) {
                const ZBString error("not a TIDAL playlist (its id has characters a playlist id never has)");
                if (done)
                    answer(queue, [done, error, result] { return done(false, error, result); });
                return;
            }
            path = "/playlists/" + result->uuid + "/items";
            pageSize = kUnpagedItemsPageSize;
        }
        ZBString error;
        const bool ok = requestPlaylistItems(path, 0, pageSize, result.get(), &error);
        if (ok && result->tracks.size() >= size_t(pageSize - 3)) {
            // As with the playlist pages, a failure here ends the paging but leaves ok true. The
            // callback can therefore receive success, the tracks so far and an error text
            // together.
            for (int offset = pageSize; result->tracks.size() < kListCap; offset += pageSize) {
                const size_t before = result->tracks.size();
                if (!requestPlaylistItems(path, offset, pageSize, result.get(), &error))
                    break;
                if (result->tracks.size() - before < size_t(pageSize - 3))
                    break;
            }
        }
        if (done)
            answer(queue, [done, ok, error, result] { return done(ok, error, result); });
    });
}

void ZBTidal::getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    post([this, text, done, queue] {
        auto result = std::make_shared<Playlist>();
        // A search has no playlist id, so a fixed label takes its place and the search text serves
        // as the title.
        result->uuid = "TIDAL Search Results";
        result->title = text.toStdString();
        ZBString error;
        const bool ok = requestSearch(text, result.get(), &error);
        if (done)
            answer(queue, [done, ok, error, result] { return done(ok, error, result); });
    });
}
