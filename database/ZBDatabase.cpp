/*
 * Keeps track records in one contiguous array and finds them through two indexes: id to array
 * position, and file name hash to id. Writers take the lock exclusively, change the record and
 * both indexes together, release it, and only then notify lists or insert history entries.
 * Searches walk the array in order and hand their hits to a result list once the lock is free. The
 * word search matches against a lower-case text cached in each record; an empty cache means stale,
 * so code that changes a field in that text must clear it.
 */
#include "database/ZBDatabase.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "common/ZBFileSystem.h"
#include "database/ZBList.h"
#include "database/libraryLog.h"
#include "database/mediaFileTypes.h"
#include "database/textMatching.h"
#include "database/trackKeyText.h"

namespace {

// Must not exceed the length of the searchWords array, which search fills by index with up to this
// many words.
constexpr size_t kMaxSearchWords = 8;
constexpr size_t kMaxSearchTextBytes = 4095;
constexpr size_t kMaxSearchWordBytes = 511;
// How many records ahead the searches ask the memory for the texts they will read.
constexpr size_t kPrefetchDistance = 8;
// Marks a record for removal while the array is compacted (ids are never below -1 otherwise).
constexpr int32_t kRemovedId = -1000;

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

bool isSearchable(const TZBDatabaseTrack& rec) { return rec.ostatus == 0 || rec.ostatus == 2; }

// Cuts a UTF-8 word to at most max bytes without splitting a character.
std::string cutUtf8(std::string word, size_t max)
{
    if (word.size() <= max) return word;
    // Steps back while the first byte to be dropped is a continuation byte. With "abcé" (5 bytes)
    // and max 4, byte 4 is the second half of "é", so cut moves to 3 and "abc" remains.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    word.resize(cut);
    return word;
}

}  // namespace

ZBDatabase* ZBDatabase::getInstance()
{
    // Leaked on purpose: lists and workers may still reach it while the process ends.
    static ZBDatabase* instance = new ZBDatabase();
    return instance;
}

// The pointer leads into the tracks array, so it goes bad when a record is added or the array is
// compacted; don't keep it beyond the lock.
TZBDatabaseTrack* ZBDatabase::getTrackPtr(int id)
{
    auto it = slotOfId.find(id);
    return it == slotOfId.end() ? nullptr : &tracks[it->second];
}

const TZBDatabaseTrack* ZBDatabase::getTrackPtr(int id) const
{
    auto it = slotOfId.find(id);
    return it == slotOfId.end() ? nullptr : &tracks[it->second];
}

bool ZBDatabase::getTrack(int id, TZBDatabaseTrack* out)
{
    std::shared_lock guard(lock);
    const TZBDatabaseTrack* rec = getTrackPtr(id);
    if (!rec) return false;
    // out may be null, which makes the call a plain test for whether the id is stored.
    if (out) *out = *rec;
    return true;
}

int ZBDatabase::findTrackIdNoLock(int id, const ZBString& fileName) const
{
    // A non-negative id decides alone: when it is not stored the answer is -1, with no second try
    // by file name.
    if (id >= 0) return slotOfId.count(id) ? id : -1;
    auto it = findIndexed(view(fileName));
    return it == nameToId.end() ? -1 : it->second;
}

int ZBDatabase::findTrackId(int id, const ZBString& fileName)
{
    std::shared_lock guard(lock);
    return findTrackIdNoLock(id, fileName);
}

bool ZBDatabase::findTrack(int id, const ZBString& fileName, TZBDatabaseTrack* out)
{
    if (!out) return false;
    std::shared_lock guard(lock);
    // A failed lookup passes -1 on to getTrackPtr, which gives null for an id without a slot, so
    // one null test covers both cases.
    const TZBDatabaseTrack* rec = getTrackPtr(findTrackIdNoLock(id, fileName));
    if (!rec) return false;
    *out = *rec;
    return true;
}

int ZBDatabase::getTrackCount()
{
    std::shared_lock guard(lock);
    return static_cast<int>(tracks.size());
}

int ZBDatabase::getLastId()
{
    std::shared_lock guard(lock);
    return lastId;
}

