#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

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

// The client of BMQ, a karaoke song-request service (type 0 of ZBKaraokeRequestBase::create).
// The host connects the venue once through the service's sign-in page; the tokens are kept
// enciphered in "BMQ/data.db" and sign the venue in again at every start.
//
// While connected, a heartbeat every few seconds sends the singers queue and the host's
// approvals and denials and receives the guests' requests; the host publishes library lists as
// the venue's songbook (paced, confirmed and named on the caller's thread, posted on the queue).
//
// Every request to the service, every store access and every change of the tokens and account
// runs on the client's queue ("bmq", thread "bmqMain"); notifications are posted on the creator's
// queue. The service's address and client credentials are the ServiceBMQ* settings; with an empty
// address nothing is sent and requests end with "service not configured".
class ZBBmq : public ZBOAuth2, public ZBKaraokeRequestBase, protected ZBKaraokeRequestFrame {
public:
    // The service as the user knows it, in the texts the user is shown.
    static constexpr const char* kServiceName = "BMQ";

    // GUI thread. The first task on the client's queue signs in with the stored tokens.
    ZBBmq(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue,
          ZBServiceConfig config = getServiceConfig("BMQ"));
    // Any thread but the client's own: ends a request in flight and a rate-limit wait at once,
    // disconnects keeping the stored tokens, then stops the queue and its thread.
    ~ZBBmq() override;

protected:
    // For a class made from this one: nothing is posted on the client's queue yet, so its thread
    // cannot reach a virtual function before the derived object is whole; its constructor calls
    // startUp last.
    struct DeferStartUp {};
    ZBBmq(NotificationCallback notificationCallback, ZBDispatchQueueBase* notificationQueue,
          ZBServiceConfig config, DeferStartUp);
    // Posts the sign-in with the stored tokens as the first task on the client's queue.
    void startUp();

public:

    // ZBOAuth2. GUI thread. The authorize page with a fresh random state, which the redeem
    // checks; "" when the service's address is not configured.
    ZBString getAuthorizeURL(const ZBString& scope) override;
    // Any thread; posts redeemAuthCodeWorker on the client's queue.
    void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) override;

    // ZBKaraokeRequestBase. The getters may be called from any thread.
    int getState() override { return state.load(); }
    int getType() override { return 0; }
    std::string getServiceName() override { return "BMQ"; }
    std::string getRegisterURL() override;
    std::string getResetPasswordURL() override;
    std::string getAccountName() override;
    std::string getAccountId() override;
    // GUI thread, modal, never under a skin lock or inside a control callback.
    void connect() override;
    // Both run connect; done is posted once on queue after it returned, with success when the
    // venue is connected (login) or disconnected (logout) once the tasks connect posted have run.
    void login(const ZBString& email, const ZBString& password, ResultCallback done,
               ZBDispatchQueueBase* queue) override;
    void logout(bool forgetCredentials, ResultCallback done, ZBDispatchQueueBase* queue) override;
    void submitCatalogContent(std::list<ZBList*> lists) override;
    void updateQueue(std::list<QueueEntry> entries) override;
    void addTrackToQueue(const QueueEntry& entry, int pos) override;
    void approveOrDenyTrack(const QueueEntry& entry, int pos, bool approve) override;
    void removeTrackFromQueue(const QueueEntry& entry, int pos) override;
    void moveSingerInQueue(const QueueEntry& entry, int pos, int newPos) override;
    void editTrackForSingerInQueue(const QueueEntry& entry, int pos) override;
    void clearQueue() override;

    // The JSON array text of the entries ("[]" for none), members in the service's order. With
    // taken the entries move there and the list is left empty, under lock held exclusively;
    // without, the list is read under lock held shared. A null lock locks nothing.
    static std::string queueEntryToJSON(std::list<QueueEntry>& list, std::shared_mutex* lock,
                                        std::list<QueueEntry>* taken = nullptr);

