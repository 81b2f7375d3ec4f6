/*
 * Opens, uses and closes the client's session with the Party Tyme Karaoke service. The constructor
 * posts openSession, which sets up the web request, the API session, the database and the repeated
 * play reports, in that order. Calls pass through sendRequest, which encodes JSON into a URL,
 * fetches it and decodes the answer. At the end the destructor raises the abort flag, and cleanup
 * lowers it for a short logout and session close before everything is released. webRequest,
 * apiSession and the abort flag are shared by all these steps.
 */
#include "integrations/muvika/ZBMuvikaKaraoke.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "integrations/muvika/MuvikaApi.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kPrefix = "muvika://track/";
constexpr const char* kNotResponding = "no Internet or server not responding";
constexpr const char* kParseFailed = "failed to parse server response data";
constexpr const char* kApiVersion = "1.0.3";
// The logout and the session close of the clean-up share this time between them: the client is
// going either way, and its destruction must not wait on a server that does not answer.
constexpr int64_t kClosingBudgetMs = 100;
// Each closing request gets at least this long, so the last one still goes out.
constexpr int64_t kClosingRequestLeastMs = 20;
constexpr const char* kOsName = "Windows";

// The service's refusal as one line: "string (details)", the string alone, or "unknown error"
// without a string; cut to the longest message a caller is shown.
std::string refusalMessage(const cJSON* refusal, int* code)
{
    // A missing member, or a refusal that isn't an object, gives null here, which the type checks
    // below turn into "unknown error" and code 0.
    const cJSON* text = cJSON_GetObjectItem(refusal, "string");
    const cJSON* details = cJSON_GetObjectItem(refusal, "details");
    const cJSON* number = cJSON_GetObjectItem(refusal, "code");
    *code = cJSON_IsNumber(number) ? number->valueint : 0;
    // These pointers belong to the refusal's tree; the message built from them is a copy and
    // outlives it. "Login failed" with details "wrong password" becomes "Login failed (wrong
    // password)".
    const char* string = cJSON_IsString(text) ? text->valuestring : nullptr;
    const char* more = cJSON_IsString(details) ? details->valuestring : nullptr;
    std::string message;
    if (!string || !*string)
        message = "unknown error";
    else if (more && *more)
        message = std::string(string) + " (" + more + ")";
    else
        message = string;
    if (message.size() > size_t(kMuvikaMaxMessage))
        message.resize(size_t(kMuvikaMaxMessage));
    return message;
}

// Callers that don't want the text pass null, as the session open and close do.
void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

}  // namespace

ZBMuvikaKaraoke::ZBMuvikaKaraoke(ZBString folderIn, ZBString softwareNameIn, ZBString softwareVersionIn,
                                 ZBString deviceNameIn, ZBString deviceIdIn, NotificationCallback notificationCallback,
                                 ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBServiceClientFrame("muvika", karaokeFrameShape(getKaraokeClientShape(ZBKaraokeClient::Muvika)),
                           std::move(folderIn), std::move(notificationCallback), notificationQueue, std::move(config)),
      softwareName(std::move(softwareNameIn)),
      softwareVersion(std::move(softwareVersionIn)),
      deviceName(std::move(deviceNameIn)),
      deviceId(std::move(deviceIdIn))
{
    // Nothing downloads yet: a track an earlier run left unfinished goes.
    sweepPartialFiles(getFolder().toStdString(), "partial", "muvkar");
    // Posted, not called, so the object exists before there is a session; sendRequest therefore
    // has to cope with a null request or session.
    postStartUp([this] { openSession(); });
}

ZBMuvikaKaraoke::~ZBMuvikaKaraoke()
{
    // A request hanging on the service ends at once; the clean-up lifts the flag again for the
    // one bounded request that closes the session.
    abortRequests->store(true);
    // Has to happen in this destructor, while the members that cleanup and closeSession work on
    // still exist.
    stopClient();
}

bool ZBMuvikaKaraoke::isConnected()
{
    // Read once, so both comparisons see the same state. An open session without a login doesn't
    // count as connected, but offline does, since the stored catalogue and login remain usable.
    const int now = state.load();
    return now == kOffline || now == kLoggedIn;
}

ZBString ZBMuvikaKaraoke::getTrackURLPrefix()
{
    return ZBString(kPrefix);
}

bool ZBMuvikaKaraoke::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    // Tracks come through getTrack, from the stored file or the client's own download.
    *error = ZBString("cannot download karaoke track");
    return false;
}

// The caller owns the result and frees it with cJSON_Delete. cJSON copies each string, so the
// temporaries passed here may go at the end of their lines.
cJSON* ZBMuvikaKaraoke::sessionOpenData(const char* publicKey) const
{
    cJSON* data = cJSON_CreateObject();
    cJSON_AddStringToObject(data, "api_version", kApiVersion);
    cJSON_AddStringToObject(data, "software_version", softwareVersion.toStdString().c_str());
    cJSON_AddStringToObject(data, "device_id", deviceId.toStdString().c_str());
    cJSON_AddStringToObject(data, "device_name", deviceName.toStdString().c_str());
    cJSON_AddStringToObject(data, "software_name", softwareName.toStdString().c_str());
    cJSON_AddStringToObject(data, "os_name", kOsName);
    cJSON_AddStringToObject(data, "session_public_key", publicKey);
    return data;
}

