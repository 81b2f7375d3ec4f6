// The Karaoke Cloud Pro catalogue: the service names a zip archive holding the whole song list
// as JSON; the client keeps the newest one in its folder ("catalog", with the archive's address
// in "catalog.txt") and brings every available song into the library as "kcp://track/<number>".

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDescriptorIO.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "common/ZBZipGuard.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"
#include "integrations/kcp/ZBKaraokeCloudPro.h"
#include "integrations/runtime/ZBJsonElements.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "net/ZBCurlStreambuf.h"
#include "net/ZBCurlTransport.h"
#include "common/zipExtraction.h"

namespace {

// The archive passes through one buffer of this size on its way to disk, so its length does not
// affect memory use.
constexpr size_t kBlockBytes = 4096;

// Shared by the archive and the unpacked catalogue, which are held to the same limit.
constexpr const char* kCatalogTooLarge = "the catalog is too large";

// No needed member is named because getCatalogURL checks URL itself and turns down an empty one
// too.
const ZBKaraokeCloudPro::Endpoint kGetCatalogURL = {"/Library.svc/json/GetCatalogURL", "cannot get catalog URL",
                                                    "cannot get catalog link", nullptr};

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Null when the member is missing or is not a string. The text belongs to the tree and is gone
// once that is deleted.
const char* stringMember(const cJSON* object, const char* name)
{
    return cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, name));
}

// False for an empty range or one that runs past the end, so callers need no length check of their
// own.
bool allDigits(const std::string& text, size_t from, size_t count)
{
    if (from + count > text.size() || count == 0)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// "m:ss" or "mm:ss" in milliseconds; 0 for any other text ("1:2:3" included).
int32_t parseDuration(const std::string& text)
{
    // The length decides the form: "3:45" has four characters and one minute digit, and gives 3 *
    // 60000 + 45 * 1000 = 225000. Any length but four or five ends in 0.
    const size_t minuteDigits = text.size() == 4 ? 1 : text.size() == 5 ? 2 : 0;
    if (minuteDigits == 0 || text[minuteDigits] != ':' || !allDigits(text, 0, minuteDigits) ||
        !allDigits(text, minuteDigits + 1, 2))
        return 0;
    // stoi cannot throw here, since allDigits has passed both parts and they have at most two
    // digits.
    const int minutes = std::stoi(text.substr(0, minuteDigits));
    const int seconds = std::stoi(text.substr(minuteDigits + 1));
    return minutes * 60000 + seconds * 1000;
}

// "/Date(<milliseconds><zone>)/" in whole seconds since 1970; false when the text is not one.
bool parseDateAdded(const std::string& text, int64_t* seconds)
{
    static const std::string opening = "/Date(";
    if (text.compare(0, opening.size(), opening) != 0)
        return false;
    const char* begin = text.data() + opening.size();
    const char* end = text.data() + text.size();
    int64_t milliseconds = 0;
    // Stops at the first character that is not part of the number: "/Date(1400000000000-0400)/"
    // stops at the second '-' and gives 1400000000 seconds. The zone is not applied, as the count
    // before it already stands for a moment in UTC.
    const auto [next, problem] = std::from_chars(begin, end, milliseconds);
    // The test against end comes before *next is read, because the number may run to the end of
    // the text. On failure *seconds keeps its value.
    if (problem != std::errc() || next == end || (*next != '+' && *next != '-' && *next != ')'))
        return false;
    *seconds = milliseconds / 1000;
    return true;
}

// tooLarge is kept apart from unreadable so that callers can show the size limit as the reason.
enum class CatalogRead { ok, unreadable, tooLarge, malformed };

// The catalogue file (a JSON array of songs, or an object whose members are songs) one song at
// a time: the whole text is held, each song's tree only while visit (may be empty: a check)
// looks at it. tooLarge, with one log line, past maxBytes; malformed when any song does not
// parse, and then nothing more is visited.
CatalogRead readCatalogSongs(const std::string& path, int64_t maxBytes,
                             const std::function<void(const cJSON*)>& visit)
{
    // Looks at the size first so that an oversized file gets its own result and log line. A failed
    // stat or a path that is no regular file falls through to readRegularFile, which is given the
    // same limit.
    struct stat info = {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > maxBytes) {
        ZBLOG("kcp: error: the catalog is %lld bytes, more than the %lld "
              "the ServiceMaxCatalogMegabytes setting allows",
              static_cast<long long>(info.st_size), static_cast<long long>(maxBytes));
        return CatalogRead::tooLarge;
    }
    std::string text;
    if (!readRegularFile(path.c_str(), text, size_t(maxBytes), "catalog"))
        return CatalogRead::unreadable;
    // The first argument is ignored, which lets an array and an object with named songs go through
    // the same code.
    const bool whole = forEachJsonElement(text, [&](std::string_view, std::string_view element) {
        // An element is a view into text without a terminator of its own, so it has to be parsed
        // by length.
        const Json song(cJSON_ParseWithLength(element.data(), element.size()));
        if (!song)
            return false;
        if (visit)
            visit(song.get());
        return true;
    });
    return whole ? CatalogRead::ok : CatalogRead::malformed;
}

}  // namespace

