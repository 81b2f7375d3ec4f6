// The library file "database.xml": the writer produces it byte for byte as other tools and
// older versions expect it; the reader accepts older and hand-edited files.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libxml/xmlreader.h>

#include "common/ZBContentHash.h"
#include "common/ZBFileSystem.h"
#include "common/ZBNumberText.h"
#include "common/ZBSafeFile.h"
#include "common/ZBSettingsMigration.h"
#include "common/ZBTextUtils.h"
#include "common/ZBXMLHelpers.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/libraryLog.h"

namespace {

// Caps the sections taken from a record on reading and sizes the two section name tables below. A
// larger "bgs" count in the file is cut to 64.
constexpr int kMaxSections = 64;
// Cuts one text attribute before conversion to UTF-8; kMaxTextBytes cuts the converted form. 4094
// ASCII characters pass both limits, while the same number of three-byte characters gives 12282
// bytes and is cut to 2729 characters, 8187 bytes.
constexpr int kMaxTextUnits = 4094;
// Stays below the 8191 bytes that ElementAttributes::getText accepts, so a text written here is
// not cut a second time on loading.
constexpr int kMaxTextBytes = 8189;
constexpr int kMaxNameBytes = 4095;

// The attribute names of numbered fields ("cue1", "loop1_in", ..), formatted once: formatting
// them for every record was a noticeable share of loading a large library.
template <int Count>
class NumberedNames {
public:
    NumberedNames(const char* prefix, const char* suffix)
    {
        for (int i = 0; i < Count; ++i) names[i].append(prefix).append(std::to_string(i + 1)).append(suffix);
    }
    // The name of field number i + 1.
    const char* operator[](int i) const { return names[i].c_str(); }

private:
    std::string names[Count];
};

const NumberedNames<TZBDatabaseTrack::kCueCount> kCueNames("cue", "");
const NumberedNames<TZBDatabaseTrack::kLoopCount> kLoopInNames("loop", "_in");
const NumberedNames<TZBDatabaseTrack::kLoopCount> kLoopOutNames("loop", "_out");
const NumberedNames<kMaxSections> kSectionBpmNames("s", "bpm");
const NumberedNames<kMaxSections> kSectionCdbNames("s", "cdb");

// ---- Writing ----

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Appends XML pieces to a string owned by the caller, which must outlive the writer. The attr
// methods end with a space, so attributes can follow one another without separators; writeList
// builds its own spacing from raw pieces instead.
class LineWriter {
public:
    explicit LineWriter(std::string& out) : out(out) {}

    void raw(std::string_view text) { out.append(text); }

    void integer(int64_t value)
    {
        // The longest 64-bit value, with its minus sign, takes 20 characters, so the conversion
        // cannot run out of room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out.append(digits, end);
    }

    // printf's %g: six significant digits, whatever the process locale says about commas.
    void real(double value)
    {
        char digits[40];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
        out.append(digits, result.ptr);
    }

    // name="value" followed by one space (a track line).
    void attrInt(const char* name, int64_t value)
    {
        open(name);
        integer(value);
        close();
    }
    void attrReal(const char* name, double value)
    {
        open(name);
        real(value);
        close();
    }
    void attrRaw(const char* name, std::string_view value)
    {
        open(name);
        out.append(value);
        close();
    }
    void attrText(const char* name, const ZBString& text, int maxUnits, int maxBytes)
    {
        open(name);
        escaped(text, maxUnits, maxBytes);
        close();
    }

    // Cuts the text to maxUnits UTF-16 units and its UTF-8 form to maxBytes, each time at a
    // character boundary, so an overlong text loses its end and never more.
    void escaped(const ZBString& text, int maxUnits, int maxBytes)
    {
        int units = std::min(text.length(), maxUnits);
        // A cut right behind a high surrogate would leave half a character, which has no valid
        // UTF-8 form, so that unit goes too.
        if (units < text.length() && units > 0 && isHighSurrogate(text.c_str()[units - 1])) --units;
        utf8 = (units < text.length() ? text.left(units) : text).toStdString();
        if (utf8.size() > static_cast<size_t>(maxBytes)) {
            // utf8[end] is the first byte to be dropped. If it is a continuation byte, the cut
            // lies inside a character, and stepping back to its lead byte drops that character
            // whole.
            size_t end = static_cast<size_t>(maxBytes);
            while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
            utf8.resize(end);
        }
        const size_t length = utf8.size();
        // Six output bytes for one input byte leave room for the longest predefined entities, such
        // as &quot;, and one more byte for a terminator. Both buffers are members so that their
        // memory is reused from one attribute to the next.
        escapedText.resize(length * 6 + 1);
        const size_t written = escapeXMLText(utf8.data(), escapedText.data(), escapedText.size());
        out.append(escapedText.data(), written);
    }

private:
    void open(const char* name)
    {
        out.append(name);
        out.append("=\"");
    }
    void close() { out.append("\" "); }

