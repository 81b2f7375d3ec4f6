#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "database/ZBListItem.h"
#include "integrations/runtime/ZBIntegrationPlugin.h"
#include "integrations/runtime/ZBOAuth2.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "platform/ZBBeatportKit.h"

struct cJSON;
class ZBBeatLinkOwner;
struct ZBBeatLinkListRequest;
struct ZBBeatLinkTrackRequest;

// Which kit client is alive: shared between the client and the track records it hands out, so a
// deck that lets go of a track after the client went closes nothing in a destroyed kit.
struct ZBBeatLinkKitLifetime {
    std::mutex lock;
    beatport::Client* client = nullptr;  // null once the kit client is destroyed; guarded by lock
};

// The client of the Beatport and Beatsource streaming services. It speaks no HTTP itself: the
// Beatport client kit signs the user in, talks to the service and keeps the account's store and
// offline cache in the data folder. This class follows the kit's events into a session state,
// turns the kit's pages into library tracks and posts every result on the caller's queue. It has
// no thread of its own: its operations run on the caller's thread and call the kit, whose answers
// arrive on the kit's threads.
class ZBBeatLink : public ZBOAuth2, public ZBIntegrationPlugin {
public:
    enum NotificationType { ConnectionState = 0, Message = 1 };
    // (kind, text, sign-in error); posted on the notification queue.
    using NotificationCallback = std::function<bool(NotificationType, ZBString, bool)>;
    // (ok, kit's text); posted on the queue given to logout.
    using LogoutCallback = std::function<bool(bool, ZBString)>;

    struct Genre {
        int64_t id = 0;
        std::string name;  // UTF-8
    };
    struct Playlist {
        bool unused = false;
        int64_t id = -1;
        ZBString unusedText;
        ZBString name{"n/a"};
        std::list<ZBListItem> tracks;
    };
    using GenresCallback = std::function<bool(bool, ZBString, std::shared_ptr<std::list<Genre>>)>;
    using PlaylistsCallback = std::function<bool(bool, ZBString, std::shared_ptr<std::list<Playlist>>)>;
    using PlaylistCallback = std::function<bool(bool, ZBString, std::shared_ptr<Playlist>)>;

    // GUI thread. Registers as "beatport" or "beatsource", creates the kit client from the
    // service's settings and asks it to sign in. owner may be null.
    ZBBeatLink(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notification,
               ZBDispatchQueueBase* notificationQueue);
    ZBBeatLink(ZBBeatLinkOwner* owner, bool isBeatport, ZBString folder, NotificationCallback notification,
               ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config);
    // Destroys the kit client (no kit callback follows), then lets go of everything.
    ~ZBBeatLink() override;

    // 0 signed out, 1 guest (preview), 2 signed in offline, 3 signed in online.
    // Virtual, with the requests below: the operations the browser plugin calls, which its tests
    // script.
    virtual int32_t getState() const { return state.load(); }
    bool isConnected() override;
    ZBString getTrackURLPrefix() override;

    virtual void login();
    virtual void logout(LogoutCallback done, ZBDispatchQueueBase* queue);
    // The authorize page of the last sign-in request; empty before the first.
    ZBString getAuthorizeURL(const ZBString& scope) override;
    ZBString getAuthorizeURL() { return getAuthorizeURL(ZBString()); }
    void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) override;
    virtual void toggleOnlineOfflineMode();

    // The catalogue; every answer is posted once on queue (none when done is empty).
    virtual void getGenres(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getPlaylists(ZBString path, PlaylistsCallback done, ZBDispatchQueueBase* queue);
    // id -1 with an empty path lists the Offline Locker.
    virtual void getPlaylistTracks(int64_t id, ZBString path, PlaylistCallback done, ZBDispatchQueueBase* queue);
    // Searches the Offline Locker when signed in offline.
    virtual void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue);
    virtual int32_t getOfflineLockerLimit();
    // keep adds the track to the Offline Locker (downloaded in the background), !keep removes it.
    virtual bool setTrackInOfflineLocker(int64_t trackId, bool keep);

    // Kit threads. Turns a track object into a library track (added once, by its link) and lists
    // it in playlist when given. False when the track has no usable id or cannot be stored.
    static bool parseTracks(const cJSON* track, Playlist* playlist, bool isBeatport);

    void getTrack(ZBString link, int deck, DoneCallback done, ProgressCallback progress,
                  ZBDispatchQueueBase* queue) override;
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;
    bool wantsPlaybackPositionEvents() override { return true; }

    // The kit's callbacks.
    static void bl_EventCallback(beatport::Client* client, void* userData, beatport::partnerEvent event,
                                 const char* text);
    static void bl_GuestCallback(int32_t status, const char* message, void* userData);
    static void getGenresCallback(beatport::Client* client, void* record, beatport::Request* request, int32_t status,
                                  const char* error, const cJSON* page, const char* nextUrl, const char* previousUrl,
                                  int32_t total, int32_t count, int32_t pageNumber, int32_t pageCount);
    static void playlistTracksCallback(beatport::Client* client, void* record, beatport::Request* request,
                                       int32_t status, const char* error, const cJSON* page, const char* nextUrl,
                                       const char* previousUrl, int32_t total, int32_t count, int32_t pageNumber,
                                       int32_t pageCount);
    static void myPlaylistsCallback(beatport::Client* client, void* record, beatport::Request* request,
                                    int32_t status, const char* error, const cJSON* page, const char* nextUrl,
                                    const char* previousUrl, int32_t total, int32_t count, int32_t pageNumber,
                                    int32_t pageCount);
    static void fullTrackReaderCallback(beatport::Client* client, void* record, int64_t trackId, int32_t status,
                                        int64_t length, int64_t downloaded, beatport::Reader* reader);

    // Reads the track id of a link's rest: decimal digits only, within 64 bits. False otherwise.
    static bool parseTrackId(const std::string& text, int64_t* id);

