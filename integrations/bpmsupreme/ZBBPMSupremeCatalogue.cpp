// The catalogue of the record pool: categories and their chart lists, the crate, the video search
// and the tracks of a list URL, every track entered into the library under its service link.

#include <cjson/cJSON.h>
#include <strings.h>

#include <cstdio>
#include <functional>

#include "codecs/TagField.h"
#include "codecs/ZBTagFile.h"
#include "common/ZBLogging.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "integrations/bpmsupreme/ZBBPMSupreme.h"
#include "integrations/bpmsupreme/ZBBPMSupremeJson.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kNotConnected = "not connected";
constexpr const char* kAlbumName = "BPM Supreme";

std::string trackLink(int songId, int mediaId)
{
    char link[64];
    std::snprintf(link, sizeof link, "%s%d_%d", ZBBPMSupreme::kTrackPrefix, songId, mediaId);
    return link;
}

// The fields a song gives every one of its versions.
void fillFromSong(const cJSON* song, TZBDatabaseTrack& record)
{
    // The case of the text doesn't matter; anything other than "video" gives 0.
    record.mediatype = strcasecmp(bpmjson::text(song, "content_type").c_str(), "video") == 0 ? 1 : 0;
    record.ostatus = 4;
    record.tags[TAG_GENRE] = ZBString(bpmjson::text(bpmjson::at(song, {"genre"}), "name"));
    record.pitch_key = getKeyFromText(bpmjson::text(song, "key").c_str());
    // A tempo that is missing, not a number, zero or negative leaves the tag as the reset left it.
    // The tag has one decimal: 128 becomes "128.0".
    const cJSON* bpm = bpmjson::at(song, {"bpm_count"});
    if (cJSON_IsNumber(bpm) && bpm->valuedouble > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", bpm->valuedouble);
        record.tags[TAG_BPM] = ZBString(text);
    }
    record.imgurl = ZBString(bpmjson::text(song, "album_image_url"));
    record.tags[TAG_ALBUM] = ZBString(kAlbumName);
}

// The fields of one version: its tag and its place in the song.
void fillFromVersion(const cJSON* version, TZBDatabaseTrack& record)
{
    record.tags[TAG_COMMENT] = ZBString(bpmjson::text(version, "tag_name"));
    const cJSON* position = bpmjson::at(version, {"position"});
    if (cJSON_IsNumber(position))
        record.tags[TAG_TRACK] = ZBString(std::to_string(position->valueint));
    // An empty full name keeps the title set before, which is how the song_name of a crate entry
    // survives.
    const std::string fullName = bpmjson::text(version, "track_name_full");
    if (!fullName.empty())
        record.tags[TAG_TITLE] = ZBString(fullName);
}

// The library id of the link, entering the record made by fill when the library lacks it; -1
// when it cannot be entered. A known track is reused unchanged.
template <class Fill>
int libraryTrack(const std::string& link, TZBDatabaseTrack& record, Fill fill)
{
    // The link is stored as the file name of the record, and that is what the lookup compares.
    // Because a hit returns early, fill runs for new tracks only.
    ZBDatabase* library = ZBDatabase::getInstance();
    const ZBString location(link);
    const int known = library->findTrackId(-1, location);
    if (known >= 0)
        return known;
    // The record is shared by all parsed tracks, so it must be cleared before anything is written;
    // otherwise a song without a tempo would take over the one of the track before it.
    record.reset(true);
    record.tags[TAG_FILENAME] = location;
    fill(record);
    return library->addTrack(&record);
}

}  // namespace

// Appends one library track for each version that has an id. False can come after part of the work
// is done: versions appended before the failing one stay in the playlist.
bool ZBBPMSupreme::parseTracks(const cJSON* song, Playlist* playlist)
{
    const int songId = bpmjson::integer(song, "id", -1);
    if (!cJSON_IsObject(song) || songId == -1 || !playlist)
        return false;
    const cJSON* versions = bpmjson::at(song, {"tracks"});
    if (!versions)
        return false;
    const cJSON* version = nullptr;
    cJSON_ArrayForEach(version, versions) {
        // A null version ends the song, while a version without an id is merely skipped.
        if (cJSON_IsNull(version))
            return false;
        const int mediaId = bpmjson::integer(version, "id", -1);
        if (mediaId == -1)
            continue;
        // Capturing by reference is fine here, as libraryTrack calls the lambda, if at all, before
        // it returns.
        const int id = libraryTrack(trackLink(songId, mediaId), *parseRecord, [&](TZBDatabaseTrack& record) {
            fillFromSong(song, record);
            record.tags[TAG_ARTIST] = ZBString(bpmjson::text(song, "artist"));
            fillFromVersion(version, record);
        });
        if (id == -1)
            return false;
        playlist->tracks.emplace_back(id);
    }
    return true;
}

