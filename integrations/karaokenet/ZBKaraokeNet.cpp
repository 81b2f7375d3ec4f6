#include "integrations/karaokenet/ZBKaraokeNet.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/runtime/ZBKaraokeReply.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBUrlParts.h"

namespace {

constexpr const char* kPrefix = "karnet://track/";
constexpr const char* kNotResponding = "no Internet or server not responding";
// The longest shop error text passed on; longer ones are cut on a character boundary.
constexpr size_t kLongestErrorBytes = 2047;

// The purchased files kept in the "Purchased" folder, one row per song id.
constexpr const char* kPurchasesTable =
    "CREATE TABLE purchases (\n"
    "  track_id VARCHAR(31) NOT NULL PRIMARY KEY,\n"
    "  filename VARCHAR(2048) NOT NULL\n"
    ");\n";

// The download links of orders whose files are not stored yet; a stored file takes its link out.
// Made also in a store of an earlier version that lacks it.
constexpr const char* kPendingDownloadsTable =
    "CREATE TABLE IF NOT EXISTS pending_downloads (\n"
    "  link TEXT NOT NULL PRIMARY KEY,\n"
    "  added INTEGER NOT NULL\n"
    ");\n";

ZBServiceClientFrame::NotifyCallback frameNotify(ZBKaraokeNet::NotificationCallback callback)
{
    if (!callback)
        return nullptr;
    return [callback](ZBServiceClientFrame::NotificationType type, ZBString text) {
        return callback(static_cast<ZBKaraokeNet::NotificationType>(type), std::move(text));
    };
}

// What a log line may show of a request: the query with its secret values masked.
std::string loggedRequest(const std::string& url, const ZBCurlRequest::Map* parameters)
{
    std::string whole = url;
    if (parameters)
        for (const auto& [key, value] : *parameters) {
            // Escaped as on the wire, so an "&" inside a value cannot hide the rest from masking.
            std::unique_ptr<char, decltype(&std::free)> escaped(urlEncode(value.c_str()), &std::free);
            whole += (whole.find('?') == std::string::npos ? "?" : "&") + key + "=" + (escaped ? escaped.get() : "");
        }
    return maskUrlSecrets(whole, {"md5", "session_id", "password", "cc_*"});
}

}  // namespace

const char* ZBKaraokeNet::endpointPath(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::ValidateLogin: return "/songshop/cat/api_account_setup.php?action=validate_login";
    case Endpoint::CreateUser: return "/songshop/cat/api_account_setup.php?action=create_user";
    case Endpoint::GetOrders: return "/songshop/cat/api_account_setup.php?action=get_orders";
    case Endpoint::StatesAndCountries: return "/songshop/cat/api_account_setup.php?action=get_states_and_countries";
    case Endpoint::MakeOrder: return "/songshop/cat/api_make_order.php";
    }
    return "";
}

ZBKaraokeNet::ZBKaraokeNet(ZBString folderIn, ZBString merchantCode, NotificationCallback notificationCallback,
                           ZBDispatchQueueBase* notificationQueue, ZBServiceConfig config)
    : ZBServiceClientFrame("karnet", karaokeFrameShape(getKaraokeClientShape(ZBKaraokeClient::KaraokeNet)),
                           folderIn, frameNotify(std::move(notificationCallback)), notificationQueue,
                           std::move(config)),
      merchant(std::move(merchantCode)),
      database("karnet", kPurchasesTable)
{
    const ZBString& folder = getFolder();
    if (!folder.isEmpty()) {
        makeKaraokeSubFolders(folder, getKaraokeClientShape(ZBKaraokeClient::KaraokeNet), &purchasedFolder,
                              &tempFolder);
        // Nothing downloads yet: what downloads of an earlier run left unfinished goes.
        sweepPartialFiles(tempFolder.toStdString(), nullptr, "karnet");
        sweepPartialFiles(purchasedFolder.toStdString(), "partial", "karnet");
        sweepPartialFiles(folder.toStdString(), "partial", "karnet");
    }
    ZBString databasePath = folder;
    databasePath += ZBString("data.db");
    if (folder.isEmpty() || !database.initDatabase(databasePath.toStdString().c_str()))
        logLine("error: database");
    bool tableMade = false;
    if (database.getDatabase())
        database.getDatabase()->exec(kPendingDownloadsTable, &tableMade);
    if (!tableMade)
        logLine("error: cannot keep download links");
    postStartUp([this] {
        curlAcquired = curlGlobalAcquire() >= 0;
        webRequest = new ZBCurlRequest(false);
        webRequest->setTransportSettings(getConfig().transport());
        webRequest->setAbortFlag(abortRequests);
    });
}

