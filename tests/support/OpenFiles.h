#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Whether this process holds the file open: one of its descriptors names it.
inline bool processHoldsOpen(const std::string& path)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == path)
            return true;
    }
    return false;
}

// A sparse file of zeros named like a track, far larger than a stop could wait to read: 1 TiB,
// or 8 GiB where the file system allows no larger file. It uses no disk.
inline bool makeHugeZeroTrack(const std::string& path)
{
    std::error_code error;
    for (const uintmax_t size : {uintmax_t(1) << 40, uintmax_t(8) << 30}) {
        { std::ofstream(path).close(); }
        std::filesystem::resize_file(path, size, error);
        if (!error)
            return true;
    }
    return false;
}