protected:
    using Fields = std::map<std::string, std::string>;

    // The client's queue. The one road of every request to the service: bearer token, one
    // token refresh and resend on 401, at most kMaxRateLimitWaits waits on 429 (each the
    // Retry-After time, capped at the configured wait), and the service's error conventions.
    // url is UTF-8; query and form may be null; json, when given, is sent as the body; method is
    // ZBCurlRequest's code. On success reply (when given) holds the parsed JSON, the caller's to
    // delete, and error is empty.
    bool sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                     const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error, bool verbose,
                     bool tokenRequest);
    // The client's queue. Exchanges the code, or with refresh the stored refresh token, for new
    // tokens and stores them.
    bool requestToken(bool refresh, const ZBString& code, ZBString* error);
    // The client's queue. The refresh after a 401: renews the tokens; when the service refuses
    // the refresh while the venue is connected, signs it out (which ends the heartbeat's
    // exchanges and tells the creator) and keeps the stored tokens for the next start.
    bool refreshSignIn();
    // The client's queue. Reads the account and its venue.
    bool requestUser(ZBString* error, bool verbose);
    // The entries one heartbeat carries away; they return to the front of their lists when the
    // heartbeat fails, so no decision of the host is lost.
    struct TakenEntries {
        std::list<QueueEntry> missing;
        std::list<QueueEntry> denied;
        std::list<QueueEntry> approved;
    };

    // The client's queue: the heartbeat task, every configured interval from the end of
    // autoLogin until the client goes; exchanges only while connected. False ends it.
    virtual bool runHeartbeatTask();
    // The client's queue. One exchange: the queue and the host's decisions out, the venue's ids
    // and the guests' new requests in.
    void heartbeat();
    // The client's queue. The heartbeat's form; the missing, denied and approved entries move
    // into taken.
    Fields buildHeartbeatForm(TakenEntries* taken);
    // The client's queue. Posts the songbook named name with the songs (null or empty: nothing
    // to upload) and reports each step to the creator.
    void uploadSongbook(const ZBString& name, const cJSON* songs);

private:
    void autoLogin();
    void redeemAuthCodeWorker(const ZBString& redirectURL, const ResultCallback& done, ZBDispatchQueueBase* queue);
    bool disconnect(bool forget, ZBString* error);
    void cleanup() override;
    // Posts done on queue once the tasks before it ran, with success when the state is wanted.
    void answerAfterQueue(int wantedState, ResultCallback done, ZBDispatchQueueBase* queue);
    // The service's address followed by path; false with "service not configured" without one.
    bool serviceURL(const char* path, std::string* url, ZBString* error) const;
    void setConnected(bool connected);
    // Reads the heartbeat reply: the venue's ids, then the new requests.
    void readVenueIds(const cJSON* reply);
    void readNewRequests(const cJSON* reply);
    // The taken entries back in front of what was added since.
    void putBack(TakenEntries& taken);

    // Frame members (the runtime holds queue, thread and folder).
    std::atomic<int32_t> state{0};
    std::unique_ptr<ZBSQLiteSimple> settings;
    std::unique_ptr<ZBCurlRequest> webRequest;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);

    // The account, written on the client's queue, read by the getters.
    mutable std::mutex accountLock;
    int32_t venueId = -1;     // guarded by accountLock
    // Written on the client's queue, read by submitCatalogContent on the caller's thread.
    std::atomic<int32_t> songbookId{-1};
    std::string userName;     // guarded by accountLock
    std::string nickname;     // guarded by accountLock
    std::string email;        // guarded by accountLock

    // The client's queue only.
    ZBString accessToken;
    ZBString refreshToken;
    ZBString installId;
    int64_t tokenExpiresAt = 0;       // seconds since 1970

    // The sign-in page's state, checked by the redeem (GUI thread and client's queue).
    ZBAuthorizeRedirect authorizeRedirect;

    ZBOAuth2LoginDialog* loginDialog = nullptr;  // GUI thread
    ZBSongbookPacing songbookPacing;             // caller's thread

    // The heartbeat's lists. missingTracks belongs to the client's queue; listsLock guards the
    // other three, which the queue operations fill from the caller's thread.
    std::list<QueueEntry> missingTracks;
    std::list<QueueEntry> queueTracks;
    std::list<QueueEntry> approvedTracks;
    std::list<QueueEntry> deniedTracks;
    std::shared_mutex listsLock;
    std::atomic<bool> destroying{false};
};