// On success publicKey receives the key that sessionOpenData must send for this very session; the
// caller releases it with std::free.
bool ZBMuvikaKaraoke::createApiSession(char** publicKey)
{
    const ZBServiceConfig& config = getConfig();
    const std::string base = config.get("ApiBase");
    const std::string initialKey = config.get("InitialSharedKey");
    const std::string peerKey = config.get("PeerPublicKey");
    const std::string clientHash = config.get("ClientHash");
    // All four settings are needed; if one is empty, no session is attempted.
    if (base.empty() || initialKey.empty() || peerKey.empty() || clientHash.empty()) {
        ZBLOG("muvkar: error: API init failed: %s", kServiceNotConfigured);
        return false;
    }
    const std::string endpoint = base + kEndpointPath;
    apiSession = muvikaApiSessionCreate(endpoint.c_str(), softwareVersion.toStdString().c_str(), clientHash.c_str(),
                                        initialKey.c_str(), peerKey.c_str(), publicKey);
    if (!apiSession) {
        ZBLOG("muvkar: error: API init failed: %s", muvikaApiGetLastError());
        return false;
    }
    return true;
}

void ZBMuvikaKaraoke::openDatabase()
{
    database = std::make_unique<ZBKaraokeDatabase>("muvkar", ZBMuvikaKaraokeStore::schema());
    ZBString path = getFolder();
    // The name is appended without a separator, so the folder has to end with one.
    path += ZBString("data.db");
    if (getFolder().isEmpty() || !database->initDatabase(path.toStdString().c_str()))
        logLine("error: database");
    // A database that failed to open is logged and the client carries on; the store is made in
    // either case, and its column is checked when there is a database.
    store = std::make_unique<ZBMuvikaKaraokeStore>(database->getDatabase());
    if (database->getDatabase() && !store->ensureParkedColumn())
        logLine("error: the play reports cannot be kept aside");
}

bool ZBMuvikaKaraoke::openSession()
{
    accountDetails.accountId = -1;
    accountDetails.timeDiff = 0;
    // Remembered so that closeSession gives back only what was really acquired.
    curlAcquired = curlGlobalAcquire() >= 0;
    webRequest = new ZBCurlRequest(false);
    webRequest->setTransportSettings(getConfig().transport());
    // Sharing the flag with the request is what lets the destructor end a transfer that is under
    // way.
    webRequest->setAbortFlag(abortRequests);
    // Needs the request set up above. Its result is ignored on purpose of the offline mode: the
    // steps below run without a session too.
    openApiSession();
    // The stored catalogue and login stay usable without a session (offline mode).
    openDatabase();
    // Plays are reported from now on, whenever the account is logged in online.
    const int64_t interval = int64_t(getConfig().playReportIntervalMs) * 10000;
    // The interval is given in units of which 10,000 make a millisecond, so 60000 ms becomes
    // 600,000,000. It is computed in 64 bits because a 32-bit product would overflow from 214749
    // ms on.
    if (!ZBGlobalTaskDispatch::getInstance()->async_repeat([this] { return uploadPlayReport(); }, &getMainQueue(),
                                                           interval))
        logLine("error: play reports cannot be sent");
    return true;
}

bool ZBMuvikaKaraoke::openApiSession()
{
    // A session that failed to open is made anew: its keys belong to that attempt.
    muvikaApiSessionFree(apiSession);
    std::free(apiSession);
    // Cleared at once, so a failed attempt below leaves null and not a pointer to the freed
    // session.
    apiSession = nullptr;
    char* publicKey = nullptr;
    bool opened = false;
    if (createApiSession(&publicKey)) {
        cJSON* data = sessionOpenData(publicKey);
        // The answer's content isn't needed, so no reply is taken. The state changes on success
        // alone; a failure leaves it as it was.
        opened = sendRequest(webRequest, apiSession, kMuvikaSessionOpen, data, nullptr, nullptr, false);
        if (opened) {
            setState(kSessionOpen);
            logLine("session opened");
        }
        cJSON_Delete(data);
    }
    // Reached on both paths. The JSON held its own copy of the key.
    std::free(publicKey);
    return opened;
}

