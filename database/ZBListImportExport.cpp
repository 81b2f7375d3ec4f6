/*
 * Carries track lists in and out of the program. Names from .m3u or .ndl files, and single files,
 * folders or dropped names, go to the database's asynchronous add calls with this list as
 * destination, so a finished call does not mean that the tracks have arrived. The exports share
 * one walk over a copy of the entries, pass over tracks the library lacks, and build their whole
 * result in memory before a file is written. A locked list takes nothing in but can still be
 * exported.
 */
#include <cjson/cJSON.h>
#include <libxml/tree.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/ZBFileSystem.h"
#include "common/ZBSafeFile.h"
#include "common/ZBXMLHelpers.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/libraryFileAdd.h"
#include "database/libraryLog.h"
#include "database/trackKeyText.h"

namespace {

constexpr size_t kLongestExportText = 4095;
// Far beyond any real playlist (a 10,000-line list is about a megabyte).
constexpr size_t kMaxPlaylistBytes = size_t(64) << 20;

// UTF-8 text cut to the byte limit without splitting a character.
std::string cutText(const ZBString& text)
{
    std::string bytes = text.toStdString();
    if (bytes.size() <= kLongestExportText)
        return bytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back until the first
    // dropped byte starts one. With a three-byte character at offsets 4094 to 4096, end goes from
    // 4095 to 4094 and the whole character is left out.
    size_t end = kLongestExportText;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.resize(end);
    return bytes;
}

void appendCsvField(std::string& out, const std::string& text)
{
    // Room for the worst case of CSV quoting: every byte a doubled quote, two enclosing quotes and
    // a terminating zero. A text of 10 bytes gets 23.
    std::vector<char> buffer(text.size() * 2 + 3);
    const size_t length = quoteCSVField(text.c_str(), buffer.data(), buffer.size());
    out.append(buffer.data(), length);
}

// Calls write for every entry whose track the library holds, in row order, with the list's
// lock and then the library's lock held shared.
template <typename Write>
void forEachKnownTrack(ZBList* list, Write write)
{
    // The walk runs on this copy, so edits made to the list meanwhile do not change an export that
    // has begun. The database lock taken below must last for the whole loop, because write reads
    // the track record in place.
    const std::vector<ZBListItem> entries = list->getItems();
    ZBDatabase* database = ZBDatabase::getInstance();
    ZBDatabase::SharedLock guard;
    for (const ZBListItem& entry : entries) {
        const TZBDatabaseTrack* rec = database->getTrackPtr(entry.id);
        if (rec && !write(*rec))
            break;
    }
}

// Gets the finished text after the walk has returned, so the database lock is no longer held while
// the disk is written.
bool writeExport(const ZBString& path, const std::string& content)
{
    std::string error;
    if (writeFileSafely(path.toStdString(), content, {}, &error))
        return true;
    ZBLIBLOG("error: exportList: could not open file (%s)", error.c_str());
    return false;
}

} // namespace

void ZBList::addFile(const ZBString& path)
{
    if (!isLocked())
        ZBDatabase::getInstance()->addFileAsync(path, this);
}

void ZBList::addFolder(const ZBString& path, bool recursive)
{
    if (!isLocked())
        ZBDatabase::getInstance()->scanFolderAsync(path, this, recursive);
}

void ZBList::addDroppedNames(const std::vector<ZBString>& paths)
{
    if (!isLocked())
        ZBDatabase::getInstance()->addNamesAsync(paths, this);
}

