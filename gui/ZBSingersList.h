#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "common/ZBSafeFile.h"
#include "common/ZBString.h"

class wxArrayString;

// One remembered karaoke singer. Ids may repeat; nothing relies on them being unique.
struct ZBSingerEntry {
    int32_t id = -1;
    ZBString name;
};

// The names of karaoke singers the singer name dialog offers as autocomplete choices, kept in
// "singers.xml" in the Database folder. Names are looked up without regard to letter case.
//
// The file is written by the program's shutdown (saveIfChanged) through the safe write, and
// only when the list differs from what the file holds; the destructor writes whatever is still
// unsaved. A file that cannot be read is moved aside and never replaced by an empty list.
//
// GUI thread only (the dialog and the shutdown use it there); the benchmarks and tests make
// lists of their own.
class ZBSingersList {
public:
    // Names are cut to this many bytes of UTF-8 when written, and to kMaxReadNameBytes when read.
    static constexpr size_t kMaxSavedNameBytes = 4095;
    static constexpr size_t kMaxReadNameBytes = 8191;
    // A file is read up to this many singers and this many bytes: years of karaoke nights stay
    // well below, and a larger file would cost the GUI thread seconds and memory for nothing.
    static constexpr size_t kMaxSingers = 100000;
    static constexpr int64_t kMaxFileBytes = int64_t(64) << 20;

    // Empty, next id 1, the Database folder's "singers.xml", then loaded from it.
    ZBSingersList();
    // The same with a file of the caller's.
    explicit ZBSingersList(const ZBString& path);
    // Writes what is still unsaved (logs "error saving singers" when that fails), then clears.
    ~ZBSingersList();
    ZBSingersList(const ZBSingersList&) = delete;
    ZBSingersList& operator=(const ZBSingersList&) = delete;

    // Replaces the list with the file's singers. A missing file or one that does not load leaves
    // the list as it was and answers false; a file that does not load is kept aside as
    // "singers.xml.bad-<time>" and, for the list's own file, its backup ".bak" read instead. A
    // file beyond the caps (logged) gives its first singers; when it is the list's own file, the
    // whole file is kept aside the same way.
    bool loadSingers(const ZBString& path);
    // Writes the whole list to path through the safe write; false only when it cannot be written.
    bool saveSingers(const ZBString& path);
    // Writes the list to its own file when it differs from what that file holds (the shutdown's
    // save). True when nothing needed writing or the write succeeded.
    bool saveIfChanged();

    // Removes every entry; the next id stays.
    void clear();
    // Stable, case-insensitive, ascending.
    void sortByName();
    // Sorts by name, then fills names with every name in that order (names is emptied first).
    void getNames(wxArrayString& names);

    // -1 for an empty name or when no id is left; the id of the first entry of that name; else
    // the new entry's id (the next id, which then moves on).
    int32_t addSinger(const ZBString& name);
    // The first entry's name with that id, else an empty text.
    ZBString getNameForId(int32_t id) const;
    // Removes the first entry of that name; false for an empty name or when none matches.
    bool removeSinger(const ZBString& name);

    const std::list<ZBSingerEntry>& getEntries() const { return entries; }
    int32_t getNextId() const { return nextId; }
    const ZBString& getPath() const { return path; }

    // The file's bytes as saveSingers writes them.
    std::string fileText() const;

private:
    // Replaces the entries by the file's when it parses (cut: it stopped at a cap); changes nothing
    // otherwise.
    ZBSavedFileState::Outcome readSingersFile(const std::string& file, bool& cut);
    std::list<ZBSingerEntry>::iterator findName(const ZBString& name);

    std::list<ZBSingerEntry> entries;
    int32_t nextId = 1;
    ZBString path;
    ZBSavedFileState fileState;   // what the file holds, so that only changes are written
};
