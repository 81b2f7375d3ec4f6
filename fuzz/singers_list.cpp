// Singers list: the bytes as "singers.xml" to ZBSingersList::loadSingers. A refused file changes
// nothing; a loaded one keeps every name within the read limit, and its list written out
// (fileText, the bytes the save writes) loads back with the same next id and the same entries,
// names cut at most to the write limit, and writes out again byte for byte.

#include <iterator>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "gui/ZBSingersList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lists of their own file, so that loading another path never sets a file aside.
    static ZBSingersList list(ZBString(fuzzsupport::scratchPath("own.xml")));
    static ZBSingersList reloaded(ZBString(fuzzsupport::scratchPath("own-reloaded.xml")));
    const std::string input = fuzzsupport::scratchPath("singers.xml");
    const std::string written = fuzzsupport::scratchPath("written.xml");
    fuzzsupport::writeFile(input, data, size);

    list.clear();
    list.addSinger(ZBString("Before"));
    const std::string before = list.fileText();
    if (!list.loadSingers(ZBString(input))) {
        FUZZ_CHECK(list.fileText() == before, "a refused file changed the list");
        return 0;
    }
    for (const ZBSingerEntry& entry : list.getEntries())
        FUZZ_CHECK(entry.name.toStdString().size() <= ZBSingersList::kMaxReadNameBytes, "a name over the read limit");

    const std::string text = list.fileText();
    fuzzsupport::writeFile(written, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    reloaded.clear();
    FUZZ_CHECK(reloaded.loadSingers(ZBString(written)), "a written list does not load");
    FUZZ_CHECK(reloaded.getNextId() == list.getNextId(), "the next id changed on the way");
    FUZZ_CHECK(reloaded.getEntries().size() == list.getEntries().size(), "entries lost on the way");
    auto original = list.getEntries().begin();
    for (const ZBSingerEntry& entry : reloaded.getEntries()) {
        const std::string name = entry.name.toStdString();
        const std::string was = original->name.toStdString();
        FUZZ_CHECK(entry.id == original->id, "an id changed on the way");
        FUZZ_CHECK(name.size() <= ZBSingersList::kMaxSavedNameBytes, "a name over the write limit");
        FUZZ_CHECK(was.compare(0, name.size(), name) == 0, "a name is not what was written");
        FUZZ_CHECK(was.size() > ZBSingersList::kMaxSavedNameBytes || name == was, "a short name was cut");
        ++original;
    }
    FUZZ_CHECK(reloaded.fileText() == text || text.size() > reloaded.fileText().size(),
               "a list written out twice differs");
    const std::string again = reloaded.fileText();
    fuzzsupport::writeFile(written, reinterpret_cast<const uint8_t*>(again.data()), again.size());
    FUZZ_CHECK(reloaded.loadSingers(ZBString(written)) && reloaded.fileText() == again,
               "a list written out twice differs");
    return 0;
}
