#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codecs/ZBDecoderManager.h"
#include "codecs/ZBTagFile.h"
#include "common/ZBSafeFile.h"
#include "common/ZBString.h"
#include "common/ZBThread.h"
#include "database/TZBDatabaseTrack.h"

class ZBList;
struct _xmlTextReader;

// Gives the list that a saved list is loaded into (created or found by the owner), or null to
// skip it. user is the value passed to ZBDatabase::load.
using ZBListFactory = ZBList* (*)(const ZBString& name, int type, int subtype, void* user);

// The process-wide music library: the track records keyed by id, with an index from file name
// (or service URL) to id. Every operation is thread-safe through one reader-writer lock, which
// is never held while a list operation runs (notifications, history inserts and search results
// happen after it is released).
class ZBDatabase {
public:
    // Any thread; constructed on the first call, never destroyed before the process ends.
    static ZBDatabase* getInstance();

    ZBDatabase(const ZBDatabase&) = delete;
    ZBDatabase& operator=(const ZBDatabase&) = delete;

    // The lock, shared, for callers of getTrackPtr (lists and views).
    void enterShared() { lock.lock_shared(); }
    void leaveShared() { lock.unlock_shared(); }
    // Holds the library's lock shared for a scope, released also when the scope is left by an
    // exception.
    class SharedLock {
    public:
        SharedLock() : database(*getInstance()) { database.enterShared(); }
        ~SharedLock() { database.leaveShared(); }
        SharedLock(const SharedLock&) = delete;
        SharedLock& operator=(const SharedLock&) = delete;

    private:
        ZBDatabase& database;
    };

    // The stored record or null; the caller holds the lock at least shared while using it.
    TZBDatabaseTrack* getTrackPtr(int id);
    const TZBDatabaseTrack* getTrackPtr(int id) const;

    bool getTrack(int id, TZBDatabaseTrack* out);
    // With id >= 0: id when stored, else -1; with id < 0: the id indexed for fileName, else -1.
    int findTrackIdNoLock(int id, const ZBString& fileName) const;  // caller holds the lock
    int findTrackId(int id, const ZBString& fileName);
    bool findTrack(int id, const ZBString& fileName, TZBDatabaseTrack* out);
    int getTrackCount();
    int getLastId();

    // The greatest id a record can have: the id after it must still be a valid number.
    static constexpr int32_t kHighestTrackId = INT32_MAX - 1;

    // Stores a copy (replacing one with the same id, whose old file name then no longer leads
    // to it); a record without id gets lastId + 1, written back into rec. lastId rises to every
    // stored id, so a later record never takes a preset one. Returns the id; -1 for null, for
    // an id above kHighestTrackId, or when no id is left.
    int addTrack(TZBDatabaseTrack* rec);
    // Stores a record just read from its file, unless the library holds that file name already:
    // then that record takes the file's own facts (tags, length, format, size) and keeps the rest,
    // and its id is answered (and written back into rec). One file, one record, also when two
    // threads add the same file at once. -1 as for addTrack.
    int addFileRecord(TZBDatabaseTrack* rec);
    int changeFileName(int id, const ZBString& oldName, const ZBString& newName);
    void setOStatus(const ZBString& fileName, int status, bool notify);
    void setHid(int id, int value);
    void setHistoryList(ZBList* list);
    ZBList* getHistoryList();
    void setSearchInMiddleOfWords(bool on) { searchInMiddleOfWords.store(on, std::memory_order_relaxed); }
    bool getSearchInMiddleOfWords() const { return searchInMiddleOfWords.load(std::memory_order_relaxed); }

    // Analysis and play results of a file: grid (used when its first BPM is above 40), duration,
    // a play (counted and added to the history list for the singer), key index 0..24, gain and
    // stripe name. Unknown file names are ignored.
    void updateTrack(const ZBString& fileName, const std::vector<TZBGridSection>* grid, int durationMs, bool played,
                     int pitchKey, bool pgainValid, float pgain, const ZBString& singer, float kadj,
                     const ZBString& stripe);
    // Copies the deck player's values of a record (grid, duration, EQ, gain, key, cues, loops,
    // stripe, and the service state when asked) into the stored record of the same id.
    void mergeTrackDetails(const TZBDatabaseTrack* rec, bool withOStatus);

    // Searches fill result with entries (at most maxCount) of the records whose service state is
    // 0 or 2. A text starting with "singer:" or "s:" searches the singers list instead.
    // The simple search matches artist or title, ignoring case. The word search splits the text
    // into at most eight words that must all occur in the record's search text: words start at
    // word starts unless searchInMiddleOfWords; "b128" finds BPM texts starting with 128,
    // "k" + key text a key, "y" + year a year; the text "new" also finds tracks marked new.
    void searchSimple(const ZBString& text, ZBList* result, ZBList* singers, int maxCount);
    void search(ZBString text, ZBList* result, ZBList* singers, int maxCount);
    bool searchSingers(const ZBString& text, ZBList* result, ZBList* singers);
    // Caller holds the lock exclusively (it may build the record's search text).
    bool matchesSearch(TZBDatabaseTrack* rec);

