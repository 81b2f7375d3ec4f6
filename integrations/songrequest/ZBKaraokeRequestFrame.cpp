/*
 * Holds what the karaoke request clients share: their folder and settings store, notifications to
 * the creator, the songbook upload's first steps, and JSON requests to the service. A request is
 * described by jsonRequest and run by sendJsonRequest, which loops through token refresh and
 * rate-limit waits until it has a parsed reply or an error text. Songbook lists are read on the
 * calling thread, and only the upload itself is posted to the client's queue. The web request
 * object has to come from makeWebRequest and go back through releaseWebRequest, which pair up the
 * use of libcurl's global state.
 */
#include "integrations/songrequest/ZBKaraokeRequestFrame.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/ZBAppFolders.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBSystemUtils.h"
#include "database/ZBSQLiteSimple.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBServiceWindowParent.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/storedValueCipher.h"

namespace {

constexpr const char* kNotResponding = "no Internet or server not responding";

void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

// The message of a reply that holds "error": the error's own "message" when it has one, else
// the top-level "message"; when that is no non-empty text, the error value's JSON or "unknown
// error". Held whole, however long.
std::string serviceErrorMessage(const cJSON* root, const cJSON* failure, bool errorValueAsMessage)
{
    // For {"error":{"message":"bad key"}} the result is "bad key"; for {"error":"x","message":"no
    // venue"} it is "no venue". An error object that has its own "message" is never passed over
    // for the top-level one, even if that text is empty.
    const cJSON* taken = cJSON_IsObject(failure) && cJSON_HasObjectItem(failure, "message")
                             ? cJSON_GetObjectItemCaseSensitive(failure, "message")
                             : cJSON_GetObjectItemCaseSensitive(root, "message");
    if (cJSON_IsString(taken) && taken->valuestring && taken->valuestring[0])
        return taken->valuestring;
    // For {"error":"expired"} without a message, this gives the quoted JSON text "expired" or,
    // when the flag is off, "unknown error".
    return errorValueAsMessage ? printedJSON(failure, false) : "unknown error";
}

// A free function because the constructor calls it for a base class argument, before any part of
// the object exists. The folder is therefore made before the base class is built.
ZBString serviceFolder(const ZBKaraokeClientShape& row)
{
    ZBString folder = getAppDataFolder();
    folder.addSeparatorAtEnd();
    folder += ZBString(row.folderName);
    // Tokens live in it: readable by the user only.
    makeKaraokeFolder(folder);
    return folder;
}

}  // namespace

ZBKaraokeRequestFrame::ZBKaraokeRequestFrame(ZBKaraokeClient client,
                                             ZBKaraokeRequestBase::NotificationCallback notify,
                                             ZBDispatchQueueBase* notifyQueue, ZBServiceConfig config)
    : ZBServiceClientFrame(getKaraokeClientShape(client).name, karaokeFrameShape(getKaraokeClientShape(client)),
                           serviceFolder(getKaraokeClientShape(client)), nullptr, nullptr, std::move(config)),
      notificationCallback(std::move(notify)),
      notificationQueue(notifyQueue)
{
}

void ZBKaraokeRequestFrame::notifyCreator(ZBKaraokeRequestBase::NotificationType type, const ZBString& text,
                                          int value, float amount) const
{
    if (!notificationCallback)
        return;
    // The bound task carries its own copies of the callback and its arguments and does not refer
    // to this object, so it can still run after the client is gone.
    ZBGlobalTaskDispatch::getInstance()->async(std::bind(notificationCallback, type, text, value, amount),
                                               notificationQueue);
}

// The caller owns the store. Null means it could not be opened, which is logged here, so callers
// must be ready to work without one.
std::unique_ptr<ZBSQLiteSimple> ZBKaraokeRequestFrame::openSettings() const
{
    auto store = std::make_unique<ZBSQLiteSimple>(getSettingsCipherPair(),
                                                  ZBStoredValueCipher{encryptTextValue, decryptTextValue});
    ZBString path = getFolder();
    path += ZBString("data.db");
    // Without the check for an empty folder, the path would be a bare "data.db" in the current
    // working directory.
    if (getFolder().isEmpty() || !store->init(path.toStdString().c_str())) {
        logLine("error: database");
        return nullptr;
    }
    return store;
}

