#pragma once

#include <chrono>
#include <cstdint>

// The minimum rate a transfer must keep. Time counts only while the transfer waits on its peer,
// from its first byte on (before that the stall limit applies), so a reader that takes its time
// is never blamed on the server. Each window of that time must bring at least
// minimumBytesPerSecond × windowSeconds bytes: libcurl's own low-speed check averages over a few
// seconds and is satisfied by a byte now and then, this one is not.
//
// One transfer's thread only.
class ZBRateWindow {
public:
    // Either value below 1 switches the check off.
    ZBRateWindow(int32_t minimumBytesPerSecond, int32_t windowSeconds);

    // Adds time spent waiting on the peer and the bytes that came in meanwhile. False once a
    // window closed short of its bytes, and from then on.
    bool keepsPace(std::chrono::steady_clock::duration waited, uint64_t bytes);

private:
    uint64_t neededPerWindow = 0;
    std::chrono::steady_clock::duration window{};
    bool counting = false;
    bool failed = false;
    std::chrono::steady_clock::duration waitedInWindow{};
    uint64_t bytesInWindow = 0;
};