    // Removes the records whose files are gone (URLs kept with skipUrls; names ending in "$"
    // always kept) and their list entries; returns the number removed. Files are checked
    // without holding the lock.
    int removeDeadFiles(bool skipUrls);

    // Rebuilds the key texts of stored keys and drops every cached search text; called when the
    // key notation changes (the word search also notices a change by itself).
    void keyNotationChanged();

    // Empties the library (tracks, index, ids); the lists are left alone.
    void removeAllTracks();

    bool isVideoFile(const ZBString& path);

    // The library file. save writes every record (but the song shop's "karnet://" tracks) and,
    // with lists, every persistent list, into a new file beside path that replaces the old one
    // only once it is completely on disk; the old file is kept as path + ".bak". False, with the
    // old file untouched, when anything fails. GUI thread, at shutdown.
    bool save(const ZBString& path, bool withLists);
    // The same, but writes nothing (and reports success) when the text equals what path holds
    // as far as this run knows: read at load, or written by an earlier save. Shutdown.
    bool saveIfChanged(const ZBString& path, bool withLists);
    // The library file's whole text as save writes it.
    std::string serialize(bool withLists);
    // Reads the library file into the database and the lists the factory gives. Records without
    // an id get ids above every id in the file. Start-up, before other threads use the library.
    // A file that exists but cannot be read whole is moved aside as "<name>.bad-<time>" with
    // one warning, so that no save can write over what the user may still rescue; into an empty
    // library its backup "<name>.bak" is then read in its place when that one reads whole.
    // False when the file is missing, or malformed with no usable backup (what was read before
    // the fault is kept).
    bool load(const ZBString& path, ZBListFactory factory, void* user);
    bool loadXml(const ZBString& path, ZBListFactory factory, void* user);
    // What load found of the library file (NotLoaded until load was called).
    const ZBSavedFileState& getFileState() const { return fileState; }
    bool wasLoadAttempted() const { return fileState.outcome() != ZBSavedFileState::Outcome::NotLoaded; }

    // The search text of a record as the word search matches it (lower-case).
    static ZBString buildSearchText(const TZBDatabaseTrack& rec);

    // --- Adding files in the background ("asyncOpsDB" worker) ---
    // Any thread. Queues one file for list (may be null); the worker takes it at its next period.
    void addFileAsync(const ZBString& path, ZBList* list);
    // Any thread. Queues a folder walk (sub-folders too when recursive) and wakes the worker.
    void scanFolderAsync(const ZBString& path, ZBList* list, bool recursive);
    // Any thread. Queues one operation per name, in order, and wakes the worker: a name that is a
    // folder then is walked with its sub-folders, any other is added as one file.
    void addNamesAsync(const std::vector<ZBString>& paths, ZBList* list);
    // Caller's thread, with a tag reader of its own: adds one media file (video too) and appends
    // an entry for it to list when given. A file the library knows is read again only when its
    // size changed since; either way it keeps its one record.
    void addFile(const ZBString& path, ZBList* list);
    // Worker body: handles the queued operations one at a time; each one notifies its list once.
    bool processQueuedOps();
    // Worker: adds the files of folder (sub-folders first, depth-first, when recursive).
    void scanFolder(const ZBString& folder, bool recursive, ZBList* list);
    // Stores rec (owned, may be null) with addFileRecord when id is -1, then appends an entry for
    // the id to list.
    void addTrackToList(int id, TZBDatabaseTrack* rec, ZBList* list);
    // Any thread but the worker. Ends the worker for good before the library is saved at exit:
    // the running walk stops between files, the queue is dropped. Returns once it has ended.
    void stopWorker();
    // After stopWorker: lets operations start a worker again, for a program started anew in the
    // same process (start-up calls it; it changes nothing while the worker was never stopped).
    void resumeWorker();
    // Called while a list is being unregistered: its queued operations go, a running one stops.
    void forgetList(ZBList* list);

private:
    ZBDatabase() = default;

