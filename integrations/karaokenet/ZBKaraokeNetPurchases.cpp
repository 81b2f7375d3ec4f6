// The song shop's purchases: orders paid by card, the purchased files downloaded into
// "Purchased", the purchases table that remembers them and the links kept until each file is
// stored.

#include <cjson/cJSON.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <istream>
#include <stdexcept>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "database/SqlPreparedStatement.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"
#include "net/ZBCurlTransport.h"
#include "net/ZBUrlParts.h"

namespace {

// Turns an order into files on disk. makeOrder gets download links from the shop,
// startPurchasedDownloads writes them to pending_downloads and then queues one pool task per link,
// and downloadPurchasedTrack fetches the file, records it in purchases and drops the link. A link
// still in the table can therefore be queued again by resumePendingDownloads. Rows in purchases
// are keyed by song id and hold a bare file name, to which purchasedFolder is prepended on use.
// The table access goes through storeRun, which holds storeLock for the whole statement.
constexpr const char* kPrefix = "karnet://track/";
// The shop's order buffer: a "tracks" value this long or longer is refused, never cut.
constexpr size_t kLongestTracksValue = 4095;

// Lets a unique_ptr free a whole reply tree through its root; items found inside it are borrowed
// and must not be deleted on their own.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// The name part of a purchased file's link: "&fc=<name>" or the link's last element; empty when
// it is no plain file name, so a link never writes outside "Purchased".
std::string purchasedFileName(const std::string& link)
{
    // Everything after "&fc=" is taken, so it has to be the last parameter: "get?f=12&fc=a.mp4"
    // gives "a.mp4". Without it, "files/b.mp4" gives "b.mp4".
    const size_t named = link.find("&fc=");
    std::string name;
    if (named != std::string::npos) {
        name = link.substr(named + 4);
    } else {
        const size_t slash = link.find_last_of("/\\");
        name = slash == std::string::npos ? link : link.substr(slash + 1);
    }
    return isPlainFileName(name) ? name : std::string();
}

// The song id of a link: "?f=<id>" up to the next "&", else the file name.
std::string purchasedFileId(const std::string& link, const std::string& fileName)
{
    // In "get?f=12&fc=a.mp4" the match is at 3 and the next "&" at 8, so two characters from
    // position 6 are taken: "12".
    const size_t at = link.find("?f=");
    if (at == std::string::npos)
        return fileName;
    const size_t end = link.find('&', at + 3);
    return link.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

}  // namespace

// Runs one statement with the values bound in order to its placeholders. Rows are appended to
// firstColumn, which is not cleared first and may be null. storeLock is a plain mutex, so a caller
// must not already hold it.
bool ZBKaraokeNet::storeRun(const char* sql, const std::vector<std::string>& values,
                            std::vector<std::string>* firstColumn)
{
    std::lock_guard<std::mutex> guard(storeLock);
    zembra::sql::Database* store = database.getDatabase();
    if (!store)
        return false;
    const std::shared_ptr<zembra::sql::PreparedStatement> statement = store->prepare(sql);
    if (!statement || !statement->statement)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        statement->bindText(int(i) + 1, values[i]);
    bool error = false;
    while (statement->step(&error))
        if (firstColumn) {
            // SQLite's text is valid only until the next step, so it is copied at once; a NULL
            // column becomes an empty text and still counts as a row.
            const unsigned char* text = sqlite3_column_text(statement->statement, 0);
            firstColumn->emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    // step returns false both at the end of the rows and on failure; only the flag tells them
    // apart.
    return !error;
}

// The ids and the card are moved into the task. purchasedList stays a bare pointer that the
// download tasks use after the order itself is done, so it must outlive them; null is accepted.
void ZBKaraokeNet::purchaseTracks(std::vector<std::string> songIds, CreditCard card, ZBList* purchasedList,
                                  ResultCallback callback, ZBDispatchQueueBase* queue)
{
    postOperation(std::move(callback), queue,
                  [this, songIds = std::move(songIds), card = std::move(card), purchasedList](std::string* text) {
                      return makeOrder(songIds, card, purchasedList, text);
                  });
}

// True means the shop took the order and the downloads were queued, not that a file is stored. The
// text is set on success as well as on failure.
bool ZBKaraokeNet::makeOrder(const std::vector<std::string>& songIds, const CreditCard& card, ZBList* purchasedList,
                             std::string* text)
{
    if (state.load() != kLoggedIn) {
        ZBLOG("karnet: error: not logged-in");
        *text = "you are not logged-in";
        return false;
    }
    if (songIds.empty()) {
        ZBLOG("karnet: error: no tracks to order");
        *text = "no tracks to order";
        return false;
    }
    // The ids "12" and "34" become "12;34". The separators count towards the limit: 4095 bytes in
    // all pass, 4096 do not.
    std::string tracks;
    for (const std::string& id : songIds)
        tracks += (tracks.empty() ? "" : ";") + id;
    if (tracks.size() > kLongestTracksValue) {
        ZBLOG("karnet: error: too many tracks in one order (%zu bytes of ids)", tracks.size());
        *text = "too many tracks in one order";
        return false;
    }
    // The card travels in the query, as the shop takes it: never over a plain connection.
    if (getConfig().get("ShopBase").rfind("https://", 0) != 0) {
        ZBLOG("karnet: error: orders need an https shop address");
        *text = "orders need a secure shop address";
        return false;
    }
    const ZBCurlRequest::Map parameters = {
        {"media_format", "mp4"},
        {"tracks", tracks},
        {"cc_name", card.name.toStdString()},
        {"cc_number", card.number.toStdString()},
        {"cc_cvv", card.cvv.toStdString()},
        {"cc_exp_mm", card.expiryMonth.toStdString()},
        {"cc_exp_yyyy", card.expiryYear.toStdString()},
        {"session_id", session},
        {"merchant", merchant.toStdString()},
    };
    cJSON* answered = nullptr;
    if (!sendShopRequest(Endpoint::MakeOrder, &parameters, &answered, text)) {
        ZBLOG("karnet: error: cannot purchase tracks: %s", text->c_str());
        return false;
    }
    std::unique_ptr<cJSON, JsonDeleter> reply(answered);
    ZBLOG("karnet: order successful, download(s) starting");
    *text = "order successful, download(s) starting";
    // The links are copied out because the reply is freed on return. A reply without
    // "download_links" makes the loop run zero times, and entries that are not strings are
    // skipped.
    std::vector<std::string> links;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(answered, "download_links"))
        if (cJSON_IsString(item) && item->valuestring)
            links.emplace_back(item->valuestring);
    startPurchasedDownloads(links, purchasedList);
    return true;
}

void ZBKaraokeNet::startPurchasedDownloads(const std::vector<std::string>& links, ZBList* purchasedList)
{
    // Kept before any download starts: a paid song is never lost to a failure or a crash.
    const std::string now = std::to_string(int64_t(std::time(nullptr)));
    // A link that cannot be kept is only logged; its download is queued all the same.
    for (const std::string& link : links)
        if (!storeRun("INSERT OR IGNORE INTO pending_downloads (link, added) VALUES (?, ?)", {link, now}, nullptr))
            ZBLOG("karnet: error: cannot keep download link");
    for (const std::string& link : links)
        postToPool(false, [this, link, purchasedList] { downloadPurchasedTrack(link, purchasedList); });
}

// Queues the kept links oldest first; rowid settles ties, since the links of one order share the
// same time. A link also stays in the table while its download runs, so a call during downloads
// queues those links a second time.
void ZBKaraokeNet::resumePendingDownloads()
{
    std::vector<std::string> links;
    storeRun("SELECT link FROM pending_downloads ORDER BY added, rowid", {}, &links);
    if (links.empty())
        return;
    ZBLOG("karnet: resuming %zu purchased download(s)", links.size());
    for (const std::string& link : links)
        postToPool(false, [this, link] { downloadPurchasedTrack(link, nullptr); });
}

void ZBKaraokeNet::downloadPurchasedTrack(const std::string& link, ZBList* purchasedList)
{
    const std::string shownLink = urlWithoutQuery(link);
    ZBLOG("karnet: downloading %s", shownLink.c_str());
    const std::string fileName = purchasedFileName(link);
    const std::string fileId = purchasedFileId(link, fileName);
    // The id is checked as well as the name because it names the partial file in the same folder.
    if (fileName.empty() || !isPlainFileName(fileId)) {
        // It can never be stored: the link is dropped, not tried again.
        ZBLOG("karnet: error: refused file name in download link '%s'", shownLink.c_str());
        storeRun("DELETE FROM pending_downloads WHERE link = ?", {link}, nullptr);
        return;
    }
    if (!isHttpsAddress(link)) {
        // A bought file is never fetched in the clear. The link stays pending: the purchase is
        // not lost, and the shop may be reached at a secure address another time.
        ZBLOG("karnet: error: download link '%s' is not an https address", shownLink.c_str());
        return;
    }
    ZBLOG("karnet: fileId='%s'", fileId.c_str());
    ZBDatabase* library = ZBDatabase::getInstance();
    const ZBString trackLink(kPrefix + fileId);
    library->setOStatus(trackLink, kDownloading, true);

    const std::string folderText = purchasedFolder.toStdString();
    const std::string target = folderText + fileName;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    Transfer outcome = Transfer::failed;
    {
        ZBPartialFile partial("karnet");
        if (partial.create(folderText, fileId, "partial"))
            outcome = streamToFile(link, &partial, cancel, 0, nullptr);
        else
            ZBLOG("karnet: error: cannot write to file '%s'", target.c_str());
        // A failed move counts as a failed download, so the link stays pending and can be tried
        // again.
        if (outcome == Transfer::complete && !partial.moveTo(target)) {
            ZBLOG("karnet: error: cannot write to file '%s'", target.c_str());
            outcome = Transfer::failed;
        }
    }  // a partial file is gone from here on, unless it became the purchased file

    if (outcome == Transfer::canceled) {
        library->setOStatus(trackLink, kInCatalogue, true);
        ZBLOG("karnet: download canceled");
        return;
    }
    if (outcome == Transfer::failed) {
        library->setOStatus(trackLink, kInCatalogue, true);
        ZBLOG("karnet: error: cannot download '%s'", shownLink.c_str());
        return;
    }
    ZBLOG("karnet: download-get-url file downloaded OK ('%s')", target.c_str());
    const ZBString path(target);
    // Once the rename succeeds the record goes by its path, so the status has to be set under the
    // path, not under the link.
    if (library->changeFileName(-1, trackLink, path) < 0)
        ZBLOG("karnet: error: cannot update track filename from '%s' to '%s'", trackLink.toStdString().c_str(),
              target.c_str());
    else
        library->setOStatus(path, kStoredFile, true);
    if (purchasedList)
        purchasedList->addFile(path);
    // Written only after the file has its final name. REPLACE lets a song bought again take over
    // its earlier row.
    if (!storeRun("REPLACE INTO purchases (track_id, filename) VALUES (?, ?)", {fileId, fileName}, nullptr))
        ZBLOG("karnet: error: cannot record purchase '%s'", fileId.c_str());
    // The link goes last, so a crash before this point means another download, not a lost
    // purchase.
    storeRun("DELETE FROM pending_downloads WHERE link = ?", {link}, nullptr);
    // Reaches a record that still goes by the link, as when changeFileName failed.
    library->setOStatus(trackLink, kStoredFile, true);
}

// Succeeds only when both the row and the file exist; otherwise *path is left untouched. A row
// whose file is missing is kept.
bool ZBKaraokeNet::getPurchasedFile(const std::string& songId, std::string* path)
{
    std::vector<std::string> names;
    if (!storeRun("SELECT filename FROM purchases WHERE track_id = ?", {songId}, &names) || names.empty())
        return false;
    const std::string stored = purchasedFolder.toStdString() + names.front();
    if (!fileExistsA(stored.c_str())) {
        ZBLOG("trackId=%s, file '%s' doesn't exist", songId.c_str(), names.front().c_str());
        return false;
    }
    *path = stored;
    return true;
}

void ZBKaraokeNet::deletePurchasedTrack(ZBString songId)
{
    post([this, songId] {
        const std::string id = songId.toStdString();
        ZBDatabase::getInstance()->setOStatus(ZBString(kPrefix + id), kInCatalogue, true);
        std::vector<std::string> names;
        // The name has to be read before the row is deleted, or the file could no longer be found.
        // Without a row only the status changes.
        if (!storeRun("SELECT filename FROM purchases WHERE track_id = ?", {id}, &names) || names.empty())
            return;
        storeRun("DELETE FROM purchases WHERE track_id = ?", {id}, nullptr);
        // Only a plain name inside "Purchased" is ever removed.
        if (!isPlainFileName(names.front()))
            return;
        const std::string stored = purchasedFolder.toStdString() + names.front();
        if (fileExistsA(stored.c_str()))
            removeFile(stored.c_str());
    });
}
