/*
 * Reads an iTunes library, a plist in XML, into tables of tracks and playlists, and copies a
 * chosen playlist into a ZBList by way of the track database. The constructor parses the file: a
 * streaming reader goes down from the root to the root dict and then to the Tracks and Playlists
 * values, and each entry is expanded alone and turned into a table row. One shared instance is
 * made under a lock at the first request and kept; the functions at the end go through it, so the
 * first of them called may wait for the whole parse. A failed parse still leaves an instance, with
 * empty tables and loaded false, so loaded has to be asked before the tables are used.
 */
#include "database/ZBITunesLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <mutex>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include "codecs/ZBTagFile.h"
#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "common/ZBXMLHelpers.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBListItem.h"
#include "database/libraryLog.h"
#include "database/trackKeyText.h"

namespace {

// A library file this large is not an iTunes library anyone keeps; reading it through would only
// take the time.
constexpr int64_t kMaxLibraryFileBytes = int64_t(1) << 30;
// A longer path is cut to this many bytes before the file is opened.
constexpr size_t kMaxPathBytes = 4095;
constexpr const char* kNotParsed = "XML not parsed successfully";

// Held through the whole construction, parse included: a second caller arriving meanwhile waits
// and then gets the same object instead of parsing again.
std::mutex instanceLock;
std::unique_ptr<ZBITunesLibrary> instance;
// instance once it is made: asked without the lock, which a reading thread holds for seconds.
std::atomic<ZBITunesLibrary*> madeInstance{nullptr};

// Case is ignored, so "Track ID" and "track id" are the same key.
bool sameKey(const std::string& key, const char* name)
{
    return strcasecmp(key.c_str(), name) == 0;
}

// libxml2 hands out an allocated copy here, which has to be freed once the string has taken it. A
// null node gives an empty text.
std::string textOf(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// A plist integer, read the same in every locale; one beyond the range counts as absent.
template <typename Number>
bool readNumber(xmlNodePtr node, Number& value)
{
    const std::string text = textOf(node);
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over
    // first: " +42" reads as 42. Text after the digits is ignored, and on failure value keeps what
    // it had.
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return false;
    if (text[start] == '+')
        ++start;
    Number parsed = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + start, end, parsed);
    if (result.ec != std::errc())
        return false;
    value = parsed;
    return true;
}

bool isElement(xmlTextReaderPtr reader)
{
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT;
}

// The next sibling that is an element, text and comments passed over.
xmlNodePtr nextElement(xmlNodePtr node)
{
    for (node = node ? node->next : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            return node;
    return nullptr;
}

// The value element of a key: the next element when it is a plist value (not another key).
xmlNodePtr valueOf(xmlNodePtr key)
{
    // A key followed directly by another key yields null, so the second key is not taken for the
    // value of the first.
    xmlNodePtr value = nextElement(key);
    if (!value)
        return nullptr;
    const int32_t kind = getPlistNodeType(value);
    return kind == kZBPlistOther || kind == kZBPlistKey || kind == kZBPlistRoot ? nullptr : value;
}

// A plist boolean is carried by the element's name, not by its text. Null and every other element
// count as false.
bool isTrue(xmlNodePtr value)
{
    return value && std::strcmp(reinterpret_cast<const char*>(value->name), "true") == 0;
}

ZBString numberText(int32_t number)
{
    return ZBString(std::to_string(number));
}

// An empty folder becomes "/".
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// XDG_MUSIC_DIR from the desktop's user-dirs settings ("$HOME/Music" style), or empty.
std::string desktopMusicFolder(const std::string& home)
{
    // home must already end in a slash, as the parts are appended to it directly. A relative
    // XDG_CONFIG_HOME is passed over in favour of .config in the home folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string settings =
        (config && config[0] == '/' ? withSlash(config) : home + ".config/") + "user-dirs.dirs";
    // A few lines; anything larger is not the desktop's file.
    std::string text;
    readRegularFile(settings.c_str(), text, 64 * 1024, "desktop folders file");
    std::istringstream file(text);
    std::string line;
    while (std::getline(file, line)) {
        // 14 is the length of "XDG_MUSIC_DIR=". A line commented out with # does not match, and
        // the first line that does match decides the result, even when its value is unusable.
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 14, "XDG_MUSIC_DIR=") != 0)
            continue;
        std::string value = line.substr(start + 14);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The slash after $HOME is dropped because home brings its own: with home "/home/u/",
        // "$HOME/Music" becomes "/home/u/Music", and "$HOME" alone becomes "/home/u/".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        // A value that is not an absolute path is not a folder anyone can find.
        return !value.empty() && value[0] == '/' ? value : std::string();
    }
    return std::string();
}

