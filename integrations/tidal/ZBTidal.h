#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBListItem.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/runtime/ZBOAuth2.h"
#include "integrations/runtime/ZBServiceClientFrame.h"
#include "integrations/runtime/ZBServiceConfig.h"

struct cJSON;
class ZBCurlRequest;

// The per-track data of a TIDAL track: the link the deck asked for and where its bytes came from.
class ZBTidalData : public ZBIntegrationPluginData {
public:
    ~ZBTidalData() override = default;
    std::string trackLink;      // the text the deck passed, UTF-8
    std::string streamAddress;  // the address the audio was downloaded from
};

// The TIDAL client: signs in with the authorization-code grant and a PKCE challenge, keeps its
// tokens enciphered in "data.db" of its folder, turns catalogue answers into library tracks
// ("tidal://track/<id>") and fetches a track's whole stream into memory for a deck.
//
// Every public operation posts a task on "tidalMain" and answers on the queue the caller names.
// Tokens, session and the HTTP request object belong to the "tidalMain" thread.
class ZBTidal : public ZBOAuth2, public ZBServiceClientFrame {
public:
    static constexpr const char* kPluginName = "TIDAL";
    static constexpr const char* kTrackPrefix = "tidal://track/";
    static constexpr const char* kScope = "r_usr";
    static constexpr int kVerifierLength = 43;

    using NotificationType = ZBServiceClientFrame::NotificationType;
    using ResultCallback = ZBOAuth2::ResultCallback;
    using Map = std::map<std::string, std::string>;

    // A category, mood, genre (path and name) or a mix (its id and title).
    struct Genre {
        std::string path;
        std::string name;
    };
    // A playlist, the items of one, or a search result.
    struct Playlist {
        bool flag = false;
        std::string uuid;
        std::string title;
        int32_t duration = 0;
        int32_t itemCount = 0;
        bool isPublic = false;
        std::list<ZBListItem> tracks;
    };
    using GenresCallback = std::function<bool(bool, ZBString, std::shared_ptr<std::list<Genre>>)>;
    using PlaylistsCallback = std::function<bool(bool, ZBString, std::shared_ptr<std::list<Playlist>>)>;
    using PlaylistCallback = std::function<bool(bool, ZBString, std::shared_ptr<Playlist>)>;

    // GUI thread. folder holds "data.db" and is made when missing; redirectUri, clientId and
    // spare default to the configured values when empty. The sign-in from stored tokens starts
    // at once on "tidalMain".
    ZBTidal(ZBString folder, ZBString redirectUri, ZBString clientId, ZBString spare,
            NotifyCallback notify, ZBDispatchQueueBase* notifyQueue,
            ZBServiceConfig config = getServiceConfig("Tidal"));
    ~ZBTidal() override;

