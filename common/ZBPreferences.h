#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/ZBSafeFile.h"
#include "common/ZBString.h"

class wxString;

// The program's one settings store: named integers, floats and short texts, kept in memory,
// saved to and loaded from "preferences.xml" in the Settings folder, and watched by one change
// listener that applies each change to the running program.
//
// Threads: the GUI thread and the per-frame update write; worker and script threads read. A
// reader/writer lock guards the entries; the listener always runs after the lock is released,
// on the thread of the setter, before the setter returns.

enum class ZBPreferenceType : int32_t { None = 0, Int = 1, Float = 2, String = 3 };

// Longest text value and longest name, in UTF-8 bytes.
inline constexpr size_t kZBPreferenceTextBytes = 127;
inline constexpr size_t kZBPreferenceNameBytes = 127;

class ZBPreferences {
public:
    // Where a change comes from. A change is interactive when it comes from the preferences
    // dialog or a skin control.
    enum NotificationSource : int32_t { Load = 0, Program = 1, PreferencesDialog = 2, SkinControl = 3 };

    // (store, name, type, int value, float value, text, source); text is never null.
    using Listener = std::function<void(void* store, const char* name, ZBPreferenceType type, int32_t intValue,
                                        float floatValue, const char* text, NotificationSource source)>;

    ZBPreferences(const char* filePath, Listener listener);
    ZBPreferences(const ZBPreferences&) = delete;
    ZBPreferences& operator=(const ZBPreferences&) = delete;

    // Getters: false (output cleared, or kept for the ZBString and wxString forms) when there is
    // no entry of that name and type. Numbers read the same whatever type they were stored with:
    // getInt also reads a Float entry that holds a whole number, getFloat also reads an Int
    // entry. Any thread.
    bool getInt(const char* name, int32_t* value) const;
    bool getFloat(const char* name, float* value) const;
    // buffer holds at least 128 bytes.
    bool getString(const char* name, char* buffer) const;
    bool getStringZB(const char* name, ZBString* value) const;
    bool getStringWx(const char* name, wxString* value) const;
    // The entry's ZBPreferenceType as an int; 0 when there is none.
    int32_t getType(const char* name) const;

    // Setters: with onlyIfMissing, a name that exists (of any type) is left alone and nobody is
    // told. Otherwise the entry is replaced (its type may change), the store becomes dirty and
    // the listener is called, also when the value did not change. Texts keep at most 127 bytes,
    // cut on a character boundary. A name that is empty, longer than 127 bytes or holds control
    // characters is refused with a log line. GUI thread or per-frame update; scripts too.
    void setInt(const char* name, int32_t value, bool onlyIfMissing, NotificationSource source);
    void setFloat(const char* name, float value, bool onlyIfMissing, NotificationSource source);
    void setString(const char* name, const char* text, bool onlyIfMissing, NotificationSource source);
    void setStringZB(const char* name, const ZBString& text, bool onlyIfMissing, NotificationSource source);
    void setStringWx(const char* name, const wxString& text, bool onlyIfMissing, NotificationSource source);

    // Replaces every entry by the file's (path, or the store's own file when null). Nothing is
    // announced while the entries fill; with announce the listener then hears every entry once.
    // A missing file gives false quietly and changes nothing; a file that does not parse is moved
    // aside as "<name>.bad-<time>" with one warning, so the next save cannot overwrite it, and
    // the backup the last save kept ("<name>.bak") is read in its place when it parses.
    // Either way the store remembers what its file holds (getFileState).
    bool load(const char* path, bool announce);
    // Writes the file safely (temporary file, synced, previous kept as ".bak", mode 0600) when
    // something changed since the last save and the text differs from what the file holds (as
    // read at load or written since); true when the file holds the entries.
    bool save(const char* path);
    // The file's whole text as save writes it.
    std::string serialize() const;
    // Calls the listener for every entry in name order with the source Load.
    void notifyAll();
    bool isLoaded() const;
    bool isDirty() const;
    const ZBSavedFileState& getFileState() const { return fileState; }

private:
    struct Entry {
        ZBPreferenceType type = ZBPreferenceType::None;
        int32_t intValue = 0;
        float floatValue = 0;
        char text[kZBPreferenceTextBytes + 1] = {};
    };
    using EntryMap = std::map<std::string, Entry, std::less<>>;

    // Replaces the entries by the file's when it parses; changes nothing otherwise.
    ZBSavedFileState::Outcome readFile(const std::string& file);
    const Entry* find(std::string_view name) const;   // caller holds the lock
    void store(const char* name, const Entry& entry, bool onlyIfMissing, NotificationSource source);
    static bool isValidName(const char* name);
    static void cutText(const char* text, char* out);

    const std::string filePath;
    const Listener listener;
    mutable std::shared_mutex lock;
    std::mutex saveLock;           // one save at a time
    EntryMap entries;
    uint64_t changeCount = 0;      // under lock; the store is dirty while it differs from savedCount
    uint64_t savedCount = 0;
    bool loaded = false;
    ZBSavedFileState fileState;
};

// The process-wide store. Start-up, GUI thread: creates it for "preferences.xml" in the Settings
// folder with the change listener installed by setPreferenceChangeListener, and loads it without
// announcing; does nothing when it exists.
void loadPreferences();
// The listener of the process-wide store; set before loadPreferences.
void setPreferenceChangeListener(ZBPreferences::Listener listener);
// Null before loadPreferences and after deletePreferences. Any thread.
ZBPreferences* getPreferences();
// Shutdown: deletes the store without saving it.
void deletePreferences();
// The Int (Float) value of the name, or the default when there is no store or no such entry.
// Any thread.
int32_t getPreferenceInt(const char* name, int32_t defaultValue);
float getPreferenceFloat(const ZBString& name, float defaultValue);
// The text setting of the name when the store holds a text under it, else the default. Any
// thread.
ZBString getPreferenceString(const char* name, const ZBString& defaultValue);
