#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "database/ZBListItem.h"
#include "integrations/runtime/ZBServiceClientFrame.h"
#include "integrations/runtime/ZBServiceConfig.h"

namespace zembra::sql {
class Database;
class PreparedStatement;
}  // namespace zembra::sql

// The MusicWorx client. Its catalogue comes from no web API: the companion desktop application
// keeps the user's downloaded songs, playlists and charts in an SQLite file below its folder
// (the ServiceMusicWorxRootFolder setting, relative to the user's home unless absolute), and
// this client reads that file, lists its songs as library tracks "musicworx://track/<server id>",
// hands their stored audio files to the decks and books every play that lasts 30 seconds: the
// play count in the companion database, then the stream statistics to the service (the
// ServiceMusicWorxApiBase setting) when the companion application is online, else a record in
// its offline play log.
//
// One queue ("musicworxMain", 129 ms) and no download pools; no sign-in and no store of its own.
class ZBMusicWorx : public ZBServiceClientFrame {
public:
    static constexpr const char* kTrackPrefix = "musicworx://track/";
    static constexpr const char* kOfflineLogName = "offlinePlayedSong.txt";
    static constexpr const char* kStatisticsPath = "/api/addStreamStatistics";
    // One-second play events after which a delivery's play is booked.
    static constexpr int kCountedSeconds = 30;

    // One list of songs: a playlist, a chart, or the whole library ("tracks").
    struct Playlist {
        bool loaded = false;   // its songs were read
        std::string name;      // UTF-8
        std::string image;     // the stored image file name, no folder
        int kind = 0;          // playlist_type or the chart's slug read as a number
        int id = 0;            // the list row's id
        int serviceId = 0;     // charts_id or playlist_id
        std::list<ZBListItem> tracks;  // library ids, in query order
    };

    // A song looked up for playback.
    struct SongInfo {
        std::string link;
        std::string mp3Path;   // full path of the stored audio file
        int songId = 0;
        int serverId = 0;
        int userId = 0;        // 0 without a user row
        int timesPlayed = 0;   // at lookup time
        bool online = false;   // the companion application has a connection
        std::string releaseId;
    };

    using TracksCallback = std::function<bool(bool ok, ZBString error, std::shared_ptr<Playlist> tracks)>;
    using ListsCallback = std::function<bool(bool ok, ZBString error, std::shared_ptr<std::list<Playlist>> lists)>;

    // GUI thread; returns at once, the connection is made on the client's thread. folder is only
    // kept; the companion folder comes from config.
    ZBMusicWorx(ZBString folder, NotifyCallback notify, ZBDispatchQueueBase* notifyQueue,
                ZBServiceConfig config = getServiceConfig("MusicWorx"));
    ~ZBMusicWorx() override;

    bool isConnected() override { return state.load() == 1; }
    // 1 available, 0 not available. Any thread. Virtual, with the three list requests: the
    // operations the browser plugin calls, which its tests script.
    virtual int32_t getState() const { return state.load(); }
    ZBString getTrackURLPrefix() override { return ZBString(kTrackPrefix); }
    // Deck threads; only post. The stored file is read on the client's thread.
    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;

    // Any thread; the answers come on queue in request order.
    virtual void getAllTracks(TracksCallback done, ZBDispatchQueueBase* queue);
    virtual void getCharts(ListsCallback done, ZBDispatchQueueBase* queue);
    virtual void getPlaylists(ListsCallback done, ZBDispatchQueueBase* queue);
    // A text message (type 1) for the user.
    void postMessage(const ZBString& text);

    // The companion folder, with a trailing separator.
    const ZBString& getRootFolder() const { return rootFolder; }
    // The companion folder a setting value names: relative values lie below the user's home.
    static ZBString rootFolderFrom(const std::string& setting);
    // The JSON text of one play's stream statistics.
    static std::string statisticsJson(int userId, int serverId, const std::string& releaseId);

    // ---- The client's thread only (getMainQueue()) ----
    void connect();
    bool readPlaylistSongs(const std::shared_ptr<Playlist>& playlist, ZBString* error);
    bool readLists(const std::shared_ptr<std::list<Playlist>>& lists, bool charts, ZBString* error);
    // The song row the statement stands on as a library track; a link the library knows keeps
    // its record. rootFolderUtf8 is getRootFolder() as UTF-8.
    bool parseTrack(const std::string& rootFolderUtf8, const std::shared_ptr<zembra::sql::PreparedStatement>& row,
                    ZBListItem* out);
    bool findSong(const ZBString& link, SongInfo* song, ZBString* error);
    void loadTrack(const ZBString& link, const DoneCallback& done, ZBDispatchQueueBase* queue);
    // Raises the play count in the companion database, then reports the stream: online to the
    // service, offline (or when no service address is set) to the offline play log.
    bool reportPlayedSong(int songId, const std::string& releaseId, int serverId, int userId, bool online);

protected:
    // Tracks are fetched by getTrack itself; the frame's resolve-and-download path is not used.
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

private:
    void playbackEventTask(PlaybackEvent event, const std::shared_ptr<ZBIntegrationPluginData>& data);
    // Appends one record to the offline play log in one write.
    bool appendOfflineRecord(int serverId, const std::string& releaseId);
    // Posts the upload on the dispatcher's idle pool; false when it cannot be sent (no address).
    bool postStatistics(const std::string& json);
    // The stored file below rootFolder; false with error for a name reaching outside it.
    bool companionPath(const std::string& root, const std::string& folder, const std::string& name,
                       std::string* path) const;

    const ZBString rootFolder;
    std::unique_ptr<zembra::sql::Database> db;  // the client's thread only
    std::atomic<int> state{0};                  // 1 connected, 0 not available
};