    // --- sign-in (any thread) ---
    // The login page with this run's challenge and a fresh state, which the redirect of this
    // page alone can redeem, once; empty until the start-up task ran or when no login address is
    // configured.
    ZBString getAuthorizeURL(const ZBString& scope) override;
    void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) override;
    virtual void logout(bool forget, ResultCallback done, ZBDispatchQueueBase* resultQueue);
    bool isConnected() override { return state.load() == 1; }
    // 0 signed out, 1 signed in.
    virtual int32_t getState() const { return state.load(); }

    // --- catalogue (any thread) ---
    // Virtual, with getState, logout and getAuthorizeURL: the operations the browser plugin
    // calls, which its tests answer with a scripted client.
    virtual void getFeatured(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getGenres(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getMoods(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getMyMixes(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getVideoMixes(GenresCallback done, ZBDispatchQueueBase* queue);
    virtual void getPlaylists(ZBString apiPath, PlaylistsCallback done, ZBDispatchQueueBase* queue);
    virtual void getUserPlaylists(PlaylistsCallback done, ZBDispatchQueueBase* queue);
    virtual void getPlaylistTracks(ZBString uuid, ZBString apiPath, PlaylistCallback done, ZBDispatchQueueBase* queue);
    virtual void getSearchResults(ZBString text, PlaylistCallback done, ZBDispatchQueueBase* queue);

    // --- playback ---
    ZBString getTrackURLPrefix() override { return ZBString(kTrackPrefix); }
    // The default: lets go of the data.
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData> data) override;

    // S256 of RFC 7636: URL-safe Base64 without padding of SHA-256 of the verifier. Any thread.
    static std::string computeCodeChallenge(const std::string& verifier);
    // A verifier of kVerifierLength characters of 0-9, A-Z, a-z from the system's random source.
    static std::string makeCodeVerifier();

    // --- routines of "tidalMain" (public for tests, which run them through runOnMain) ---
    void autoLogin();
    bool requestToken(bool refresh, const ZBString& code, ZBString* error);
    bool requestSession(ZBString* error, bool notifySubscription);
    bool requestLogout(bool forget, ZBString* error);
    // One API call: the bearer token, the transfer, the refresh and resend when the service says
    // the token is stale, the answer as a tree (owned by the caller) or an error text. form goes
    // in an application/x-www-form-urlencoded body.
    bool sendRequest(const std::string& url, const Map& query, cJSON** tree, int method, ZBString* error,
                     bool verbose, bool noAuth, Map* headers, int depth, const Map* form = nullptr);
    bool requestCategories(std::list<Genre>* result, ZBString* error, int kind);
    bool requestMixes(std::list<Genre>* result, ZBString* error, int kind);
    bool requestPlaylists(const std::string& path, int offset, int limit, std::list<Playlist>* result,
                          ZBString* error);
    bool requestPlaylistItems(const std::string& path, int offset, int limit, Playlist* result, ZBString* error);
    bool requestSearch(const ZBString& text, Playlist* result, ZBString* error);
    void parseItems(const cJSON* items, Playlist* result, bool forceVideo);
    bool parseTrack(const cJSON* element, ZBListItem* out, bool forceVideo);
    struct MediaDetails {
        std::string trackLink;
        std::string streamAddress;
    };
    bool requestPlaybackInfo(const ZBString& link, MediaDetails* media, ZBString* error, int attempt);

    // Runs work on "tidalMain" and waits for it (tests and benchmarks).
    void runOnMain(const std::function<void()>& work);

    // What "tidalMain" keeps, for tests (read on "tidalMain" or once it is idle).
    const std::string& getCodeVerifier() const { return codeVerifier; }
    const ZBString& getInstallationUUID() const { return installationUUID; }
    // The text posted when the subscription lacks premium access.
    std::string subscriptionMessage() const;

protected:
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

private:
    enum class CategoryKind { Genres = 0, Moods = 1, Featured = 2 };

    void resetSession();
    bool apiAddress(const std::string& path, std::string* url, ZBString* error) const;
    void storeSetting(const char* name, const std::string& value);
    int64_t nowSeconds() const;
    void notifyState(bool connected);
    bool notConnected(ZBString* error) const;
    // A GET of path for the user's country while connected; the caller frees *tree.
    bool getForCountry(const char* path, cJSON** tree, ZBString* error);
    // The first page and, while pages come (nearly) full, the next ones up to the list cap.
    bool requestPlaylistPages(const std::string& path, std::list<Playlist>* result, ZBString* error);
    void postGenres(GenresCallback done, ZBDispatchQueueBase* queue, int kind, bool mixes);
    std::string imageAddress(const std::string& imageId, const char* size) const;

    ZBString redirectUri;
    ZBString clientId;
    ZBString spareText;
    ZBSQLiteSimple settings;
    bool settingsOpen = false;
    ZBCurlRequest* request = nullptr;
    std::atomic<int32_t> state{0};
    ZBString accessToken;
    ZBString refreshToken;
    std::string sessionId;
    std::string countryCode;
    std::string validUntil;
    std::string subscriptionStatus;
    std::string highestSoundQuality;
    std::string paymentType;
    std::string subscriptionType;
    int32_t userId = -1;
    int32_t channelId = -1;
    int32_t partnerId = -1;
    int32_t offlineGracePeriod = -1;
    bool premiumAccess = false;
    ZBString installationUUID;
    std::string codeVerifier;
    int64_t tokenExpiry = 0;
    std::unique_ptr<TZBDatabaseTrack> scratch;

    // Any thread. Uses up the state of the last login page when given is that state.
    bool takeLoginState(const std::string& given);

    std::mutex authorizeLock;
    // The login page's address before and after its state; guarded by authorizeLock, made by
    // the start-up task.
    std::string authorizeHead;
    std::string authorizeTail;
    std::string loginState;  // guarded by authorizeLock; "" once redeemed
};