ZBKaraokeNet::~ZBKaraokeNet()
{
    // A request hanging on the shop ends at once, so closing never waits for it.
    abortRequests->store(true);
    stopClient();
}

void ZBKaraokeNet::cleanup()
{
    {
        // Downloads on the pools may still be finishing.
        std::lock_guard<std::mutex> guard(storeLock);
        database.close();
    }
    delete webRequest;
    webRequest = nullptr;
    if (curlAcquired)
        curlGlobalRelease();
    curlAcquired = false;
}

ZBString ZBKaraokeNet::getTrackURLPrefix()
{
    return ZBString(kPrefix);
}

bool ZBKaraokeNet::resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error)
{
    // Tracks reach the decks through getTrack's preview download, never the frame's fetch.
    *error = ZBString("cannot download preview track");
    return false;
}

std::vector<std::string> ZBKaraokeNet::getCountries() const
{
    std::lock_guard<std::mutex> guard(listsLock);
    return countries;
}

std::vector<std::string> ZBKaraokeNet::getStates() const
{
    std::lock_guard<std::mutex> guard(listsLock);
    return states;
}

void ZBKaraokeNet::setState(int value, const char* notificationText)
{
    state.exchange(value);
    postNotification(kConnectionChanged, ZBString(notificationText));
}

void ZBKaraokeNet::postOperation(ResultCallback callback, ZBDispatchQueueBase* queue,
                                 std::function<bool(std::string*)> work)
{
    post([callback = std::move(callback), queue, work = std::move(work)] {
        std::string error;
        const bool ok = work(&error);
        if (callback)
            answer(queue, std::bind(callback, 0, 0.0, ok, ZBString(error)));
    });
}

bool ZBKaraokeNet::sendRequest(ZBCurlRequest* request, const std::string& url, const ZBCurlRequest::Map* parameters,
                               cJSON** reply, std::string* error)
{
    if (reply)
        *reply = nullptr;
    if (!request || url.empty()) {
        ZBLOG("karnet: error: function params are null");
        return false;
    }
    const int result = request->perform(url, nullptr, ZBCurlRequest::Get, parameters, nullptr, std::string(), false,
                                        unsigned(getConfig().connectTimeoutSeconds), false, true, false);
    if (result != 0) {
        ZBLOG("karnet: error: getting data from '%s'", loggedRequest(url, parameters).c_str());
        *error = kNotResponding;
        return false;
    }
    cJSON* root = nullptr;
    if (!readKaraokeReply("karnet", loggedRequest(url, parameters), request->getResponse(), kLongestErrorBytes, &root,
                          error))
        return false;
    if (reply)
        *reply = root;
    else
        cJSON_Delete(root);
    return true;
}

bool ZBKaraokeNet::sendShopRequest(Endpoint endpoint, const ZBCurlRequest::Map* parameters, cJSON** reply,
                                   std::string* error)
{
    if (reply)
        *reply = nullptr;
    std::string url;
    if (!getConfig().address("ShopBase", endpointPath(endpoint), &url, error)) {
        ZBLOG("karnet: %s", kServiceNotConfigured);
        return false;
    }
    return sendRequest(webRequest, url, parameters, reply, error);
}
