// Construction, the connection to the companion database, the three list requests and the
// conversion of a song row into a library track.

#include "integrations/musicworx/ZBMusicWorx.h"

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/SqlDatabase.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "integrations/musicworx/ZBMusicWorxText.h"

namespace {

using musicworxtext::columnText;
using musicworxtext::leadingInt;

// The runs of blanks belong to the texts: each text is one entry of the statement cache.
constexpr const char* kAllSongsSql =
    "SELECT         s.id, s.server_id, s.playlist_id, s.title, s.artist, s.genre, s.duration, s.release_date, "
    "s.bpm, s.key, s.rating,         s.comment, s.cover_image, s.label_image, s.artist_image, s.mp3_file, "
    "s.flac_path, s.is_flac, s.label, s.single_tracks_order         FROM songs s         ORDER BY s.id ASC";
// Both list queries return five columns in matching order, because readLists reads either of them
// by position.
constexpr const char* kChartsSql = "SELECT id, chart_name, slug, charts_id, charts_image FROM charts";
constexpr const char* kPlaylistsSql =
    "SELECT id, playlist_name, playlist_type, playlist_id, playlist_cover FROM playlists";
// The head ends with a comma and is completed by one of the two tails. Its first twenty columns
// match kAllSongsSql one for one, which lets parseTrack read rows of all three queries.
constexpr const char* kListSongsHead =
    "SELECT             s.id, s.server_id, s.playlist_id, s.title, s.artist, s.genre, s.duration, "
    "s.release_date, s.bpm, s.key, s.rating,             s.comment, s.cover_image, s.label_image, "
    "s.artist_image, s.mp3_file, s.flac_path, s.is_flac, s.label, s.single_tracks_order, ";
// The parameter is the list's local id, the first column of the list query, and row_order keeps
// the songs in the order of the list.
constexpr const char* kChartSongsTail =
    "sp.id, sp.song_id, sp.chart_id, sp.row_order             FROM song_charts sp JOIN songs s ON sp.song_id = "
    "s.id             WHERE sp.chart_id = ?             ORDER BY sp.chart_id ASC, sp.row_order ASC";
constexpr const char* kPlaylistSongsTail =
    "sp.id, sp.song_id, sp.playlist_id, sp.row_order             FROM song_playlist sp JOIN songs s ON "
    "sp.song_id = s.id             WHERE sp.playlist_id = ?             ORDER BY sp.playlist_id ASC, "
    "sp.row_order ASC";

constexpr const char* kNotConnected = "not connected";
// A link longer than this is not listed.
constexpr size_t kLinkLimit = 127;

// The song columns every song query begins with.
enum SongColumn {
    // Zero-based positions in the SELECT texts above. A column inserted in the middle shifts all
    // later ones, so the queries and these numbers must change together.
    kServerId = 1,
    kTitle = 3,
    kArtist = 4,
    kGenre = 5,
    kDuration = 6,
    kReleaseDate = 7,
    kBpm = 8,
    kKey = 9,
    kRating = 10,
    kComment = 11,
    kCoverImage = 12,
    kLabelImage = 13,
    kArtistImage = 14,
    kLabel = 18,
    kTrackOrder = 19,
};

ZBServiceClientFrame::Shape musicWorxShape()
{
    ZBServiceClientFrame::Shape shape;
    shape.service = "musicworx";
    shape.periodMs = 129;
    shape.lowPool = false;
    shape.highPool = false;
    return shape;
}

// "mm:ss:hh" read at fixed places as milliseconds; 0 when it says nothing.
int64_t durationMs(const std::string& text)
{
    // The length test comes first because substr throws when the start lies beyond the end of the
    // text; a short text gives 0 for its missing fields.
    const auto field = [&](size_t from, size_t count) -> int64_t {
        return from < text.size() ? leadingInt(std::string_view(text).substr(from, count)) : 0;
    };
    // "03:25:40" gives 40 * 10 + 25 * 1000 + 3 * 60000 = 205400 ms, the last field being
    // hundredths of a second. "03:25" gives 205000. Minutes and seconds must be two digits wide.
    return field(6, std::string::npos) * 10 + field(3, 2) * 1000 + field(0, 2) * 60000;
}

}  // namespace

