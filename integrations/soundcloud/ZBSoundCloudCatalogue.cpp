// Search and the user's playlists: the service's track objects become library tracks.

#include <cjson/cJSON.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "codecs/ZBTagFile.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "integrations/runtime/ZBJsonText.h"
#include "integrations/runtime/ZBServiceIds.h"
#include "integrations/soundcloud/ZBSoundCloud.h"
#include "net/ZBCurlRequest.h"

namespace {

// The query wants the page size as text, the offset sum as a number: this value and kPageStep must
// stay equal, or pages would overlap or leave tracks out. Page 2 asks for offset 200.
constexpr const char* kPageSize = "100";
constexpr int kPageStep = 100;
// A server that ignores the offset would be read for ever; no playlist holds this many pages.
constexpr int kMaxPages = 100;

// Ids pass 2^31 on this service, past what cJSON's integer holds: they are read from the double,
// which keeps every integer up to 2^53 exact.
int64_t idItem(const cJSON* parent, const char* name)
{
    // The result is 0 for a missing member as well as for one that is not a number, since
    // cJSON_IsNumber is false on null. The year and the duration are therefore used only when
    // above 0.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(parent, name);
    return cJSON_IsNumber(item) ? int64_t(item->valuedouble) : 0;
}

std::string decimal(int64_t value)
{
    return std::to_string(value);
}

// The answer's array of name, or the answer itself when it is an array without one.
const cJSON* listOf(const cJSON* answer, const char* name)
{
    // Elements of an array carry no names, so the lookup in a bare array finds nothing and the
    // array itself is returned.
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(answer, name);
    return list ? list : answer;
}

}  // namespace

void ZBSoundCloud::getSearchResults(ZBString text, SearchCallback done, ZBDispatchQueueBase* queue)
{
    // Text and callback are captured by value, as the task may run after the caller's copies are
    // gone. The queue is a bare pointer and must live until the answer has been handed to it.
    post([this, text, done, queue] { searchTask(text, done, queue); });
}

void ZBSoundCloud::getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, done, queue] { playlistsTask(done, queue); });
}

void ZBSoundCloud::searchTask(const ZBString& text, const SearchCallback& done, ZBDispatchQueueBase* queue)
{
    // Shared ownership lets the answer carry the list on after this task has returned. On failure
    // the callback still gets a list that is not null, with ok false and the error text.
    auto results = std::make_shared<Playlist>();
    results->id = ZBString(kSearchResultsId);
    results->title = text;
    ZBString error;
    const bool ok = requestSearch(text, results, &error);
    if (done)
        answer(queue, [done, ok, error, results] { return done(ok, error, results); });
}

void ZBSoundCloud::playlistsTask(const PlaylistsCallback& done, ZBDispatchQueueBase* queue)
{
    auto playlists = std::make_shared<std::list<Playlist>>();
    ZBString error;
    const bool ok = requestPlaylists(playlists, &error);
    if (done)
        answer(queue, [done, ok, error, playlists] { return done(ok, error, playlists); });
}

// One request for at most 50 matches, without paging. Entries that parseTrack refuses are skipped
// and do not fail the search.
bool ZBSoundCloud::requestSearch(const ZBString& text, const std::shared_ptr<Playlist>& results, ZBString* error)
{
    if (!isConnected()) {
        if (error)
            *error = ZBString("not connected");
        return false;
    }
    std::string url;
    if (!apiAddress("/search/tracks", &url, error))
        return false;
    cJSON* json = nullptr;
    if (!sendRequest(url, {{"client_id", clientId.toStdString()}, {"q", text.toStdString()}, {"limit", "50"}},
                     &json, ZBCurlRequest::Get, error, false))
        return false;
    // An answer without a collection gives null here, over which cJSON_ArrayForEach makes no step:
    // the search then succeeds with an empty list.
    const cJSON* collection = cJSON_GetObjectItemCaseSensitive(json, "collection");
    const cJSON* track = nullptr;
    cJSON_ArrayForEach(track, collection) {
        ZBListItem item;
        if (parseTrack(track, &item))
            results->tracks.push_back(item);
    }
    cJSON_Delete(json);
    return true;
}