// True means that the transfer, the decoding and the parsing worked and the service didn't refuse.
// The caller then owns *reply and must delete it; on false it is null. A given error text is
// emptied on success.
bool ZBMuvikaKaraoke::sendRequest(ZBCurlRequest* request, MuvikaApiSession* session, int method, const cJSON* data,
                                  cJSON** reply, ZBString* error, bool verbose)
{
    if (reply)
        *reply = nullptr;
    // Cleared before the first return, so a call that fails on the way isn't taken for a refusal
    // by the service because of an earlier one.
    lastCallRefused = false;
    if (!request || !session || !data) {
        logLine("error: function params are null");
        return false;
    }
    char* printed = cJSON_PrintUnformatted(data);
    char* url = nullptr;
    int32_t requestId = 0;
    int code = muvikaApiBuildRequest(session, method, printed, &url, &requestId);
    // Released before the result is looked at, so both outcomes are covered.
    cJSON_free(printed);
    if (code != kMuvikaOk) {
        ZBLOG("muvkar: error: encoding failed: %d %s", code, muvikaApiGetLastError());
        setError(error, muvikaApiGetLastError());
        return false;
    }

    const int transfer = request->perform(url, nullptr, ZBCurlRequest::Get, nullptr, nullptr, std::string(), false,
                                          unsigned(getConfig().connectTimeoutSeconds), false, true, false);
    std::free(url);
    // The URL carries the token and the sealed data: the log names the call only.
    if (transfer != 0) {
        ZBLOG("muvkar: error: getting data for %s (request %d)", muvikaApiMethodName(method), int(requestId));
        setError(error, kNotResponding);
        return false;
    }
    if (verbose) {
        std::printf("status: %d\ntype: %s\n", int(request->getResponseCode()), request->getContentType().c_str());
        for (const std::string& line : request->getResponseHeaders())
            std::printf("Header: %s", line.c_str());
        std::printf("Content: %d bytes\n", int(request->getResponseSize()));
    }

    const std::string body = request->getResponse();
    char* opened = nullptr;
    int replyMethod = -1;
    int32_t replyId = 0;
    code = muvikaApiParseResponse(session, body.empty() ? nullptr : body.c_str(), &opened, &replyMethod, &replyId);
    if (code != kMuvikaOk) {
        ZBLOG("muvkar: error: decoding failed: %d %s", code, muvikaApiGetLastError());
        setError(error, muvikaApiGetLastError());
        return false;
    }
    cJSON* root = cJSON_Parse(opened);
    std::free(opened);
    // Catches text that isn't JSON as well, because cJSON_Parse then gives null, which is no
    // object and which cJSON_Delete accepts.
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        logLine("error: failed to parse response data");
        setError(error, kParseFailed);
        return false;
    }
    if (verbose)
        ZBLOG("muvkar: decoded response: %d members", cJSON_GetArraySize(root));

    const cJSON* refusal = cJSON_GetObjectItem(root, "error");
    // The mere presence of an "error" member counts as a refusal, whatever its value.
    if (!refusal) {
        if (reply)
            *reply = root;
        else
            cJSON_Delete(root);
        setError(error, std::string());
        return true;
    }
    int refusalCode = 0;
    // Must be built before the tree is deleted, since refusal points into it.
    const std::string message = refusalMessage(refusal, &refusalCode);
    ZBLOG("muvkar: error: response decoded OK but server returned error: %s (code: %d)", message.c_str(), refusalCode);
    setError(error, message);
    // Tells a refusal from a failed transfer or an unreadable answer, which return false as well.
    lastCallRefused = true;
    cJSON_Delete(root);
    return false;
}

void ZBMuvikaKaraoke::allowClosingRequests()
{
    const auto now = std::chrono::steady_clock::now();
    // The first closing request starts the clock and the next gets what is left. If the logout
    // took 70 ms, the close has 30 ms; if it took 95 ms, the 5 ms left are raised to 20.
    if (!closingDeadline)
        closingDeadline = now + std::chrono::milliseconds(kClosingBudgetMs);
    const int64_t leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(*closingDeadline - now).count();
    // The destructor raised this flag, and while it is up it would end the closing requests too.
    abortRequests->store(false);
    webRequest->setResponseLimits(long(std::max(leftMs, kClosingRequestLeastMs)), 0);
}

bool ZBMuvikaKaraoke::closeSession()
{
    // Without the client's thread (the program is ending) no network call is made.
    if (webRequest && apiSession && !isCleanupLate()) {
        allowClosingRequests();
        cJSON* data = cJSON_CreateObject();
        cJSON_AddStringToObject(data, "close", "close");
        if (sendRequest(webRequest, apiSession, kMuvikaSessionClose, data, nullptr, nullptr, false))
            logLine("session closed");
        cJSON_Delete(data);
    }
    // Set whether or not the service could be told; from here on the resources are released
    // locally.
    setState(kClosed);
    muvikaApiSessionFree(apiSession);
    std::free(apiSession);
    apiSession = nullptr;
    // The store was built on the database's handle, so it goes first.
    store.reset();
    database.reset();
    // The request uses curl, so it must be gone before the global curl state is released.
    delete webRequest;
    webRequest = nullptr;
    if (curlAcquired)
        curlGlobalRelease();
    curlAcquired = false;
    return true;
}

void ZBMuvikaKaraoke::cleanup()
{
    // An online login is logged out first, as closeSession frees the session and the request that
    // the logout needs.
    if (state.load() == kLoggedIn && webRequest && !isCleanupLate()) {
        allowClosingRequests();
        accountLogout(nullptr);
    }
    closeSession();
}
