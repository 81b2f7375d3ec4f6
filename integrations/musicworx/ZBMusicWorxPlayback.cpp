// Track fetches for the decks from the companion application's stored files, and the booking
// of plays: the play count, the stream statistics and the offline play log.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBMemoryIStream.h"
#include "database/SqlDatabase.h"
#include "integrations/musicworx/ZBMusicWorx.h"
#include "integrations/musicworx/ZBMusicWorxData.h"
#include "integrations/musicworx/ZBMusicWorxText.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"

namespace {

using musicworxtext::columnText;
using musicworxtext::leadingInt;

// findSong reads these columns by position, so the order here has to match its column numbers. The
// lookup goes by server_id, the number in a track link, while the play count update goes by id;
// the two must not be swapped.
constexpr const char* kSongLookupSql =
    "SELECT id, server_id, playlist_id, mp3_file, flac_path, is_flac, release_id, timesplayed FROM songs WHERE "
    "server_id = ? LIMIT 1";
constexpr const char* kUserSql = "SELECT user_id, has_connection FROM user LIMIT 1";
// Raised in place: two deliveries looked up before either was booked both count.
constexpr const char* kPlayCountSql = "UPDATE songs SET timesplayed = timesplayed + 1 WHERE id=?";
constexpr const char* kCannotStream = "cannot stream track";

// SQLite numbers parameters from 1. After a failed bind the caller still steps the statement: the
// unbound parameter counts as NULL, and a comparison with NULL matches no row, so nothing is found
// or updated.
void bindInt(const std::shared_ptr<zembra::sql::PreparedStatement>& statement, int parameter, int value)
{
    if (!statement->statement || sqlite3_bind_int(statement->statement, parameter, value) != SQLITE_OK)
        std::printf("error: prepared: failed to bind value to column %d \n", parameter);
}

std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += char(c);
        }
    }
    return quoted + "\"";
}

// The upload on an idle-pool worker; it holds its own copies and no reference to the client.
void sendStatistics(const std::string& url, const std::string& json, const ZBTransportSettings& transport,
                    unsigned connectTimeoutSeconds, const std::shared_ptr<std::atomic<bool>>& abort)
{
    const bool held = curlGlobalAcquire() >= 0;
    int status = 0;
    int result = -1;
    {
        // The inner block destroys the request before curlGlobalRelease gives up the hold on the
        // library it works with.
        ZBCurlRequest request(false);
        request.setTransportSettings(transport);
        // An upload still hanging when the client goes ends with it.
        request.setAbortFlag(abort);
        const ZBCurlRequest::Map headers;
        const ZBCurlRequest::Map form = {{"data", json}};
        result = request.perform(url, &headers, ZBCurlRequest::Post, nullptr, &form, "", false,
                                 connectTimeoutSeconds, false, false, false);
        if (result == 0) {
            status = request.getResponseCode();
            std::printf("Content:\n%s\n", request.getResponse().c_str());
        }
    }
    // The choice between service and offline log was made when the task was posted, so a failure
    // here, a broken transfer or a status other than 200, ends in this line.
    if (result != 0 || status != 200)
        ZBLOG("musicworx: error: cannot send API data to '%s', status=%d", url.c_str(), status);
    if (held)
        curlGlobalRelease();
}

}  // namespace

// releaseId is the one text value and goes through jsonString; the numbers need no escaping. User
// 7, song 42 and release R1 give an array with one object that starts {"user_id":7, "track_id":42,
// "release_id":"R1".
std::string ZBMusicWorx::statisticsJson(int userId, int serverId, const std::string& releaseId)
{
    return "[{\"user_id\":" + std::to_string(userId) + ", \"track_id\":" + std::to_string(serverId) +
           ", \"release_id\":" + jsonString(releaseId) +
           ", \"region\":\"US\", \"countable\":1, \"stream_type\":\"online\"}]";
}

// loadTrack answers once the client's thread reaches it. When the post is refused that never
// happens, so the deck gets its error from here.
void ZBMusicWorx::getTrack(ZBString link, int, DoneCallback done, ProgressCallback, ZBDispatchQueueBase* queue)
{
    // The progress callback is never called: a local file needs no download to watch.
    if (!post([this, link, done, queue] { loadTrack(link, done, queue); }) && done)
        answer(queue, [done] { return done(nullptr, nullptr, ZBString(kCannotStream)); });
}

bool ZBMusicWorx::findSong(const ZBString& link, SongInfo* song, ZBString* error)
{
    if (state.load() == 0 || !db) {
        *error = ZBString("not connected");
        return false;
    }
    // Cleared first, so that without a user row the song keeps user 0 and counts as offline, which
    // sends its play to the offline log.
    song->userId = 0;
    song->online = false;
    {
        auto user = db->prepare(kUserSql);
        if (user->step()) {
            song->userId = sqlite3_column_int(user->statement, 0);
            song->online = sqlite3_column_int(user->statement, 1) != 0;
        }
    }
    song->link = link.toStdString();
    // A view into song->link, which has to stay unchanged until the number is read. The prefix
    // followed by 123 leaves 123; a link without the prefix is read as it stands.
    std::string_view id(song->link);
    if (id.starts_with(kTrackPrefix))
        id.remove_prefix(std::string_view(kTrackPrefix).size());

    auto lookup = db->prepare(kSongLookupSql);
    // 123abc looks up 123, and text without leading digits looks up 0.
    bindInt(lookup, 1, leadingInt(id));
    if (!lookup->step()) {
        // An empty text would read as a cancel to the deck.
        *error = ZBString("track not found in MusicWorx library");
        return false;
    }
    sqlite3_stmt* row = lookup->statement;
    song->songId = sqlite3_column_int(row, 0);
    song->serverId = sqlite3_column_int(row, 1);
    const std::string file = columnText(row, 3);
    song->releaseId = columnText(row, 6);
    song->timesPlayed = sqlite3_column_int(row, 7);
    if (!companionPath(rootFolder.toStdString(), "userdata/music/", file, &song->mp3Path)) {
        *error = ZBString("track file outside the MusicWorx folder");
        return false;
    }
    return true;
}

