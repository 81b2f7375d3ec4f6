#pragma once

// Shared pieces of the fuzz targets: a failed check stops the run as a crash (so the fuzzer keeps
// the input), a private scratch folder for parsers that read from disk, and quiet logs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/ZBLogging.h"

// Every target defines this; the fuzzer or the replay driver calls it once per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(condition, message)                                                           \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, message); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace fuzzsupport {

// A folder of this process's own, made on first use and removed at exit: below $TMPDIR when set,
// else in memory (/dev/shm) where there is one, as the library file syncs every save to disk.
inline const std::string& scratchFolder()
{
    static const std::string folder = [] {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
        if (!(tmpdir && *tmpdir) && access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string pattern = base + "/norvik-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
        static std::string made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return pattern;
    }();
    return folder;
}

inline std::string scratchPath(const std::string& name) { return scratchFolder() + "/" + name; }

inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    FUZZ_CHECK(out.good(), "cannot write the input into the scratch folder");
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 2 × 2 grey PNG: the main image of the skins the skin targets load.
inline const std::string kGreyPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00"
                                      "\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x0e\x49\x44\x41\x54\x78"
                                      "\x9c\x63\x68\x00\x03\x06\x08\x05\x00\x2a\x0e\x06\x01\x15\x9e\x42\xd7\x00\x00\x00\x00"
                                      "\x49\x45\x4e\x44\xae\x42\x60\x82",
                                      71);

// Parsers log every fault they meet; a fuzzer feeds them nothing but faults.
inline void quietLogs() { ZBLogging::getInstance()->setDebuggerOutput(false); }

}  // namespace fuzzsupport
