#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A 64-bit hash of a byte stream that can be fed in pieces of any size: the value depends only
// on the bytes and their order, never on where the pieces were cut. It tells whether a file
// still holds what a run read or wrote without keeping a copy of it; it is no defence against
// someone who crafts collisions.
class ZBContentHash {
public:
    void add(std::string_view bytes);
    uint64_t value() const;
    uint64_t size() const { return total; }

    static uint64_t of(std::string_view bytes);

private:
    static constexpr size_t kStripe = 32;   // four 8-byte lanes

    void addStripe(const unsigned char* stripe);

    uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                         0x082EFA98EC4E6C89ull};
    unsigned char pending[kStripe] = {};
    size_t pendingBytes = 0;
    uint64_t total = 0;
};
