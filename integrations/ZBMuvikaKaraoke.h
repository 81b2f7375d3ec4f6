#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/ZBString.h"
#include "integrations/ZBServiceClientFrame.h"

class ZBCurlRequest;
class ZBKaraokeDatabase;
class ZBMuvikaKaraokeStore;
struct MuvikaApiSession;
struct cJSON;

// The Party Tyme Karaoke client, spoken to through the Muvika API (integrations/MuvikaApi.h).
// Registered as "muvika", it owns the links "muvika://track/<number>"; log lines begin "muvkar:".
//
// The first task on its queue ("muvikaMain") opens the API session and then "data.db" in the
// service folder; the clean-up task closes the session and releases both. Every request runs
// on that queue, one after the other. The service address, the initial key, the service's
// signing key and the client hash are the ServiceMuvika* settings: without any of them the
// client opens no session and sends nothing.
class ZBMuvikaKaraoke : public ZBServiceClientFrame {
public:
    using NotificationCallback = ZBServiceClientFrame::NotifyCallback;

    // Connection states.
    static constexpr int kClosed = 0;
    static constexpr int kOffline = 1;       // logged in from the stored login, no session
    static constexpr int kSessionOpen = 2;   // session open, no account logged in
    static constexpr int kLoggedIn = 4;

    // The path below the service address that answers every call.
    static constexpr const char* kEndpointPath = "/cgi-bin/partytymeserver/MuvikaServer";

    // GUI thread. folder is the service folder, which the creator makes; softwareVersion is also
    // the protocol's client version; deviceId identifies this machine to the service for good.
    ZBMuvikaKaraoke(ZBString folder, ZBString softwareName, ZBString softwareVersion, ZBString deviceName,
                    ZBString deviceId, NotificationCallback notificationCallback,
                    ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config = getServiceConfig("Muvika"));
    // Ends a request in flight, then closes the session (waiting a few seconds at most for the
    // service) and stops the queue, the pools and the thread.
    ~ZBMuvikaKaraoke() override;

    bool isConnected() override;
    ZBString getTrackURLPrefix() override;
    // Any thread.
    int getState() const { return state.load(); }

protected:
    // The client's queue. The first task: resets the account's offset, makes the HTTP request
    // object, creates the API session and sends "session_open" (state 2 once the service's
    // signature verified), then opens "data.db". True also when the session could not be opened.
    bool openSession();
    // The client's queue. One call: seals data (kept by the caller) for the method, sends it,
    // checks and opens the reply. True with the reply's data object in reply (the caller's to
    // delete; null leaves none) and "" in error. False with the failure's text in error: the
    // module's last error, "no Internet or server not responding", "failed to parse server
    // response data" or the service's own message. Neither data, keys nor tokens are logged.
    bool sendRequest(ZBCurlRequest* request, MuvikaApiSession* session, int method, const cJSON* data, cJSON** reply,
                     ZBString* error, bool verbose);
    // The client's queue (the clean-up). Sends "session_close", then releases the session,
    // "data.db" and the request object; the state is 0 afterwards. True.
    bool closeSession();

    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;
    void cleanup() override;

    // The client's queue: the request object, the API session and the tables (null until the
    // first task made them, and after the clean-up).
    ZBCurlRequest* getWebRequest() const { return webRequest; }
    MuvikaApiSession* getApiSession() const { return apiSession; }
    ZBMuvikaKaraokeStore* getStore() const { return store.get(); }
    ZBKaraokeDatabase* getDatabase() const { return database.get(); }

    const ZBString softwareName;
    const ZBString softwareVersion;
    const ZBString deviceName;
    const ZBString deviceId;

    // The kept account details: the account's number and the service clock's offset.
    int32_t accountId = -1;
    int64_t timeDiff = 0;

private:
    // The session_open data: versions, the device and the client's session public key.
    cJSON* sessionOpenData(const char* publicKey) const;
    bool createApiSession(char** publicKey);
    void openDatabase();
    void setState(int value) { state.exchange(value); }

    std::atomic<int32_t> state{kClosed};
    ZBCurlRequest* webRequest = nullptr;
    bool curlAcquired = false;
    MuvikaApiSession* apiSession = nullptr;
    std::unique_ptr<ZBKaraokeDatabase> database;
    std::unique_ptr<ZBMuvikaKaraokeStore> store;
    std::shared_ptr<std::atomic<bool>> abortRequests = std::make_shared<std::atomic<bool>>(false);
};
