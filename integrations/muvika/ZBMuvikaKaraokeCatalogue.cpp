// The Party Tyme Karaoke catalogue: the service's JSON document kept in the catalog table (fetched
// again only for a new edition), turned into library tracks after each login and shown in the
// browser's catalogue list.

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ZBLogging.h"
#include "database/SqlDatabase.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBJsonElements.h"
#include "integrations/runtime/ZBKaraokeDatabase.h"
#include "integrations/muvika/ZBMuvikaKaraoke.h"
#include "integrations/muvika/ZBMuvikaKaraokeStore.h"
#include "net/ZBCurlStreambuf.h"

namespace {

constexpr const char* kPrefix = "muvika://track/";
constexpr const char* kTimestampSetting = "catalog_timestamp";
constexpr const char* kGenre = "Party Tyme Karaoke";
constexpr int kStored = 2;
constexpr int kNotStored = 4;
constexpr size_t kReadBytes = 4096;

// The catalogue's columns, in the table's order.
enum Column { kTrackId, kKaraokeCode, kTitle, kArtist, kLength, kCrc, kLanguageId, kReleaseDate, kFlags, kColumns };
constexpr const char* kColumnNames[kColumns] = {"track_id", "karaoke_code", "title",        "artist", "length",
                                                "crc",      "language_id",  "release_date", "flags"};

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The row's text at position, or null when the position is absent or holds no text.
const char* rowText(const cJSON* row, int position)
{
    if (position < 0)
        return nullptr;
    const cJSON* value = cJSON_GetArrayItem(row, position);
    return cJSON_IsString(value) ? value->valuestring : nullptr;
}

// The length in seconds: "mm:ss" or "hh:mm:ss" (two digits each); anything else is 0.
int lengthSeconds(const std::string& length)
{
    const auto pair = [&](size_t at) { return std::atoi(length.substr(at, 2).c_str()); };
    if (length.size() == 5)
        return pair(0) * 60 + pair(3);
    if (length.size() == 8)
        return pair(0) * 3600 + pair(3) * 60 + pair(6);
    return 0;
}

}  // namespace

void ZBMuvikaKaraoke::updateCatalog(int size, const ZBString& timestampText, const ZBString& urlText)
{
    zembra::sql::Database* const sql = getDatabase() ? getDatabase()->getDatabase() : nullptr;
    if (timestampText.isEmpty() || urlText.isEmpty() || !sql || !sql->isOpen())
        return;
    const std::string timestamp = timestampText.toStdString();
    const std::string url = urlText.toStdString();
    std::string current;
    const bool found = getDatabase()->getSetting(kTimestampSetting, &current, "none");
    ZBLOG("muvkar: timestampFromServer='%s', currentTimestamp='%s' (foundInDB=%d)", timestamp.c_str(),
          current.c_str(), found ? 1 : 0);
    if (timestamp == current) {
        logLine("catalog-get-url is already up-to-date");
        return;
    }
    logLine("catalog-get-url needs to be created/updated");
    if (size <= 0 || size > getConfig().catalogMaxBytes) {
        ZBLOG("muvkar: error: the catalog is %d bytes, more than the %lld "
              "the ServiceMaxCatalogMegabytes setting allows",
              size, static_cast<long long>(getConfig().catalogMaxBytes));
        return;
    }

    // The body is held whole; one longer than announced, cut short or refused is no catalogue.
    std::string body;
    body.reserve(size_t(size));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    try {
        ZBCurlStreambuf transfer(url, nullptr, "", false, getConfig().connectTimeoutSeconds);
        transfer.setAbortFlag(cancel);
        transfer.setTransportSettings(getConfig().transport());
        const int started = transfer.start();
        const int status = transfer.getResponseCode();
        if (started != 0 || status < 200 || status > 299) {
            logLine("error: cannot download catalog");
            return;
        }
        std::istream in(&transfer);
        char block[kReadBytes];
        while (true) {
            in.read(block, std::streamsize(sizeof block));
            const size_t got = size_t(in.gcount());
            if (got == 0)
                break;
            if (body.size() + got > size_t(size)) {
                ZBLOG("muvkar: error: the catalog is longer than announced (%d bytes)", size);
                return;
            }
            body.append(block, got);
        }
        if (transfer.getTransferResult() != 0) {
            logLine("error: cannot download catalog");
            return;
        }
    } catch (const std::exception& problem) {
        ZBLOG("muvkar: error: cannot download catalog (%s)", problem.what());
        return;
    }

    // The document is walked member by member and row by row: one row's tree at a time, never
    // the whole document's, which would take tens of times the body.
    std::string_view fieldsText;
    std::string_view itemsText;
    const bool whole = forEachJsonElement(body, [&](std::string_view name, std::string_view value) {
        // The first of each counts, as a lookup by name finds it.
        if (name == "fields" && fieldsText.empty())
            fieldsText = value;
        else if (name == "items" && itemsText.empty())
            itemsText = value;
        return true;
    });
    if (!whole) {
        logLine("error: cannot parse catalog JSON data");
        return;
    }
    const Json fields(cJSON_ParseWithLength(fieldsText.data(), fieldsText.size()));
    const bool itemsIsArray = !itemsText.empty() && itemsText.front() == '[';
    // Without either the document cannot be read: the stored catalogue stays until the next one.
    if (!cJSON_IsArray(fields.get()) || !itemsIsArray) {
        logLine("error: the catalog has no fields or no items; the stored catalog stays");
        return;
    }
    int positions[kColumns];
    for (int column = 0; column < kColumns; ++column) {
        positions[column] = -1;
        int at = 0;
        for (const cJSON* field = fields->child; field; field = field->next, ++at)
            if (cJSON_IsString(field) && std::string(field->valuestring) == kColumnNames[column])
                positions[column] = at;
    }

    // Every row is read before the store is touched: a row that does not parse leaves the stored
    // catalogue as it was.
    std::vector<ZBMuvikaCatalogItem> rows;
    const bool rowsRead = forEachJsonElement(itemsText, [&](std::string_view, std::string_view element) {
        const Json row(cJSON_ParseWithLength(element.data(), element.size()));
        if (!row)
            return false;
        const auto textAt = [&](Column column) {
            const char* text = rowText(row.get(), positions[column]);
            return text ? std::string(text) : std::string();
        };
        const auto numberAt = [&](Column column) -> int64_t {
            const char* text = rowText(row.get(), positions[column]);
            return text ? std::strtoll(text, nullptr, 10) : -1;
        };
        ZBMuvikaCatalogItem& item = rows.emplace_back();
        item.trackId = int32_t(numberAt(kTrackId));
        item.karaokeCode = textAt(kKaraokeCode);
        item.title = textAt(kTitle);
        item.artist = textAt(kArtist);
        item.length = textAt(kLength);
        item.crc = numberAt(kCrc);
        item.languageId = int32_t(numberAt(kLanguageId));
        item.releaseDate = textAt(kReleaseDate);
        item.flags = textAt(kFlags);
        return true;
    });
    body = std::string();
    if (!rowsRead) {
        logLine("error: cannot parse catalog JSON data");
        return;
    }

    // The old rows go and the new ones come in one transaction: a failure leaves either whole.
    ZBMuvikaKaraokeStore* const tables = getStore();
    sql->beginTransaction();
    tables->clearCatalog();
    ZBLOG("muvkar: %zu items available in the catalog", rows.size());
    for (const ZBMuvikaCatalogItem& item : rows)
        tables->insertCatalogItem(item);  // a repeated track fails, is logged, and is skipped
    sql->commitTransaction();

    if (getDatabase()->setSetting(kTimestampSetting, timestamp))
        logLine("catalog was created/updated");
    else
        logLine("error: cannot save catalog timestamp");
}