// Looks the song up, reads its whole file into memory, then hands out stream and record together.
// A failure in either of the first two steps answers with null pointers and an error text.
void ZBMusicWorx::loadTrack(const ZBString& link, const DoneCallback& done, ZBDispatchQueueBase* queue)
{
    const auto fail = [&](const ZBString& error) {
        if (done)
            answer(queue, [done, error] { return done(nullptr, nullptr, error); });
    };
    SongInfo song;
    ZBString error;
    if (!findSong(link, &song, &error)) {
        ZBLOG("musicworx: error: cannot get track '%s' media details ('%s')", link.toStdString().c_str(),
              error.toStdString().c_str());
        fail(error);
        return;
    }
    char* buffer = nullptr;
    int length = 0;
    if (!readFileToBuffer(song.mp3Path.c_str(), &buffer, &length)) {
        fail(ZBString(kCannotStream));
        return;
    }
    if (!done) {
        std::free(buffer);
        return;
    }
    // The stream takes the buffer: the file's bytes are never copied again.
    std::shared_ptr<std::istream> stream = std::make_shared<ZBMemoryIStream>(buffer, int64_t(length), true);
    // The record goes out with the stream and comes back with the play events, where
    // playbackEventTask counts on it.
    auto data = std::make_shared<ZBMusicWorxData>();
    data->song = std::move(song);
    std::shared_ptr<ZBIntegrationPluginData> record = data;
    handOutRecord(record);
    answer(queue, [done, stream, record] { return done(stream, record, ZBString()); });
}

// Moves the event to the client's thread, where playSeconds is counted without a lock. A refused
// post drops this one event.
void ZBMusicWorx::onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data)
{
    post([this, event, data = std::move(data)] { playbackEventTask(event, data); });
}

void ZBMusicWorx::playbackEventTask(PlaybackEvent event, const std::shared_ptr<ZBIntegrationPluginData>& data)
{
    // The cast gives null for a missing record as well as for one of another type, and both are
    // ignored.
    auto* track = dynamic_cast<ZBMusicWorxData*>(data.get());
    if (!track || event.type != 4)
        return;
    // Equality books a delivery once: the 30th event reports the play, the 31st and later ones
    // just raise the counter, and nothing resets it.
    if (++track->playSeconds == kCountedSeconds) {
        const SongInfo& song = track->song;
        // These are the values from lookup time: a connection that came or went since then does
        // not change the route.
        reportPlayedSong(song.songId, song.releaseId, song.serverId, song.userId, song.online);
    }
}

// True means the upload was posted or the offline record was written; the play count has no part
// in the result.
bool ZBMusicWorx::reportPlayedSong(int songId, const std::string& releaseId, int serverId, int userId, bool online)
{
    if (db) {
        auto update = db->prepare(kPlayCountSql);
        bindInt(update, 1, songId);
        bool failed = false;
        update->step(&failed);
        // A busy or locked file: the play still goes to the service or the log.
        if (failed || !update->statement)
            ZBLOG("musicworx: error: cannot count the play of song %d", songId);
    }
    if (online && postStatistics(statisticsJson(userId, serverId, releaseId)))
        return true;
    return appendOfflineRecord(serverId, releaseId);
}

bool ZBMusicWorx::postStatistics(const std::string& json)
{
    std::string url;
    if (!getConfig().address("ApiBase", kStatisticsPath, &url, nullptr)) {
        logLine("no statistics address: the play goes to the offline log");
        return false;
    }
    // Read on the client's thread and copied into the task, because the upload may run after the
    // client is gone.
    const ZBTransportSettings transport = getConfig().transport();
    const unsigned timeout = unsigned(getConfig().connectTimeoutSeconds);
    return ZBGlobalTaskDispatch::getInstance()->async([url, json, transport, timeout, abort = abortFlag()] {
        sendStatistics(url, json, transport, timeout, abort);
        return false;
    }, ZBGlobalTaskDispatch::getInstance()->idlePool.get());
}

bool ZBMusicWorx::appendOfflineRecord(int serverId, const std::string& releaseId)
{
    const std::string path = rootFolder.toStdString() + kOfflineLogName;
    // Song 42 of release R1 gives 42,R1; where the semicolon ends the record, as no line break is
    // written.
    const std::string record = std::to_string(serverId) + "," + releaseId + ";";
    // One write on an appending descriptor: records of two plays never interleave.
    const int file = openRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, "offline play log");
    bool written = false;
    if (file >= 0) {
        // write fails with EINTR when a signal came before any byte was written, so repeating it
        // cannot double the record.
        ssize_t result;
        do
            result = ::write(file, record.data(), record.size());
        while (result < 0 && errno == EINTR);
        written = result == ssize_t(record.size());
        ::close(file);
    }
    if (!written)
        ZBLOG("musicworx: error: cannot save to %s", kOfflineLogName);
    return written;
}