    std::string& out;
    std::string utf8;
    std::string escapedText;
};

// Runs parallel to kWrittenTags: entry i here names the field at entry i there, so both must
// change together. The order is also the order of the attributes in the file.
const char* const kWrittenTagCodes[] = {"numb", "arti", "titl", "bpmt", "time", "genr",
                                        "comm", "albm", "trck", "year", "fnam"};
const TagField kWrittenTags[] = {TAG_NUMBER, TAG_ARTIST, TAG_TITLE, TAG_BPM,   TAG_TIME,    TAG_GENRE,
                                 TAG_COMMENT, TAG_ALBUM, TAG_TRACK, TAG_YEAR, TAG_FILENAME};

// Writes one record as a single line. Many attributes are left out when they hold what
// readTrackElement assumes for a missing one, so a condition here and the default there belong
// together. The order of the calls is part of the file format, and saveIfChanged compares the
// resulting text. The caller holds the database lock.
void writeTrack(LineWriter& w, const TZBDatabaseTrack& rec)
{
    char name[32];
    w.raw("<track ");
    w.attrInt("id", rec.id);
    for (size_t i = 0; i < std::size(kWrittenTags); ++i)
        if (!rec.tags[kWrittenTags[i]].isEmpty()) w.attrText(kWrittenTagCodes[i], rec.tags[kWrittenTags[i]], kMaxTextUnits, kMaxTextBytes);
    if (!rec.bgs.empty()) {
        // The count covers the sections skipped below as well, and the numbers in the names keep
        // their positions. With tempos 128, 0 and 130 the line has bgs="3", s1 and s3, and the
        // second section comes back in its place with zeros.
        w.attrInt("bgs", static_cast<int64_t>(rec.bgs.size()));
        for (size_t k = 0; k < rec.bgs.size(); ++k) {
            // Written as a negated comparison so that a NaN tempo is skipped too.
            if (!(rec.bgs[k].bpm > 40.0)) continue;
            // Formatted here because the number of sections is not capped on writing, while the
            // name tables end at kMaxSections.
            std::snprintf(name, sizeof name, "s%dbpm", static_cast<int>(k + 1));
            w.attrReal(name, rec.bgs[k].bpm);
            std::snprintf(name, sizeof name, "s%dcdb", static_cast<int>(k + 1));
            w.attrReal(name, rec.bgs[k].cdb);
        }
    }
    w.attrInt("duration_ms", rec.duration_ms);
    // The reader sets pgainValid from the mere presence of the attribute, so a valid gain of 0
    // must still be written.
    if (rec.pgainValid) w.attrReal("pgain", rec.pgain);
    w.attrInt("pitch_key", rec.pitch_key);
    w.attrReal("eql", rec.eql);
    w.attrReal("eqm", rec.eqm);
    w.attrReal("eqh", rec.eqh);
    // Cues count from 0 in memory and from 1 in the file. Widening before the addition keeps the
    // largest 32-bit value from overflowing.
    w.attrInt("currentcue", static_cast<int64_t>(rec.currentcue) + 1);
    for (int i = 0; i < TZBDatabaseTrack::kCueCount; ++i) {
        if (rec.cue[i] <= 0) continue;
        w.attrInt(kCueNames[i], rec.cue[i]);
    }
    w.attrInt("cue_in", rec.cue_in);
    w.attrInt("cue_out", rec.cue_out);
    if (rec.cue_in_user) w.attrRaw("cue_in_user", "true");
    if (rec.cue_out_user) w.attrRaw("cue_out_user", "true");
    for (int i = 0; i < TZBDatabaseTrack::kLoopCount; ++i) {
        // The start decides for the pair: without a positive start neither end is written, and
        // both read back as -1.
        if (rec.loop[i].in <= 0) continue;
        w.attrInt(kLoopInNames[i], rec.loop[i].in);
        w.attrInt(kLoopOutNames[i], rec.loop[i].out);
    }
    w.attrInt("size", rec.size);
    // Negative means unset for these four; 0 is a real value and is written. The reader returns -1
    // for a missing one.
    if (rec.gnr1 >= 0) w.attrInt("gnr1", rec.gnr1);
    if (rec.gnr2 >= 0) w.attrInt("gnr2", rec.gnr2);
    if (rec.gnr3 >= 0) w.attrInt("gnr3", rec.gnr3);
    if (rec.hid >= 0) w.attrInt("hid", rec.hid);
    if (rec.highlightColorValid) {
        char colour[16];
        colourToString(rec.highlightColor, colour, false);
        w.attrRaw("highlightColor", colour);
    }
    w.attrInt("mediatype", rec.mediatype);
    if (rec.ostatus != 0) w.attrInt("ostatus", rec.ostatus);
    if (!rec.imgurl.isEmpty()) w.attrText("imgurl", rec.imgurl, kMaxTextUnits, kMaxTextBytes);
    if (!rec.linkedfile.isEmpty()) w.attrText("linkedfile", rec.linkedfile, kMaxTextUnits, kMaxTextBytes);
    w.attrRaw("isnew", rec.isnew ? "true" : "false");
    w.attrRaw("explicit", rec.isExplicit ? "true" : "false");
    if (!rec.stripe.isEmpty()) w.attrText("stripe", rec.stripe, kMaxTextUnits, kMaxTextBytes);
    if (rec.rating > 0) w.attrReal("rating", rec.rating);
    w.attrInt("playCount", rec.playCount);
    if (rec.bitRate > 0) w.attrInt("bitRate", rec.bitRate);
    if (rec.bitDepth > 0) w.attrInt("bitDepth", rec.bitDepth);
    if (rec.sr > 0) w.attrInt("sr", rec.sr);
    if (rec.ch > 0) w.attrInt("ch", rec.ch);
    // Written without a condition, because the reader gives a record lacking this attribute the
    // current time.
    w.attrInt("dtAdded", rec.dtAdded);
    w.attrInt("dtPlayed", rec.dtPlayed);
    w.raw("/>\n");
}

// Writes one list with an element for each entry. Lines are indented and attributes carry their
// space in front, unlike track lines. readListElement is the counterpart and finds attributes by
// name, so the order matters to the text of the file and not to loading.
void writeList(LineWriter& w, ZBList* list)
{
    char name[32];
    w.raw("  <list name=\"");
    w.escaped(list->getName(), kMaxNameBytes, kMaxNameBytes);
    w.raw("\" type=\"");
    w.integer(list->getType());
    w.raw("\" subtype=\"");
    w.integer(list->getSubtype());
    w.raw("\" cursor=\"");
    w.integer(list->getCursor());
    w.raw("\">\n");
    for (const ZBListItem& item : list->getItems()) {
        w.raw("    <item id=\"");
        w.integer(item.id);
        w.raw("\"");
        if (item.ins) w.raw(" ins=\"1\"");
        if (item.added > 0) {
            w.raw(" added=\"");
            w.integer(item.added);
            w.raw("\"");
        }
        if (!item.singerName.isEmpty()) {
            w.raw(" singerName=\"");
            w.escaped(item.singerName, kMaxNameBytes, kMaxNameBytes);
            // The trailing space stays in the output, giving two spaces before a following
            // attribute or one before the closing slash. It is part of the written bytes.
            w.raw("\" ");
        }
        // The entry itself is the first song and uses the plain names "id" and "kadj", so further
        // songs count from 2. Entry 5 with songs 8 and 9, the last with kadj -2, gives id="5"
        // id2="8" id3="9" kadj3="-2".
        int k = 2;
        for (const ZBSingerSong& song : item.moreSongs) {
            std::snprintf(name, sizeof name, " id%d=\"", k);
            w.raw(name);
            w.integer(song.id);
            w.raw("\"");
            if (song.kadj != 0) {
                std::snprintf(name, sizeof name, " kadj%d=\"", k);
                w.raw(name);
                w.real(song.kadj);
                w.raw("\"");
            }
            // Counts songs without a kadj as well, so the number in "kadj3" matches the one in
            // "id3".
            ++k;
        }
        if (item.kadj != 0) {
            w.raw(" kadj=\"");
            w.real(item.kadj);
            w.raw("\"");
        }
        if (item.coll) w.raw(" coll=\"1\"");
        if (item.needsApproval) w.raw(" needsApproval=\"1\"");
        w.raw("/>\n");
    }
    w.raw("  </list>\n");
}

// ---- Reading ----

bool isTrueWord(const char* value)
{
    // Case does not matter, and a missing attribute (null) counts as false. Other words and
    // numbers, such as "on" or "2", are false as well.
    return value && (strcasecmp(value, "OK") == 0 || strcasecmp(value, "YES") == 0 || strcasecmp(value, "Y") == 0 ||
                     strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "1") == 0);
}

