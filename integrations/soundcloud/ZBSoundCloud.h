#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "database/ZBListItem.h"
#include "integrations/runtime/ZBOAuth2.h"
#include "integrations/runtime/ZBServiceClientFrame.h"
#include "integrations/runtime/ZBServiceConfig.h"

class ZBCurlRequest;
class ZBSQLiteSimple;
struct cJSON;

// The SoundCloud client: sign-in through the service's connect page (OAuth2), a settings store
// "data.db" of enciphered values in the service folder, track search and the user's playlists
// as library tracks "soundcloud://track/<id>", whole-track fetches for the decks and the play
// reports (beacons) the service asks for.
//
// It counts as connected only while the account holds the high content tier (Go+). Every
// public request only posts a task on "soundcloudMain" and answers on the caller's queue.
// Addresses, identities and the client secret come from the ServiceSoundCloud* settings.
class ZBSoundCloud : public ZBOAuth2, public ZBServiceClientFrame {
public:
    static constexpr const char* kTrackPrefix = "soundcloud://track/";
    static constexpr const char* kSearchResultsId = "SoundCloud Search Results";
    // The buffer of a stream whose server announces no length.
    static constexpr int64_t kAssumedTrackBytes = 10485760;

    // One list of tracks handed to the browser: a playlist, or the search result list (id
    // kSearchResultsId, title the search text, trackCount 0).
    struct Playlist {
        ZBString id;
        ZBString title;
        int32_t trackCount = 0;
        std::list<ZBListItem> tracks;  // library ids, in answer order
    };

    // What the service's play answer names for one track.
    struct PlayInfo {
        ZBString trackLink;
        ZBString streamUrl;  // the one that is downloaded
        ZBString streamUrlHq;
        ZBString hlsUrl;
        ZBString rtmpUrl;
        ZBString previewUrl;
        ZBString playBeacon;
        ZBString pauseBeacon;
        ZBString stopBeacon;
        ZBString checkpointBeacon;
    };

    using SearchCallback = std::function<bool(bool ok, ZBString error, std::shared_ptr<Playlist> results)>;
    using PlaylistsCallback =
        std::function<bool(bool ok, ZBString error, std::shared_ptr<std::list<Playlist>> playlists)>;

    // GUI thread. An empty redirect URI, client id or secret takes the configured one. Never
    // waits for the network: the start-up task (autoLogin) signs in from the stored tokens.
    ZBSoundCloud(ZBString folder, ZBString redirectUri, ZBString clientId, ZBString clientSecret,
                 NotifyCallback notify, ZBDispatchQueueBase* notifyQueue,
                 ZBServiceConfig config = getServiceConfig("SoundCloud"));
    ~ZBSoundCloud() override;

