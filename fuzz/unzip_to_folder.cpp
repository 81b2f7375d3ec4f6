// Catalogue and karaoke archives through the extraction variants: whatever the archive holds,
// nothing lands outside the target folder, no link is made (so none can be followed), the limits
// hold (at most 10000 files, 100 times the archive's size beyond the first 32 MB), and the CDG
// name stays inside its buffer.

#include <cstring>
#include <filesystem>
#include <string>

#include <unzip.h>

#include "fuzz/support/ExtractedFolder.h"
#include "fuzz/support/FuzzSupport.h"
#include "common/zipExtraction.h"

namespace fs = std::filesystem;

namespace {

// Checks what the extraction left, then empties the target again.
void checkContained(const fs::path& box, const fs::path& target, size_t archiveSize)
{
    fuzzsupport::checkExtractedFolder(box, target, archiveSize);
    fs::remove_all(target);
    fs::create_directory(target);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string archive = fuzzsupport::scratchPath("catalogue.zip");
    fuzzsupport::writeFile(archive, data, size);
    const fs::path box = fuzzsupport::scratchPath("box");
    fs::remove_all(box);
    const fs::path target = box / "target";
    fs::create_directories(target);

    const int unpacked = unzipToFolder(archive.c_str(), target.c_str(), 1);
    FUZZ_CHECK(unpacked == 0 || unpacked == 1, "unzipToFolder answered something else than 0 or 1");
    checkContained(box, target, size);

    char cdgName[64];
    std::memset(cdgName, 0x7f, sizeof cdgName);
    cdgName[0] = 0;
    unzipKaraokeFiles(archive.c_str(), target.c_str(), 1, cdgName, sizeof cdgName);
    FUZZ_CHECK(strnlen(cdgName, sizeof cdgName) < sizeof cdgName, "the CDG name is not terminated");
    checkContained(box, target, size);

    if (unzFile open = zipOpen(archive.c_str())) {
        zipExtractAll(open, 0, 0, nullptr, target.c_str());
        unzClose(open);
        checkContained(box, target, size);
    }
    fs::remove_all(box);
    return 0;
}