void ZBMuvikaKaraoke::readCatalog(const TrackList& tracks)
{
    tracks->clear();
    ZBMuvikaKaraokeStore* const tables = getStore();
    if (!tables)
        return;
    std::map<int32_t, int64_t> storedCrcs;
    for (const ZBMuvikaStoredTrack& stored : tables->readStorage())
        storedCrcs[stored.trackId] = stored.crc;
    for (const ZBMuvikaCatalogItem& item : tables->readCatalog()) {
        const auto stored = storedCrcs.find(item.trackId);
        const bool isStored = stored != storedCrcs.end() && stored->second == item.crc;
        parseCatalogTrack(*tracks, item.trackId, ZBString(item.karaokeCode), ZBString(item.title),
                          ZBString(item.artist), ZBString(item.length), item.crc, item.languageId,
                          ZBString(item.releaseDate), ZBString(item.flags), isStored);
    }
}

void ZBMuvikaKaraoke::parseCatalogTrack(std::list<TZBDatabaseTrack>& tracks, int trackId, const ZBString& karaokeCode,
                                        const ZBString& title, const ZBString& artist, const ZBString& length, int64_t,
                                        int, const ZBString& releaseDate, const ZBString&, bool stored)
{
    TZBDatabaseTrack& track = tracks.emplace_back();
    track.tag(TAG_TITLE) = title;
    track.tag(TAG_ARTIST) = artist;
    track.tag(TAG_ALBUM) = karaokeCode;
    track.tag(TAG_GENRE) = ZBString(kGenre);
    track.tag(TAG_YEAR) = releaseDate.left(4);
    track.tag(TAG_FILENAME) = ZBString(kPrefix + std::to_string(trackId));
    const int seconds = lengthSeconds(length.toStdString());
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d", seconds / 60, seconds % 60);
    track.tag(TAG_TIME) = ZBString(time);
    track.duration_ms = seconds * 1000;
    track.mediatype = 2;
    track.ostatus = stored ? kStored : kNotStored;
    track.dtAdded = int64_t(std::time(nullptr));
}

void mergeCatalogList(const ZBMuvikaKaraoke::TrackList& tracks, ZBList* catalogList)
{
    if (!catalogList)
        return;
    ZBDatabase* const library = ZBDatabase::getInstance();
    std::vector<ZBListItem> items;
    items.reserve(tracks ? tracks->size() : 0);
    if (tracks) {
        for (TZBDatabaseTrack& track : *tracks) {
            const ZBString& link = track.tag(TAG_FILENAME);
            int id = library->findTrackId(-1, link);
            if (id < 0)
                id = library->addTrack(&track);
            else
                library->setOStatus(link, track.ostatus, false);  // the DJ's record stays as it is
            if (id >= 0)
                items.emplace_back(id);
        }
    }
    // The list is told once, when it holds the whole catalogue.
    catalogList->setItems(items);
}