int64_t parseInt64(const char* value)
{
    if (!value) return 0;
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r') ++value;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (*value == '+') ++value;
    int64_t result = 0;
    // Stops at the first character that is no digit, so "12abc" gives 12. Without digits, or when
    // the number does not fit 64 bits, result keeps its 0.
    std::from_chars(value, value + std::strlen(value), result);
    return result;
}

// The attributes of one element, read once and looked up by name.
class ElementAttributes {
public:
    // Must run before any lookup, since the table has no slots until then. It replaces the
    // previous element's attributes, which also ends the use of pointers returned by get.
    void read(xmlTextReaderPtr reader)
    {
        count = 0;
        if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
            do {
                // The vectors grow to the largest element met and are not shrunk, so the strings
                // keep their memory for the next element. Entries from count onwards are leftovers
                // and are not indexed.
                if (count == names.size()) {
                    names.emplace_back();
                    values.emplace_back();
                }
                const xmlChar* name = xmlTextReaderConstName(reader);
                const xmlChar* value = xmlTextReaderConstValue(reader);
                // Copied because the reader's strings do not outlast its move to the next
                // attribute.
                names[count].assign(name ? reinterpret_cast<const char*>(name) : "");
                values[count].assign(value ? reinterpret_cast<const char*>(value) : "");
                ++count;
            } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        }
        // Puts the reader back on the element, so that depth and type again describe the element
        // for the calling loop.
        xmlTextReaderMoveToElement(reader);
        buildIndex();
    }

    const char* get(std::string_view name) const
    {
        // Probes from the name's home slot to the first match. A slot of another generation counts
        // as free and ends the search; as at least half the table is free, there is one to meet.
        for (size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot].generation != generation) return nullptr;
            if (names[slots[slot].attribute] == name) return values[slots[slot].attribute].c_str();
        }
    }
    bool has(std::string_view name) const { return get(name) != nullptr; }
    // The fallback applies to an absent attribute. One that is present but holds no number goes to
    // parseIntC like any other value.
    int32_t getInt(std::string_view name, int32_t missing = -1) const
    {
        const char* value = get(name);
        return value ? parseIntC(value) : missing;
    }
    int64_t getInt64(std::string_view name, int64_t missing) const
    {
        const char* value = get(name);
        return value ? parseInt64(value) : missing;
    }
    // A missing attribute and a written 0 look the same here; a caller that must tell them apart
    // asks has() first.
    double getReal(std::string_view name) const
    {
        const char* value = get(name);
        return value ? parseDoubleC(value) : 0.0;
    }
    bool getBool(std::string_view name) const { return isTrueWord(get(name)); }
    ZBString getText(std::string_view name) const
    {
        const char* value = get(name);
        if (!value) return ZBString();
        // At most 8191 bytes, cut on a character boundary.
        size_t length = std::strlen(value);
        if (length <= 8191) return ZBString(value);
        // value[length] is the first byte left out, so stepping back while it is a continuation
        // byte ends the text before the character that did not fit.
        length = 8191;
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
        return ZBString(std::string(value, length));
    }

