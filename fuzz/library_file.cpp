// The library file: a fuzzed "database.xml" is loaded, saved and loaded again. Saving must work,
// the saved file must load, keep every track (but the song shop's, which are never kept), keep
// each track's texts (cut at most, never emptied), and save again byte for byte the same. Every
// track's file name must find that track.

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "codecs/TagField.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

// The highest id walked when the tracks are compared: far beyond what a fuzzed file of a few
// kilobytes holds, low enough to keep the runs fast.
constexpr int32_t kHighestWalkedId = 1 << 16;

const TagField kSavedTexts[] = {TAG_NUMBER, TAG_ARTIST, TAG_TITLE, TAG_BPM,   TAG_TIME,    TAG_GENRE,
                                TAG_COMMENT, TAG_ALBUM, TAG_TRACK, TAG_YEAR, TAG_FILENAME};

std::vector<ZBList*> madeLists;

ZBList* makeList(const ZBString& name, int type, int subtype, void*)
{
    ZBList* list = ZBList::create(name, true, type, subtype);
    if (list)
        madeLists.push_back(list);
    return list;
}

ZBDatabase& db() { return *ZBDatabase::getInstance(); }

// Back to an empty library without lists, as a fresh start of the program finds it.
void forgetEverything()
{
    for (ZBList* list : madeLists) {
        ZBList::unregister(list);
        delete list;
    }
    madeLists.clear();
    db().removeAllTracks();
}

// The stored tracks by id, each checked to be found by its file name.
std::unordered_map<int32_t, TZBDatabaseTrack> storedTracks()
{
    std::unordered_map<int32_t, TZBDatabaseTrack> tracks;
    const int count = db().getTrackCount();
    const int32_t last = std::min(db().getLastId(), kHighestWalkedId);
    TZBDatabaseTrack rec;
    for (int32_t id = 0; id <= last && int(tracks.size()) < count; ++id) {
        if (!db().getTrack(id, &rec))
            continue;
        FUZZ_CHECK(rec.id == id, "a track is stored under another id");
        const ZBString& name = rec.tags[TAG_FILENAME];
        if (!name.isEmpty()) {
            TZBDatabaseTrack byName;
            FUZZ_CHECK(db().findTrack(-1, name, &byName), "a track's file name does not find it");
            FUZZ_CHECK(byName.tags[TAG_FILENAME] == name, "a file name finds another track");
        }
        tracks.emplace(id, rec);
    }
    return tracks;
}

bool isSongShopTrack(const TZBDatabaseTrack& rec)
{
    return rec.tags[TAG_FILENAME].contains(ZBString("karnet://"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzzsupport::scratchPath("fuzzed.xml");
    const std::string first = fuzzsupport::scratchPath("first.xml");
    const std::string second = fuzzsupport::scratchPath("second.xml");
    fuzzsupport::writeFile(input, data, size);

    forgetEverything();
    db().load(ZBString(input), &makeList, nullptr);
    const int loadedCount = db().getTrackCount();
    const bool walkedAll = db().getLastId() <= kHighestWalkedId;
    const auto loaded = storedTracks();
    const int songShopTracks = int(std::count_if(loaded.begin(), loaded.end(),
                                                 [](const auto& entry) { return isSongShopTrack(entry.second); }));
    FUZZ_CHECK(db().save(ZBString(first), true), "the library could not be saved");

    forgetEverything();
    FUZZ_CHECK(db().load(ZBString(first), &makeList, nullptr), "a saved library does not load");
    if (walkedAll)
        FUZZ_CHECK(db().getTrackCount() == loadedCount - songShopTracks, "tracks were lost on the way");
    for (const auto& [id, reloaded] : storedTracks()) {
        const auto original = loaded.find(id);
        if (original == loaded.end())
            continue;
        for (TagField field : kSavedTexts) {
            const std::u16string before = original->second.tags[field].toU16String();
            const std::u16string after = reloaded.tags[field].toU16String();
            FUZZ_CHECK(before.empty() == after.empty(), "a saved text came back empty");
            FUZZ_CHECK(before.compare(0, after.size(), after) == 0, "a saved text came back changed");
        }
    }
    FUZZ_CHECK(db().save(ZBString(second), true), "a reloaded library could not be saved");
    FUZZ_CHECK(fuzzsupport::readFile(first) == fuzzsupport::readFile(second), "saving a loaded library changed it");
    forgetEverything();
    return 0;
}