// These clients serve no tracks, so every lookup fails with the same text. error must not be null.
bool ZBKaraokeRequestFrame::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    *error = ZBString("no tracks");
    return false;
}

ZBServiceClock& ZBKaraokeRequestFrame::clock() const
{
    // Created on first use and then shared by all clients. A clock in the configuration takes
    // precedence, and the reference returned is good only as long as that configuration keeps it.
    static const std::shared_ptr<ZBServiceClock> system = getSystemServiceClock();
    return getConfig().clock ? *getConfig().clock : *system;
}

// Asks the user, gathers the songs and posts the upload. The question and the gathering run on the
// calling thread, and upload later runs on the client's queue.
void ZBKaraokeRequestFrame::submitSongbook(const std::list<ZBList*>& lists, const char* serviceName,
                                           bool hasSongbook, ZBSongbookPacing* pacing,
                                           std::function<void(const ZBString&, const cJSON*)> upload)
{
    ZBSongbookAsk ask;
    ask.now = clock().wallSeconds();
    ask.pacingSeconds = getConfig().songbookPacingSeconds;
    ask.serviceName = serviceName;
    ask.hasSongbook = hasSongbook;
    ask.noContent = [this] { notifyCreator(ZBKaraokeRequestBase::NotifyUploadFailed, ZBString(kNoSongbookContent)); };
    // Used as entered, also when empty (a cancelled entry).
    ZBString name;
    if (!askSongbookUpload(lists, ask, pacing, &name))
        return;
    // Gathered before posting because the lists belong to the caller and may change once this
    // returns. The shared pointer lets the posted task be copied and frees the JSON with the last
    // copy, so upload must not keep or delete the pointer it gets.
    std::shared_ptr<cJSON> songs(collectSongbookSongs(lists, kSongbookMaxTracks), cJSON_Delete);
    post([name, songs, upload = std::move(upload)] { upload(name, songs.get()); });
}

bool ZBKaraokeRequestFrame::songbookHasSongs(const cJSON* songs) const
{
    // cJSON reports size 0 for a null array, so a null songs ends up in the "no content" path as
    // well.
    if (cJSON_GetArraySize(songs) > 0)
        return true;
    notifyCreator(ZBKaraokeRequestBase::NotifyUploadFailed, ZBString(kNoSongbookContent));
    // A modal box belongs to the user interface's thread, never to the client's.
    runAfterEvent([] {
        showMessageBox(ZBString("No content available for the catalog/songbook (2)."), ZBString(),
                       getServiceWindowParent());
    });
    return false;
}

// Joins a configured base address and a path with exactly one slash added if the base lacks it:
// "host/api" and "a.asmx" give "host/api/a.asmx". When the base is not configured, url is left
// untouched.
bool ZBKaraokeRequestFrame::serviceURL(const char* baseKey, const char* path, std::string* url, ZBString* error) const
{
    std::string base = getConfig().get(baseKey);
    if (base.empty()) {
        if (error)
            *error = ZBString(kServiceNotConfigured);
        return false;
    }
    if (base.back() != '/')
        base += '/';
    *url = base + path;
    return true;
}