// Returns -1 when the file cannot be examined; that passes the size limit, and the failure then
// shows when the file is opened.
int64_t fileBytes(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

}  // namespace

// The path is looked up on every call but matters only on the one that makes the instance; a
// preference changed later does not cause another read.
ZBITunesLibrary* ZBITunesLibrary::getInstance()
{
    return makeInstance(findITunesLibraryXml());
}

ZBITunesLibrary* ZBITunesLibrary::makeInstance(const ZBString& path)
{
    std::lock_guard guard(instanceLock);
    if (!instance) {
        instance = std::make_unique<ZBITunesLibrary>(path);
        // Published only after the constructor has returned, with release order, so a thread that
        // gets the pointer through the acquire load below sees the filled tables.
        madeInstance.store(instance.get(), std::memory_order_release);
    }
    return instance.get();
}

// Never waits: it gives null before the first request and also while the file is still being
// parsed.
ZBITunesLibrary* ZBITunesLibrary::getInstanceIfMade()
{
    return madeInstance.load(std::memory_order_acquire);
}

bool ZBITunesLibrary::makeInBackground(std::function<void()> whenMade)
{
    // The path is found here: the preferences are the caller's to read.
    const ZBString path = findITunesLibraryXml();
    // whenMade is called inside the task once the instance exists, whether or not the library
    // could be read, so it has to ask loaded itself. It must not be an empty function, as it is
    // called without a check.
    return ZBGlobalTaskDispatch::getInstance()->async(
        [path, whenMade = std::move(whenMade)] {
            makeInstance(path);
            whenMade();
            return false;
        },
        ZBGlobalTaskDispatch::getInstance()->normalPool.get());
}

void ZBITunesLibrary::forgetInstanceForTesting()
{
    std::lock_guard guard(instanceLock);
    // The published pointer is cleared before the object is destroyed, so it never names a dead
    // instance. Pointers handed out earlier become invalid here.
    madeInstance.store(nullptr, std::memory_order_release);
    instance.reset();
}

ZBITunesLibrary::ZBITunesLibrary(const ZBString& path) : xmlPath(path)
{
    if (!xmlPath.isEmpty()) {
        // loaded stays true only for a file that both exists and parses to its end.
        loaded = fileExists(xmlPath);
        if (loaded && !parseITunesXML()) {
            ZBLIBLOG("error: iTunes XML parsing");
            loaded = false;
        }
    }
    ZBLIBLOG("iTunesIsOK = %d (xml='%s')", loaded ? 1 : 0, xmlPath.toStdString().c_str());
}

