#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/ZBString.h"
#include "integrations/songrequest/ZBKaraokeRequestBase.h"
#include "integrations/songrequest/ZBSongbookUpload.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"
#include "integrations/runtime/ZBServiceClientFrame.h"

class ZBCurlRequest;
class ZBSQLiteSimple;
struct cJSON;

// The service-client runtime as the song-request clients use it: their row of the karaoke client
// table (queue, thread, no pools), a folder of their own in the application data folder, the
// notifications of the song-request interface and the settings store with enciphered values.
// The clients deliver no tracks and so stay out of the integration registry.
//
// A client calls stopClient first in its destructor, as every client of the runtime does.
class ZBKaraokeRequestFrame : public ZBServiceClientFrame {
protected:
    // GUI thread. Makes the folder "<data folder>/<row's folder>" when it is missing.
    ZBKaraokeRequestFrame(ZBKaraokeClient client, ZBKaraokeRequestBase::NotificationCallback notify,
                          ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config);

    // Any thread. Posts the notification on the creator's queue; nothing without a callback.
    void notifyCreator(ZBKaraokeRequestBase::NotificationType type, const ZBString& text, int value = -1,
                       float amount = 0.0f) const;
    // The client's thread. The store in "data.db" of the folder, values enciphered under the
    // settings' pass-phrase pair; null, after the log line "<prefix>: error: database", when the
    // file cannot be opened.
    std::unique_ptr<ZBSQLiteSimple> openSettings() const;
    // The client's thread. The start of a sign-out: false, with the log line "<prefix>: error: we
    // are not connected to the server", unless state is 1; else state becomes 0 and, with forget,
    // the named stored values go from settings (may be null).
    bool beginDisconnect(std::atomic<int32_t>& state, ZBSQLiteSimple* settings, bool forget,
                         std::initializer_list<const char*> forgotten) const;
    // Any thread. The value of the setting baseKey, with a '/' after it, followed by path; false
    // with "service not configured" when the setting is empty.
    bool serviceURL(const char* baseKey, const char* path, std::string* url, ZBString* error) const;
    // Any thread. The configured clock, else the real one.
    ZBServiceClock& clock() const;
    // The client's thread. The one request object of the client's requests (no cookies, the
    // configured transport, ended at once when abort is set), with libcurl held for it.
    std::unique_ptr<ZBCurlRequest> makeWebRequest(const std::shared_ptr<std::atomic<bool>>& abort);
    // The client's thread (clean-up). Deletes it and lets libcurl go.
    void releaseWebRequest(std::unique_ptr<ZBCurlRequest>& request);

    // One JSON request of a song-request client and how its service answers.
    struct JsonRequest {
        std::string url;                             // UTF-8
        const std::map<std::string, std::string>* query = nullptr;
        const std::map<std::string, std::string>* form = nullptr;
        std::string body;
        int method = 1;                              // ZBCurlRequest's method code
        bool multipart = false;
        bool verbose = false;                        // prints the request and reply (never a header)
        std::function<std::string()> bearer;         // read before each send; "" sends none
        std::function<bool()> refresh;               // renews the bearer after a 401; empty: none
        bool unauthorizedFails = false;              // a 401 left after that ends with "unauthorized"
        bool errorValueAsMessage = false;            // without a message the error value's JSON, not "unknown error"
    };
    // The request's fields as the clients' request routines take them; json, when given, is the body.
    static JsonRequest jsonRequest(const std::string& url, const std::map<std::string, std::string>* query,
                                   const std::map<std::string, std::string>* form, const std::string& body,
                                   const cJSON* json, int method, bool multipart, bool verbose);
    // The client's thread. The one road of every JSON request: at most one refresh and resend on
    // 401, at most kMaxRateLimitWaits waits on 429 (stop ends them), 403 "forbidden", and the
    // services' reply convention: an "error" member fails with the error's "message", else the
    // top-level "message". On success reply (when given) holds the parsed JSON, the caller's to
    // delete, and error is empty.
    bool sendJsonRequest(ZBCurlRequest* request, const JsonRequest& call, const std::atomic<bool>& stop,
                         cJSON** reply, ZBString* error) const;
    // The client's thread. Waits out one 429 answer of request: the service's Retry-After (in
    // seconds) when it is sooner than the configured wait. False, without waiting, once waits
    // reached kMaxRateLimitWaits or stop is set; false too when stop ends the wait.
    bool waitForRateLimit(const ZBCurlRequest& request, int* waits, const std::atomic<bool>& stop) const;
    // The client's thread, after a token refresh failed. True when the sign-in cannot be renewed:
    // there was no refresh token, or the token endpoint answered 400, 401 or 403 (a revoked or
    // unknown grant, a client the service no longer accepts). False after a network failure or
    // another answer (a busy service), which a later request may get past.
    static bool refreshRefused(const ZBString& refreshToken, const ZBCurlRequest* request);

    // The caller's thread, may show modal dialogs. The checks and questions of a songbook upload
    // (askSongbookUpload; serviceName in the no-tracks message, hasSongbook asks before replacing
    // one); when it goes ahead, the songs of lists are read at once, so the caller's lists need
    // not outlive the upload, and upload runs on the client's queue with the name and the songs.
    void submitSongbook(const std::list<ZBList*>& lists, const char* serviceName, bool hasSongbook,
                        ZBSongbookPacing* pacing, std::function<void(const ZBString&, const cJSON*)> upload);
    // The client's queue. False, after "no content" to the creator and the message box handed to
    // the user interface's thread, when songs hold no song.
    bool songbookHasSongs(const cJSON* songs) const;

public:
    // How often one request waits on a 429 answer before it gives up.
    static constexpr int kMaxRateLimitWaits = 3;

protected:

    // Nothing of the registry reaches these clients.
    bool isConnected() override { return false; }
    ZBString getTrackURLPrefix() override { return ZBString(); }
    bool resolveTrack(const ZBString& trackId, int deck, TrackMedia* media, ZBString* error) override;

private:
    bool curlHeld = false;  // the client's thread
    const ZBKaraokeRequestBase::NotificationCallback notificationCallback;
    ZBDispatchQueueBase* const notificationQueue;
};