// True means the caller should send the request again. The count lives in the caller and starts at
// 0 for each request, so the limit covers all the attempts of one request together.
bool ZBKaraokeRequestFrame::waitForRateLimit(const ZBCurlRequest& request, int* waits,
                                             const std::atomic<bool>& stop) const
{
    if (stop.load())
        return false;
    if (*waits >= kMaxRateLimitWaits) {
        logLine("error: API rate limit reached, giving up");
        return false;
    }
    ++*waits;
    int64_t waitMs = getConfig().rateLimitWaitMs;
    const std::string retryAfter = request.findResponseHeader("Retry-After");
    int64_t seconds = -1;
    const auto parsed = std::from_chars(retryAfter.data(), retryAfter.data() + retryAfter.size(), seconds);
    // The header counts only if all of it is a number of seconds, and it can shorten the
    // configured wait but not lengthen it. With 10000 ms configured, "3" waits 3000 ms and "60"
    // still 10000 ms; a date, "3s" or a missing header leaves 10000 ms.
    if (parsed.ec == std::errc() && parsed.ptr == retryAfter.data() + retryAfter.size() && seconds >= 0)
        waitMs = std::min(waitMs, seconds * 1000);
    logLine("warn: API rate limit reached, waiting 10s...");
    // Passing stop lets the wait be broken off when the client is going; a false result ends the
    // retries.
    if (!clock().waitMs(waitMs, &stop))
        return false;
    logLine("done waiting, retrying");
    return true;
}

bool ZBKaraokeRequestFrame::refreshRefused(const ZBString& refreshToken, const ZBCurlRequest* request)
{
    // With no token to refresh, or no request object to ask, the sign-in counts as refused.
    if (refreshToken.isEmpty() || !request)
        return true;
    // A failed transfer leaves the status at 0.
    const int status = request->getResponseCode();
    // OAuth 2 token endpoints answer an invalid or revoked grant with 400, hence its place beside
    // 401 and 403. A 500 or 503 is not a refusal, and the sign-in is kept.
    return status == 400 || status == 401 || status == 403;
}

// Sends the request and repeats it after a successful token refresh or a rate-limit wait; every
// other outcome returns. On success the caller owns *reply and must free it with cJSON_Delete;
// with a null reply the tree is freed here. On failure *reply is null.
bool ZBKaraokeRequestFrame::sendJsonRequest(ZBCurlRequest* request, const JsonRequest& call,
                                            const std::atomic<bool>& stop, cJSON** reply, ZBString* error) const
{
    if (reply)
        *reply = nullptr;
    const auto logWithUrl = [&](const char* format) {
        // snprintf cuts a longer line off at the buffer's end, so a very long URL is shortened in
        // the log only.
        char line[2048];
        std::snprintf(line, sizeof line, format, call.url.c_str());
        logLine(line);
    };
    if (!request) {
        logWithUrl("error: getting data from '%s' (1)");
        setError(error, kNotResponding);
        return false;
    }
    if (call.verbose && !call.body.empty())
        std::printf("postData: %s\n", call.body.c_str());

    // Both live outside the loop so that they bound it: one refresh and a limited number of waits
    // per call, in whatever order they occur.
    bool refreshed = false;
    int rateLimitWaits = 0;
    while (true) {
        ZBCurlRequest::Map headers = {{"Accept", "application/json"}};
        // A multipart body needs a content type that names its boundary, which a fixed JSON type
        // would replace.
        if (!call.multipart)
            headers["Content-type"] = "application/json";
        const std::string bearer = call.bearer ? call.bearer() : std::string();
        if (!bearer.empty())
            headers["Authorization"] = "Bearer " + bearer;
        // libcurl's own trace would print the bearer token: verbose stays with this routine.
        const int result = request->perform(call.url, &headers, call.method, call.query, call.form, call.body, false,
                                            unsigned(getConfig().connectTimeoutSeconds), false, false, call.multipart);
        const int status = request->getResponseCode();
        // Only the first 401 tries a refresh. If that works, the request starts over and asks for
        // the bearer again; a second 401 or a failed refresh goes on to the checks below.
        if (status == 401 && call.refresh && !refreshed) {
            refreshed = true;
            if (call.refresh())
                continue;
        }
        if (result != 0) {
            logWithUrl("error: getting data from '%s' (1)");
            setError(error, kNotResponding);
            return false;
        }
        if (call.verbose)
            printServiceResponse(call.url, *request);

        const std::string response = request->getResponse();
        // Stands before the checks for 401 and 403, so an empty reply with such a status is
        // reported as not responding.
        if (response.empty()) {
            logWithUrl("error: getting data from '%s' (2)");
            setError(error, kNotResponding);
            return false;
        }
        // Without unauthorizedFails the body of a 401 is parsed like any other reply, so the
        // service's own error message can reach the caller.
        if (status == 401 && call.unauthorizedFails) {
            if (call.verbose)
                logWithUrl("error: getting data from '%s' (3) - unauthorized");
            setError(error, "unauthorized");
            return false;
        }
        if (status == 403) {
            if (call.verbose)
                logWithUrl("error: getting data from '%s' (4) - forbidden");
            setError(error, "forbidden");
            return false;
        }
        if (status == 429) {
            if (waitForRateLimit(*request, &rateLimitWaits, stop))
                continue;
            // A client that is going ends its request without a message.
            setError(error, stop.load() ? "" : "rate limit reached");
            return false;
        }

        cJSON* root = cJSON_ParseWithLength(response.data(), response.size());
        // A bare value such as true or "ok" is valid JSON but no usable reply, so it is refused
        // like broken text.
        if (!root || (!cJSON_IsObject(root) && !cJSON_IsArray(root))) {
            cJSON_Delete(root);
            logLine("error: failed to parse response data");
            setError(error, "failed to parse server response data");
            return false;
        }
        if (call.verbose) {
            const std::string printed = printedJSON(root, true);
            if (printed.empty())
                logLine("error printing JSON");
            else
                logLine(("decoded response:\n" + printed).c_str());
        }
        // The presence of the key decides, not its value. An array cannot hold the key and so
        // counts as success.
        const cJSON* failure = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "error") : nullptr;
        if (!failure) {
            if (reply)
                *reply = root;
            else
                cJSON_Delete(root);
            setError(error, "");
            return true;
        }
        // Taken as a copy before root is deleted, because failure points into that tree.
        const std::string message = serviceErrorMessage(root, failure, call.errorValueAsMessage);
        logLine(("error: response decoded OK but server returned error: " + message).c_str());
        cJSON_Delete(root);
        setError(error, message);
        return false;
    }
}

