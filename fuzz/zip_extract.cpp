// Zip extraction of karaoke packages: whatever the archive holds, nothing lands outside the target
// folder, no link is made (so none can be followed), what the call reports is there, and the
// limits hold: at most 10000 files and 100 times the archive's size beyond the first 32 MB, and
// nothing left behind by a refused archive.

#include <cstring>
#include <filesystem>
#include <string>

#include "common/ZBFileSystem.h"
#include "fuzz/support/ExtractedFolder.h"
#include "fuzz/support/FuzzSupport.h"
#include "common/zipExtraction.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = fuzzsupport::scratchPath("package.zip");
    fuzzsupport::writeFile(archive, data, size);
    zipContainsCdg(archive.c_str());

    // A fresh box holds the target; after the extraction the box must hold nothing else.
    const fs::path box = fuzzsupport::scratchPath("box");
    fs::remove_all(box);
    fs::create_directory(box);
    const fs::path target = box / "target";
    char result[kZBUnzipResultSize];
    std::memset(result, 0x7f, sizeof result);
    const bool extracted = unzipWithExternalTool(archive.c_str(), target.c_str(), nullptr, result);
    FUZZ_CHECK(strnlen(result, sizeof result) < sizeof result, "the result name is not terminated");

    const uintmax_t files = fuzzsupport::checkExtractedFolder(box, target, size);
    FUZZ_CHECK(extracted || files == 0, "a refused archive left files behind");
    if (extracted) {
        const std::string name = result;
        FUZZ_CHECK(!name.empty() && name[0] != '/', "the reported file is not a relative name");
        const fs::path file = target / name;
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(file)), "the reported file is not there");
        for (const fs::path& part : fs::path(name))
            FUZZ_CHECK(part != "..", "the reported file lies outside the target");
    }
    fs::remove_all(box);
    return 0;
}
