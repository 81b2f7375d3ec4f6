/*
 * Keeps named settings in a sorted map and moves them between memory, an XML file and a listener.
 * The typed setters build an entry and pass it to one function that checks the name, replaces the
 * entry under the lock, counts the change and then calls the listener. Loading fills a separate
 * map and swaps it in; saving compares two change counters, then the serialized text, before it
 * writes. The free functions at the end manage one process-wide store, which has to be loaded
 * before lookups give anything but the caller's default.
 */
#include "common/ZBPreferences.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <wx/string.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "common/ZBXMLHelpers.h"

namespace {

// An entry's number as an integer: an Int entry's, or a Float entry's when it is whole (a
// script's numbers all arrive as floats, and it is the same setting).
bool readsAsInt(ZBPreferenceType type, int32_t intValue, float floatValue, int32_t* value)
{
    if (type == ZBPreferenceType::Int) {
        *value = intValue;
        return true;
    }
    // NaN differs from itself, so the whole-number test refuses it too. The bounds keep the cast
    // defined: -2147483648 is exactly representable and allowed, while 2147483648 is the first
    // float too large for an int32_t. So 3.0 reads as 3, and 2.5 is refused.
    if (type != ZBPreferenceType::Float || floatValue != std::trunc(floatValue) || floatValue < -2147483648.0f ||
        floatValue >= 2147483648.0f)
        return false;
    *value = static_cast<int32_t>(floatValue);
    return true;
}

// Length of the valid UTF-8 prefix of text; equals the length when it is all valid.
size_t validUtf8Prefix(const unsigned char* text, size_t length)
{
    // i always stands at the start of a character, so each early return gives the length of the
    // whole characters before the bad one.
    size_t i = 0;
    while (i < length) {
        const unsigned char c = text[i];
        size_t extra = 0;
        uint32_t codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return i;
        }
        // The last continuation byte would be at i + extra, so a sequence cut off by the end of
        // the text is refused before its bytes are read.
        if (i + extra >= length)
            return i;
        for (size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return i;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends
            // as 0x20AC, the euro sign.
            codePoint = (codePoint << 6) | (text[i + k] & 0x3F);
        }
        // Indexed by the number of continuation bytes: the lowest code point that needs that
        // length. C0 80 decodes to 0, below 0x80, and is refused as an overlong form; surrogates
        // and values above 0x10FFFF are refused as well.
        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return i;
        i += extra + 1;
    }
    return i;
}

// Reserves six bytes for each input byte, the length of the longest predefined XML entity, &quot;,
// plus one for the terminator, then shrinks the string to the length that escapeXMLText returns.
std::string escaped(const char* text)
{
    const size_t length = std::strlen(text);
    std::string out(length * 6 + 1, '\0');
    out.resize(escapeXMLText(text, out.data(), out.size()));
    return out;
}

// Uses to_chars because it ignores the locale: the decimal separator is a point on every system,
// so 0.5 is written as 0.50000. The largest float has 39 digits before the point, so 64 bytes are
// enough.
void appendFloat(std::string& out, float value)
{
    char number[64];
    const auto result = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 5);
    out.append(number, result.ptr);
}

// Atomic so that getPreferences can read the pointer without taking processStoreLock.
std::atomic<ZBPreferences*> processStore{nullptr};
std::mutex processStoreLock;          // creation and deletion
ZBPreferences::Listener processListener;

} // namespace

ZBPreferences::ZBPreferences(const char* path, Listener changeListener)
    : filePath(path ? path : ""), listener(std::move(changeListener))
{
}

// Used both by the setters and while reading the file, so a name from either source meets the same
// rules before it becomes a key.
bool ZBPreferences::isValidName(const char* name)
{
    if (!name || !*name) {
        ZBLOG("preferences: a setting without a name was refused");
        return false;
    }
    const size_t length = std::strlen(name);
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    bool control = false;
    // Bytes are compared unsigned, so the bytes of non-ASCII characters, 128 and up, don't count
    // as control characters.
    for (size_t i = 0; i < length; ++i)
        control = control || bytes[i] < 32;
    if (length > kZBPreferenceNameBytes || control || validUtf8Prefix(bytes, length) != length) {
        ZBLOG("preferences: the setting name '%.40s...' was refused (longer than %zu bytes, control characters or "
              "not UTF-8)", control ? "(unprintable)" : name, kZBPreferenceNameBytes);
        return false;
    }
    return true;
}

