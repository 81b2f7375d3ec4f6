// Zip extraction of karaoke packages: whatever the archive holds, nothing lands outside the target
// folder, no link is made (so none can be followed), what the call reports is there, and the
// limits hold: at most 10000 files and 100 times the archive's size beyond the first 32 MB, and
// nothing left behind by a refused archive.

#include <cstring>
#include <filesystem>
#include <string>

#include "common/ZBFileSystem.h"
#include "fuzz/support/FuzzSupport.h"
#include "net/zipExtraction.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kMaxFiles = 10000;
constexpr uintmax_t kMaxExpansion = 100;
constexpr uintmax_t kExpansionFloorBytes = uintmax_t(32) << 20;

}  // namespace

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

    for (const fs::directory_entry& entry : fs::directory_iterator(box))
        FUZZ_CHECK(entry.path() == target, "something was written beside the target folder");
    uintmax_t files = 0;
    uintmax_t bytes = 0;
    if (fs::exists(fs::symlink_status(target))) {
        FUZZ_CHECK(fs::is_directory(fs::symlink_status(target)), "the target is not a folder");
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target)) {
            const fs::file_status status = entry.symlink_status();
            FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status),
                       "the extraction made a link or a special file");
            if (fs::is_regular_file(status)) {
                ++files;
                bytes += entry.file_size();
            }
        }
    }
    FUZZ_CHECK(files <= kMaxFiles, "more files were extracted than an archive may hold");
    FUZZ_CHECK(bytes <= kExpansionFloorBytes + kMaxExpansion * size, "the archive expanded beyond its limit");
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
