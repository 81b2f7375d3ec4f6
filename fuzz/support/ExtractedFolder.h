#pragma once

// What an archive extraction may leave: in the box that holds the target folder, nothing but the
// target; in the target, plain files and folders only, at most 10000 files and 100 times the
// archive's size beyond the first 32 MB.

#include <cstdint>
#include <filesystem>

#include "fuzz/support/FuzzSupport.h"

namespace fuzzsupport {

// Checks the box and the target (which may be missing); the number of files found.
inline uintmax_t checkExtractedFolder(const std::filesystem::path& box, const std::filesystem::path& target,
                                      size_t archiveSize)
{
    namespace fs = std::filesystem;
    constexpr uintmax_t kMaxFiles = 10000;
    constexpr uintmax_t kMaxExpansion = 100;
    constexpr uintmax_t kExpansionFloorBytes = uintmax_t(32) << 20;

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
    FUZZ_CHECK(bytes <= kExpansionFloorBytes + kMaxExpansion * archiveSize, "the archive expanded beyond its limit");
    return files;
}

}  // namespace fuzzsupport