// Different names can share a hash, so each candidate's record is compared by its full text. An
// entry can therefore be found only while its record still holds the name: unindex before changing
// the text, index after it.
ZBDatabase::NameIndex::const_iterator ZBDatabase::findIndexed(std::u16string_view name) const
{
    auto [it, last] = nameToId.equal_range(std::hash<std::u16string_view>()(name));
    for (; it != last; ++it) {
        const TZBDatabaseTrack* rec = getTrackPtr(it->second);
        if (rec && view(rec->tags[TAG_FILENAME]) == name) return it;
    }
    return nameToId.end();
}

// Called once the record of id holds fileName.
void ZBDatabase::indexName(const ZBString& fileName, int32_t id)
{
    const std::u16string_view name = view(fileName);
    auto it = findIndexed(name);
    // A name has one entry at most: if another record already holds this name, its entry gives way
    // and the name leads to the record indexed last.
    if (it != nameToId.end())
        nameToId.erase(it);
    nameToId.emplace(std::hash<std::u16string_view>()(name), id);
}

void ZBDatabase::unindexName(const ZBString& fileName)
{
    auto it = findIndexed(view(fileName));
    if (it != nameToId.end()) nameToId.erase(it);
}

void ZBDatabase::unindexNameOf(const TZBDatabaseTrack& rec)
{
    auto it = findIndexed(view(rec.tags[TAG_FILENAME]));
    // Two records may hold the same name. If id 5 and then id 9 were stored with it, the entry
    // leads to 9, and dropping record 5 must leave that entry in place.
    if (it != nameToId.end() && it->second == rec.id) nameToId.erase(it);
}

int ZBDatabase::addTrack(TZBDatabaseTrack* rec)
{
    if (!rec) return -1;
    std::unique_lock guard(lock);
    return addTrackLocked(rec);
}

int ZBDatabase::addFileRecord(TZBDatabaseTrack* rec)
{
    if (!rec) return -1;
    std::unique_lock guard(lock);
    // The lookup and the insert share one exclusive hold of the lock; with a gap between them, two
    // threads could both miss the name and store it twice.
    auto it = findIndexed(view(rec->tags[TAG_FILENAME]));
    if (it == nameToId.end()) return addTrackLocked(rec);
    // What the file says of itself is taken; what the library learnt of the track (analysis,
    // cues, plays, marks, when it was added) stays.
    TZBDatabaseTrack& stored = *getTrackPtr(it->second);
    // The BPM and key texts are left out because they mirror the stored grid and pitch key, which
    // this call does not touch.
    for (TagField field : {TAG_ARTIST, TAG_TITLE, TAG_TIME, TAG_GENRE, TAG_COMMENT, TAG_ALBUM, TAG_TRACK, TAG_YEAR})
        stored.tags[field] = rec->tags[field];
    stored.gnr1 = rec->gnr1;
    stored.mediatype = rec->mediatype;
    stored.size = rec->size;
    stored.duration_ms = rec->duration_ms;
    stored.bitRate = rec->bitRate;
    stored.sr = rec->sr;
    stored.ch = rec->ch;
    stored.bitDepth = rec->bitDepth;
    // Artist, title and other fields just copied are part of the cached text, so it is emptied and
    // matchesSearch rebuilds it when next needed.
    stored.searchText = ZBString();
    rec->id = stored.id;
    return stored.id;
}

int ZBDatabase::addTrackLocked(TZBDatabaseTrack* rec)
{
    // Keeps lastId + 1 from overflowing. Once lastId has reached kHighestTrackId, records without
    // an id are refused, while a preset id up to that limit is still accepted.
    if (rec->id > kHighestTrackId || (rec->id < 0 && lastId >= kHighestTrackId)) {
        ZBLIBLOG("error: no track id left for '%s', not added", rec->tags[TAG_FILENAME].toStdString().c_str());
        return -1;
    }
    // With lastId 41, a record without an id gets 42. A preset id of 100 then lifts lastId to 100,
    // so the next new record gets 101; a preset 7 would leave lastId alone.
    if (rec->id < 0) rec->id = lastId + 1;
    lastId = std::max(lastId, rec->id);
    TZBDatabaseTrack* stored = getTrackPtr(rec->id);
    if (!stored) {
        // The size before growing is the new record's position, so the slot is entered before
        // emplace_back.
        slotOfId.emplace(rec->id, static_cast<uint32_t>(tracks.size()));
        stored = &tracks.emplace_back();
    } else {
        // Has to run before the copy below: the index finds an entry through the name still held
        // in the record.
        unindexNameOf(*stored);
    }
    *stored = *rec;
    // The caller's copy may carry a search text from before its edits.
    stored->searchText = ZBString();
    // Runs after the copy, since the index entry is only valid once the record holds the name.
    indexName(stored->tags[TAG_FILENAME], stored->id);
    return rec->id;
}