private:
    // An open-addressing table over the names, at most half full, kept from element to element:
    // a slot belongs to this element when it carries its generation, so nothing is cleared or
    // allocated per element (a record has about forty attributes, looked up twice as often).
    struct Slot {
        uint32_t generation = 0;
        uint32_t attribute = 0;
    };

    static size_t hashOf(std::string_view text)
    {
        uint64_t hash = 14695981039346656037ull; // FNV-1a: the names are a few bytes long
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // The table index comes from the lowest bits, which the multiplication mixes least;
        // folding higher bits down spreads similar names such as "cue1" and "cue2" better.
        return static_cast<size_t>(hash ^ (hash >> 29));
    }

    void buildIndex()
    {
        ++generation;
        // Generation 0 marks a slot that was never used. When the counter wraps round to it, old
        // slots could seem to belong to a new element, so the table is cleared and counting
        // restarts at 1.
        if (slots.size() < std::max<size_t>(64, 2 * count) || generation == 0) {
            // The size stays a power of two so that the mask can replace a division. Up to 32
            // attributes fit the 64 slots; 40 attributes need 80 and get 128.
            size_t size = 64;
            while (size < 2 * count) size *= 2;
            slots.assign(size, Slot{});
            mask = size - 1;
            generation = 1;
        }
        for (size_t i = 0; i < count; ++i) {
            size_t slot = hashOf(names[i]) & mask;
            while (slots[slot].generation == generation && names[slots[slot].attribute] != names[i])
                slot = (slot + 1) & mask;
            if (slots[slot].generation != generation)  // the first of two equal names holds, as before
                slots[slot] = {generation, static_cast<uint32_t>(i)};
        }
    }

    std::vector<std::string> names;
    std::vector<std::string> values;
    size_t count = 0;
    std::vector<Slot> slots;
    size_t mask = 0;
    uint32_t generation = 0;
};

// Exclusive lock on the database for the scope of one stored record.
std::string nodeName(xmlTextReaderPtr reader)
{
    const xmlChar* name = xmlTextReaderConstName(reader);
    // The placeholder matches none of the element names the loaders look for, so a nameless node
    // is passed over.
    return name ? reinterpret_cast<const char*>(name) : "-";
}

// The library file as the XML reader takes it, hashed on the way through: the saver compares
// its content with that hash, and reading the file a second time just for it costs as much
// memory as the file is large.
struct HashingFileInput {
    int fd = -1;
    ZBContentHash hash;

    // Follows the contract of libxml's read callback: the number of bytes, 0 at the end of the
    // file, -1 on error. The bytes are hashed in file order as they pass, so hash.size() also
    // tells how far the file has been read.
    static int read(void* context, char* buffer, int length)
    {
        auto* input = static_cast<HashingFileInput*>(context);
        // A read interrupted by a signal is repeated, because -1 would make the XML reader give up
        // on a sound file.
        ssize_t got;
        do
            got = ::read(input->fd, buffer, size_t(length));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return -1;
        input->hash.add(std::string_view(buffer, size_t(got)));
        return int(got);
    }

    // Bytes the reader left unread (past the end of the document) still belong to the file.
    void hashTheRest()
    {
        char block[16384];
        // The hashing happens inside read. The loop ends at the end of the file and also at a read
        // error, after which the hash covers just the bytes received.
        while (read(this, block, sizeof block) > 0) {
        }
    }
};

}  // namespace

// Builds the whole file in memory, tracks in the order of the store. It takes the database lock
// itself, so a caller must have released its own; loadXml closes its locked scope before calling
// this.
std::string ZBDatabase::serialize(bool withLists)
{
    std::string out;
    out.reserve(1 << 20);
    LineWriter w(out);
    w.raw("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");
    w.raw("<database version=\"1\">\n");
    w.raw("<tracks>\n");
    {
        std::shared_lock guard(lock);
        // A rough 600 bytes per record, reserved at once so that a large library does not copy the
        // growing string again and again.
        out.reserve(tracks.size() * 600 + out.size());
        for (const TZBDatabaseTrack& rec : tracks) {
            // Tracks of the karaoke song shop's catalogue are fetched again, never kept.
            if (std::u16string_view(rec.tags[TAG_FILENAME].c_str()).find(u"karnet://") != std::u16string_view::npos) continue;
            writeTrack(w, rec);
        }
    }
    w.raw("</tracks>\n");
    if (withLists) {
        ZBList::clearAllFilters(true);
        w.raw("<lists>\n");
        ZBList::forEachRegisteredList([&w](ZBList* list) {
            if (list->isPersistent()) writeList(w, list);
        });
        w.raw("</lists>\n");
    }
    w.raw("</database>\n");
    return out;
}

bool ZBDatabase::writeFile(const std::string& target, const std::string& content)
{
    std::string error;
    if (!writeFileSafely(target, content, {}, &error)) {
        ZBLIBLOG("error saving db to '%s': %s", target.c_str(), error.c_str());
        return false;
    }
    // Reached after a successful write only: a failed one must not make saveIfChanged believe that
    // this content is in the file.
    fileState.noteWritten(target, content);
    ZBLIBLOG("db written OK");
    return true;
}

bool ZBDatabase::save(const ZBString& path, bool withLists)
{
    return writeFile(path.toStdString(), serialize(withLists));
}

// Decides by the complete text, so anything that varies between two runs of serialize on the same
// library would cause a write. The text that was compared is the text that gets written; it is not
// built twice.
bool ZBDatabase::saveIfChanged(const ZBString& path, bool withLists)
{
    const std::string target = path.toStdString();
    const std::string content = serialize(withLists);
    if (fileState.isUnchanged(target, content)) {
        ZBLIBLOG("db not changed, not written");
        return true;
    }
    return writeFile(target, content);
}

