#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "database/ZBListItem.h"
#include "integrations/runtime/ZBServiceClientFrame.h"

struct cJSON;
class ZBCurlRequest;
class ZBList;
class ZBSQLiteSimple;
struct TZBDatabaseTrack;

// The client of the BPM Supreme record pool: a JSON API over HTTPS, signed in with e-mail and
// password, whose session token goes with every later call. It lists the pool's catalogue (charts,
// crate, video search) as library tracks linked "bpmsupreme://track/<song>_<media>" and fetches
// any version of a song into memory for the decks.
//
// Every public operation posts a task on "bpmsupremeMain" and returns; results and notifications
// are posted on the queue the caller names. Everything the tasks touch (the HTTP handle, the
// settings store, the token, the account, the categories) is touched on that thread only.
class ZBBPMSupreme : public ZBServiceClientFrame {
public:
    static constexpr const char* kName = "bpmsupreme";
    static constexpr const char* kTrackPrefix = "bpmsupreme://track/";
    // The error of an automatic sign-in that found no stored login to sign in with.
    static constexpr const char* kCannotAutoLogin = "cannot auto-login";

    // The user the service signed in; id -1 means none.
    struct Account {
        int id = -1;
        ZBString customer_id;
        ZBString email;
        ZBString first_name;
        ZBString last_name;
        ZBString full_name;
        bool is_admin = false;
        bool hq_allowed = false;
    };

    // One category of the catalogue, named after the JSON members it comes from.
    struct Category {
        int id = -1;
        int position = 0;
        std::string name;
        std::string type;  // the path segment of the chart URLs
        std::string slug;  // the category key in the chart URLs
        std::string image_url;
    };

    // One list handed to the browser: a category list is handed out not loaded, with the URL
    // that lists its tracks (getPlaylistFromURL).
    struct Playlist {
        bool loaded = false;
        ZBString url;
        ZBString name;
        std::list<ZBListItem> tracks;
    };

    // Where one version of a song is: the two numbers of its link and its two file URLs.
    struct MediaInfo {
        int songId = -1;
        int mediaId = -1;
        ZBString link;
        ZBString lqUrl;
        ZBString hqUrl;
    };

    // One subscription the pool offers, as the subscriptions window lists it.
    struct SubscriptionOffer {
        int id = -1;
        ZBString name;
        ZBString period;
        ZBString price;
    };

    // The kinds of chart lists of requestPlaylists.
    enum ListKind { kTopDownloads = 0, kRadioCharts = 1, kNewReleases = 2 };

    using ResultCallback = std::function<bool(int, double, bool ok, ZBString error)>;
    using PlaylistCallback = std::function<bool(bool ok, ZBString error, std::shared_ptr<Playlist>)>;
    using PlaylistsCallback = std::function<bool(bool ok, ZBString error, std::shared_ptr<std::list<Playlist>>)>;

    // GUI thread. folder holds "data.db"; appName (spaces become "_") and appVersion name the
    // program to the service. Starts the membership check with the stored token.
    ZBBPMSupreme(ZBString folder, ZBString appName, ZBString appVersion, NotifyCallback notify,
                 ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config = getServiceConfig("BPMSupreme"));
    // Ends a rate-limit wait or request in flight at once, then signs out without forgetting,
    // closes the store and stops the queues.
    ~ZBBPMSupreme() override;

    // Sign-in: with autoLogin the stored token, then the stored e-mail and password; else the
    // given ones. list, when given, is cleared on queue before the result is posted.
    // Virtual, with getState and the catalogue requests: the operations the browser plugin calls,
    // which its tests script.
    virtual void login(bool autoLogin, ZBString email, ZBString password, ZBList* list, ResultCallback result,
               ZBDispatchQueueBase* queue);
    // Sign-out; forget also removes the stored token, e-mail and password.
    virtual void logout(bool forget, ResultCallback result, ZBDispatchQueueBase* queue);