// True means that the names were handed to the database, not that their tracks could be added. A
// locked list, a missing or unreadable file and any other file ending give false.
bool ZBList::importList(const ZBString& path, bool clearFirst)
{
    if (isLocked())
        return false;
    if (!fileExists(path)) {
        ZBLIBLOG("error: importList: file not found");
        return false;
    }
    // The entries go only once the file has been read: a failed import leaves the list as it was.
    ZBDatabase* database = ZBDatabase::getInstance();
    if (path.endsWithNoCase(ZBString(".m3u"))) {
        ZBString folder = path.getPath();
        folder.addSeparatorAtEnd();
        // A playlist that cannot be read (a folder named like one, no permission, a pipe) fails
        // the import; an empty one imports nothing.
        std::string bytes;
        if (!readRegularFile(path.toStdString().c_str(), bytes, kMaxPlaylistBytes, "playlist"))
            return false;
        const std::vector<ZBString> names = readM3uLines(bytes.data(), bytes.size(), folder);
        if (clearFirst)
            clear();
        // The lock state is tested again for each name because another thread may lock the list
        // during the loop; the names left are then dropped and the import still returns true.
        for (const ZBString& name : names)
            if (!isLocked())
                database->addFileAsync(name, this);
        // Imported entries come in playlist order, so the remembered sort column no longer
        // describes the list.
        resetSortColumn();
        return true;
    }
    if (path.endsWithNoCase(ZBString(".ndl"))) {
        xmlDocPtr document = nullptr;
        xmlNodePtr node = nullptr;
        if (!openXMLFile(path.toStdString().c_str(), "list", &document, &node, true, false)) {
            ZBLIBLOG("error: importList: XML not ok");
            return false;
        }
        if (clearFirst)
            clear();
        // Siblings also include text nodes such as the line breaks between elements, hence the
        // test of the node type before the name.
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "song") != 0)
                continue;
            const ZBString name = getXMLPropString(node, "fnam");
            if (!name.isEmpty() && !isLocked())
                database->addFileAsync(name, this);
        }
        // The nodes belong to the document, so it can only be freed after the walk.
        freeXMLDoc(document);
        resetSortColumn();
        return true;
    }
    return false;
}

bool ZBList::exportM3u(const ZBString& path)
{
    std::string content;
    forEachKnownTrack(this, [&content](const TZBDatabaseTrack& rec) {
        content += cutText(rec.tag(TAG_FILENAME));
        content += '\n';
        return true;
    });
    return writeExport(path, content);
}

bool ZBList::exportCsv(const ZBString& path)
{
    // The column names must stay in the same order as the fields array below.
    std::string content = "Artist,Title,Album,TrackNo,Year,Genre,Duration,BPM,Key,Comment,Filename\n";
    forEachKnownTrack(this, [&content](const TZBDatabaseTrack& rec) {
        const ZBString key = rec.pitch_key > 0 ? trackKeyText(rec.pitch_key) : ZBString();
        const ZBString fields[] = {rec.tag(TAG_ARTIST), rec.tag(TAG_TITLE), rec.tag(TAG_ALBUM),
                                   rec.tag(TAG_TRACK),  rec.tag(TAG_YEAR),  rec.tag(TAG_GENRE),
                                   rec.tag(TAG_TIME),   rec.tag(TAG_BPM),   key,
                                   rec.tag(TAG_COMMENT), rec.tag(TAG_FILENAME)};
        bool first = true;
        for (const ZBString& field : fields) {
            if (!first)
                content += ',';
            first = false;
            appendCsvField(content, cutText(field));
        }
        content += '\n';
        return true;
    });
    return writeExport(path, content);
}

cJSON* ZBList::exportJson(ZBList* list, int maxCount)
{
    cJSON* array = cJSON_CreateArray();
    if (!list || !array)
        return array;
    int count = 0;
    forEachKnownTrack(list, [&](const TZBDatabaseTrack& rec) {
        cJSON* object = cJSON_CreateObject();
        cJSON_AddStringToObject(object, "artist", rec.tag(TAG_ARTIST).toStdString().c_str());
        cJSON_AddStringToObject(object, "title", rec.tag(TAG_TITLE).toStdString().c_str());
        cJSON_AddStringToObject(object, "disc_id", rec.tag(TAG_ALBUM).toStdString().c_str());
        cJSON_AddStringToObject(object, "filename_id", rec.tag(TAG_FILENAME).toStdString().c_str());
        cJSON_AddNumberToObject(object, "year", static_cast<double>(rec.tag(TAG_YEAR).toInt()));
        cJSON_AddNumberToObject(object, "key", rec.pitch_key);
        const double bpm = rec.getBpm();
        // A tempo of 40 or less is written as 0, others as whole numbers: 127.6 becomes 128.
        cJSON_AddNumberToObject(object, "bpm", bpm > 40 ? std::lround(bpm) : 0);
        cJSON_AddNumberToObject(object, "time", rec.duration_ms);
        // The array now owns the object, so deleting the array frees it too.
        cJSON_AddItemToArray(array, object);
        ++count;
        // Only written tracks count towards the limit. With maxCount 2 the second object makes
        // count 2, the result is false and the walk stops; 0 or less never stops it.
        return maxCount <= 0 || count < maxCount;
    });
    return array;
}