// configIn is handed to the base without a move, because rootFolder is read from it afterwards.
// The result of connect arrives as a notification, not from the constructor.
ZBMusicWorx::ZBMusicWorx(ZBString folderIn, NotifyCallback notifyIn, ZBDispatchQueueBase* notifyQueueIn,
                         ZBServiceConfig configIn)
    : ZBServiceClientFrame("MusicWorx", musicWorxShape(), std::move(folderIn), std::move(notifyIn), notifyQueueIn,
                           configIn),
      rootFolder(rootFolderFrom(configIn.get("RootFolder")))
{
    postStartUp([this] { connect(); });
}

// The client is stopped here and not left to the base class, because posted tasks use db and
// rootFolder, which are destroyed as soon as this destructor ends.
ZBMusicWorx::~ZBMusicWorx()
{
    stopClient();
}

// Gives the companion folder with a slash at its end, which connect and companionPath rely on when
// they append names. With the home folder "/home/u", an empty setting becomes "/home/u/musicworx/"
// and "music/mw" becomes "/home/u/music/mw/"; an absolute "/data/mw" only gains the slash.
ZBString ZBMusicWorx::rootFolderFrom(const std::string& setting)
{
    std::string folder = setting.empty() ? std::string("musicworx") : setting;
    if (folder.front() != '/') {
        std::string home = getUserHomeFolder().toStdString();
        if (!home.empty() && home.back() != '/')
            home += '/';
        folder = home + folder;
    }
    if (folder.back() != '/')
        folder += '/';
    return ZBString(folder);
}

void ZBMusicWorx::cleanup()
{
    db.reset();
}

// Songs of this client cannot be streamed, so every request is refused. The error pointer may be
// null here.
bool ZBMusicWorx::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    if (error)
        *error = ZBString("cannot stream track");
    return false;
}

void ZBMusicWorx::postMessage(const ZBString& text)
{
    postNotification(kUserMessage, text);
}

// Opens the companion database and reports the result. A missing file and one that cannot be
// opened both leave db empty and end as not available.
void ZBMusicWorx::connect()
{
    const std::string path = rootFolder.toStdString() + "database/musicWorx.db";
    // The existence test matters because SQLite by default creates an empty database for a path
    // that does not exist.
    if (fileExistsA(path.c_str())) {
        auto opened = std::make_unique<zembra::sql::Database>(path.c_str());
        // A file that exists but cannot be opened is no library to read.
        if (opened->isOpen())
            db = std::move(opened);
        else
            ZBLOG("musicworx: error: cannot open '%s'", path.c_str());
    }
    if (db) {
        logLine("OK");
        // The state is stored before the notification is posted, since the browser plugin answers
        // it by calling getState.
        state.store(1);
        postNotification(kConnectionChanged, ZBString("connected"));
    } else {
        logLine("not available");
        state.store(0);
        postNotification(kConnectionChanged, ZBString("disconnected"));
    }
}

// The reading happens in a posted task and the filled playlist is shared with the answer. Without
// a done callback the songs are still read, which adds the new ones to the library.
void ZBMusicWorx::getAllTracks(TracksCallback done, ZBDispatchQueueBase* queue)
{
    post([this, done, queue] {
        auto playlist = std::make_shared<Playlist>();
        playlist->name = "tracks";
        ZBString error;
        const bool ok = readPlaylistSongs(playlist, &error);
        if (done)
            answer(queue, [done, ok, error, playlist] { return done(ok, error, playlist); });
    });
}

// Works like getPlaylists; the flag passed to readLists chooses between the chart and the playlist
// queries.
void ZBMusicWorx::getCharts(ListsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, done, queue] {
        auto lists = std::make_shared<std::list<Playlist>>();
        ZBString error;
        const bool ok = readLists(lists, true, &error);
        if (done)
            answer(queue, [done, ok, error, lists] { return done(ok, error, lists); });
    });
}

void ZBMusicWorx::getPlaylists(ListsCallback done, ZBDispatchQueueBase* queue)
{
    post([this, done, queue] {
        auto lists = std::make_shared<std::list<Playlist>>();
        ZBString error;
        const bool ok = readLists(lists, false, &error);
        if (done)
            answer(queue, [done, ok, error, lists] { return done(ok, error, lists); });
    });
}