void ZBKaraokeCloudPro::updateCatalog(ZBList* list, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    post([this, list, callback, queue] {
        // Shared, so the answer task can use the ids after this one has ended without copying the
        // vector. The list is a bare pointer and must still exist when that task runs.
        auto ids = std::make_shared<std::vector<int32_t>>();
        std::string error;
        const bool ok = refreshCatalog(ids.get(), &error);
        // The browser draws the list on the caller's thread: it is refilled there.
        answer(queue, [list, ids, ok, callback, error] {
            // After a failure the list keeps its present items, and only the callback tells of it.
            if (ok && list) {
                std::vector<ZBListItem> items;
                items.reserve(ids->size());
                for (const int32_t id : *ids)
                    items.emplace_back(id);
                list->setItems(items);
            }
            return callback ? callback(0, 0.0, ok, ZBString(error)) : true;
        });
    });
}

bool ZBKaraokeCloudPro::refreshCatalog(std::vector<int32_t>* ids, std::string* error)
{
    // Offline, the installed catalogue is used as it is. Online, a failure to fetch the address or
    // a new archive ends the refresh.
    if (online.load() && !getCatalogURL(error))
        return false;
    std::vector<TZBDatabaseTrack> tracks;
    // The whole catalogue is read before the library is touched, so a damaged file changes no
    // track.
    if (!readCatalog(&tracks, error))
        return false;
    ZBDatabase* library = ZBDatabase::getInstance();
    ids->reserve(tracks.size());
    for (TZBDatabaseTrack& track : tracks) {
        // The song link is the key: a song from an earlier update is found by it and merged, not
        // added a second time.
        const int found = library->findTrackId(-1, track.tags[TAG_FILENAME]);
        if (found < 0) {
            if (library->addTrack(&track) < 0)
                continue;  // the library refused it: the song stays out of the list
        } else {
            track.id = found;
            library->mergeTrackDetails(&track, true);
        }
        // For a new song this relies on addTrack having set track.id.
        ids->push_back(track.id);
    }
    error->clear();
    return true;
}