// oldName matters only when id is negative. The cached search text can stay, because the file name
// is not part of it.
int ZBDatabase::changeFileName(int id, const ZBString& oldName, const ZBString& newName)
{
    std::unique_lock guard(lock);
    TZBDatabaseTrack* rec = getTrackPtr(findTrackIdNoLock(id, oldName));
    if (!rec) return -1;
    // The order of these steps matters: the old entry can be found only through the old text, and
    // the new entry needs the new text in place.
    unindexName(rec->tags[TAG_FILENAME]);
    rec->tags[TAG_FILENAME] = newName;
    indexName(newName, rec->id);
    return rec->id;
}

void ZBDatabase::setOStatus(const ZBString& fileName, int status, bool notify)
{
    // Stays -1 when the file is unknown or already has this status, so no notification goes out
    // for a call that changed nothing.
    int changedId = -1;
    {
        std::unique_lock guard(lock);
        TZBDatabaseTrack* rec = getTrackPtr(findTrackIdNoLock(-1, fileName));
        if (rec && rec->ostatus != status) {
            rec->ostatus = status;
            // Status 0 also resets the values that go with the other states: progress value and
            // text, price and preview address.
            if (status == 0) {
                rec->statusValue = -1.0f;
                rec->statusText = ZBString();
                rec->shopPrice = -1.0f;
                rec->previewUrl = ZBString();
            }
            changedId = rec->id;
        }
    }
    if (changedId >= 0 && notify) ZBList::notifyTrackChanged(changedId);
}

void ZBDatabase::setHid(int id, int value)
{
    bool stored = false;
    {
        std::unique_lock guard(lock);
        if (TZBDatabaseTrack* rec = getTrackPtr(id)) {
            rec->hid = value;
            stored = true;
        }
    }
    if (stored) ZBList::notifyTrackChanged(id);
}

// The library keeps the bare pointer, and updateTrack uses it after releasing the lock, so the
// list must outlive any such call in progress.
void ZBDatabase::setHistoryList(ZBList* list)
{
    std::unique_lock guard(lock);
    historyList = list;
}

ZBList* ZBDatabase::getHistoryList()
{
    std::shared_lock guard(lock);
    return historyList;
}