private:
    enum class PageKind { Genres, Playlists, Tracks };

    // Exchanges the state; with notify posts the connection notification even when unchanged.
    int32_t setState(int32_t newState, bool notify);
    void notify(const ZBString& text, bool flag);
    // "Beatport" or "Beatsource": the service as the user knows it, which begins its messages.
    std::string serviceName() const;
    // Applies the kit's user state as a sign-in does; the state's word for the log.
    const char* applyUserState();
    void onEvent(beatport::partnerEvent event, const char* text);
    void onGuestAnswer(int32_t status, const char* message);
    // Posts the result of the last logout call, when one asked for it.
    void answerLogout(bool ok, const char* text);
    void createKitClient();
    // Whether requests go to the kit's guest client.
    bool inGuestMode();
    beatport::Client* clientFor(bool guest);
    // Posts work on the "main" queue, reaching the owner only while this client lives.
    void postToOwner(void (ZBBeatLinkOwner::*call)());
    std::string trackLink(int64_t trackId) const;

    ZBBeatLinkListRequest* newListRequest(PageKind kind, bool itemsAreTracks, bool guest);
    void freeListRequest(ZBBeatLinkListRequest* request);
    void handlePage(ZBBeatLinkListRequest* request, beatport::Client* client, beatport::Request* kitRequest,
                    int32_t status, const char* error, const cJSON* page, const char* nextUrl, int32_t total,
                    int32_t count, int32_t pageNumber, int32_t pageCount);
    void deliver(ZBBeatLinkListRequest* request, bool ok, const ZBString& error);
    // Error answers of the routing table: posted at once with a null collection.
    void refuse(ZBBeatLinkListRequest* request, const char* error);

    ZBBeatLinkTrackRequest* newTrackRequest();
    void onTrackAnswer(ZBBeatLinkTrackRequest* request, int64_t trackId, int32_t status, int64_t length,
                       int64_t downloaded, beatport::Reader* reader);
    void onLockerAnswer(ZBBeatLinkTrackRequest* request, int64_t trackId, int32_t status);
    void readWholeTrack(ZBBeatLinkTrackRequest* request, int64_t trackId, int64_t length, beatport::Reader* reader);
    void failTrack(ZBBeatLinkTrackRequest* request, const char* error);

    const std::shared_ptr<std::atomic<ZBBeatLinkOwner*>> owner;
    const bool isBeatport;
    const ZBServiceConfig config;
    beatport::Client* kitClient = nullptr;
    const std::shared_ptr<ZBBeatLinkKitLifetime> kitLifetime = std::make_shared<ZBBeatLinkKitLifetime>();
    std::mutex textLock;
    std::string authorizeURL;  // guarded by textLock
    ZBString dataFolder;
    NotificationCallback notificationCallback;
    ZBDispatchQueueBase* notificationQueue = nullptr;
    LogoutCallback logoutCallback;               // guarded by textLock
    ZBDispatchQueueBase* logoutQueue = nullptr;  // guarded by textLock
    std::atomic<int32_t> state{0};
    std::atomic<bool> stopPlaybackNotified{false};
    std::atomic<bool> going{false};  // set first in the destructor; read on the kit's threads

    // Records the kit holds. A track record stays until the client goes, so a late second
    // completion finds it marked processed instead of freed memory.
    std::mutex requestsLock;
    std::vector<std::unique_ptr<ZBBeatLinkListRequest>> listRequests;    // guarded by requestsLock
    std::vector<std::unique_ptr<ZBBeatLinkTrackRequest>> trackRequests;  // guarded by requestsLock
    // Track records handed to the decks, whose owner goes when the client goes.
    std::vector<std::weak_ptr<ZBIntegrationPluginData>> handedOut;  // guarded by requestsLock
    bool ownersCleared = false;                                       // guarded by requestsLock
};