std::unique_ptr<ZBCurlRequest> ZBKaraokeRequestFrame::makeWebRequest(const std::shared_ptr<std::atomic<bool>>& abort)
{
    // Remembers whether the global state was really acquired, so that releaseWebRequest gives back
    // only what was taken. This must happen before the request object is made.
    curlHeld = curlGlobalAcquire() >= 0;
    auto request = std::make_unique<ZBCurlRequest>(false);
    request->setTransportSettings(getConfig().transport());
    request->setAbortFlag(abort);
    return request;
}

void ZBKaraokeRequestFrame::releaseWebRequest(std::unique_ptr<ZBCurlRequest>& request)
{
    // The request goes first, since libcurl's handles must be closed before its global clean-up.
    // Clearing curlHeld at the end keeps a second call from releasing twice.
    request.reset();
    if (curlHeld)
        curlGlobalRelease();
    curlHeld = false;
}

// bearer and refresh stay empty here, which means no Authorization header and no retry after a
// 401; the caller sets them when needed. query and form are kept as pointers and must outlive the
// request.
ZBKaraokeRequestFrame::JsonRequest ZBKaraokeRequestFrame::jsonRequest(
    const std::string& url, const std::map<std::string, std::string>* query,
    const std::map<std::string, std::string>* form, const std::string& body, const cJSON* json, int method,
    bool multipart, bool verbose)
{
    JsonRequest call;
    call.url = url;
    call.query = query;
    call.form = form;
    call.body = json ? printedJSON(json, false) : body;
    call.method = method;
    call.multipart = multipart;
    call.verbose = verbose;
    return call;
}

// The common first half of signing out: the caller goes on only when this returns true. The state
// becomes 0 before any stored value is deleted. With forget off or no store open, the stored
// values stay as they are.
bool ZBKaraokeRequestFrame::beginDisconnect(std::atomic<int32_t>& state, ZBSQLiteSimple* settings, bool forget,
                                            std::initializer_list<const char*> forgotten) const
{
    if (state.load() != 1) {
        logLine("error: we are not connected to the server");
        return false;
    }
    state.store(0);
    if (forget && settings)
        for (const char* name : forgotten)
            settings->deleteValue(name);
    return true;
}
