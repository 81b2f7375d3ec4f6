#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Bodies the service servers send, made in code.

// One second of a 440 Hz sine, 44,100 Hz 16-bit stereo, as a RIFF WAVE file.
std::string makeOneSecondWav();

// size bytes that depend only on seed; the byte at an offset can be made without the ones before
// it, so a server can stream any part of a huge body.
std::string makeSeededBody(uint64_t seed, size_t size);
void fillSeededBody(uint64_t seed, uint64_t offset, char* out, size_t size);
// The SHA-256 of the seeded body as 64 lower-case hexadecimal digits, computed in pieces.
std::string seededBodySha256(uint64_t seed, uint64_t size);
// The SHA-256 of data, 64 lower-case hexadecimal digits (OpenSSL's, the independent reference).
std::string sha256Hex(const std::string& data);

// A 16-bit stereo 44.1 kHz PCM WAV file of a 440 Hz tone lasting seconds.
std::string makeToneWav(uint32_t seconds);