// Goes through every song of the companion database in id order. Each row becomes a library track
// through parseTrack, and the playlist receives only its id; rows that parseTrack refuses are left
// out. An empty database is a success with no tracks.
bool ZBMusicWorx::readPlaylistSongs(const std::shared_ptr<Playlist>& playlist, ZBString* error)
{
    if (state.load() == 0 || !db) {
        if (error)
            *error = ZBString(kNotConnected);
        return false;
    }
    const std::string root = rootFolder.toStdString();
    auto songs = db->prepare(kAllSongsSql);
    // One item serves all rows, because parseTrack sets its id whenever it returns true.
    ZBListItem item;
    while (songs->step()) {
        if (parseTrack(root, songs, &item))
            playlist->tracks.push_back(ZBListItem(item.id));
    }
    playlist->loaded = true;
    return true;
}

// Works in two passes: first all list records, then the songs of each list. Filling a list needs
// its id from the first pass, and the inner block releases the first statement before the song
// queries start.
bool ZBMusicWorx::readLists(const std::shared_ptr<std::list<Playlist>>& lists, bool charts, ZBString* error)
{
    if (state.load() == 0 || !db) {
        if (error)
            *error = ZBString(kNotConnected);
        return false;
    }
    {
        auto rows = db->prepare(charts ? kChartsSql : kPlaylistsSql);
        while (rows->step()) {
            sqlite3_stmt* row = rows->statement;
            Playlist list;
            list.id = sqlite3_column_int(row, 0);
            list.name = columnText(row, 1);
            list.kind = sqlite3_column_int(row, 2);
            list.serviceId = sqlite3_column_int(row, 3);
            list.image = columnText(row, 4);
            lists->push_back(std::move(list));
        }
    }
    const std::string songsSql = std::string(kListSongsHead) + (charts ? kChartSongsTail : kPlaylistSongsTail);
    const std::string root = rootFolder.toStdString();
    ZBListItem item;
    for (Playlist& list : *lists) {
        // One statement for every list: the handle is released (and the statement reset) each round.
        auto songs = db->prepare(songsSql);
        // SQLite counts parameters from 1, while the columns read elsewhere count from 0.
        if (songs->statement && sqlite3_bind_int(songs->statement, 1, list.id) != SQLITE_OK)
            std::printf("error: prepared: failed to bind value to column %d \n", 1);
        while (songs->step()) {
            if (parseTrack(root, songs, &item))
                list.tracks.push_back(ZBListItem(item.id));
        }
        // A list without songs is marked as loaded too, so loaded tells that the reading took
        // place, not that there are entries.
        list.loaded = true;
    }
    return true;
}

