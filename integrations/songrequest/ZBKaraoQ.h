#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <libxml/tree.h>

#include "common/ZBString.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "integrations/songrequest/ZBKaraokeRequestFrame.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/songrequest/ZBSongbookUpload.h"
#include "integrations/runtime/ZBOAuth2.h"

class ZBCurlRequest;
class ZBOAuth2LoginDialog;
class ZBSQLiteSimple;
struct cJSON;

// The client of KaraoQ, a karaoke song-request service (type 1 of ZBKaraokeRequestBase::create).
// The host signs in with the account's e-mail address; the client then asks the service's SOAP
// web service for the DJ's id, venues and request queue. The service's OAuth2 tokens, used for
// the JSON endpoints (the songbook upload), come from its own sign-in page.
//
// Every request, store access and change of the account runs on the client's queue ("karaoq",
// thread "karaoqMain"); notifications are posted on the creator's queue. The addresses and the
// client identity are the ServiceKaraoQ* settings; with an empty address nothing is sent and the
// request ends with "service not configured".
class ZBKaraoQ : public ZBOAuth2, public ZBKaraokeRequestBase, protected ZBKaraokeRequestFrame {
public:
    struct Venue {
        int64_t djId = -1;
        int64_t clubId = -1;
        std::string businessName;  // UTF-8
    };

    // GUI thread. The first task on the client's queue is autoLogin.
    ZBKaraoQ(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue,
             ZBServiceConfig config = getServiceConfig("KaraoQ"));
    // Any thread but the client's own: ends a request in flight and a rate-limit wait at once,
    // disconnects keeping the stored values, then stops the queue and its thread.
    ~ZBKaraoQ() override;

    // ZBOAuth2. GUI thread. The authorize page with a fresh random state; "" without an address.
    ZBString getAuthorizeURL(const ZBString& scope) override;
    // Any thread; the exchange runs as a task on the client's queue.
    void redeemAuthCode(ZBString url, ResultCallback done, ZBDispatchQueueBase* queue) override;

    // ZBKaraokeRequestBase. The getters may be called from any thread.
    int getState() override { return state.load(); }
    int getType() override { return 1; }
    std::string getServiceName() override { return "KaraoQ"; }
    std::string getRegisterURL() override;
    std::string getResetPasswordURL() override;
    std::string getAccountName() override;
    std::string getAccountId() override { return std::string(); }
    // GUI thread, modal, never inside a control callback.
    void connect() override;
    void login(const ZBString& email, const ZBString& password, ResultCallback done,
               ZBDispatchQueueBase* queue) override;
    void logout(bool forgetCredentials, ResultCallback done, ZBDispatchQueueBase* queue) override;
    // GUI thread: the checks and questions of a songbook upload, then the upload on the queue.
    void submitCatalogContent(std::list<ZBList*> lists) override;
    void updateQueue(std::list<QueueEntry> entries) override;
    void addTrackToQueue(const QueueEntry& entry, int pos) override;
    void approveOrDenyTrack(const QueueEntry& entry, int pos, bool approve) override;
    void removeTrackFromQueue(const QueueEntry& entry, int pos) override;
    void moveSingerInQueue(const QueueEntry& entry, int pos, int newPos) override;
    void editTrackForSingerInQueue(const QueueEntry& entry, int pos) override;
    void clearQueue() override;

    // GUI thread: the service's sign-in page in the OAuth2 window (nothing while connected).
    void showConnectDialog();

    // What a password is stored as once a sign-in with it succeeded: the service never sees a
    // password, so none is kept.
    static constexpr const char* kStoredPasswordMarker = "*";
    // The service as the user knows it, in the texts the user is shown.
    static constexpr const char* kServiceName = "KaraoQ";

protected:
    using Fields = std::map<std::string, std::string>;

    // The client's queue. A JSON request: bearer token, one token refresh and resend on 401, at
    // most kMaxRateLimitWaits waits on 429, the service's error conventions. query and form may
    // be null; json, when given, is the body. On success reply (when given) holds the parsed
    // JSON, the caller's to delete, and error is empty.
    bool sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                     const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error, bool verbose,
                     bool noRefresh);
    // The client's queue. A SOAP 1.2 call with operation as the Body's content. On success the
    // caller owns document and frees it; node is the first node inside Body (null without Body).
    bool sendSoapRequest(const std::string& url, const std::string& operation, std::string* raw,
                         xmlDocPtr* document, xmlNodePtr* node, ZBString* error, bool verbose);
    // The client's queue. The DJ's id, venues and queue; connects the client.
    bool loginByEmail(const ZBString& email, const ZBString& password, ZBString* error);
    // The client's queue. Reads (and logs) the venue's request queue.
    bool getSongListForDJ(bool force, ZBString* error);
    // The client's queue. Exchanges the code, or with refresh the stored refresh token, for new
    // tokens and stores them.
    bool requestToken(bool refresh, const ZBString& code, ZBString* error);
    // The client's queue. The refresh after a 401: renews the tokens; when the service refuses
    // the refresh while connected, signs out (telling the creator) and keeps what is stored.
    bool refreshSignIn();
    // The client's queue. Signs out (forget: deletes the stored account); false when not connected.
    bool disconnect(bool forget, ZBString* error);
    // The client's queue. Sends the songbook document and reports the outcome.
    void uploadSongbook(const std::string& songbook);

    int64_t getDjId() const { return djId.load(); }
    int64_t getClubId() const { return clubId.load(); }

private:
    void autoLogin();
    void loginTask(const ZBString& email, const ZBString& password, const ResultCallback& done,
                   ZBDispatchQueueBase* queue);
    void redeemTask(const ZBString& url, const ResultCallback& done, ZBDispatchQueueBase* queue);
    void cleanup() override;
    void setConnected();
    void logQueueEntry(const char* operation, const QueueEntry& entry, int pos, const std::string& extra) const;
    std::string redirectUri() const;
    std::string clientId() const;

    // GUI thread: the e-mail last typed in the sign-in window, offered again there.
    ZBString signInEmail;
    // The client's queue only.
    std::list<Venue> venues;
    ZBString serviceToken;
    ZBString password;
    ZBString deviceId;
    std::unique_ptr<ZBSQLiteSimple> settings;
    std::unique_ptr<ZBCurlRequest> webRequest;
    ZBString accessToken;
    ZBString refreshToken;
    int64_t tokenExpiry = 0;  // seconds since 1970

    // Written on the client's queue, read by the getters and the upload.
    std::atomic<int64_t> djId{-1};
    std::atomic<int64_t> clubId{-1};
    std::atomic<int32_t> state{0};
    mutable std::mutex emailLock;
    ZBString email;  // guarded by emailLock

    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> destroying{false};

    // The sign-in page's state, checked by the redemption.
    ZBAuthorizeRedirect authorizeRedirect;

    // GUI thread.
    ZBOAuth2LoginDialog* loginDialog = nullptr;
    ZBSongbookPacing songbookPacing;
    // Callbacks that reach the client from the "main" queue hold this weakly: once the client is
    // gone they do nothing.
    std::shared_ptr<ZBKaraoQ*> alive = std::make_shared<ZBKaraoQ*>(this);
};
