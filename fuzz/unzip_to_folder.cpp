// Catalogue and karaoke archives through the extraction variants: whatever the archive holds,
// nothing lands outside the target folder, no link is made (so none can be followed), the limits
// hold (at most 10000 files, 100 times the archive's size beyond the first 32 MB), and the CDG
// name stays inside its buffer.

#include <cstring>
#include <filesystem>
#include <string>

#include <unzip.h>

#include "fuzz/support/FuzzSupport.h"
#include "net/zipExtraction.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kMaxFiles = 10000;
constexpr uintmax_t kMaxExpansion = 100;
constexpr uintmax_t kExpansionFloorBytes = uintmax_t(32) << 20;

// Checks that the box holds nothing but the target and the target nothing but plain files and
// folders within the limits; then empties the target again.
void checkContained(const fs::path& box, const fs::path& target, size_t archiveSize)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(box))
        FUZZ_CHECK(entry.path() == target, "something was written beside the target folder");
    uintmax_t files = 0;
    uintmax_t bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
        const fs::file_status status = entry.symlink_status();
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status),
                   "the extraction made a link or a special file");
        if (fs::is_regular_file(status)) {
            ++files;
            bytes += entry.file_size();
        }
    }
    FUZZ_CHECK(files <= kMaxFiles, "more files were extracted than an archive may hold");
    FUZZ_CHECK(bytes <= kExpansionFloorBytes + kMaxExpansion * archiveSize, "the archive expanded beyond its limit");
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