// Each argument has its own "nothing to store" value (null or empty grid, duration 0, key outside
// 0..24, pgainValid false, empty stripe), so a caller can report a single result without
// disturbing the rest.
void ZBDatabase::updateTrack(const ZBString& fileName, const std::vector<TZBGridSection>* grid, int durationMs,
                             bool played, int pitchKey, bool pgainValid, float pgain, const ZBString& singer,
                             float kadj, const ZBString& stripe)
{
    int32_t id;
    double loggedBpm = 0.0;
    ZBList* history;
    {
        std::unique_lock guard(lock);
        TZBDatabaseTrack* rec = getTrackPtr(findTrackIdNoLock(-1, fileName));
        if (!rec) return;
        id = rec->id;
        // The grid and the BPM text change together, so the column shown and the stored grid
        // agree; the same pairing holds for duration and time, and for pitch key and key text.
        if (grid && !grid->empty() && grid->front().bpm > 40.0) {
            rec->bgs = *grid;
            rec->tags[TAG_BPM] = formatTrackBpm(grid->front().bpm);
            loggedBpm = grid->front().bpm;
        }
        if (durationMs > 0) {
            rec->duration_ms = durationMs;
            rec->tags[TAG_TIME] = formatTrackTime(durationMs);
        }
        if (played) {
            rec->playedInThisSession = true;
            rec->dtPlayed = now();
            rec->playCount += 1;
        }
        if (pitchKey >= 0 && pitchKey <= 24) {
            rec->pitch_key = pitchKey;
            rec->tags[TAG_KEY] = trackKeyText(pitchKey);
        }
        if (pgainValid) {
            rec->pgainValid = true;
            rec->pgain = pgain;
        }
        if (!stripe.isEmpty()) rec->stripe = stripe;
        // BPM and key are part of the search text: let the next word search rebuild it.
        rec->searchText = ZBString();
        // Copied under the lock because setHistoryList may change the member as soon as the lock
        // is released.
        history = historyList;
    }
    // Runs without the lock, which is not recursive: list code that asked the library for a record
    // would otherwise block on its own thread.
    ZBList::notifyTrackChanged(id);

    ZBLIBLOG("updating trackId=%d : BPM=%.2f, time=%ds, playedInThisSession=%d, pgainValid=%d (%.1f), "
             "pitchKey=%d, fn='%s', singer='%s', stripe='%s'",
             id, loggedBpm, durationMs / 1000, played ? 1 : 0, pgainValid ? 1 : 0, static_cast<double>(pgain),
             pitchKey, fileName.toStdString().c_str(), singer.toStdString().c_str(), stripe.toStdString().c_str());

    if (played && history) {
        ZBListItem entry(id);
        entry.added = now();
        entry.singerName = singer;
        entry.kadj = kadj;
        // A play with a singer first removes that singer's earlier entries for the track, then
        // adds a fresh one. A play without a singer skips this, so repeated plays each add an
        // entry.
        if (!singer.isEmpty()) {
            const int removed = history->removeTrackForSinger(id, singer);
            if (removed > 0) ZBLIBLOG("track/singer already in history (removed %d times)", removed);
        }
        history->insertItem(entry, -1, true, true);
    }
}

// Most values are copied only when they look set, so a partly filled record doesn't wipe stored
// results. Loops, cues, the two user cue flags and the current cue are copied regardless, so rec
// must carry their real values.
void ZBDatabase::mergeTrackDetails(const TZBDatabaseTrack* rec, bool withOStatus)
{
    if (!rec) return;
    {
        std::unique_lock guard(lock);
        TZBDatabaseTrack* s = getTrackPtr(rec->id);
        if (!s) return;
        if (!rec->bgs.empty() && rec->bgs.front().bpm > 40.0) {
            s->bgs = rec->bgs;
            s->tags[TAG_BPM] = formatTrackBpm(rec->bgs.front().bpm);
        }
        if (withOStatus && rec->ostatus != 0) s->ostatus = rec->ostatus;
        if (rec->duration_ms > 0 && rec->duration_ms != s->duration_ms) {
            s->duration_ms = rec->duration_ms;
            s->tags[TAG_TIME] = formatTrackTime(rec->duration_ms);
        }
        // Values of -100 or below mean "not set" for the three EQ bands and the gain, and leave
        // the stored value as it is.
        if (rec->eql > -100.0f) s->eql = rec->eql;
        if (rec->eqm > -100.0f) s->eqm = rec->eqm;
        if (rec->eqh > -100.0f) s->eqh = rec->eqh;
        if (rec->pgainValid && rec->pgain > -100.0f) {
            s->pgainValid = true;
            s->pgain = rec->pgain;
        }
        // Key 0 is skipped here, unlike in updateTrack, so a record without a key does not erase a
        // stored one.
        if (rec->pitch_key >= 1 && rec->pitch_key <= 24) {
            s->pitch_key = rec->pitch_key;
            s->tags[TAG_KEY] = trackKeyText(rec->pitch_key);
        }
        for (int i = 0; i < TZBDatabaseTrack::kLoopCount; ++i) s->loop[i] = rec->loop[i];
        for (int i = 0; i < TZBDatabaseTrack::kCueCount; ++i) s->cue[i] = rec->cue[i];
        if (rec->cue_in > 0) s->cue_in = rec->cue_in;
        if (rec->cue_out > 0) s->cue_out = rec->cue_out;
        s->cue_in_user = rec->cue_in_user;
        s->cue_out_user = rec->cue_out_user;
        // An index of kCueCount or more lies past the cue array and falls back to 0.
        s->currentcue = rec->currentcue >= TZBDatabaseTrack::kCueCount ? 0 : rec->currentcue;
        if (!rec->stripe.isEmpty()) s->stripe = rec->stripe;
        // The flag only rises here: a record that is not analysed does not clear it.
        if (rec->analysed) s->analysed = true;
        s->searchText = ZBString();
    }
    ZBList::notifyTrackChanged(rec->id);
}

