/*
 * Handles the connection side of the client: opening the settings store, probing the service,
 * posting operations and sending JSON requests. The constructor prepares the folders and the store
 * on its caller's thread, then posts checkInternetAccess, which creates the request object that
 * later requests need. An API call goes from sendApiRequest, which obtains the address, through
 * sendRequest to readKaraokeReply. The store is guarded by settingsLock and the state and online
 * flags are atomics; the request object has no lock, so it must stay on the client's queue.
 */
#include "integrations/kcp/ZBKaraokeCloudPro.h"

#include <cjson/cJSON.h>

#include "common/ZBLogging.h"
#include "database/ZBSettingsCipherPair.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/runtime/ZBKaraokeReply.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/storedValueCipher.h"

namespace {

constexpr const char* kPrefix = "kcp://track/";
constexpr const char* kNoInternet = "no Internet access";
constexpr const char* kNotResponding = "no Internet or server not responding";

ZBServiceClientFrame::NotifyCallback frameNotify(ZBKaraokeCloudPro::NotificationCallback callback)
{
    // An empty callback stays empty; wrapping it would give the frame a callable that looks valid
    // but throws std::bad_function_call when invoked.
    if (!callback)
        return nullptr;
    // The cast goes by number, so the two NotificationType enums must keep matching values.
    return [callback](ZBServiceClientFrame::NotificationType type, ZBString text) {
        return callback(static_cast<ZBKaraokeCloudPro::NotificationType>(type), std::move(text));
    };
}

}  // namespace

