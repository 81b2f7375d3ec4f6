// List import: the bytes as an M3U playlist (the line reader and the import) and as a ".ndl" list
// file. Whatever the file holds, every queued name is a whole path (no zero byte, no byte-order
// mark, not empty, not separators only), no more names come than the file has lines, and a
// readable playlist always imports (resetting the sort column) while a refused list changes
// nothing.

#include <algorithm>
#include <string>

#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/libraryFileAdd.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    // Imports queue names for the library worker; stopped, it takes none, so the fuzzer never
    // reads the files a playlist names.
    ZBDatabase::getInstance()->stopWorker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const size_t lines = size_t(std::count(text, text + size, '\n')) + 1;
    const ZBString folder("/lists/");
    const std::vector<ZBString> names = readM3uLines(text, size, folder);
    FUZZ_CHECK(names.size() <= lines, "more names than lines");
    for (const ZBString& name : names) {
        const std::string bytes = name.toStdString();
        FUZZ_CHECK(!bytes.empty(), "an empty name was queued");
        FUZZ_CHECK(bytes.find('\0') == std::string::npos, "a name holds a zero byte");
        FUZZ_CHECK(bytes.compare(0, 3, "\xEF\xBB\xBF") != 0, "the byte-order mark became part of a name");
        FUZZ_CHECK(bytes.find_first_not_of('/') != std::string::npos, "a name of separators only");
        FUZZ_CHECK(bytes.size() <= 4 * 1024 * 3, "a name longer than any line");
    }

    static ZBList* list = ZBList::create(ZBString("fuzzed"), false, 0, 0);
    const std::string m3u = fuzzsupport::scratchPath("fuzzed.m3u");
    const std::string ndl = fuzzsupport::scratchPath("fuzzed.ndl");
    fuzzsupport::writeFile(m3u, data, size);
    fuzzsupport::writeFile(ndl, data, size);
    list->sort(1, true);
    FUZZ_CHECK(list->importList(ZBString(m3u), true), "a readable playlist was not imported");
    FUZZ_CHECK(list->getSortColumn() == 0, "an import kept the sort column");
    list->sort(1, true);
    const int32_t sortedBy = list->getSortColumn();
    if (list->importList(ZBString(ndl), false))
        FUZZ_CHECK(list->getSortColumn() == 0, "an import kept the sort column");
    else
        FUZZ_CHECK(list->getSortColumn() == sortedBy, "a refused import changed the list");
    FUZZ_CHECK(list->getCount() == 0, "an import added entries without the worker");
    return 0;
}