// A list as read from the file. Lists are collected like this and turned into real ones by
// makeLoadedLists after reading, because the backup's lists may still take their place.
struct ZBDatabase::LoadedList {
    ZBString name;
    int type = 0;
    int subtype = 0;
    int cursor = 0;
    std::vector<ZBListItem> entries;
};

// The database's tables as one bundle, so that readBackupInstead can set them aside and bring them
// back. slotOfId holds positions in tracks, so these two must move together.
struct ZBDatabase::LoadedTables {
    std::vector<TZBDatabaseTrack> tracks;
    std::unordered_map<int32_t, uint32_t> slotOfId;
    NameIndex nameToId;
    int32_t lastId = -1;
    int32_t maxLoadedId = -1;
};

bool ZBDatabase::load(const ZBString& path, ZBListFactory factory, void* user) { return loadXml(path, factory, user); }

// Returns false for a file that is missing, cannot be opened or is broken, and true for a whole
// library, a used backup or a well-formed document that is no library. After a broken file, false
// does not mean empty: the records and lists read before the fault stay loaded.
bool ZBDatabase::loadXml(const ZBString& path, ZBListFactory factory, void* user)
{
    const std::string file = path.toStdString();
    ZBLIBLOG("start reading db (db is at '%s')", file.c_str());
    bool startedEmpty;
    {
        std::unique_lock guard(lock);
        maxLoadedId = -1;
        // Has to be noted before reading starts, since even a damaged file can leave records
        // behind.
        startedEmpty = tracks.empty() && lastId == -1;
    }
    struct stat info;
    if (stat(file.c_str(), &info) != 0) {
        fileState.noteMissing(file, serialize(true));
        return false;
    }

    std::vector<LoadedList> lists;
    ZBContentHash hash;
    const LibraryRead read = readLibraryFile(file, lists, hash);
    // Only a library that held nothing before can take the backup's records in place of the
    // damaged file's: anything else would mix the two.
    if (read != LibraryRead::Whole && startedEmpty && readBackupInstead(file, lists, hash)) {
        makeLoadedLists(lists, factory, user);
        // The hash is the backup's by now, and the backup's content stands under the file's own
        // name.
        fileState.noteLoadedHash(file, hash);
        ZBLIBLOG("finish reading db from its backup (%zu lists)", lists.size());
        return true;
    }
    // Comes before the damage is noted below: the text passed there is serialized with the lists,
    // so the loaded ones must have their entries first.
    makeLoadedLists(lists, factory, user);
    switch (read) {
    case LibraryRead::CannotOpen:
        ZBLIBLOG("error: cannot open xml reader");
        fileState.noteDamaged(file, serialize(true), "library");
        return false;
    case LibraryRead::Broken:
        ZBLIBLOG("error: failed to parse XML");
        // What was read before the fault stays, but only a change made in this run may write
        // the file again.
        fileState.noteDamaged(file, serialize(true), "library");
        return false;
    case LibraryRead::NotALibrary:
        // Well-formed but no library: nothing was taken, and nothing may write over it either.
        fileState.noteDamaged(file, serialize(true), "library");
        return true;
    case LibraryRead::Whole:
        break;
    }
    fileState.noteLoadedHash(file, hash);
    ZBLIBLOG("finish reading db (%zu lists)[2]", lists.size());
    return true;
}