// At most 127 bytes, never ending inside a character; malformed UTF-8 (from a script) becomes
// replacement characters first, so the file always parses again.
void ZBPreferences::cutText(const char* text, char* out)
{
    std::string repaired;
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    if (validUtf8Prefix(reinterpret_cast<const unsigned char*>(text), length) != length) {
        repaired = ZBString(std::string(text, length)).toStdString();
        text = repaired.c_str();
        length = repaired.size();
    }
    // text[length] is the first byte dropped. While it is a continuation byte the cut lies inside
    // a character and moves back: with a two-byte character at offsets 126 and 127, the cut moves
    // from 127 to 126 and the whole character goes. out needs room for 128 bytes.
    if (length > kZBPreferenceTextBytes) {
        length = kZBPreferenceTextBytes;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The map's transparent comparator lets the string_view be looked up without building a
// std::string. The pointer is good only while the caller holds the lock, since a setter may
// overwrite the entry and a load replaces the whole map.
const ZBPreferences::Entry* ZBPreferences::find(std::string_view name) const
{
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
}

// A null value pointer is allowed and turns the call into a test of whether the name reads as an
// integer.
bool ZBPreferences::getInt(const char* name, int32_t* value) const
{
    if (value)
        *value = 0;
    if (!name)
        return false;
    std::shared_lock guard(lock);
    const Entry* entry = find(name);
    int32_t number = 0;
    if (!entry || !readsAsInt(entry->type, entry->intValue, entry->floatValue, &number))
        return false;
    if (value)
        *value = number;
    return true;
}

bool ZBPreferences::getFloat(const char* name, float* value) const
{
    if (value)
        *value = 0;
    if (!name)
        return false;
    std::shared_lock guard(lock);
    const Entry* entry = find(name);
    if (!entry || (entry->type != ZBPreferenceType::Float && entry->type != ZBPreferenceType::Int))
        return false;
    // An Int beyond 24 bits may be rounded: 16777217 reads as 16777216.
    if (value)
        *value = entry->type == ZBPreferenceType::Float ? entry->floatValue : float(entry->intValue);
    return true;
}

bool ZBPreferences::getString(const char* name, char* buffer) const
{
    if (!buffer)
        return false;
    buffer[0] = '\0';
    if (!name)
        return false;
    std::shared_lock guard(lock);
    const Entry* entry = find(name);
    if (!entry || entry->type != ZBPreferenceType::String)
        return false;
    // Copies the whole 128-byte array, not just the text, so the buffer must have the full size
    // even for a short value.
    std::memcpy(buffer, entry->text, sizeof entry->text);
    return true;
}

bool ZBPreferences::getStringZB(const char* name, ZBString* value) const
{
    char buffer[kZBPreferenceTextBytes + 1];
    if (!value || !getString(name, buffer))
        return false;
    *value = ZBString(std::string(buffer));
    return true;
}

// The text is fetched into a local buffer first, so the caller's string is assigned only on
// success. FromUTF8 gives an empty string for malformed input, which is why it matters that
// cutText stores valid UTF-8.
bool ZBPreferences::getStringWx(const char* name, wxString* value) const
{
    char buffer[kZBPreferenceTextBytes + 1];
    if (!value || !getString(name, buffer))
        return false;
    *value = wxString::FromUTF8(buffer);
    return true;
}

int32_t ZBPreferences::getType(const char* name) const
{
    if (!name)
        return 0;
    std::shared_lock guard(lock);
    const Entry* entry = find(name);
    return entry ? static_cast<int32_t>(entry->type) : 0;
}

// The one path by which setters change the map. The listener gets the caller's entry rather than
// the one in the map, so its text pointer stays good even if another thread replaces the setting
// meanwhile.
void ZBPreferences::store(const char* name, const Entry& entry, bool onlyIfMissing, NotificationSource source)
{
    if (!isValidName(name))
        return;
    {
        std::unique_lock guard(lock);
        // One lookup both tests and inserts, under the exclusive lock, so two threads inserting
        // the same default can't both succeed. An existing entry is left untouched by try_emplace.
        auto [position, inserted] = entries.try_emplace(name, entry);
        if (!inserted) {
            if (onlyIfMissing)
                return;
            position->second = entry;
        }
        ++changeCount;
    }
    // Outside the lock: the listener may read or write the store itself.
    if (listener)
        listener(this, name, entry.type, entry.intValue, entry.floatValue, entry.text, source);
}

void ZBPreferences::setInt(const char* name, int32_t value, bool onlyIfMissing, NotificationSource source)
{
    Entry entry;
    entry.type = ZBPreferenceType::Int;
    entry.intValue = value;
    store(name, entry, onlyIfMissing, source);
}

void ZBPreferences::setFloat(const char* name, float value, bool onlyIfMissing, NotificationSource source)
{
    Entry entry;
    entry.type = ZBPreferenceType::Float;
    entry.floatValue = value;
    store(name, entry, onlyIfMissing, source);
}

void ZBPreferences::setString(const char* name, const char* text, bool onlyIfMissing, NotificationSource source)
{
    Entry entry;
    entry.type = ZBPreferenceType::String;
    cutText(text, entry.text);
    store(name, entry, onlyIfMissing, source);
}

void ZBPreferences::setStringZB(const char* name, const ZBString& text, bool onlyIfMissing,
                                NotificationSource source)
{
    setString(name, text.toStdString().c_str(), onlyIfMissing, source);
}

// The temporary UTF-8 buffer lives until the call ends, long enough for setString to copy the
// text.
void ZBPreferences::setStringWx(const char* name, const wxString& text, bool onlyIfMissing,
                                NotificationSource source)
{
    setString(name, text.utf8_str(), onlyIfMissing, source);
}

bool ZBPreferences::load(const char* path, bool announce)
{
    const std::string file = path ? path : filePath;
    if (file.empty())
        return false;
    // The file state gets two callbacks: one fills the entries from a file, the other gives the
    // text they serialize to. Any outcome but Loaded ends here, before the listener is told.
    if (fileState.load(file, "settings", [&] { return readFile(file); }, [this] { return serialize(); }) !=
        ZBSavedFileState::Outcome::Loaded)
        return false;
    if (announce)
        notifyAll();
    return true;
}

ZBSavedFileState::Outcome ZBPreferences::readFile(const std::string& file)
{
    struct stat info;
    // Tested before parsing so that an absent file is reported as Missing, not as Damaged, the
    // outcome for a file that can't be opened as XML.
    if (stat(file.c_str(), &info) != 0)
        return ZBSavedFileState::Outcome::Missing;
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    if (!openXMLFile(file.c_str(), "preferences", &document, &node, true, false))
        return ZBSavedFileState::Outcome::Damaged;
    // Filled apart and swapped in whole, so readers never see a half-loaded store and the
    // listener hears nothing while it fills.
    EntryMap loadedEntries;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(node->name), "pref") != 0)
            continue;
        const int32_t type = getXMLPropInt(node, "type");
        xmlChar* rawName = getXMLProp(node, "name");
        const std::string name = rawName ? reinterpret_cast<const char*>(rawName) : "";
        if (rawName)
            xmlFree(rawName);
        if (name.empty() || !isValidName(name.c_str()))
            continue;
        Entry entry;
        if (type == 1) {
            entry.type = ZBPreferenceType::Int;
            entry.intValue = getXMLPropInt(node, "value");
        } else if (type == 2) {
            entry.type = ZBPreferenceType::Float;
            entry.floatValue = static_cast<float>(getXMLPropFloat(node, "value"));
        } else if (type == 3) {
            // A text entry without a value attribute is skipped, while one with an empty value is
            // kept as an empty text.
            xmlChar* value = getXMLProp(node, "value");
            if (!value)
                continue;
            entry.type = ZBPreferenceType::String;
            cutText(reinterpret_cast<const char*>(value), entry.text);
            xmlFree(value);
        } else {
            continue;
        }
        loadedEntries[name] = entry;   // a name given twice keeps its last value
    }
    freeXMLDoc(document);
    {
        // The previous entries end up in loadedEntries and are destroyed when the function
        // returns, after the lock is released. Loading counts as a change, so the store is dirty
        // afterwards and the next save goes on to compare texts.
        std::unique_lock guard(lock);
        entries.swap(loadedEntries);
        ++changeCount;
        loaded = true;
    }
    return ZBSavedFileState::Outcome::Loaded;
}