// The nesting is the reverse of parseTracks: the entry itself is the version and its "album"
// member is the song, so the song number comes from the album and the media number from the entry.
bool ZBBPMSupreme::parseAlbumTracks(const cJSON* entry, Playlist* playlist)
{
    const cJSON* album = bpmjson::at(entry, {"album"});
    if (!cJSON_IsObject(album) || !playlist)
        return false;
    const int songId = bpmjson::integer(album, "id", -1);
    const int mediaId = bpmjson::integer(entry, "id", -1);
    // Without both numbers the link could never be fetched.
    if (songId == -1 || mediaId == -1)
        return false;
    const int id = libraryTrack(trackLink(songId, mediaId), *parseRecord, [&](TZBDatabaseTrack& record) {
        fillFromSong(album, record);
        ZBString artist(bpmjson::text(album, "artist"));
        ZBString title(bpmjson::text(album, "song_name"));
        // Without an artist, both fields are taken from the song name. The input is passed as a
        // copy because title is also an output of the call.
        if (artist.isEmpty())
            splitArtistTitle(ZBString(title), &artist, &title);
        record.tags[TAG_ARTIST] = artist;
        record.tags[TAG_TITLE] = title;
        // Must follow the title assignment, since a full name of the version replaces the song
        // name.
        fillFromVersion(entry, record);
    });
    if (id == -1)
        return false;
    playlist->tracks.emplace_back(id);
    return true;
}

// Fills both category groups, one request each. The lists act as a cache: without force, one
// non-empty group is enough to skip both requests.
bool ZBBPMSupreme::requestCategories(ZBString* error, bool force)
{
    if (!force && (!categories[0].empty() || !categories[1].empty()))
        return true;
    int stored = 0;
    const char* const paths[2] = {"/v1/categories/video", "/v1/categories/audio"};
    for (int which = 0; which < 2; ++which) {
        // Cleared before the request, so a group whose request fails ends up empty rather than
        // keeping old entries.
        categories[which].clear();
        std::string url;
        if (!apiUrl(paths[which], &url, error))
            continue;
        cJSON* reply = nullptr;
        if (!sendRequest(url, "", nullptr, &reply, ZBCurlRequest::Get, error))
            continue;
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, bpmjson::at(reply, {"data"})) {
            Category category;
            category.id = bpmjson::integer(entry, "id", -1);
            if (category.id == -1)
                continue;
            category.position = bpmjson::integer(entry, "position", 0);
            category.name = bpmjson::text(entry, "name");
            category.type = bpmjson::text(entry, "type");
            category.slug = bpmjson::text(entry, "slug");
            category.image_url = bpmjson::text(entry, "image_url");
            categories[which].push_back(std::move(category));
            ++stored;
        }
        // The categories hold their own strings, so the reply can be freed here.
        cJSON_Delete(reply);
    }
    // One group is enough for success: if video fails and audio delivers, the result is true
    // although error may have been set by the video request.
    return stored > 0;
}

// Makes one list per category, video before audio. With load false no tracks are requested, and
// the caller gets just names and URLs; with load true each category costs a further request.
bool ZBBPMSupreme::requestPlaylists(int kind, bool load, std::list<Playlist>* lists, ZBString* error)
{
    if (state.load() == 0) {
        if (error)
            *error = ZBString(kNotConnected);
        return false;
    }
    if (!requestCategories(error, false))
        return false;
    for (const auto& group : categories) {
        for (const Category& category : group) {
            std::string path;
            switch (kind) {
            case kTopDownloads:
                // With slug "house" and type "audio" the path is
                // "/v1/categories/house/topdownloads/audio". The two other kinds put the type in
                // the path and the slug in the query.
                path = "/v1/categories/" + category.slug + "/topdownloads/" + category.type;
                break;
            case kRadioCharts:
                path = "/v1/radiocharts/" + category.type + "?category=" + category.slug;
                break;
            case kNewReleases:
                path = "/v1/newreleases/" + category.type + "?category=" + category.slug;
                break;
            default:
                logLine("error: unknown type");
                break;
            }
            std::string url;
            if (!path.empty())
                apiUrl(path, &url, nullptr);
            Playlist playlist;
            playlist.loaded = load;
            playlist.url = ZBString(url);
            playlist.name = ZBString(category.name);
            if (!load) {
                lists->push_back(std::move(playlist));
                continue;
            }
            // A category that fails or has no tracks is left out without an error, so that it
            // doesn't spoil the remaining ones.
            if (requestTracks(url, false, &playlist, nullptr) && !playlist.tracks.empty())
                lists->push_back(std::move(playlist));
        }
    }
    return true;
}

