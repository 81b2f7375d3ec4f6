// Controller-script cache: the bytes as the cache file to ZBControllerScriptCatalog::loadCache
// (and isCacheCurrent), the scratch folder as the only controller folder. The count answered is
// the number of entries added, and a refused cache adds none; every entry names a ".js" file
// inside the controller folder once links and ".." are resolved, with at least one deck; the
// entries written out with full paths (cacheText, the bytes the save writes) load back equal
// (USB ids up to 2^31 - 1).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "controllers/ZBControllerScriptCatalog.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    fuzzsupport::writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Ids are read as signed 32-bit numbers (a larger one is cut to the largest) and written as
// unsigned ones, so an id of 2^31 or more, never a USB id, comes back as 2^31 - 1. Every other
// part must come back as it was.
bool sameEntry(const ZBControllerScriptInfo& written, const ZBControllerScriptInfo& read)
{
    if (written.usbIds.size() != read.usbIds.size())
        return false;
    ZBControllerScriptInfo expected = written;
    for (auto& [vid, pid] : expected.usbIds) {
        vid = std::min<uint32_t>(vid, INT32_MAX);
        pid = std::min<uint32_t>(pid, INT32_MAX);
    }
    return expected == read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzzsupport::scratchFolder();
    static const std::string realFolder = std::filesystem::canonical(folder).string() + "/";
    const std::string cache = fuzzsupport::scratchPath("controllers.xml");
    const std::string written = fuzzsupport::scratchPath("written.xml");
    fuzzsupport::writeFile(cache, data, size);
    ZBControllerScriptCatalog::isCacheCurrent(cache);

    ZBControllerScriptCatalog catalog(nullptr);
    catalog.setScriptFolders({folder});
    ZBControllerScriptInfo first;
    first.name = "Before";
    first.file = folder + "/before.js";
    catalog.addEntry(first);
    const int32_t read = catalog.loadCache(cache, std::string());
    FUZZ_CHECK(read >= 0 && catalog.count() == 1 + read, "the count answered is not the entries added");
    FUZZ_CHECK(catalog.getEntries().front() == first, "loading changed an entry already there");
    if (read == 0)
        return 0;
    for (const ZBControllerScriptInfo& entry : catalog.getEntries()) {
        std::error_code error;
        const std::string real = std::filesystem::weakly_canonical(entry.file, error).string();
        FUZZ_CHECK(!error && real.compare(0, realFolder.size(), realFolder) == 0,
                   "a script outside the controller folder was kept");
        FUZZ_CHECK(entry.file.size() >= 3 && entry.file.compare(entry.file.size() - 3, 3, ".js") == 0,
                   "a file that is no script was kept");
        FUZZ_CHECK(entry.decks >= 1, "an entry without decks");
    }

    writeText(written, catalog.cacheText(true));
    ZBControllerScriptCatalog reloaded(nullptr);
    reloaded.setScriptFolders({folder});
    FUZZ_CHECK(reloaded.loadCache(written, std::string()) == catalog.count(), "entries lost on the way");
    for (size_t k = 0; k < catalog.getEntries().size(); ++k)
        FUZZ_CHECK(sameEntry(catalog.getEntries()[k], reloaded.getEntries()[k]), "entries changed on the way");
    return 0;
}
