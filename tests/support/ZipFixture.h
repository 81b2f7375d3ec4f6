#pragma once

// Zip archives for tests and benchmarks, written with minizip's writer: named entries with their
// bytes, method, date, Unix mode (for link entries) and password.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zip.h>

struct ZipFixtureEntry {
    std::string name;
    std::string content;
    int method = Z_DEFLATED;   // 0 stores; another value is stored and marked with that method
    int level = Z_DEFAULT_COMPRESSION;
    uint32_t dosDate = 0;      // 0: 1 January 1980
    uint32_t unixMode = 0;     // e.g. S_IFLNK | 0777 for a symbolic link; 0: none
    const char* password = nullptr;
};

// DOS date and time as zip headers keep them (local time, two-second steps).
inline uint32_t zipDosDate(int year, int month, int day, int hour, int minute, int second)
{
    return uint32_t(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
                    (second / 2));
}

namespace zipfixture {

inline uint16_t read16(const std::string& bytes, size_t at)
{
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

inline uint32_t read32(const std::string& bytes, size_t at)
{
    return uint32_t(read16(bytes, at)) | uint32_t(read16(bytes, at + 2)) << 16;
}

// Writes the compression method of entry index into its local and its directory header (minizip's
// writer knows only store and deflate). False when the archive does not have that entry.
inline bool setMethod(const std::string& path, size_t index, int method)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.append(block, got);
        std::fclose(file);
    }
    if (bytes.size() < 22 || read32(bytes, bytes.size() - 22) != 0x06054b50)
        return false;
    size_t central = read32(bytes, bytes.size() - 6);
    for (size_t i = 0; i < index; ++i) {
        if (central + 46 > bytes.size() || read32(bytes, central) != 0x02014b50)
            return false;
        central += 46 + read16(bytes, central + 28) + read16(bytes, central + 30) + read16(bytes, central + 32);
    }
    if (central + 46 > bytes.size() || read32(bytes, central) != 0x02014b50)
        return false;
    const size_t local = read32(bytes, central + 42);
    if (local + 30 > bytes.size() || read32(bytes, local) != 0x04034b50)
        return false;
    bytes[central + 10] = bytes[local + 8] = char(method & 0xff);
    bytes[central + 11] = bytes[local + 9] = char(method >> 8);
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file && std::fclose(file) == 0 && written;
}

} // namespace zipfixture

// Writes the archive; false when minizip refused any step. Entries of another method than store
// and deflate are stored as they are and marked with their method afterwards.
inline bool writeZipFixture(const std::string& path, const std::vector<ZipFixtureEntry>& entries,
                            int append = APPEND_STATUS_CREATE)
{
    zipFile zip = zipOpen64(path.c_str(), append);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipFixtureEntry& entry : entries) {
        zip_fileinfo info = {};
        info.dosDate = entry.dosDate ? entry.dosDate : zipDosDate(1980, 1, 1, 0, 0, 0);
        info.external_fa = uLong(entry.unixMode) << 16;
        const int method = entry.method == Z_DEFLATED ? Z_DEFLATED : 0;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), uInt(entry.content.size()));
        // Made on Unix (host 3), so the mode in the upper half of the attributes counts.
        const uLong madeBy = entry.unixMode ? (3u << 8) | 20 : 0;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           method, method ? entry.level : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                           Z_DEFAULT_STRATEGY, entry.password, crc, madeBy, 0, 0) == ZIP_OK;
        if (ok && !entry.content.empty())
            ok = zipWriteInFileInZip(zip, entry.content.data(), unsigned(entry.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    for (size_t i = 0; ok && append == APPEND_STATUS_CREATE && i < entries.size(); ++i)
        if (entries[i].method != 0 && entries[i].method != Z_DEFLATED)
            ok = zipfixture::setMethod(path, i, entries[i].method);
    return ok;
}

// Appends a stored entry whose recorded CRC does not match its bytes.
inline bool appendEntryWithBadCrc(const std::string& path, const std::string& name, const std::string& content)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
    if (!zip)
        return false;
    zip_fileinfo info = {};
    bool ok = zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1) == ZIP_OK &&
              zipWriteInFileInZip(zip, content.data(), unsigned(content.size())) == ZIP_OK &&
              zipCloseFileInZipRaw(zip, uLong(content.size()), 0x12345678) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