// Fetches one list and hands each entry to the parser that fits its nesting: parseAlbumTracks in
// crate mode, else parseTracks. An answer without a "data" array still counts as success and adds
// nothing.
bool ZBBPMSupreme::requestTracks(const std::string& url, bool crateMode, Playlist* playlist, ZBString* error)
{
    if (state.load() == 0 || !playlist) {
        if (error)
            *error = ZBString(kNotConnected);
        return false;
    }
    cJSON* reply = nullptr;
    // The caller hears of a failed request: an empty list is no answer.
    if (!sendRequest(url, "", nullptr, &reply, ZBCurlRequest::Get, error))
        return false;
    const cJSON* data = bpmjson::at(reply, {"data"});
    if (cJSON_IsArray(data)) {
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, data) {
            if (cJSON_IsNull(entry))
                continue;
            // The parser's result is ignored on purpose of the loop: one unusable entry must not
            // cost the rest of the list.
            if (crateMode)
                parseAlbumTracks(entry, playlist);
            else
                parseTracks(entry, playlist);
        }
    }
    // Only now may the reply go, because data and entry point into it.
    cJSON_Delete(reply);
    return true;
}

bool ZBBPMSupreme::requestSearch(const ZBString& text, Playlist* playlist, ZBString* error)
{
    // Set before the checks, so a failed search also hands back a named list.
    playlist->loaded = true;
    playlist->name = ZBString("BPM Supreme Search Results");
    // The HTTP handle is needed here already, to escape the keywords, and not just for the
    // request.
    if (state.load() == 0 || !http) {
        if (error)
            *error = ZBString(kNotConnected);
        return false;
    }
    std::string url;
    // Percent-encoded: a blank or "&" typed by the user stays part of the keywords.
    if (!apiUrl("/v1/search/video?keywords=" + http->escape(text.toStdString()), &url, error))
        return false;
    return requestTracks(url, false, playlist, error);
}

void ZBBPMSupreme::getCrate(PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    // The captures are copies, since the task runs after this call has returned. The connection
    // state is therefore tested when the task runs, not when it is posted.
    post([this, done, queue] {
        auto playlist = std::make_shared<Playlist>();
        playlist->loaded = true;
        playlist->name = ZBString("Crate");
        ZBString error;
        std::string url;
        // Without an address no request is made, and error then holds the reason from apiUrl.
        const bool ok = apiUrl("/v1/crate", &url, &error) && requestTracks(url, true, playlist.get(), &error);
        if (done)
            answer(queue, std::bind(done, ok, error, playlist));
    });
}

// Expects a complete address such as the url of a list from postChartLists, because it goes to the
// request unchanged. Entries are read as songs with versions, not as crate entries.
void ZBBPMSupreme::getPlaylistFromURL(std::string url, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    post([this, url, done, queue] {
        auto playlist = std::make_shared<Playlist>();
        playlist->loaded = true;
        // The URL carries no display name, so the caller has to keep the one it got with the
        // category list.
        playlist->name = ZBString("n/a");
        ZBString error;
        const bool ok = requestTracks(url, false, playlist.get(), &error);
        if (done)
            answer(queue, std::bind(done, ok, error, playlist));
    });
}

void ZBBPMSupreme::getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue)
{
    post([this, text, done, queue] {
        auto playlist = std::make_shared<Playlist>();
        ZBString error;
        const bool ok = requestSearch(text, playlist.get(), &error);
        // On failure the callback still receives a playlist, possibly empty, together with ok
        // false and the error.
        if (done)
            answer(queue, std::bind(done, ok, error, playlist));
    });
}

// The shared path of the three chart requests, which differ only in kind. The lists come back
// unloaded; their tracks follow through getPlaylistFromURL.
void ZBBPMSupreme::postChartLists(int kind, PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, kind, done, queue] {
        auto lists = std::make_shared<std::list<Playlist>>();
        ZBString error;
        const bool ok = requestPlaylists(kind, false, lists.get(), &error);
        if (done)
            answer(queue, std::bind(done, ok, error, lists));
    });
}

void ZBBPMSupreme::getTopDownloads(PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    postChartLists(kTopDownloads, std::move(done), queue);
}

void ZBBPMSupreme::getRadioCharts(PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    postChartLists(kRadioCharts, std::move(done), queue);
}

void ZBBPMSupreme::getNewReleases(PlaylistsCallback done, ZBDispatchQueueBase* queue)
{
    postChartLists(kNewReleases, std::move(done), queue);
}