    // Any thread. The connect page; "" when the sign-in address is not configured.
    // Virtual, with getState, logout and the two list requests: the operations the browser
    // plugin calls, which its tests script.
    virtual ZBString getConnectURL();
    // The connect page once the start-up task has run, "" before.
    ZBString getAuthorizeURL(const ZBString& scope) override;
    void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) override;
    // Signs out locally (nothing is sent); forgetTokens also removes the stored tokens.
    virtual void logout(bool forgetTokens, ResultCallback done, ZBDispatchQueueBase* queue);
    bool isConnected() override { return state.load() == 1; }
    // 0 disconnected, 1 connected. Any thread.
    virtual int32_t getState() const { return state.load(); }
    ZBString getCheckoutURL();
    ZBString getSubscriptionInfoURL();
    ZBString getTrackURLPrefix() override { return ZBString(kTrackPrefix); }
    // Only posts the report on the client's queue.
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;

    // At most 50 tracks that match text.
    virtual void getSearchResults(ZBString text, SearchCallback done, ZBDispatchQueueBase* queue);
    // The user's own playlists, then the ones the user liked, each with its tracks.
    virtual void getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue);

    // ---- The client's thread only (getMainQueue()) ----
    void autoLogin();
    bool initDatabase(const char* path);
    // A value that cannot be deciphered reads as missing (false, value the default).
    bool getSetting(std::string name, std::string* value, std::string defaultValue, bool decipher);
    bool setSetting(std::string name, std::string value, bool encipher);
    bool deleteSetting(const std::string& name);
    bool requestToken(bool refresh, ZBString code, ZBString* error);
    bool requestFeatures(ZBString* error);
    // One API call with the stored token ("Authorization: OAuth <token>" unless noAuth). A 401
    // refreshes the token once and sends the call once more. out receives the parsed answer,
    // which the caller frees with cJSON_Delete. method: 1 GET, 2 POST.
    bool sendRequest(const std::string& url, const std::map<std::string, std::string>& params, cJSON** out,
                     int method, ZBString* error, bool noAuth);
    bool disconnect(bool forgetTokens, ZBString* error);
    bool requestSearch(const ZBString& text, const std::shared_ptr<Playlist>& results, ZBString* error);
    bool requestPlaylists(const std::shared_ptr<std::list<Playlist>>& playlists, ZBString* error);
    // Adds the track to the library unless its link is there already. It reads no field of the
    // client, so a thread that runs no other task of the client may call it too.
    bool parseTrack(const cJSON* track, ZBListItem* item);
    bool requestPlayInfo(const ZBString& link, PlayInfo* info, ZBString* error);
    bool sendBeacon(const ZBString& url);

    // The id sent to the service as anonymous_id (client's thread, after the start-up task).
    const ZBString& getAnonymousId() const { return anonymousId; }
    const ZBString& getUserId() const { return userId; }

    // The anonymous id derived from the stored installation id: a UUID made of the first 16
    // bytes of its SHA-256, so the stored id (whose enciphered form shares the key stream of
    // the stored tokens) never leaves the machine. Any thread.
    static std::string anonymousIdFor(const std::string& installationId);

protected:
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

private:
    void redeemTask(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* resultQueue);
    void logoutTask(bool forgetTokens, const ResultCallback& done, ZBDispatchQueueBase* queue);
    void searchTask(const ZBString& text, const SearchCallback& done, ZBDispatchQueueBase* queue);
    void playlistsTask(const PlaylistsCallback& done, ZBDispatchQueueBase* queue);
    void beaconTask(PlaybackEvent event, const std::shared_ptr<ZBIntegrationPluginData>& data);

    // sendRequest's body: form sends the parameters as a form body instead of the query;
    // mayRefresh is false for the call sent again after a refresh.
    bool exchange(const std::string& url, const std::map<std::string, std::string>& params, cJSON** out,
                  int method, ZBString* error, bool noAuth, bool form, bool mayRefresh);
    // The partner API's address of path; false with "service not configured" when unset.
    bool apiAddress(const std::string& path, std::string* url, ZBString* error) const;
    // Reads one page of a playlist's tracks into playlist; the raw ids of the page go to ids.
    bool readTrackPage(Playlist* playlist, int offset, std::vector<int64_t>* ids, ZBString* error);
    void setState(int value);

    const ZBString redirectUri;
    const ZBString clientId;
    const ZBString clientSecret;
    // A fresh random value of each run, sent with the connect page and required back with the code.
    const std::string signInState;

    std::unique_ptr<ZBSQLiteSimple> database;  // the client's thread only
    std::unique_ptr<ZBCurlRequest> http;       // the client's thread only
    std::atomic<bool> started{false};          // the start-up task has made http
    // Set when the client goes: a request in flight ends at once instead of holding up the
    // shutdown until its time-out.
    const std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int32_t> state{0};             // 0 disconnected, 1 connected
    ZBString accessToken;
    ZBString refreshToken;
    ZBString userId;
    ZBString anonymousId;
    int64_t expiresAt = 0;
};