// Brings the installed catalogue up to date. True means the named one is in place, whether it was
// already there or has just been installed.
bool ZBKaraokeCloudPro::getCatalogURL(std::string* error)
{
    Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "DeveloperKey", getConfig().get("DeveloperKey").c_str());
    cJSON* answered = nullptr;
    if (!callEndpoint(kGetCatalogURL, request.get(), &answered, error))
        return false;
    Json reply(answered);
    const char* address = stringMember(reply.get(), "URL");
    // A reply without a usable address gives false with an empty error text.
    if (!address || !*address) {
        error->clear();
        return false;
    }
    const std::string url = address;
    ZBLOG("kcp: catalog URL: '%s'", urlWithoutQuery(url).c_str());

    const std::string folder = getFolder().toStdString();
    // The names are appended directly, so getFolder has to end with a separator.
    const std::string catalogPath = folder + "catalog";
    const std::string addressPath = folder + "catalog.txt";
    const std::string archivePath = folder + "catalog.zip";
    std::string installedUrl;
    // The saved address acts as the version mark. The catalogue file must exist too: with
    // catalog.txt alone left behind, a deleted catalogue would otherwise count as up to date.
    if (readRegularFile(addressPath.c_str(), installedUrl, 1 << 16, "catalog address") && installedUrl == url &&
        fileExistsA(catalogPath.c_str())) {
        ZBLOG("kcp: catalog is already up-to-date");
        return true;
    }

    ZBLOG("kcp: downloading catalog...");
    int64_t written = 0;
    // -1 stands for an unknown length; the check for completeness then goes without the
    // comparison.
    int64_t announced = -1;
    bool complete = false;
    try {
        ZBCurlStreambuf transfer(url, nullptr, "", false, getConfig().connectTimeoutSeconds);
        transfer.setAbortFlag(abortRequests);
        transfer.setTransportSettings(getConfig().transport());
        const int started = transfer.start();
        const int status = transfer.getResponseCode();
        if (started != 0 || status < 200 || status > 299) {
            ZBLOG("kcp: error: cannot download the catalog file");
            *error = "cannot download the catalog file";
            return false;
        }
        announced = transfer.getContentLength64();
        // A new file of its own: never written through a link someone left in its place.
        ::unlink(archivePath.c_str());
        // O_EXCL makes the open fail if something has appeared at the path since the unlink, and
        // mode 0600 keeps the file to its owner.
        const int fd = ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            ZBLOG("kcp: error: cannot write the catalog zip file");
            *error = "cannot write the catalog zip file";
            return false;
        }
        std::istream body(&transfer);
        char block[kBlockBytes];
        bool writeFailed = false;
        // A catalogue compresses well: an archive past the limit holds one past it.
        const int64_t limit = getConfig().catalogMaxBytes;
        // An announced length past the limit ends it before a byte is read. The loop counts as
        // well, since the length may be unknown.
        bool tooLarge = announced > limit;
        while (!tooLarge) {
            body.read(block, std::streamsize(sizeof block));
            // The last block is usually short and puts the stream in a failed state, yet gcount
            // still tells what arrived. A body of 10000 bytes comes as 4096, 4096 and 1808, and
            // the next read gives 0 and ends the loop.
            const ssize_t got = body.gcount();
            if (got <= 0)
                break;
            // Checked before writing, so the file on disk does not grow past the limit.
            if (written + got > limit) {
                tooLarge = true;
                break;
            }
            const ssize_t put = ssize_t(writeToDescriptor(fd, block, size_t(got)));
            if (put < got) {
                ZBLOG("kcp: error: tried to write %d but written %d", int(got), int(put));
                writeFailed = true;
            }
            written += put;
        }
        // close can report a write error that came late, so its result counts. It stands first in
        // the expression so that the descriptor is closed even after a failed write.
        writeFailed = ::close(fd) != 0 || writeFailed;
        if (tooLarge) {
            ZBLOG("kcp: error: the catalog archive is more than the %lld bytes "
                  "the ServiceMaxCatalogMegabytes setting allows",
                  static_cast<long long>(limit));
            removeFile(archivePath.c_str());
            *error = kCatalogTooLarge;
            return false;
        }
        // A transfer can end early without a write error: with 5000 bytes announced and 4096
        // written, the archive is refused.
        complete = !writeFailed && transfer.getTransferResult() == 0 && (announced < 0 || written == announced);
    } catch (const std::exception& problem) {
        // complete is still false here, so an exception takes the same way out as a cut download.
        ZBLOG("kcp: error: catalog download: %s", problem.what());
    }
    ZBLOG("kcp: catalog zip file written %d bytes (should be %d bytes)", int(written), int(announced));
    if (!complete) {
        // A cut archive is no catalogue; the next update fetches it again.
        removeFile(archivePath.c_str());
        *error = "cannot download the catalog file";
        return false;
    }
    const bool installed = installCatalog(archivePath, error);
    // The archive is removed whether or not it could be installed; from here on just the unpacked
    // catalogue matters.
    removeFile(archivePath.c_str());
    if (!installed)
        return false;
    // Saved after the installation, so an archive that failed to install is fetched again next
    // time. If saving fails, the catalogue is still good and the cost is one more download.
    if (!writeFileSafely(addressPath, url))
        ZBLOG("kcp: warn: cannot save catalog URL at: %s\n", addressPath.c_str());
    return true;
}

bool ZBKaraokeCloudPro::installCatalog(const std::string& archive, std::string* error)
{
    const std::string folder = getFolder().toStdString();
    // Unpacked beside the file in use, on the same file system, so that rename can replace it in
    // one step.
    const std::string fresh = folder + "catalog.new";
    if (!extractSingleZipEntry(archive, "catalog", fresh, "kcp")) {
        ZBLOG("kcp: error: cannot extract the catalog zip file");
        *error = "cannot extract the catalog zip file";
        return false;
    }
    // The catalogue in use is replaced only by one that reads.
    const CatalogRead read = readCatalogSongs(fresh, getConfig().catalogMaxBytes, nullptr);
    // rename is tried only after the new file has been read through without error; until then the
    // old catalogue stays in place.
    if (read != CatalogRead::ok || std::rename(fresh.c_str(), (folder + "catalog").c_str()) != 0) {
        removeFile(fresh.c_str());
        if (read == CatalogRead::tooLarge) {
            *error = kCatalogTooLarge;
        } else {
            ZBLOG("kcp: error: failed to parse catalog data");
            *error = "failed to parse catalog data";
        }
        return false;
    }
    return true;
}