// Appends one page to the playlist's tracks and leaves in ids what the server sent, including the
// ids of tracks that parseTrack refused. requestPlaylists compares these raw ids to notice a
// repeated page.
bool ZBSoundCloud::readTrackPage(Playlist* playlist, int offset, std::vector<int64_t>* ids, ZBString* error)
{
    // The id becomes part of the request's path, so anything but a decimal number is refused
    // before an address is built.
    if (!isDecimalId(playlist->id.toStdString())) {
        if (error)
            *error = ZBString("not a SoundCloud playlist (the playlist id must be a number)");
        return false;
    }
    std::string url;
    if (!apiAddress("/playlists/soundcloud:playlists:" + playlist->id.toStdString() + "/tracks", &url, error))
        return false;
    cJSON* json = nullptr;
    if (!sendRequest(url,
                     {{"client_id", clientId.toStdString()}, {"limit", kPageSize}, {"offset", decimal(offset)}},
                     &json, ZBCurlRequest::Get, error, false))
        return false;
    ids->clear();
    std::list<ZBListItem> page;
    const cJSON* track = nullptr;
    cJSON_ArrayForEach(track, listOf(json, "tracks")) {
        ids->push_back(idItem(track, "id"));
        ZBListItem item;
        if (parseTrack(track, &item))
            page.push_back(item);
    }
    cJSON_Delete(json);
    // Splicing moves the list nodes without copying items and leaves page empty; tracks of earlier
    // pages keep their place in front.
    playlist->tracks.splice(playlist->tracks.end(), page);
    return true;
}

// Works in two stages: first the user's own and liked playlists are collected, then the tracks of
// each are read page by page. Only a missing connection or a user id that is not a number gives
// false. A failing request leaves out that kind, or the remaining pages of that playlist, and the
// rest goes on.
bool ZBSoundCloud::requestPlaylists(const std::shared_ptr<std::list<Playlist>>& playlists, ZBString* error)
{
    if (!isConnected()) {
        if (error)
            *error = ZBString("not connected");
        return false;
    }
    const std::string user = userId.toStdString();
    if (!isDecimalId(user)) {
        if (error)
            *error = ZBString("SoundCloud sent a user id that is not a number");
        return false;
    }
    for (const char* kind : {"/playlists", "/likes/playlists"}) {
        std::string url;
        if (!apiAddress("/users/soundcloud:users:" + user + kind, &url, error))
            continue;
        cJSON* json = nullptr;
        if (!sendRequest(url, {{"client_id", clientId.toStdString()}, {"limit", kPageSize}, {"offset", "0"}}, &json,
                         ZBCurlRequest::Get, error, false))
            continue;
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, listOf(json, "collection")) {
            Playlist playlist;
            playlist.id = ZBString(decimal(idItem(element, "id")));
            playlist.title = ZBString(jsonTextMember(element, "title"));
            playlist.trackCount = int32_t(idItem(element, "track_count"));
            // The playlist is moved into the list, so its members must not be read after this. One
            // with an empty title is left out.
            if (!playlist.title.isEmpty())
                playlists->push_back(std::move(playlist));
        }
        cJSON_Delete(json);
    }

    for (Playlist& playlist : *playlists) {
        std::vector<int64_t> ids;
        std::vector<int64_t> previous;
        // With 250 usable tracks the offsets run 0, 100, 200 and 300; the last page adds nothing
        // and ends the loop. The page cap bounds a playlist at 100 * 100 = 10000 tracks.
        for (int page = 0; page < kMaxPages; ++page) {
            const size_t before = playlist.tracks.size();
            if (!readTrackPage(&playlist, page * kPageStep, &ids, error))
                break;
            // A page equal to the one before means the server ignores the offset: what it
            // repeats is already listed.
            if (page > 0 && ids == previous) {
                // readTrackPage has already appended the repeated page, so the list is cut back to
                // its length before that call.
                playlist.tracks.resize(before);
                break;
            }
            if (playlist.tracks.size() == before)
                break;
            previous = ids;
        }
    }
    return true;
}