// Walks the document once, storing tracks straight into the database and appending lists to the
// caller's vector. Records with id trouble wait until the end, when the highest id is known. The
// lock is taken for short steps only, so the caller must not hold it.
ZBDatabase::LibraryRead ZBDatabase::readLibraryFile(const std::string& file, std::vector<LoadedList>& lists,
                                                    ZBContentHash& hash)
{
    HashingFileInput input;
    input.fd = openRegularFile(file.c_str(), O_RDONLY, "library file");
    // The reader keeps a pointer to input, which therefore has to outlive it. No close callback is
    // passed, so the descriptor is closed here on each way out. XML_PARSE_HUGE lifts libxml's
    // built-in size limits, and XML_PARSE_NONET forbids network access.
    xmlTextReaderPtr reader =
        input.fd < 0 ? nullptr
                     : xmlReaderForIO(&HashingFileInput::read, nullptr, &input, file.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!reader) {
        if (input.fd >= 0) close(input.fd);
        return LibraryRead::CannotOpen;
    }

    struct stat opened;
    // With 0 for an unknown size, reserveForLoad does nothing and the tables grow on their own.
    const uint64_t fileBytes = fstat(input.fd, &opened) == 0 ? uint64_t(opened.st_size) : 0;
    // The first non-empty "tracks" and the first non-empty "lists" directly below the root are
    // read, in whichever order they come; later ones are ignored. Empty elements are passed over
    // because they bring no end node that would close the section.
    bool inDatabase = false, inTracks = false, tracksDone = false, inLists = false, listsDone = false;
    int trackCount = 0;
    std::vector<TZBDatabaseTrack> withoutId;
    std::vector<TZBDatabaseTrack> displaced;
    int result;
    while ((result = xmlTextReaderRead(reader)) == 1) {
        const std::string name = nodeName(reader);
        const int depth = xmlTextReaderDepth(reader);
        const int type = xmlTextReaderNodeType(reader);
        const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
        const bool start = type == XML_READER_TYPE_ELEMENT;
        const bool end = type == XML_READER_TYPE_END_ELEMENT;
        if (!inDatabase) {
            if (start && depth == 0 && !empty && name == "database") inDatabase = true;
            continue;
        }
        if (!tracksDone) {
            if (inTracks) {
                if (end && depth == 1 && name == "tracks") {
                    tracksDone = true;
                    inTracks = false;
                } else if (start && depth == 2 && name == "track") {
                    reserveForLoad(input.hash.size(), fileBytes);
                    readTrackElement(reader, withoutId, displaced);
                    ++trackCount;
                }
            } else if (start && depth == 1 && !empty && name == "tracks") {
                inTracks = true;
            }
        }
        if (!listsDone) {
            if (inLists) {
                if (end && depth == 1 && name == "lists") {
                    listsDone = true;
                    inLists = false;
                } else if (start && depth == 2 && name == "list") {
                    // Moves the reader on to the end of the list, so the entries do not pass
                    // through this loop.
                    readListElement(reader, lists, empty);
                }
            } else if (start && depth == 1 && !empty && name == "lists") {
                inLists = true;
            }
        }
    }
    // The reader goes first, while its input still exists; then the remaining bytes are hashed,
    // and only then may the descriptor be closed.
    xmlFreeTextReader(reader);
    input.hashTheRest();
    close(input.fd);
    hash = input.hash;

    {
        std::unique_lock guard(lock);
        // The new ids below count on from here. Into an empty library, a file with the ids 3, 7
        // and 3 stores the last 3 and the 7, raises lastId to 7 and gives the displaced first
        // record id 8.
        if (maxLoadedId > lastId) lastId = maxLoadedId;
        // Records that came without a usable id, and those a later record of the same id
        // replaced, get theirs only now, above every id of the file, so they can never take
        // the place of a record listed later. A replaced record keeps its file name only where
        // no other record has it.
        for (auto* pending : {&withoutId, &displaced}) {
            for (TZBDatabaseTrack& rec : *pending) {
                // Tested before the increment, so lastId cannot pass the highest permitted id.
                if (lastId >= kHighestTrackId) {
                    ZBLIBLOG("error: no track id left for '%s', not loaded",
                             rec.tags[TAG_FILENAME].toStdString().c_str());
                    continue;
                }
                rec.id = ++lastId;
                // The id is new, so nothing can be displaced and null will do. Records without an
                // id are indexed by name in any case; displaced ones only if the name is free.
                storeLoadedTrack(rec, nullptr, pending == &withoutId);
            }
        }
        if (lastId > maxLoadedId) maxLoadedId = lastId;
    }
    ZBLIBLOG("read %d tracks and %zu lists from '%s'", trackCount, lists.size(), file.c_str());
    // 0 is the regular end of the document and -1 a parse error. The records stored up to the
    // fault stay in the database in either case.
    if (result != 0)
        return LibraryRead::Broken;
    // A root with another name ends up here as NotALibrary, and so does an empty "database"
    // element.
    return inDatabase ? LibraryRead::Whole : LibraryRead::NotALibrary;
}

// Sets the damaged file and its records aside, puts the backup in its place and reads that. On
// failure the tables and the file name are put back, and lists and hash remain as the caller
// passed them. It empties the tables, so the caller makes sure they held nothing but this file's
// records.
bool ZBDatabase::readBackupInstead(const std::string& file, std::vector<LoadedList>& lists, ZBContentHash& hash)
{
    if (!isRegularFile((file + ".bak").c_str(), "library backup"))
        return false;
    LoadedTables damaged = takeLoadedTables();
    const std::string kept = keepBadFile(file);
    // Separate variables, so that a backup failing halfway leaves the damaged file's lists
    // untouched.
    std::vector<LoadedList> backupLists;
    ZBContentHash backupHash;
    // The order matters: the backup replaces the file only once the damaged one has been kept
    // under another name.
    if (!kept.empty() && restoreBackupFile(file) &&
        readLibraryFile(file, backupLists, backupHash) == LibraryRead::Whole) {
        ZBLOG("warning: the library file '%s' cannot be read; it was kept as '%s' and its backup '%s.bak' was "
              "used instead",
              file.c_str(), kept.c_str(), file.c_str());
        lists = std::move(backupLists);
        hash = backupHash;
        return true;
    }
    // The backup is no better: the damaged file's records come back and the file takes its name
    // again, to be moved aside as any damaged library file is.
    takeLoadedTables();
    putLoadedTables(std::move(damaged));
    // Without a kept copy the backup was not put in place either, so the file still stands where
    // it was.
    if (!kept.empty()) {
        unlink(file.c_str());
        rename(kept.c_str(), file.c_str());
    }
    return false;
}

// Leaves the database as if nothing had been loaded. Resetting lastId to -1 matters for the next
// read: with the old value, readTrackElement would renumber the backup's records.
ZBDatabase::LoadedTables ZBDatabase::takeLoadedTables()
{
    std::unique_lock guard(lock);
    LoadedTables taken;
    taken.tracks.swap(tracks);
    taken.slotOfId.swap(slotOfId);
    taken.nameToId.swap(nameToId);
    taken.lastId = std::exchange(lastId, -1);
    taken.maxLoadedId = std::exchange(maxLoadedId, -1);
    return taken;
}

// Replaces the current tables. Their former content passes into the argument and goes when the
// caller lets go of it.
void ZBDatabase::putLoadedTables(LoadedTables&& tables)
{
    std::unique_lock guard(lock);
    tracks.swap(tables.tracks);
    slotOfId.swap(tables.slotOfId);
    nameToId.swap(tables.nameToId);
    lastId = tables.lastId;
    maxLoadedId = tables.maxLoadedId;
}