    virtual int getState() const { return state.load(); }
    bool isConnected() override { return state.load() == 1; }
    ZBString getTrackURLPrefix() override { return ZBString(kTrackPrefix); }
    // The service's web site, opened by the sign-in window's two links.
    virtual ZBString getRegisterURL() const;
    virtual ZBString getResetPasswordURL() const;
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;

    // Catalogue. Each posts a task and answers on queue.
    virtual void getCrate(PlaylistCallback done, ZBDispatchQueueBase* queue);
    virtual void getTopDownloads(PlaylistsCallback done, ZBDispatchQueueBase* queue);
    virtual void getRadioCharts(PlaylistsCallback done, ZBDispatchQueueBase* queue);
    virtual void getNewReleases(PlaylistsCallback done, ZBDispatchQueueBase* queue);
    virtual void getPlaylistFromURL(std::string url, PlaylistCallback done, ZBDispatchQueueBase* queue);
    virtual void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue);

    // The offers the subscriptions window lists (GUI thread). No request of the pool's API fills
    // them: the pool sells subscriptions on its web site only.
    std::vector<SubscriptionOffer> subscriptionOffers;

    // The client's thread. The request routine every API call goes through: true when the service
    // answered a JSON object or array without an "error" member; *out then owns the answer.
    bool sendRequest(const std::string& url, const std::string& body, cJSON* json, cJSON** out, int method,
                     ZBString* error);
    // The client's thread. Parsers of one song of a list (every version a library track) and of
    // one crate entry (one version with its song in "album"); each appends to playlist.
    bool parseTracks(const cJSON* song, Playlist* playlist);
    bool parseAlbumTracks(const cJSON* entry, Playlist* playlist);
    // The client's thread. Resolves a link to its file URLs.
    bool requestMediaURL(const ZBString& link, MediaInfo& info, ZBString* error);

protected:
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    bool acceptsDownloadStatus(int status) const override { return status == 200; }
    ZBString downloadStatusError(int status) override;
    void cleanup() override { cleanUp(); }

private:
    void startUp();
    void cleanUp();
    bool requestLogin(bool autoLogin, const ZBString& email, const ZBString& password, ZBString* error);
    bool requestMembership(ZBString* error);
    bool requestAccount(Account& into);
    static bool parseAccount(const cJSON* json, Account& into);
    bool disconnect(bool forget, ZBString* error);
    bool requestCategories(ZBString* error, bool force);
    bool requestPlaylists(int kind, bool load, std::list<Playlist>* lists, ZBString* error);
    bool requestTracks(const std::string& url, bool crateMode, Playlist* playlist, ZBString* error);
    bool requestSearch(const ZBString& text, Playlist* playlist, ZBString* error);
    void postChartLists(int kind, PlaylistsCallback done, ZBDispatchQueueBase* queue);
    void setConnected(bool connected);
    // The API address of path; false with "service not configured" when no address is set.
    bool apiUrl(const std::string& path, std::string* url, ZBString* error) const;
    void storeValue(const char* name, const std::string& value);

    ZBString appName;
    ZBString appVersion;
    ZBString platform{"windows"};
    ZBSQLiteSimple* store = nullptr;
    ZBCurlRequest* http = nullptr;
    bool curlHeld = false;
    ZBString sessionToken;
    ZBString storedEmail;
    ZBString storedPassword;
    ZBString deviceUuid;
    std::atomic<int> state{0};
    Account account;
    std::list<Category> categories[2];  // [0] video, [1] audio
    // The parsers' one record, reset for every track: a page of hundreds of tracks makes no
    // record of its own per track.
    std::unique_ptr<TZBDatabaseTrack> parseRecord;
    // Set first thing by the destructor, before the clean-up task has to wait behind the queue:
    // a rate-limit wait and a request in flight end at once.
    std::atomic<bool> stopping{false};
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
};

// The record handed to the deck with a delivered track.
class ZBBPMSupremeData : public ZBIntegrationPluginData {
public:
    ZBBPMSupreme::MediaInfo media;
};