// The map's name order makes equal entries give equal text, whatever order they were set in; save
// relies on this to spot an unchanged file. The shared lock is held throughout, so the text shows
// a single state of the store.
std::string ZBPreferences::serialize() const
{
    std::string out;
    std::shared_lock guard(lock);
    out.reserve(64 + entries.size() * 80);
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    out += "<preferences version=\"100\">\n";
    char number[16];
    for (const auto& [name, entry] : entries) {
        out += "\t<pref name=\"";
        out += escaped(name.c_str());
        out += "\" value=\"";
        switch (entry.type) {
        case ZBPreferenceType::Int:
            out.append(number, std::to_chars(number, number + sizeof number, entry.intValue).ptr);
            break;
        case ZBPreferenceType::Float:
            appendFloat(out, entry.floatValue);
            break;
        default:
            out += escaped(entry.text);
            break;
        }
        out += "\" type=\"";
        // Writes the enum value as one digit, 1 to 3, the numbers readFile tests for, so the
        // values of ZBPreferenceType are part of the file format.
        out += char('0' + static_cast<int>(entry.type));
        out += "\" />\n";
    }
    out += "</preferences>\n";
    return out;
}

bool ZBPreferences::save(const char* path)
{
    std::lock_guard saving(saveLock);
    uint64_t snapshot;
    {
        // The lock is held only for this block because serialize takes it again, and a thread must
        // not lock a shared_mutex it already holds.
        std::shared_lock guard(lock);
        if (changeCount == savedCount)
            return true;
        snapshot = changeCount;
    }
    // A change made while the file is written keeps the store dirty for the next save.
    const std::string file = path ? path : filePath;
    const std::string content = serialize();
    std::string error;
    // Changes that set values back to what the file holds leave it alone. The file holds the
    // stream password: readable by the user only.
    if (!fileState.isUnchanged(file, content)) {
        // On failure savedCount keeps its old value, so the store stays dirty and a later save
        // tries again.
        if (file.empty() || !writeFileSafely(file, content, ZBSafeWriteOptions{0600}, &error)) {
            ZBLOG("error: cannot save the settings to '%s': %s", file.c_str(), error.c_str());
            return false;
        }
        fileState.noteWritten(file, content);
    }
    std::unique_lock guard(lock);
    // Stores the count taken before serializing, not the current one. If it was 7 and a setter
    // made it 8 during the write, 7 is recorded and the store still differs from savedCount.
    savedCount = snapshot;
    return true;
}