void ZBDatabase::makeLoadedLists(std::vector<LoadedList>& lists, ZBListFactory factory, void* user)
{
    for (LoadedList& loaded : lists) {
        // Without a factory, or when it returns null for a list, that list and its entries are
        // dropped.
        ZBList* list = factory ? factory(loaded.name, loaded.type, loaded.subtype, user) : nullptr;
        if (list) list->appendLoadedEntries(loaded.entries, loaded.cursor);
    }
}

void ZBDatabase::reserveForLoad(uint64_t bytesRead, uint64_t fileBytes)
{
    std::unique_lock guard(lock);
    // Acts only when the next record would force the store to grow. Zero bytes read would divide
    // by zero, and a size that is unknown or already passed gives nothing to estimate from.
    if (tracks.size() < tracks.capacity() || bytesRead == 0 || fileBytes <= bytesRead)
        return;
    // The reader reads ahead, so the share read runs ahead of the records made: the first
    // estimates come out low and are met by a second one, later and closer.
    // A file whose first records are followed by something huge must not reserve for millions:
    // one step grows the store sixteen times at most.
    const double expected = double(tracks.size() + 1) * double(fileBytes) / double(bytesRead) * 1.05 + 64.0;
    const size_t wanted = size_t(std::min(expected, double(tracks.size()) * 16.0 + 4096.0));
    tracks.reserve(wanted);
    slotOfId.reserve(wanted);
    nameToId.reserve(wanted);
}

// Puts a record under its id and adds its file name to the index. If the id is taken, the later
// record gets the slot and the earlier one moves to displaced. The caller holds the lock, and rec
// is moved from.
void ZBDatabase::storeLoadedTrack(TZBDatabaseTrack& rec, std::vector<TZBDatabaseTrack>* displaced,
                                  bool indexAlways)
{
    TZBDatabaseTrack* stored = getTrackPtr(rec.id);
    if (!stored) {
        // The size before the append is the position the new record is about to get.
        slotOfId.emplace(rec.id, static_cast<uint32_t>(tracks.size()));
        stored = &tracks.emplace_back();
    } else if (displaced) {
        // The index entry is removed while the record still has its file name; the move on the
        // next line takes it away.
        unindexNameOf(*stored);
        displaced->push_back(std::move(*stored));
    }
    *stored = std::move(rec);
    // Looks at the stored copy because rec was emptied by the move. An existing entry for the same
    // name keeps its owner unless indexAlways is set.
    if (indexAlways || findIndexed(view(stored->tags[TAG_FILENAME])) == nameToId.end())
        indexName(stored->tags[TAG_FILENAME], stored->id);
}