// Finds the library track by its link, or adds one, and hands out a list item holding its library
// id. A track already in the library is used as stored: the answer's fields are not read again.
// The item is written only when the result is true.
bool ZBSoundCloud::parseTrack(const cJSON* track, ZBListItem* item)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!track || !library)
        return false;
    // The link is the track's key in the library, so it must keep this form: another spelling
    // would miss the stored track and add a second one. requestPlayInfo takes the same prefix off
    // again.
    const ZBString link(kTrackPrefix + decimal(idItem(track, "id")));
    int id = library->findTrackId(-1, link);
    if (id < 0) {
        TZBDatabaseTrack record;
        record.reset(true);
        record.tag(TAG_FILENAME) = link;
        record.mediatype = 0;
        record.ostatus = 4;

        const std::string title = jsonTextMember(track, "title");
        const std::string username = jsonTextMember(cJSON_GetObjectItemCaseSensitive(track, "user"), "username");
        // A title such as "Artist - Song" is split as it is, while "Song" by the user "dj" first
        // becomes "dj - Song". The blanks around the dash matter: "Re-Edit" does not count as
        // naming an artist.
        const bool titleNamesArtist = title.find(" - ") != std::string::npos;
        const std::string display = !titleNamesArtist && !username.empty() ? username + " - " + title : title;
        splitArtistTitle(ZBString(display), &record.tag(TAG_ARTIST), &record.tag(TAG_TITLE));

        const std::string genre = jsonTextMember(track, "genre");
        record.tag(TAG_GENRE) = ZBString(genre.empty() ? "SoundCloud" : genre);
        const std::string key = jsonTextMember(track, "key_signature");
        if (!key.empty())
            record.pitch_key = getKeyFromText(key.c_str());
        const int64_t year = idItem(track, "release_year");
        if (year > 0)
            record.tag(TAG_YEAR) = ZBString(decimal(year));
        // Read as a double and not through idItem, which would cut 127.5 down to 127.
        const cJSON* bpm = cJSON_GetObjectItemCaseSensitive(track, "bpm");
        if (cJSON_IsNumber(bpm) && bpm->valuedouble > 0)
            record.tag(TAG_BPM) = formatTrackBpm(bpm->valuedouble);
        record.imgurl = ZBString(jsonTextMember(track, "artwork_url"));
        record.tag(TAG_ALBUM) = ZBString(jsonTextMember(track, "release"));
        const std::string label = jsonTextMember(track, "label_name");
        record.tag(TAG_COMMENT) = ZBString(label.empty() ? std::string("SoundCloud") : "SoundCloud (" + label + ")");
        record.isExplicit = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(track, "is_explicit"));

        const int64_t durationMs = idItem(track, "duration");
        if (durationMs > 0) {
            const float seconds = float(durationMs) / 1000.0f;
            record.duration_ms = int32_t(std::lrintf(seconds * 1000.0f));
            // Rounded to whole seconds before the split into minutes, so the seconds part cannot
            // show 60: 119700 ms gives 120 and "02:00", where 215400 ms gives 215 and "03:35".
            // Minutes do not roll over into hours: 3900 seconds read "65:00".
            const long whole = std::lrintf(seconds);
            char time[32];
            std::snprintf(time, sizeof time, "%02ld:%02ld", whole / 60, whole % 60);
            record.tag(TAG_TIME) = ZBString(time);
            record.dtAdded = getUnixTimeMs() / 1000;
        }
        id = library->addTrack(&record);
        if (id == -1)
            return false;
    }
    *item = ZBListItem(id);
    return true;
}