ZBKaraokeCloudPro::ZBKaraokeCloudPro(ZBString folderIn, NotificationCallback notificationCallback,
                                     ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBServiceClientFrame("kcp", karaokeFrameShape(getKaraokeClientShape(ZBKaraokeClient::CloudPro)), folderIn,
                           frameNotify(std::move(notificationCallback)), notificationQueue, std::move(config)),
      settings(getSettingsCipherPair(nullptr), {encryptTextValue, decryptTextValue})
{
    const ZBString& folder = getFolder();
    if (!folder.isEmpty()) {
        makeKaraokeFolder(folder);
        makeKaraokeSubFolders(folder, getKaraokeClientShape(ZBKaraokeClient::CloudPro), &downloadsFolder, &tempFolder);
        // Nothing downloads yet: whatever is in "Temp" was cut short by an earlier run.
        sweepPartialFiles(tempFolder.toStdString(), "tmp", "kcp");
        // The name is appended without a separator, so the folder must already end in one: "kcp/"
        // gives "kcp/data.db".
        ZBString databasePath = folder;
        databasePath += ZBString("data.db");
        if (!initDatabase(databasePath.toStdString().c_str()))
            logLine("error: database");
    } else {
        logLine("error: database");
    }
    postStartUp([this] { checkInternetAccess(); });
}

ZBKaraokeCloudPro::~ZBKaraokeCloudPro()
{
    // A request hanging on the service ends at once, so the close never waits for it; what is
    // still queued runs and fails quickly, then the clean-up.
    abortRequests->store(true);
    // Must be called here and not left to the base destructor: queued tasks use this class's
    // members, and cleanup() would no longer dispatch to this override once this destructor has
    // finished.
    stopClient();
}

bool ZBKaraokeCloudPro::isConnected()
{
    // Loaded once so that both comparisons judge the same value even if another thread changes the
    // state in between.
    const int now = state.load();
    return now == kConnectedOffline || now == kConnectedOnline;
}

ZBString ZBKaraokeCloudPro::getTrackURLPrefix()
{
    return ZBString(kPrefix);
}

void ZBKaraokeCloudPro::reportNotConfigured()
{
    // exchange returns the previous value, so only the first caller logs, even when two threads
    // arrive together.
    if (!notConfiguredLogged.exchange(true))
        ZBLOG("kcp: %s", kServiceNotConfigured);
}

ZBString ZBKaraokeCloudPro::getResetPasswordURL() const
{
    // A missing site gives an empty text instead of a bare "/account/forgotpassword", so callers
    // can test for it.
    const std::string site = getConfig().get("AccountSite");
    return site.empty() ? ZBString() : ZBString(site + "/account/forgotpassword");
}

ZBString ZBKaraokeCloudPro::getRegisterURL() const
{
    return ZBString(getConfig().get("AccountSite"));
}

bool ZBKaraokeCloudPro::initDatabase(const char* path)
{
    std::lock_guard<std::mutex> guard(settingsLock);
    if (!settings.init(path)) {
        ZBLOG("kcp: database init NOT ok");
        return false;
    }
    zembra::sql::Database* connection = settings.getDatabase();
    if (!connection)
        return false;
    // Housekeeping only: a store that cannot be compacted is still used as it is.
    bool compacted = false;
    // The outcome only decides whether the warning is logged; the function still returns true.
    connection->exec("VACUUM", &compacted);
    if (!compacted)
        ZBLOG("kcp: warning: cannot vacuum database, used as it is");
    return true;
}

bool ZBKaraokeCloudPro::readSetting(const char* name, std::string* value)
{
    std::lock_guard<std::mutex> guard(settingsLock);
    return settings.getValue(name, value, std::string(), true);
}

bool ZBKaraokeCloudPro::writeSetting(const char* name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(settingsLock);
    return settings.setValue(name, value, true);
}

bool ZBKaraokeCloudPro::removeSetting(const char* name)
{
    std::lock_guard<std::mutex> guard(settingsLock);
    return settings.deleteValue(name);
}

bool ZBKaraokeCloudPro::probe()
{
    std::string url;
    std::string error;
    // The error text is dropped here because the caller needs only a yes or no; a missing address
    // counts as offline.
    if (!getConfig().address("HomePage", "", &url, &error)) {
        reportNotConfigured();
        return false;
    }
    return webRequest && webRequest->performHead(url, false, unsigned(getConfig().connectTimeoutSeconds));
}

void ZBKaraokeCloudPro::checkInternetAccess()
{
    // Remembers whether the acquire succeeded, so that cleanup() releases libcurl only when there
    // is something to release.
    curlAcquired = curlGlobalAcquire() >= 0;
    webRequest = new ZBCurlRequest(false);
    webRequest->setTransportSettings(getConfig().transport());
    // The request shares this flag with the destructor, which sets it to end a transfer that is in
    // flight.
    webRequest->setAbortFlag(abortRequests);
    online.store(probe());
    ZBLOG("kcp: hasInternetAccess = %d", online.load() ? 1 : 0);
}

void ZBKaraokeCloudPro::cleanup()
{
    // The request goes before the libcurl release because it may still hold libcurl resources.
    // Resetting the pointer and the flag makes a second call harmless, and probe() and
    // sendRequest() then fail on the null pointer.
    delete webRequest;
    webRequest = nullptr;
    if (curlAcquired)
        curlGlobalRelease();
    curlAcquired = false;
}

void ZBKaraokeCloudPro::setState(int value, const char* notificationText)
{
    // Stored before the notification is posted, so a receiver that asks for the state does not
    // find the one from before this change.
    state.exchange(value);
    postNotification(kConnectionChanged, ZBString(notificationText));
}

void ZBKaraokeCloudPro::postOperation(ResultCallback callback, ZBDispatchQueueBase* queue,
                                      std::function<bool(std::string*)> work)
{
    // The callback and the work are moved into the task because the caller's copies may be gone
    // when it runs. The queue is kept as a plain pointer and must outlive the task. The work runs
    // even without a callback; only the answer is skipped.
    post([this, callback = std::move(callback), queue, work = std::move(work)] {
        std::string error;
        const bool ok = work(&error);
        if (callback)
            answer(queue, std::bind(callback, 0, 0.0, ok, ZBString(error)));
    });
}

bool ZBKaraokeCloudPro::sendRequest(const std::string& url, const cJSON* request, cJSON** reply, int method,
                                    std::string* error)
{
    *reply = nullptr;
    // Checked before anything is built or sent, so an offline client fails at once instead of
    // waiting for a timeout.
    if (!online.load()) {
        *error = kNoInternet;
        return false;
    }
    const ZBCurlRequest::Map headers = {
        {"User-Agent", "zembra/ndp"}, {"Accept", "application/json"}, {"Content-type", "application/json"}};
    if (!webRequest || url.empty() || !request) {
        ZBLOG("kcp: error: function params are null");
        return false;
    }
    // cJSON allocates this text, so it is copied into body and released with cJSON_free. A failed
    // print returns null and becomes an empty body.
    char* printed = cJSON_PrintUnformatted(request);
    std::string body = printed ? printed : "";
    cJSON_free(printed);

    const int result = webRequest->perform(url, &headers, method, nullptr, nullptr, std::move(body), false,
                                           unsigned(getConfig().connectTimeoutSeconds), false, true, false);
    if (result != 0) {
        ZBLOG("kcp: error: getting data from '%s'", url.c_str());
        *error = kNotResponding;
        return false;
    }
    return readKaraokeReply("kcp", url, webRequest->getResponse(), std::string::npos, reply, error);
}

bool ZBKaraokeCloudPro::sendApiRequest(const char* path, const cJSON* request, cJSON** reply, std::string* error)
{
    *reply = nullptr;
    std::string url;
    // On failure the error text is filled in by address() and reaches the caller, unlike in
    // probe(); the reply is already null by then.
    if (!getConfig().address("ApiBase", path, &url, error)) {
        reportNotConfigured();
        return false;
    }
    return sendRequest(url, request, reply, ZBCurlRequest::Post, error);
}
