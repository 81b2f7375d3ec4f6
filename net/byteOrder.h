#pragma once

#include <cstdint>

// Whole words read from and written to byte buffers in a fixed byte order, whatever the
// machine's own: the digests and ciphers are defined on little- or big-endian words.

inline uint32_t load32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store32LE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint64_t load64LE(const uint8_t* p)
{
    return uint64_t(load32LE(p)) | uint64_t(load32LE(p + 4)) << 32;
}

inline void store64LE(uint8_t* p, uint64_t v)
{
    store32LE(p, uint32_t(v));
    store32LE(p + 4, uint32_t(v >> 32));
}

inline uint32_t load32BE(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store32BE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint64_t load64BE(const uint8_t* p)
{
    return uint64_t(load32BE(p)) << 32 | uint64_t(load32BE(p + 4));
}

inline void store64BE(uint8_t* p, uint64_t v)
{
    store32BE(p, uint32_t(v >> 32));
    store32BE(p + 4, uint32_t(v));
}