// Works on a copy so that the listener runs without the lock and may call setters. It hears the
// values as they were when the copy was made, even if an earlier call has changed a later entry.
void ZBPreferences::notifyAll()
{
    if (!listener)
        return;
    std::vector<std::pair<std::string, Entry>> snapshot;
    {
        std::shared_lock guard(lock);
        snapshot.assign(entries.begin(), entries.end());
    }
    for (const auto& [name, entry] : snapshot)
        listener(this, name.c_str(), entry.type, entry.intValue, entry.floatValue, entry.text, Load);
}

bool ZBPreferences::isLoaded() const
{
    std::shared_lock guard(lock);
    return loaded;
}

bool ZBPreferences::isDirty() const
{
    std::shared_lock guard(lock);
    return changeCount != savedCount;
}

// The listener is copied into the store when that is created, so a call made after loadPreferences
// doesn't affect the existing store.
void setPreferenceChangeListener(ZBPreferences::Listener listener)
{
    std::lock_guard guard(processStoreLock);
    processListener = std::move(listener);
}

void loadPreferences()
{
    std::lock_guard guard(processStoreLock);
    if (processStore.load())
        return;
    // The file name is appended directly, so the folder text has to end with a separator.
    const std::string path = getSettingsFolder().toStdString() + "preferences.xml";
    auto* store = new ZBPreferences(path.c_str(), processListener);
    store->load(nullptr, false);
    // Published only after loading, so other threads see either no store or a filled one. The
    // result of load is not needed: without a file the store is published empty.
    processStore.store(store);
}

ZBPreferences* getPreferences()
{
    return processStore.load(std::memory_order_acquire);
}

void deletePreferences()
{
    std::lock_guard guard(processStoreLock);
    // The pointer is cleared before the destructor runs, so new callers of getPreferences get
    // null. Pointers fetched earlier must no longer be in use.
    delete processStore.exchange(nullptr);
}

int32_t getPreferenceInt(const char* name, int32_t defaultValue)
{
    int32_t value = 0;
    const ZBPreferences* store = getPreferences();
    // The default depends on the lookup's result, not on the value, so a stored 0 is returned as
    // 0.
    return store && store->getInt(name, &value) ? value : defaultValue;
}

float getPreferenceFloat(const ZBString& name, float defaultValue)
{
    float value = 0;
    const ZBPreferences* store = getPreferences();
    return store && store->getFloat(name.toStdString().c_str(), &value) ? value : defaultValue;
}

ZBString getPreferenceString(const char* name, const ZBString& defaultValue)
{
    ZBString value;
    const ZBPreferences* store = getPreferences();
    return store && name && store->getStringZB(name, &value) ? value : defaultValue;
}