// True means the text was a singer search and has been dealt with; false tells the caller to
// search the tracks. Without a singers list even a prefixed text counts as an ordinary search.
bool ZBDatabase::searchSingers(const ZBString& text, ZBList* result, ZBList* singers)
{
    if (!singers) return false;
    ZBString lower = text;
    lower.makeLower();
    const std::u16string_view lowerView(lower.c_str());
    if (!lowerView.starts_with(u"singer:") && !lowerView.starts_with(u"s:")) return false;

    // The prefix is cut by its length, 7 or 2 characters: "S:Ann" leaves "Ann", which is then
    // lowered to "ann".
    ZBString name = lowerView.find(u"singer:") != std::u16string_view::npos
                        ? text.subString(7, text.length() - 7)
                        : text.subString(2, text.length() - 2);
    name.makeLower();

    std::vector<ZBListItem> entries;
    singers->beginIteration(false);
    ZBListItem item;
    while (singers->nextItem(&item))
        if (item.singerName.containsNoCase(name)) entries.push_back(item);
    singers->endIteration();
    // Entries are copied whole, so they keep their singer names, and the callers' maxCount does
    // not apply to them.
    if (result) result->setItems(entries);
    return true;
}

void ZBDatabase::searchSimple(const ZBString& text, ZBList* result, ZBList* singers, int maxCount)
{
    if (!result || searchSingers(text, result, singers)) return;

    const std::u16string needle = foldText(text.c_str());
    std::u16string scratch;

    std::vector<ZBListItem> entries;
    {
        // A shared lock is enough because this search only reads the records' own tags; the word
        // search has to write and takes the lock exclusively.
        std::shared_lock guard(lock);
        for (size_t i = 0; i < tracks.size(); ++i) {
            // A maxCount of 0 or less stops at once, and the result list is then set to no
            // entries.
            if (static_cast<int>(entries.size()) >= maxCount) break;
            // The texts live apart from the records: ask for them a few records ahead.
            if (i + kPrefetchDistance < tracks.size()) {
                const TZBDatabaseTrack& ahead = tracks[i + kPrefetchDistance];
                __builtin_prefetch(ahead.tags[TAG_ARTIST].getData());
                __builtin_prefetch(ahead.tags[TAG_TITLE].getData());
            }
            const TZBDatabaseTrack& rec = tracks[i];
            if (!isSearchable(rec)) continue;
            if (containsFolded(rec.tags[TAG_ARTIST].c_str(), needle, scratch) ||
                containsFolded(rec.tags[TAG_TITLE].c_str(), needle, scratch))
                entries.emplace_back(rec.id);
        }
    }
    result->setItems(entries);
}