bool ZBITunesLibrary::parseITunesXML()
{
    std::string path = xmlPath.toStdString();
    if (path.size() > kMaxPathBytes)
        path.resize(kMaxPathBytes);
    // Checked before opening, so an oversized file costs no reading at all.
    if (fileBytes(path) > kMaxLibraryFileBytes) {
        ZBLIBLOG("parseITunesXML - XML file larger than 1 GiB, not read");
        return false;
    }
    const int fd = openRegularFile(path.c_str(), O_RDONLY, "iTunes library");
    // The file names its DTD by URL: nothing is fetched, and entities stay as they are.
    xmlTextReaderPtr reader = fd < 0 ? nullptr : xmlReaderForFd(fd, path.c_str(), nullptr, XML_PARSE_NONET);
    const char* failure = reader ? readLibrary(reader) : kNotParsed;
    if (reader)
        xmlFreeTextReader(reader);
    // A reader made from a descriptor does not close it, so that is done here, after the reader
    // that uses it has been freed.
    if (fd >= 0)
        close(fd);
    // All or nothing: entries stored before the error was met are dropped, so a damaged file never
    // shows up as a shorter library.
    if (failure) {
        tracks.clear();
        playlists.clear();
        ZBLIBLOG("parseITunesXML - %s", failure);
        return false;
    }
    return true;
}