// Turns the current "track" element into a record and stores it, or puts it in withoutId when its
// id cannot be used. Values out of range are replaced by defaults instead of rejecting the record.
// Parsing runs without the lock, which is taken only for the ids and the store.
void ZBDatabase::readTrackElement(_xmlTextReader* reader, std::vector<TZBDatabaseTrack>& withoutId,
                                  std::vector<TZBDatabaseTrack>& displaced)
{
    // Kept per thread so that the strings and the table are reused from record to record.
    thread_local ElementAttributes a;
    a.read(reader);

    TZBDatabaseTrack rec;
    for (int i = 0; i < kTagFieldCount; ++i) rec.tags[i] = a.getText(tagFieldCode(static_cast<TagField>(i)));

    ZBString oldFolder, newFolder;
    // File names containing the settings folder's former path are rewritten before the record is
    // stored, so the name index sees the new path.
    if (wasSettingsFolderMigrated() && getSettingsMigration(&oldFolder, &newFolder) &&
        rec.tags[TAG_FILENAME].contains(oldFolder))
        rec.tags[TAG_FILENAME].replace(oldFolder, newFolder);

    // A missing, zero or negative count gives no sections. A section whose attributes were left
    // out reads as zeros and keeps its position.
    const int sections = std::min(a.getInt("bgs", 0), kMaxSections);
    for (int k = 0; k < sections; ++k) {
        TZBGridSection section;
        section.bpm = a.getReal(kSectionBpmNames[k]);
        section.cdb = a.getReal(kSectionCdbNames[k]);
        rec.bgs.push_back(section);
    }
    rec.duration_ms = a.getInt("duration_ms");
    // Falls back to "duration" in whole seconds: 215 becomes 215000. With neither attribute
    // present the value stays -1.
    if (rec.duration_ms <= 0) {
        rec.duration_ms = a.getInt("duration");
        if (rec.duration_ms > 0) rec.duration_ms *= 1000;
    }
    rec.pgainValid = a.has("pgain");
    rec.pgain = static_cast<float>(a.getReal("pgain"));
    rec.pitch_key = a.getInt("pitch_key");
    rec.eql = static_cast<float>(a.getReal("eql"));
    rec.eqm = static_cast<float>(a.getReal("eqm"));
    rec.eqh = static_cast<float>(a.getReal("eqh"));
    const int32_t currentcue = a.getInt("currentcue");
    // Back to counting from 0: 1 to 20 become 0 to 19. Anything else, a missing attribute
    // included, selects the first cue.
    rec.currentcue = (currentcue >= 1 && currentcue <= 20) ? currentcue - 1 : 0;
    // Missing and negative cues both become 0, which writeTrack leaves out again.
    for (int i = 0; i < TZBDatabaseTrack::kCueCount; ++i) rec.cue[i] = std::max(a.getInt(kCueNames[i], 0), 0);
    rec.cue_in = std::max(a.getInt("cue_in", 0), 0);
    rec.cue_out = a.getInt("cue_out");
    rec.cue_in_user = a.getBool("cue_in_user");
    rec.cue_out_user = a.getBool("cue_out_user");
    for (int i = 0; i < TZBDatabaseTrack::kLoopCount; ++i) {
        rec.loop[i].in = a.getInt(kLoopInNames[i]);
        rec.loop[i].out = a.getInt(kLoopOutNames[i]);
    }
    rec.size = a.getInt64("size", -1);
    rec.gnr1 = a.getInt("gnr1");
    rec.gnr2 = a.getInt("gnr2");
    rec.gnr3 = a.getInt("gnr3");
    rec.hid = std::clamp(a.getInt("hid"), -1, TZBDatabaseTrack::kMaxHid);
    if (const char* colour = a.get("highlightColor")) {
        rec.highlightColorValid = true;
        parseColour(colour, rec.highlightColor);
    } else {
        rec.highlightColor[3] = 1.0f;  // opaque black, as a missing colour reads
    }
    const int32_t mediatype = a.getInt("mediatype");
    rec.mediatype = (mediatype >= 0 && mediatype <= 2) ? mediatype : -1;
    const int32_t ostatus = a.getInt("ostatus", 0);
    rec.ostatus = (ostatus == 2 || (ostatus >= 4 && ostatus <= 7)) ? ostatus : 0;
    rec.isExplicit = a.getBool("explicit");
    rec.isnew = a.getBool("isnew");
    rec.imgurl = a.getText("imgurl");
    rec.stripe = a.getText("stripe");
    rec.linkedfile = a.getText("linkedfile");
    rec.rating = static_cast<float>(a.getReal("rating"));
    rec.playCount = std::max(a.getInt("playCount", 0), 0);
    rec.bitRate = a.getInt("bitRate");
    rec.bitDepth = a.getInt("bitDepth");
    rec.sr = a.getInt("sr");
    rec.ch = a.getInt("ch");
    // Dates are 64-bit seconds: 32 bits run out in 2038.
    rec.dtAdded = a.getInt64("dtAdded", static_cast<int64_t>(std::time(nullptr)));
    rec.dtPlayed = a.getInt64("dtPlayed", 0);

    // An id with no room above it would make the next record's id overflow.
    const int64_t id = a.getInt64("id", -1);
    std::unique_lock guard(lock);
    // The last part concerns an id that is already used up: it would need a new number, and there
    // is none when lastId stands at the limit.
    if (id < 0 || id > kHighestTrackId || (id <= lastId && lastId >= kHighestTrackId)) {
        withoutId.push_back(std::move(rec));
        return;
    }
    rec.id = static_cast<int32_t>(id);
    // lastId is still the value from before this file, apart from ids given out here. Loading into
    // a library that ends at 500 turns id 20 into 501, while an empty library (-1) keeps the ids
    // of the file.
    if (rec.id <= lastId) rec.id = ++lastId;
    if (rec.id > maxLoadedId) maxLoadedId = rec.id;
    storeLoadedTrack(rec, &displaced, true);
}

// Reads one "list" element with its entries and leaves the reader on the closing tag. If the
// document breaks off inside, the loop ends and the entries read so far remain.
void ZBDatabase::readListElement(_xmlTextReader* reader, std::vector<LoadedList>& lists, bool empty)
{
    thread_local ElementAttributes a;
    a.read(reader);
    LoadedList& loaded = lists.emplace_back();
    loaded.name = a.getText("name");
    loaded.type = a.getInt("type");
    loaded.subtype = a.getInt("subtype");
    loaded.cursor = a.getInt("cursor");
    std::vector<ZBListItem>& entries = loaded.entries;
    // An empty element has no closing tag, so the loop would run on into the lists that follow.
    if (!empty) {
        thread_local ElementAttributes itemAttributes;
        char attribute[32];
        while (xmlTextReaderRead(reader) == 1) {
            const int depth = xmlTextReaderDepth(reader);
            const int nodeType = xmlTextReaderNodeType(reader);
            const std::string node = nodeName(reader);
            if (nodeType == XML_READER_TYPE_END_ELEMENT && depth == 2 && node == "list") break;
            // Takes only "item" elements directly below the list; text, comments and deeper
            // elements are passed over.
            if (nodeType != XML_READER_TYPE_ELEMENT || depth != 3 || node != "item") continue;
            itemAttributes.read(reader);
            ZBListItem entry(itemAttributes.getInt("id"));
            entry.ins = itemAttributes.getBool("ins");
            entry.added = itemAttributes.getInt64("added", -1);
            // Every further song that was written comes back, however many there are.
            for (int k = 2;; ++k) {
                std::snprintf(attribute, sizeof attribute, "id%d", k);
                const char* id = itemAttributes.get(attribute);
                // The first missing or negative id ends the songs, so the numbers must run without
                // a gap: with id2 and id4 but no id3, the song in id4 is not read.
                if (!id || parseIntC(id) < 0) break;
                // Reusing the buffer does not disturb id, which points into itemAttributes and not
                // into the name.
                std::snprintf(attribute, sizeof attribute, "kadj%d", k);
                entry.moreSongs.push_back({parseIntC(id), static_cast<float>(itemAttributes.getReal(attribute))});
            }
            entry.singerName = itemAttributes.getText("singerName");
            entry.kadj = static_cast<float>(itemAttributes.getReal("kadj"));
            entry.coll = itemAttributes.getBool("coll");
            entry.needsApproval = itemAttributes.getBool("needsApproval");
            entries.push_back(std::move(entry));
        }
    }
}
