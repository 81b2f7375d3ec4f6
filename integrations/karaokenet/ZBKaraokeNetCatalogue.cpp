// The song shop's catalogue: one zipped XML file of every song, downloaded at most once a day into
// the service folder, read with libxml2's text reader and brought into the library.

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/karaokenet/ZBKaraokeNet.h"

namespace {

// Brings the shop's catalogue into the library in steps that must keep their order: fetch, parse,
// store. updateCatalog posts the work; downloadCatalog leaves a whole XML file and its stamp in
// the folder, readCatalog walks that file and hands each song to parseCatalogSong, and
// fillCatalogList merges the records into the database on the caller's queue. The stamp decides
// whether the network is used at all. During parsing, purchasedNames tells which songs were
// bought, and so whether a record goes by a file path or by a karnet link.
constexpr const char* kPrefix = "karnet://track/";
constexpr const char* kCatalogXml = "karaokenet_songs.xml";
constexpr const char* kCatalogZip = "karaokenet_songs.zip";
constexpr const char* kCatalogStamp = "karaokenet_songs.ts";
constexpr int64_t kFreshSeconds = 86400;
// The name the catalogue's comments begin with.
constexpr const char* kShopName = "Party Tyme";

// The children of one catalogue song this client uses.
struct CatalogSong {
    std::string name, artist, publisher, price, songId, previewAvailable, duration, mediaFormat, dateAdded, genre,
        preview;

    // Finds the member through a table of member pointers, matching the element name by exact
    // case. The result points into this object; it is null for an element the table lacks, which
    // the caller skips.
    std::string* field(const std::string& element)
    {
        static const std::unordered_map<std::string, std::string CatalogSong::*> fields = {
            {"name", &CatalogSong::name},
            {"artist", &CatalogSong::artist},
            {"publisher", &CatalogSong::publisher},
            {"price", &CatalogSong::price},
            {"song_id", &CatalogSong::songId},
            {"song_preview_available", &CatalogSong::previewAvailable},
            {"duration", &CatalogSong::duration},
            {"mediaformat", &CatalogSong::mediaFormat},
            {"date_added", &CatalogSong::dateAdded},
            {"genre", &CatalogSong::genre},
            {"SongPreview", &CatalogSong::preview},
        };
        const auto found = fields.find(element);
        return found == fields.end() ? nullptr : &(this->*(found->second));
    }
};

bool containsMp4(const std::string& text)
{
    // Writing i + 3 <= size, not i <= size - 3, keeps a text shorter than three characters from
    // wrapping below zero. Setting bit 0x20 turns 'M' into 'm', so "MP4" matches like "mp4".
    for (size_t i = 0; i + 3 <= text.size(); ++i)
        if ((text[i] | 0x20) == 'm' && (text[i + 1] | 0x20) == 'p' && text[i + 2] == '4')
            return true;
    return false;
}

// A decimal number independent of the process locale; 0 when the text starts with none.
double decimalOf(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return 0.0;
    // std::from_chars takes neither leading blanks nor a plus sign, so both are stepped over: "
    // +1.99" gives 1.99. It leaves the value at 0.0 when no number follows.
    if (text[at] == '+')
        ++at;
    double value = 0.0;
    std::from_chars(text.data() + at, text.data() + text.size(), value);
    return value;
}

// The stored time of the last extraction; false when the file is missing or not 8 bytes.
bool readStamp(const std::string& path, int64_t* seconds)
{
    FILE* file = openRegularFileStream(path.c_str(), "rb", "catalogue stamp");
    if (!file)
        return false;
    // The ninth byte exposes a file that is too long: 9 bytes read are refused just like 7.
    unsigned char bytes[9];
    const size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    if (got != 8)
        return false;
    // The lowest byte comes first in the file, so the loop runs from the last byte down. The hex
    // bytes 80 51 01 and five zeros give 0x15180, which is 86400.
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    *seconds = int64_t(value);
    return true;
}

bool writeStamp(const std::string& path, int64_t seconds)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(uint64_t(seconds) >> (8 * i));
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    // fclose runs before written is tested, so the file is closed after a short write too, and a
    // flush that fails on closing counts as failure.
    return file && std::fclose(file) == 0 && written;
}

}  // namespace

// The name is appended as it is, so the folder text has to end in a separator.
std::string ZBKaraokeNet::catalogPath(const char* name) const
{
    return getFolder().toStdString() + name;
}

// The work runs as a posted task and its outcome, with the error text on failure, goes to the
// callback on the given queue. catalogList is held as a bare pointer until that answer runs, so it
// must live that long; a null list or an empty callback is accepted.
void ZBKaraokeNet::updateCatalog(ZBList* catalogList, ResultCallback callback, ZBDispatchQueueBase* queue)
{
    post([this, catalogList, callback, queue] {
        const auto fail = [&](const std::string& error) {
            if (callback)
                answer(queue, std::bind(callback, 0, 0.0, false, ZBString(error)));
        };
        std::string error;
        if (!getStatesAndCountries(&error) || !downloadCatalog(&error))
            return fail(error);
        auto tracks = std::make_shared<std::vector<TZBDatabaseTrack>>();
        if (!readCatalog(tracks.get(), &error))
            return fail(error);
        // The owner's list is only touched on the owner's queue.
        answer(queue, [tracks, catalogList, callback] {
            fillCatalogList(*tracks, catalogList);
            return callback ? callback(0, 0.0, true, ZBString()) : true;
        });
    });
}