// The file is read node by node and each track or playlist expanded on its own, so that memory
// follows what is kept rather than the file.
const char* ZBITunesLibrary::readLibrary(xmlTextReaderPtr reader)
{
    // The reader's status is 1 for a node, 0 at the end of the file and negative on an error. This
    // loop passes over what may precede the root element, such as the doctype and comments.
    int status = xmlTextReaderRead(reader);
    while (status == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
        status = xmlTextReaderRead(reader);
    if (status != 1)
        return kNotParsed;
    if (getPlistNodeType(xmlTextReaderCurrentNode(reader)) != kZBPlistRoot)
        return "XML root node not OK";
    bool rootDictRead = false;
    status = xmlTextReaderIsEmptyElement(reader) ? 0 : xmlTextReaderRead(reader);
    // Depths guide the whole walk: the plist root is at 0, the root dict at 1, its keys and values
    // at 2, and the single tracks or playlists at 3.
    while (status == 1 && xmlTextReaderDepth(reader) >= 1) {
        if (xmlTextReaderDepth(reader) == 1 && isElement(reader) &&
            getPlistNodeType(xmlTextReaderCurrentNode(reader)) == kZBPlistDict) {
            // An empty dict leaves rootDictRead false, so the file is reported as having no root
            // dict.
            if (xmlTextReaderIsEmptyElement(reader))
                break;
            status = readRootDict(reader, rootDictRead);
            break;
        }
        // Next jumps over an element with all its content, while Read goes just one node further.
        status = isElement(reader) ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
    }
    // The rest is read through only to know that the file is whole.
    while (status == 1)
        status = xmlTextReaderRead(reader);
    // An error in the tail counts too: a file cut off after its last playlist is refused although
    // its entries were already read.
    if (status < 0)
        return kNotParsed;
    return rootDictRead ? nullptr : "XML root dict not found";
}

// Walks the children of the root dict and returns the reader's status, standing on the dict's
// closing tag when that is 1. anyContent is set by the first node of whatever kind found inside.
int ZBITunesLibrary::readRootDict(xmlTextReaderPtr reader, bool& anyContent)
{
    std::string key;
    bool afterKey = false;
    int status = xmlTextReaderRead(reader);
    while (status == 1 && xmlTextReaderDepth(reader) >= 2) {
        anyContent = true;
        if (xmlTextReaderDepth(reader) != 2 || !isElement(reader)) {
            status = xmlTextReaderRead(reader);
            continue;
        }
        const int32_t kind = getPlistNodeType(xmlTextReaderCurrentNode(reader));
        if (kind == kZBPlistKey) {
            // The streaming reader has seen only the opening tag so far; expanding brings in the
            // text of the key.
            key = textOf(xmlTextReaderExpand(reader));
            afterKey = true;
            status = xmlTextReaderNext(reader);
            continue;
        }
        // A value belongs to the key right before it.
        const bool tracksDict = afterKey && kind == kZBPlistDict && sameKey(key, "Tracks");
        const bool playlistArray = afterKey && kind == kZBPlistArray && sameKey(key, "Playlists");
        afterKey = false;
        if ((tracksDict || playlistArray) && !xmlTextReaderIsEmptyElement(reader))
            status = readItems(reader, tracksDict);
        // After readItems the reader stands on the value's closing tag and this takes it past. For
        // a value that was not read, the same call skips its whole content. An end or error status
        // from readItems is left as it is.
        if (status == 1)
            status = xmlTextReaderNext(reader);
    }
    return status;
}

// Serves both containers. In the Tracks dict the keys between the entries are passed over, since
// each track carries its own Track ID; the Playlists array holds its dicts directly.
int ZBITunesLibrary::readItems(xmlTextReaderPtr reader, bool areTracks)
{
    bool cutLogged = false;
    int status = xmlTextReaderRead(reader);
    while (status == 1 && xmlTextReaderDepth(reader) >= 3) {
        if (xmlTextReaderDepth(reader) != 3 || !isElement(reader) ||
            getPlistNodeType(xmlTextReaderCurrentNode(reader)) != kZBPlistDict) {
            status = isElement(reader) ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
            continue;
        }
        // Only stored entries count: a repeated track ID takes no further place, and neither does
        // a playlist that parsePlaylist leaves out. Once full, the walk goes on without expanding,
        // so the rest of the file is still checked.
        const bool full = areTracks ? tracks.size() >= kMaxTracks : playlists.size() >= kMaxPlaylists;
        if (full && !cutLogged) {
            ZBLIBLOG("parseITunesXML - more than %zu %s; the rest are not read", areTracks ? kMaxTracks : kMaxPlaylists,
                     areTracks ? "tracks" : "playlists");
            cutLogged = true;
        }
        if (!full) {
            // The expanded nodes belong to the reader and last only until it moves on, so the
            // parse methods copy whatever they keep. A failed expansion returns -1, which makes
            // the whole library fail.
            const xmlNodePtr dict = xmlTextReaderExpand(reader);
            if (!dict)
                return -1;
            if (areTracks)
                parseTrack(dict);
            else
                parsePlaylist(dict);
        }
        status = xmlTextReaderNext(reader);
    }
    return status;
}

// Takes one track's dict key by key, in whatever order they come. Unknown keys are ignored, and
// fields without a usable value keep their defaults.
void ZBITunesLibrary::parseTrack(xmlNodePtr dict)
{
    // The texts whose value is a string, by the tag they fill.
    static const struct {
        const char* key;
        TagField field;
    } kTexts[] = {{"Name", TAG_TITLE},        {"Artist", TAG_ARTIST}, {"Genre", TAG_GENRE},
                  {"Comments", TAG_COMMENT},  {"Album", TAG_ALBUM},   {"MusicalKey", TAG_KEY}};
    // These pass through a number before they are stored as text, so "007" becomes "7"; one that
    // cannot be read leaves the tag as it was.
    static const struct {
        const char* key;
        TagField field;
    } kNumberTexts[] = {{"Track Number", TAG_TRACK}, {"Year", TAG_YEAR}, {"BPM", TAG_BPM}};

    ZBITunesTrack track;
    bool hasId = false;
    int32_t trackId = 0;
    for (xmlNodePtr key = dict->children; key; key = key->next) {
        if (key->type != XML_ELEMENT_NODE || getPlistNodeType(key) != kZBPlistKey)
            continue;
        // Only integers, strings and booleans go on. This also drops a key that is followed
        // directly by another key, and values that are containers.
        xmlNodePtr value = nextElement(key);
        const int32_t kind = getPlistNodeType(value);
        if (kind != kZBPlistInteger && kind != kZBPlistString && kind != kZBPlistBool)
            continue;
        const std::string name = textOf(key);
        int32_t number = 0;
        bool known = false;
        for (const auto& text : kTexts)
            if (sameKey(name, text.key)) {
                track.texts[text.field] = ZBString(textOf(value));
                known = true;
            }
        for (const auto& text : kNumberTexts)
            if (sameKey(name, text.key)) {
                if (readNumber(value, number))
                    track.texts[text.field] = numberText(number);
                known = true;
            }
        if (known)
            continue;
        if (sameKey(name, "Track ID")) {
            // A flag of its own records success, so that 0 remains a possible ID.
            hasId = readNumber(value, trackId);
        } else if (sameKey(name, "Total Time")) {
            // Milliseconds, as the number later goes into duration_ms; the text form is set with
            // it so that the two agree.
            if (readNumber(value, number)) {
                track.totalTime = number;
                track.texts[TAG_TIME] = formatTrackTime(number);
            }
        } else if (sameKey(name, "Location")) {
            fileURLToPath(ZBString(textOf(value)), track.texts[TAG_FILENAME]);
        } else if (sameKey(name, "Size")) {
            // Read as 64 bits, because the size of a file over 2 GiB does not fit into 32.
            // Negative sizes are ignored.
            int64_t bytes = 0;
            if (readNumber(value, bytes) && bytes >= 0)
                track.size = bytes;
        } else if (sameKey(name, "Rating")) {
            // The file's scale of 0 to 100 becomes 0 to 5 by whole division: 80 gives 4, 50 gives
            // 2. The clamp holds values outside that scale, so 140 gives 5 and not 7.
            if (readNumber(value, number))
                track.rating = std::clamp(number / 20, 0, 5);
        } else if (sameKey(name, "Explicit")) {
            track.isExplicit = isTrue(value);
        } else if (sameKey(name, "Apple Music")) {
            track.appleMusic = isTrue(value);
        } else if (sameKey(name, "Purchased")) {
            track.purchased = isTrue(value);
        } else if (sameKey(name, "Track Type")) {
            // The value is compared exactly, unlike the keys: anything but "File" marks the track
            // as having no file of its own.
            track.notFile = textOf(value) != "File";
        } else if (sameKey(name, "Persistent ID")) {
            track.persistentId = ZBString(textOf(value));
        }
    }
    // Playlists refer to tracks by ID, so a track without a readable one is left out. For a
    // repeated ID the later entry replaces the earlier.
    if (hasId)
        tracks[trackId] = track;
}

// Collects one playlist and decides only at the end whether to keep it, since the keys that hide
// it may come after its items.
void ZBITunesLibrary::parsePlaylist(xmlNodePtr dict)
{
    ZBITunesPlaylist playlist;
    bool folder = false;
    for (xmlNodePtr key = dict->children; key; key = key->next) {
        if (key->type != XML_ELEMENT_NODE || getPlistNodeType(key) != kZBPlistKey)
            continue;
        xmlNodePtr value = valueOf(key);
        if (!value)
            continue;
        const std::string name = textOf(key);
        if (sameKey(name, "Name")) {
            playlist.name = ZBString(textOf(value));
        } else if (sameKey(name, "Playlist ID")) {
            readNumber(value, playlist.playlistId);
        } else if (sameKey(name, "Playlist Persistent ID")) {
            playlist.persistentId = ZBString(textOf(value));
        } else if (sameKey(name, "Visible")) {
            // Accepted as a boolean or as an integer; 0 hides the playlist either way.
            if (getPlistNodeType(value) == kZBPlistBool)
                playlist.visible = isTrue(value) ? 1 : 0;
            else
                readNumber(value, playlist.visible);
        } else if (sameKey(name, "Master")) {
            // The presence of the key is enough, its value is not looked at. The complete library
            // is reached as playlist -1 instead.
            playlist.visible = 0;
        } else if (sameKey(name, "Folder")) {
            folder = true;
        } else if (sameKey(name, "Distinguished Kind")) {
            // Setting both flags keeps the "(smart list)" suffix off these lists, even if smart
            // keys are present as well.
            playlist.distinguished = true;
            playlist.smart = true;
        } else if (sameKey(name, "Smart Info") || sameKey(name, "Smart Criteria")) {
            playlist.smart = true;
        } else if (sameKey(name, "Playlist Items")) {
            for (xmlNodePtr item = value->children; item; item = item->next) {
                if (item->type != XML_ELEMENT_NODE || getPlistNodeType(item) != kZBPlistDict)
                    continue;
                // Every integer in an item is taken as a track ID, whatever its key. Order and
                // repeats are kept, and whether the track exists is checked only when the playlist
                // is loaded.
                for (xmlNodePtr field = item->children; field; field = field->next) {
                    int32_t trackId = 0;
                    if (field->type == XML_ELEMENT_NODE && getPlistNodeType(field) == kZBPlistInteger &&
                        readNumber(field, trackId))
                        playlist.trackIds.push_back(trackId);
                }
            }
        }
    }
    // A playlist left out here takes no index, so the indexes used by callers count the kept
    // playlists only.
    if (playlist.name.isEmpty() || playlist.visible == 0 || folder)
        return;
    if (playlist.smart && !playlist.distinguished)
        playlist.name = ZBString(playlist.name.toStdString() + " (smart list)");
    playlists.push_back(std::move(playlist));
}

void ZBITunesLibrary::addTrackToList(ZBList* list, ZBITunesTrack& track)
{
    // A reference into the tracks table: the replacement address is stored there, so the copy into
    // a new record below includes it, and importing the track again gives the same address.
    ZBString& location = track.texts[TAG_FILENAME];
    if (location.isEmpty() || track.notFile)
        location = ZBString("itunespid://" + track.persistentId.toStdString());
    ZBDatabase* library = ZBDatabase::getInstance();
    TZBDatabaseTrack record;
    const int32_t key = trackKeyFromText(track.texts[TAG_KEY]);
    const int32_t video = library->isVideoFile(location) ? 1 : 0;
    if (library->findTrack(-1, location, &record)) {
        // For a track already in the database these texts are replaced by the iTunes ones, even by
        // empty ones. The fields after them are filled only where the record has no value, so a
        // key, BPM or rating it already holds survives.
        for (TagField field : {TAG_ARTIST, TAG_TITLE, TAG_GENRE, TAG_COMMENT, TAG_ALBUM, TAG_TRACK, TAG_YEAR})
            record.tags[field] = track.texts[field];
        if (record.pitch_key <= 0)
            record.pitch_key = key;
        if (record.tags[TAG_BPM].isEmpty())
            record.tags[TAG_BPM] = track.texts[TAG_BPM];
        // Text and length are replaced together even if just one is missing, so that they cannot
        // disagree.
        if (record.tags[TAG_TIME].isEmpty() || record.duration_ms <= 0) {
            record.tags[TAG_TIME] = track.texts[TAG_TIME];
            record.duration_ms = track.totalTime;
        }
        if (record.rating <= 0)
            record.rating = float(track.rating);
        if (record.size <= 0)
            record.size = track.size;
        if (record.mediatype == 0)
            record.mediatype = video;
    } else {
        record.reset(true);
        for (int field = 0; field < kTagFieldCount; ++field)
            record.tags[field] = track.texts[field];
        record.gnr1 = genreIndexOf(track.texts[TAG_GENRE]);
        record.pitch_key = key;
        record.duration_ms = track.totalTime;
        record.rating = float(track.rating);
        record.size = track.size;
        record.mediatype = video;
    }
    record.isExplicit = track.isExplicit;
    // Set on known and new records alike. Being Apple Music without a purchase is tested first, so
    // such a track gets 7 even when notFile is also set; a purchased one gets 4 or 0 depending on
    // notFile.
    record.ostatus = track.appleMusic && !track.purchased ? 7 : (track.notFile ? 4 : 0);
    // The record is written even when list is null. A negative ID means there is nothing to
    // insert.
    const int32_t id = library->addTrack(&record);
    if (id >= 0 && list)
        list->insertItem(ZBListItem(id), -1, true, true);
}

// playlist is an index into the kept playlists, not an iTunes playlist ID, and -1 stands for all
// tracks. True means that the playlist exists, not that anything was added.
bool ZBITunesLibrary::loadPlaylist(ZBList* list, int32_t playlist)
{
    if (!loaded || !list)
        return false;
    if (playlist == -1) {
        for (auto& [trackId, track] : tracks)
            addTrackToList(list, track);
        return true;
    }
    if (playlist < 0 || size_t(playlist) >= playlists.size())
        return false;
    for (int32_t trackId : playlists[size_t(playlist)].trackIds) {
        // IDs without a stored track are passed over, for instance those of tracks beyond
        // kMaxTracks.
        const auto found = tracks.find(trackId);
        if (found != tracks.end())
            addTrackToList(list, found->second);
    }
    return true;
}

ZBString findITunesLibraryXml()
{
    ZBString chosen;
    // A path set in the preferences is returned without checking that it exists; a wrong one is
    // not replaced by the search below.
    if (ZBPreferences* preferences = getPreferences();
        preferences && preferences->getStringZB("ITunesLibraryXml", &chosen) && !chosen.isEmpty())
        return chosen;
    const std::string home = withSlash(getUserHomeFolder().toStdString());
    std::string music = desktopMusicFolder(home);
    music = music.empty() ? home + "Music/" : withSlash(music);
    const char* names[] = {"iTunes/iTunes Music Library.xml", "iTunes/iTunes Library.xml",
                           "iTunes Music Library.xml", "iTunes Library.xml"};
    std::string candidate;
    // The first name that exists wins, with the iTunes subfolder tried before the music folder
    // itself. If none exists, candidate still holds the last name, so the caller gets a path that
    // the constructor then finds missing.
    for (const char* name : names) {
        candidate = music + name;
        if (fileExistsA(candidate.c_str()))
            break;
    }
    return ZBString(candidate);
}

bool iTunesIsLoaded()
{
    return ZBITunesLibrary::getInstance()->loaded;
}

int32_t iTunesGetPlaylistCount()
{
    const ZBITunesLibrary* library = ZBITunesLibrary::getInstance();
    return library->loaded ? int32_t(library->playlists.size()) : 0;
}

bool iTunesGetPlaylistInfo(int32_t playlist, ZBString* name, int32_t* id)
{
    // The outputs get their fallback values first, so a caller that ignores the result still has
    // -1 and "-" to show. Either pointer may be null.
    if (id)
        *id = -1;
    if (name)
        *name = ZBString("-");
    const ZBITunesLibrary* library = ZBITunesLibrary::getInstance();
    if (!library->loaded || playlist < 0 || size_t(playlist) >= library->playlists.size())
        return false;
    const ZBITunesPlaylist& found = library->playlists[size_t(playlist)];
    if (name)
        *name = found.name;
    if (id)
        *id = found.playlistId;
    return true;
}

bool iTunesLoadPlaylist(int32_t playlist, ZBList* list)
{
    return list && ZBITunesLibrary::getInstance()->loadPlaylist(list, playlist);
}

void showITunesImportDialog(ZBList* list)
{
    ZBITunesLibrary* library = ZBITunesLibrary::getInstance();
    if (!library->loaded) {
        showMessageBox(getLanguageText(getTextId("txt_itunes_not_installed")), ZBString());
        return;
    }
    // Row 0 is the whole library, which shifts the playlists down by one.
    std::vector<ZBString> choices{ZBString("iTunes Library")};
    for (const ZBITunesPlaylist& playlist : library->playlists)
        choices.push_back(playlist.name);
    const int chosen = showChoiceDialog(ZBString(), getLanguageText(getTextId("txt_addsongs_title")), choices, 0);
    // Undoes that shift: row 0 becomes -1, the whole library, and row 3 becomes playlist 2. A
    // negative choice imports nothing.
    if (chosen >= 0)
        library->loadPlaylist(list, chosen - 1);
}