bool ZBKaraokeCloudPro::readCatalog(std::vector<TZBDatabaseTrack>* tracks, std::string* error)
{
    const std::string path = getFolder().toStdString() + "catalog";
    if (!fileExistsA(path.c_str())) {
        ZBLOG("kcp: error: cannot find the catalog file");
        *error = "cannot find the catalog file";
        return false;
    }
    size_t songs = 0;
    const CatalogRead read = readCatalogSongs(path, getConfig().catalogMaxBytes, [&](const cJSON* song) {
        // Counts each song visited, including those parseCatalogTracks turns away, so the logged
        // number can be higher than the number of tracks.
        ++songs;
        parseCatalogTracks(song, tracks);
    });
    switch (read) {
    case CatalogRead::ok:
        ZBLOG("kcp: %zu tracks available:", songs);
        return true;
    case CatalogRead::tooLarge:
        *error = kCatalogTooLarge;
        break;
    case CatalogRead::unreadable:
        ZBLOG("kcp: error: cannot read the catalog file");
        *error = "cannot read the catalog file";
        break;
    case CatalogRead::malformed:
        ZBLOG("kcp: error: failed to parse catalog data");
        *error = "failed to parse catalog data";
        break;
    }
    // Half a catalogue is none.
    tracks->clear();
    tracks->shrink_to_fit();
    return false;
}

bool ZBKaraokeCloudPro::parseCatalogTracks(const cJSON* element, std::vector<TZBDatabaseTrack>* tracks) const
{
    const cJSON* id = cJSON_GetObjectItemCaseSensitive(element, "ID");
    // Available must be the literal true; a song without the member is left out.
    if (!cJSON_IsNumber(id) || !cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(element, "Available")))
        return false;
    // Song numbers name files: only whole numbers that fit count.
    const double number = id->valuedouble;
    // Tested before the conversion, as casting a double that does not fit an int is undefined. The
    // upper bound lies below the 32-bit limit of 2147483647, and 12.5 fails because its floor is
    // 12.
    if (number < 0 || number > 999999999 || number != std::floor(number))
        return false;
    const int song = int(number);

    // Added after the checks, so a refused song leaves no blank track behind. The reference holds
    // until the next emplace_back.
    TZBDatabaseTrack& track = tracks->emplace_back();
    track.reset(true);
    // refreshCatalog looks tracks up by this text; a change to its form would make known songs
    // appear as new ones.
    track.tags[TAG_FILENAME] = songLink(song);
    track.mediatype = 2;
    track.ostatus = isTrackDownloaded(song) ? kSongDownloaded : kSongNotDownloaded;

    const struct {
        const char* member;
        TagField field;
    } texts[] = {{"ArtistName", TAG_ARTIST}, {"Title", TAG_TITLE}, {"GenreName", TAG_GENRE},
                 {"ManufacturerCode", TAG_COMMENT}};
    // A missing text leaves its tag as reset left it.
    for (const auto& text : texts)
        if (const char* value = stringMember(element, text.member))
            track.tags[text.field] = ZBString(value);
    if (const char* key = stringMember(element, "KeyName"))
        track.pitch_key = getKeyFromText(key);
    const char* internalId = stringMember(element, "InternalID");
    track.tags[TAG_ALBUM] = internalId ? ZBString("KCP (" + std::string(internalId) + ")") : ZBString("KCP");
    if (const char* duration = stringMember(element, "Duration")) {
        const int32_t milliseconds = parseDuration(duration);
        // A duration that cannot be read gives 0 and sets neither field, so the number and its
        // text stay in step.
        if (milliseconds > 0) {
            track.duration_ms = milliseconds;
            track.tags[TAG_TIME] = formatTrackTime(milliseconds);
        }
    }
    // The result can be ignored: dtAdded is written only when the text is a valid date.
    if (const char* added = stringMember(element, "DateAdded"))
        parseDateAdded(added, &track.dtAdded);
    return true;
}