// A song is recognised by its file name tag, the path of a stored file or the karnet link; one
// already known is updated in place. The library is updated even when catalogList is null.
void ZBKaraokeNet::fillCatalogList(const std::vector<TZBDatabaseTrack>& tracks, ZBList* catalogList)
{
    ZBDatabase* library = ZBDatabase::getInstance();
    std::vector<ZBListItem> items;
    items.reserve(tracks.size());
    for (const TZBDatabaseTrack& song : tracks) {
        TZBDatabaseTrack record;
        const int known = library->findTrackId(-1, song.tag(TAG_FILENAME));
        if (known >= 0 && library->getTrack(known, &record)) {
            // What the DJ's analysis and plays gave the track stays: only the shop's fields change.
            for (const TagField field : {TAG_TITLE, TAG_ARTIST, TAG_ALBUM, TAG_GENRE, TAG_COMMENT, TAG_YEAR})
                record.tag(field) = song.tag(field);
            // The shop's length only fills a gap: a record at 245000 ms keeps it, and its shown
            // time, even when the catalogue says 246 seconds.
            if (record.duration_ms <= 0 && song.duration_ms > 0) {
                record.duration_ms = song.duration_ms;
                record.tag(TAG_TIME) = song.tag(TAG_TIME);
            }
            record.mediatype = song.mediatype;
            record.ostatus = song.ostatus;
            record.shopPrice = song.shopPrice;
            record.previewUrl = song.previewUrl;
            record.searchText = ZBString();
        } else {
            record = song;
        }
        const int id = library->addTrack(&record);
        if (id >= 0)
            items.emplace_back(id);
    }
    if (catalogList)
        catalogList->setItems(items);
}

bool ZBKaraokeNet::downloadCatalog(std::string* error)
{
    const std::string xmlPath = catalogPath(kCatalogXml);
    const std::string stampPath = catalogPath(kCatalogStamp);
    int64_t stamp = 0;
    const int64_t now = int64_t(std::time(nullptr));
    // With a stamp of 1000, a call at 87399 finds an age of 86399 and stops here; a call at 87400
    // downloads again. A missing XML file or an unreadable stamp also leads to a download.
    if (fileExistsA(xmlPath.c_str()) && readStamp(stampPath, &stamp) && now - stamp < kFreshSeconds) {
        ZBLOG("karnet: catalog is already up-to-date");
        return true;
    }
    ZBLOG("karnet: downloading catalog...");
    std::string url;
    if (!getConfig().address("ShopBase", "/songshop/xml/karaokenet_songs.zip", &url, error)) {
        ZBLOG("karnet: %s", error->c_str());
        return false;
    }
    const std::string zipPath = catalogPath(kCatalogZip);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watchCancelFlag(cancel);
    {
        ZBPartialFile partial("karnet");
        if (!partial.create(getFolder().toStdString(), "karaokenet_songs", "partial")) {
            ZBLOG("karnet: error: cannot write the catalog zip file");
            *error = "cannot write the catalog zip file";
            return false;
        }
        int64_t written = 0;
        int64_t announced = -1;
        const auto count = [&](int64_t received, int64_t expected) {
            written = received;
            announced = expected;
        };
        if (streamToFile(url, &partial, cancel, -1, count) !=
                Transfer::complete ||
            !partial.moveTo(zipPath)) {
            ZBLOG("karnet: error: cannot download the catalog file");
            *error = "cannot download the catalog file";
            return false;
        }
        ZBLOG("karnet: catalog zip file written %lld bytes (should be %lld bytes)", static_cast<long long>(written),
              static_cast<long long>(announced));
    }
    // Only the catalogue leaves the archive, and it replaces the old one only once it is whole.
    const std::string fresh = xmlPath + ".new";
    if (!extractSingleZipEntry(zipPath, kCatalogXml, fresh, "karnet") || std::rename(fresh.c_str(), xmlPath.c_str()) != 0) {
        std::remove(fresh.c_str());
        ZBLOG("karnet: error: cannot extract the catalog zip file");
        *error = "cannot extract the catalog zip file";
        return false;
    }
    std::remove(zipPath.c_str());
    // The stamp comes last, so a failure above leaves the old one and the next call tries again.
    // Failing to write it is only a warning, because the new catalogue is already in place.
    if (!writeStamp(stampPath, int64_t(std::time(nullptr))))
        ZBLOG("karnet: warning: cannot write the catalog timestamp file");
    return true;
}