    static std::u16string_view view(const ZBString& text) { return std::u16string_view(text.c_str()); }
    void indexName(const ZBString& fileName, int32_t id);
    int addTrackLocked(TZBDatabaseTrack* rec);   // caller holds the lock exclusively
    void unindexName(const ZBString& fileName);
    // The index entry of the record whose file name is name, or nameToId's end.
    using NameIndex = std::unordered_multimap<size_t, int32_t>;
    NameIndex::const_iterator findIndexed(std::u16string_view name) const;
    // Under the exclusive lock: refreshes key texts and search texts when the notation changed.
    void refreshKeyTextsIfNotationChanged();
    void refreshKeyTexts();
    void rebuildSlots();
    // The library file's element readers; the reader stands on a track or list element.
    // Records that need a fresh id once the whole file is read go to withoutId; a record that a
    // later one of the same id replaces goes to displaced.
    void readTrackElement(_xmlTextReader* reader, std::vector<TZBDatabaseTrack>& withoutId,
                          std::vector<TZBDatabaseTrack>& displaced);
    // A list of the library file as read, made through the factory once the whole file is read.
    struct LoadedList;
    void readListElement(_xmlTextReader* reader, std::vector<LoadedList>& lists, bool empty);
    static void makeLoadedLists(std::vector<LoadedList>& lists, ZBListFactory factory, void* user);
    enum class LibraryRead { CannotOpen, Broken, NotALibrary, Whole };
    // Reads the file's records into the tables and its lists into lists.
    LibraryRead readLibraryFile(const std::string& file, std::vector<LoadedList>& lists, ZBContentHash& hash);
    // After the damaged file was read into an empty library: moves it aside and reads its backup
    // into the library in its place. True when the backup read whole; else the damaged file's
    // records are back, the file is back under its name and lists is untouched.
    bool readBackupInstead(const std::string& file, std::vector<LoadedList>& lists, ZBContentHash& hash);
    // The loaded tables, taken out of the library and put back.
    struct LoadedTables;
    LoadedTables takeLoadedTables();
    void putLoadedTables(LoadedTables&& tables);
    void storeLoadedTrack(TZBDatabaseTrack& rec, std::vector<TZBDatabaseTrack>* displaced, bool indexAlways);
    // Before the loader adds a record: when the store is full, grows it once to what the whole
    // file will need, estimated from the share of its bytes read so far, rather than doubling
    // it step by step (each step holds the old array beside the new one).
    void reserveForLoad(uint64_t bytesRead, uint64_t fileBytes);
    // Drops the index entry of rec's file name when it leads to rec.
    void unindexNameOf(const TZBDatabaseTrack& rec);
    // Writes the library file safely and remembers what it now holds.
    bool writeFile(const std::string& target, const std::string& content);

    std::shared_mutex lock;
    int32_t lastId = -1;
    int32_t maxLoadedId = -1;
    // The records in the order they entered the library, contiguous so that the searches walk
    // them fast, with a hash from id to position. Growing the array moves records, which is safe
    // because it only happens under the exclusive lock and record pointers are only used under
    // the lock.
    std::vector<TZBDatabaseTrack> tracks;
    std::unordered_map<int32_t, uint32_t> slotOfId;
    // Identity lookup: names match exactly (case-sensitive, no locale folding). Each entry is
    // a name's hash and the id of the record holding that name: the record's own text is the
    // key, so a library does not keep every file name twice. One entry per name at most.
    NameIndex nameToId;
    ZBList* historyList = nullptr;
    ZBSavedFileState fileState;

    // Word-search state (GUI thread).
    ZBString searchWords[8];
    int32_t searchWordCount = 0;
    bool searchNew = false;
    std::atomic<bool> searchInMiddleOfWords{false};
    // Key texts 1..24 the cached search texts were built with; guarded by the lock.
    std::u16string keyTextsInUse[25];

    // Worker state. The queue and runningList are guarded by opsLock; walkedFolders,
    // workerTags and workerDecoder belong to the worker thread.
    struct ZBDatabaseOp {
        // 0 one file, 1 a folder's files, 2 a folder and its sub-folders, 3 a dropped name (2 for
        // a folder, else 0)
        int32_t op = 0;
        ZBString path;
        ZBList* list = nullptr;
    };
    void startWorkerLocked();
    // named: the path was queued by itself (a dropped or imported name), not met in a folder walk;
    // such a name that is no media file gets a log line.
    void addFileForList(const ZBString& path, ZBList* list, bool named);
    // Whether the file of record id now has another size than the record says it had.
    bool changedSinceRead(int id, const std::string& name);
    // The exact length of a file the worker's decoder opens, into rec; false when none opens it.
    bool measureWithDecoder(const ZBString& path, TZBDatabaseTrack* rec);
    bool listGone() const;
    std::mutex opsLock;
    std::deque<ZBDatabaseOp> ops;
    ZBList* runningList = nullptr;
    std::atomic<bool> runningCancelled{false};
    std::atomic<bool> workerStopping{false};
    bool workerStopped = false;
    std::set<std::pair<uint64_t, uint64_t>> walkedFolders;
    std::unique_ptr<ZBTagFile> workerTags;
    std::unique_ptr<ZBDecoderManager> workerDecoder;
    // Last: the thread ends before the state it uses goes.
    std::unique_ptr<ZBThread> worker;
};