// Turns a song row into the id of a library track. A song whose link the library already knows is
// only looked up and keeps its stored tags; otherwise a new track is built from the row and added.
// False means that the caller should skip the row.
bool ZBMusicWorx::parseTrack(const std::string& rootFolderUtf8,
                             const std::shared_ptr<zembra::sql::PreparedStatement>& rowHandle, ZBListItem* out)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    if (!rowHandle || !rowHandle->statement || !library || !out)
        return false;
    sqlite3_stmt* row = rowHandle->statement;

    // The link is made from the server's id of the song, not the local row id. It is the key of
    // the lookup below and is stored as the new track's file name, so the next reading finds the
    // same track again.
    const std::string link = std::string(kTrackPrefix) + columnText(row, kServerId);
    if (link.size() > kLinkLimit)
        return false;
    const ZBString linkText(link);
    const int known = library->findTrackId(-1, linkText);
    if (known >= 0) {
        out->id = known;
        return true;
    }

    // One record for every row, kept for the thread's lifetime: a long list makes no record per song.
    thread_local TZBDatabaseTrack scratch;
    // Several fields below are written only when the row has a value. Without the reset, a song
    // with no label would keep the album text of the song before it.
    scratch.reset(true);
    scratch.tag(TAG_FILENAME) = linkText;
    scratch.ostatus = 4;
    scratch.mediatype = 0;
    scratch.tag(TAG_ARTIST) = ZBString(columnText(row, kArtist));
    scratch.tag(TAG_TITLE) = ZBString(columnText(row, kTitle));
    if (const std::string label = columnText(row, kLabel); !label.empty())
        scratch.tag(TAG_ALBUM) = ZBString(label);
    const std::string genre = columnText(row, kGenre);
    // A song without a genre is filed under the service's name instead of an empty genre.
    scratch.tag(TAG_GENRE) = ZBString(genre.empty() ? std::string("MusicWorx") : genre);
    if (const std::string key = columnText(row, kKey); !key.empty())
        scratch.pitch_key = getKeyFromText(key.c_str());
    char text[32];
    // Values up to 10 are treated as no tempo. The others are padded to three digits, so 95
    // becomes "095" and sorts before "128" as text.
    if (const int bpm = sqlite3_column_int(row, kBpm); bpm > 10) {
        std::snprintf(text, sizeof text, "%03d", bpm);
        scratch.tag(TAG_BPM) = ZBString(text);
    }
    if (const int order = sqlite3_column_int(row, kTrackOrder); order > 0) {
        std::snprintf(text, sizeof text, "%d", order);
        scratch.tag(TAG_TRACK) = ZBString(text);
    }
    // Takes the first four characters as the year: "2021-05-03" gives "2021". Shorter texts leave
    // the year unset.
    if (const std::string date = columnText(row, kReleaseDate); date.size() >= 4)
        scratch.tag(TAG_YEAR) = ZBString(date.substr(0, 4));

    static constexpr std::pair<SongColumn, const char*> kImages[] = {
        {kCoverImage, "cover"}, {kArtistImage, "artist"}, {kLabelImage, "label"}};
    // The order of the table is the order of preference: cover, then artist, then label. Names
    // under two characters count as missing, and a name that companionPath refuses lets the next
    // kind have its turn. The first accepted path ends the search; whether the file exists is not
    // tested.
    for (const auto& [column, kind] : kImages) {
        const std::string name = columnText(row, column);
        if (name.size() < 2)
            continue;
        std::string path;
        if (companionPath(rootFolderUtf8, "userdata/music/images/" + std::string(kind) + "/", name, &path)) {
            scratch.imgurl = ZBString(path);
            break;
        }
    }
    if (const std::string comment = columnText(row, kComment); !comment.empty())
        scratch.tag(TAG_COMMENT) = ZBString(comment);

    const float seconds = float(durationMs(columnText(row, kDuration))) / 1000.0f;
    if (seconds > 0) {
        // Rounding is needed because the float is inexact: 205400 ms is held as about 205.39999
        // seconds, and cutting off would give 205399.
        scratch.duration_ms = int32_t(std::lrint(double(seconds) * 1000.0));
        // The shown time is rounded to whole seconds, so 205.4 gives "03:25". Minutes run on past
        // 59: 3725 seconds are "62:05".
        const long whole = std::lrint(seconds);
        std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
        scratch.tag(TAG_TIME) = ZBString(text);
        scratch.dtAdded = getUnixTimeMs() / 1000;
    }
    // Scales the companion's rating by a fifth: 4 becomes 0.8, and a missing value reads as 0.
    scratch.rating = float(sqlite3_column_int(row, kRating)) / 5.0f;

    const int id = library->addTrack(&scratch);
    if (id == -1)
        return false;
    out->id = id;
    return true;
}

// Builds the full path of a companion file from root, folder and name. Both root and folder must
// end with a slash. The name "a\b.jpg" in the cover folder becomes root +
// "userdata/music/images/cover/a/b.jpg". On refusal *path is not touched.
bool ZBMusicWorx::companionPath(const std::string& root, const std::string& folder, const std::string& name,
                                std::string* path) const
{
    std::string relative = name;
    // The companion application writes its own separators.
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    // The check comes after the separators are converted, so it judges the name in the form in
    // which it enters the path; before that, "..\x" would not show its parent step as "../x" does.
    if (!musicworxtext::staysInside(relative)) {
        ZBLOG("musicworx: error: refused file name '%s' outside the MusicWorx folder", name.c_str());
        return false;
    }
    *path = root + folder + relative;
    return true;
}