bool ZBKaraokeNet::readCatalog(std::vector<TZBDatabaseTrack>* tracks, std::string* error)
{
    const std::string path = catalogPath(kCatalogXml);
    if (!fileExistsA(path.c_str())) {
        ZBLOG("karnet: error: cannot find the catalog file");
        *error = "cannot find the catalog file";
        return false;
    }
    const int fd = openRegularFile(path.c_str(), O_RDONLY, "catalog");
    // XML_PARSE_NONET keeps the parser off the network. The reader does not take over the
    // descriptor, so it is closed by hand on both ways out.
    xmlTextReaderPtr reader =
        fd < 0 ? nullptr
               : xmlReaderForFd(fd, path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader) {
        if (fd >= 0)
            ::close(fd);
        ZBLOG("karnet: error: cannot open xml reader");
        *error = "cannot open the catalog file";
        return false;
    }
    // The stored files are looked up once, not once per song.
    std::vector<std::string> rows;
    // storeRun returns only the first column, so id and file name travel as one text joined by a
    // line feed, and the loop below cuts it at the first one.
    storeRun("SELECT track_id || char(10) || filename FROM purchases", {}, &rows);
    purchasedNames.clear();
    for (const std::string& row : rows) {
        const size_t split = row.find('\n');
        purchasedNames[row.substr(0, split)] = row.substr(split + 1);
    }
    // The stages follow the nesting xml, songs, song at depths 0, 1 and 2, so an element of the
    // same name at another level is passed over.
    enum { lookingForXml, lookingForSongs, inSongs } stage = lookingForXml;
    while (xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        const xmlChar* nodeName = xmlTextReaderConstName(reader);
        const char* name = nodeName ? reinterpret_cast<const char*>(nodeName) : "";
        // libxml2's reader reports no end node for a self-closed element, so such an element is
        // not taken as the start of something with children.
        const bool start = type == XML_READER_TYPE_ELEMENT && !xmlTextReaderIsEmptyElement(reader);
        if (stage == lookingForXml && start && depth == 0 && std::strcmp(name, "xml") == 0)
            stage = lookingForSongs;
        else if (stage == lookingForSongs && start && depth == 1 && std::strcmp(name, "songs") == 0)
            stage = inSongs;
        else if (stage == inSongs && start && depth == 2 && std::strcmp(name, "song") == 0)
            parseCatalogSong(reader, tracks);
        else if (stage == inSongs && type == XML_READER_TYPE_END_ELEMENT && depth == 1 && std::strcmp(name, "songs") == 0)
            break;
    }
    xmlFreeTextReader(reader);
    ::close(fd);
    purchasedNames.clear();
    return true;
}

// Collects the children of the song the reader stands on, then builds at most one record: a song
// not offered as mp4 adds none. purchasedNames must be filled before the call.
void ZBKaraokeNet::parseCatalogSong(_xmlTextReader* reader, std::vector<TZBDatabaseTrack>* tracks)
{
    CatalogSong song;
    std::string element;
    std::string text;
    while (true) {
        // An element without text gives the empty text, never its neighbour's.
        text.clear();
        if (!readXMLElementText(reader, &element, &text, 3))
            break;
        if (std::string* field = song.field(element))
            field->swap(text);
    }
    if (!containsMp4(song.mediaFormat))
        return;
    // A new record is at its reset values already: built in place, once.
    TZBDatabaseTrack& record = tracks->emplace_back();
    record.mediatype = 2;
    record.tag(TAG_ARTIST) = ZBString(song.artist);
    record.tag(TAG_TITLE) = ZBString(song.name);
    record.tag(TAG_GENRE) = ZBString(song.genre);
    record.tag(TAG_COMMENT) = ZBString(std::string(kShopName) + " (" + song.publisher + ")");
    // The album tag carries the shop's song id. The year is the first four characters of the date
    // text, so that text has to begin with the year.
    record.tag(TAG_ALBUM) = ZBString(song.songId);
    record.tag(TAG_YEAR) = ZBString(song.dateAdded).left(4);

    const auto stored = purchasedNames.find(song.songId);
    const std::string storedPath =
        stored == purchasedNames.end() ? std::string() : purchasedFolder.toStdString() + stored->second;
    // A remembered purchase is not enough, since its file may be gone; such a song becomes a
    // catalogue entry again, with price and preview.
    if (!storedPath.empty() && fileExistsA(storedPath.c_str())) {
        record.tag(TAG_FILENAME) = ZBString(storedPath);
        record.ostatus = kStoredFile;
    } else {
        record.tag(TAG_FILENAME) = ZBString(kPrefix + song.songId);
        record.ostatus = kInCatalogue;
        record.shopPrice = float(decimalOf(song.price));
        if (std::strtol(song.previewAvailable.c_str(), nullptr, 10) != 0)
            record.previewUrl = ZBString(song.preview);
    }
    const double seconds = decimalOf(song.duration);
    if (seconds > 0) {
        record.duration_ms = int32_t(std::lround(seconds * 1000.0));
        // Rounding comes before the split into minutes, so 59.6 seconds give 60 and "01:00", never
        // "00:60". Hours are not split off: 3725 seconds give "62:05".
        const long whole = std::lround(seconds);
        char time[32];
        std::snprintf(time, sizeof time, "%02ld:%02ld", whole / 60, whole % 60);
        record.tag(TAG_TIME) = ZBString(time);
        record.dtAdded = int64_t(std::time(nullptr));
    }
}