void ZBDatabase::search(ZBString text, ZBList* result, ZBList* singers, int maxCount)
{
    if (!result || searchSingers(text, result, singers)) return;

    text.makeLower();
    std::string utf8 = text.toStdString();
    if (utf8.size() > kMaxSearchTextBytes) utf8.resize(kMaxSearchTextBytes);

    // Split into words first; the shared search state is only written under the lock.
    const bool inMiddle = searchInMiddleOfWords.load(std::memory_order_relaxed);
    std::vector<ZBString> words;
    size_t start = 0;
    // Splits at spaces: "beat it" gives "beat" when i is 4 and "it" at the last byte. Of two
    // spaces in a row the second finds end equal to start and adds nothing. Words after the eighth
    // are ignored.
    for (size_t i = 0; i < utf8.size() && words.size() < kMaxSearchWords; ++i) {
        const bool last = i + 1 == utf8.size();
        if (utf8[i] != ' ' && !last) continue;
        // A trailing space stays on the last word, so "beat " only matches where a space follows.
        const size_t end = (utf8[i] == ' ' && !last) ? i : i + 1;
        if (end > start) {
            std::string word = cutUtf8(utf8.substr(start, end - start), kMaxSearchWordBytes);
            // The leading space ties the word to a word start: " beat" occurs in " the beatles"
            // but not in " upbeat".
            if (!inMiddle) word.insert(word.begin(), ' ');
            words.emplace_back(word);
        }
        start = i + 1;
    }

    std::vector<ZBListItem> entries;
    {
        // Exclusive although this is a search: it writes the shared search words, may rewrite key
        // texts and fills cached search texts.
        std::unique_lock guard(lock);
        // An empty text gives no words, and matchesSearch then accepts every record, so the result
        // is the searchable records up to maxCount.
        searchWordCount = static_cast<int32_t>(words.size());
        for (size_t i = 0; i < words.size(); ++i) searchWords[i] = words[i];
        searchNew = std::u16string_view(text.c_str()) == u"new";
        // Must come before the walk, or records would be matched against cached texts in the old
        // key notation.
        refreshKeyTextsIfNotationChanged();
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (static_cast<int>(entries.size()) >= maxCount) break;
            if (i + kPrefetchDistance < tracks.size()) __builtin_prefetch(tracks[i + kPrefetchDistance].searchText.getData());
            TZBDatabaseTrack& rec = tracks[i];
            if (isSearchable(rec) && matchesSearch(&rec)) entries.emplace_back(rec.id);
        }
    }
    result->setItems(entries);
}

// Each field follows a space, the first one too, so a search word with its leading space can match
// at the start of any field. BPM "128" and year "1974" appear as " b128" and " y1974". The key
// text comes from pitch_key in the current notation, not from the stored key tag.
ZBString ZBDatabase::buildSearchText(const TZBDatabaseTrack& rec)
{
    const ZBString space(" ");
    ZBString text = space + rec.tags[TAG_ARTIST] + space + rec.tags[TAG_TITLE] + space + rec.tags[TAG_ALBUM] + space +
                    rec.tags[TAG_COMMENT] + space + rec.tags[TAG_GENRE] + ZBString(" b") + rec.tags[TAG_BPM] +
                    ZBString(" k") + trackKeyText(rec.pitch_key) + ZBString(" y") + rec.tags[TAG_YEAR];
    text.makeLower();
    return text;
}

// Relies on the words and flags that search stored under the same lock. All words must occur,
// except that a search for "new" accepts a record marked new straight away.
bool ZBDatabase::matchesSearch(TZBDatabaseTrack* rec)
{
    if (searchWordCount < 1) return true;
    if (searchNew && rec->isnew) return true;
    // A built text always contains its separating spaces, so it is never empty and an empty one
    // can safely stand for "not built".
    if (rec->searchText.isEmpty()) rec->searchText = buildSearchText(*rec);
    const std::u16string_view text(rec->searchText.c_str());
    for (int i = 0; i < searchWordCount; ++i)
        if (!containsExact(text, searchWords[i].c_str())) return false;
    return true;
}

// The caller holds the lock exclusively. Search texts are dropped for every record, also those
// without a key in 1..24, because buildSearchText asks for a key text in any case.
void ZBDatabase::refreshKeyTexts()
{
    for (int key = 1; key <= 24; ++key) keyTextsInUse[key] = trackKeyText(key).toU16String();
    for (TZBDatabaseTrack& rec : tracks) {
        if (rec.pitch_key >= 1 && rec.pitch_key <= 24) rec.tags[TAG_KEY] = trackKeyText(rec.pitch_key);
        rec.searchText = ZBString();
    }
}

void ZBDatabase::refreshKeyTextsIfNotationChanged()
{
    for (int key = 1; key <= 24; ++key) {
        if (trackKeyText(key).toU16String() != keyTextsInUse[key]) {
            // The first difference is enough, since this call renews all the remembered texts and
            // records at once.
            refreshKeyTexts();
            return;
        }
    }
}

void ZBDatabase::keyNotationChanged()
{
    {
        // The inner scope ends the lock before the lists are notified, as their observers may read
        // records.
        std::unique_lock guard(lock);
        refreshKeyTexts();
    }
    // The key column shows the new texts.
    ZBList::forEachRegisteredList([](ZBList* list) { list->notifyObservers(ZBNotifyListRefresh::kEntriesChanged); });
}

// Works in three steps: copy names under the shared lock, check the disk with no lock, then remove
// under the exclusive lock. Records can change between the steps, so the last one checks each
// record again.
int ZBDatabase::removeDeadFiles(bool skipUrls)
{
    // Collect the candidates under the shared lock and look at the disk without any lock: a
    // slow or vanished drive must not stall every other library user.
    std::vector<std::pair<int32_t, ZBString>> candidates;
    {
        std::shared_lock guard(lock);
        candidates.reserve(tracks.size());
        for (const TZBDatabaseTrack& rec : tracks) {
            const ZBString& name = rec.tags[TAG_FILENAME];
            if (std::u16string_view(name.c_str()).ends_with(u'$')) continue;
            if (skipUrls && name.contains(ZBString("://"))) continue;
            candidates.emplace_back(rec.id, name);
        }
    }
    std::vector<std::pair<int32_t, ZBString>> dead;
    for (auto& candidate : candidates)
        if (!fileExists(candidate.second)) dead.push_back(std::move(candidate));

    ZBLIBLOG("removeDeadFiles before enterExclusive");
    int removed = 0;
    {
        std::unique_lock guard(lock);
        ZBLIBLOG("removeDeadFiles after enterExclusive");
        for (const auto& [id, name] : dead) {
            // The record may have been renamed or replaced while the disk was checked.
            TZBDatabaseTrack* rec = getTrackPtr(id);
            if (!rec || rec->tags[TAG_FILENAME] != name) continue;
            // Must precede the change of id: unindexNameOf drops the entry only when its id equals
            // the record's.
            unindexNameOf(*rec);
            rec->id = kRemovedId;
            ++removed;
        }
        if (removed > 0) {
            // Compacting keeps the order but moves records: with ids 3, 5, 9 in slots 0, 1, 2,
            // removing 5 puts 9 in slot 1, so the slots are rebuilt. The name index holds ids, not
            // positions, and needs no rebuild. lastId stays, so removed ids are not given out
            // again.
            tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                        [](const TZBDatabaseTrack& rec) { return rec.id == kRemovedId; }),
                         tracks.end());
            rebuildSlots();
        }
    }

    // Runs even when no record was removed, and after the lock is released.
    ZBList::forEachRegisteredList([](ZBList* list) { list->removeMissingTracks(); });
    return removed;
}

void ZBDatabase::removeAllTracks()
{
    std::unique_lock guard(lock);
    tracks.clear();
    slotOfId.clear();
    nameToId.clear();
    // Ids start again from 0, so an entry still held by a list may come to mean a different track.
    lastId = -1;
    maxLoadedId = -1;
}

// Every list calls this as it goes. It lives here rather than with the worker so that a program
// which only reads and searches the library does not link the worker's tag readers and decoders.
void ZBDatabase::forgetList(ZBList* list)
{
    // The queue and runningList are handled in one hold of opsLock, separate from the library
    // lock. A running operation is only told to stop; this call does not wait for it.
    std::lock_guard guard(opsLock);
    std::erase_if(ops, [list](const ZBDatabaseOp& op) { return op.list == list; });
    if (runningList == list)
        runningCancelled.store(true);
}

// Needed whenever records change position; the caller holds the lock exclusively.
void ZBDatabase::rebuildSlots()
{
    slotOfId.clear();
    slotOfId.reserve(tracks.size());
    for (uint32_t slot = 0; slot < tracks.size(); ++slot) slotOfId.emplace(tracks[slot].id, slot);
}

// The leading :: selects the free function; without it the member would call itself without end.
bool ZBDatabase::isVideoFile(const ZBString& path) { return ::isVideoFile(path) != 0; }
