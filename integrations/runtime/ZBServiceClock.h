#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The time a service client reads and waits on: rate-limit waits, heartbeats, catalogue
// freshness, upload pacing. Clients take it from their ZBServiceConfig, so tests hand them a
// clock they drive instead of sleeping through the real waits.
class ZBServiceClock {
public:
    virtual ~ZBServiceClock() = default;
    // Milliseconds on a steady clock (only differences mean something). Any thread.
    virtual int64_t nowMs() = 0;
    // Seconds since 1970. Any thread.
    virtual int64_t wallSeconds() = 0;
    // Blocks the calling client thread for ms, or less when stop becomes true (checked at least
    // every 20 ms by the real clock). True when the whole wait passed. stop may be null.
    virtual bool waitMs(int64_t ms, const std::atomic<bool>* stop) = 0;
};

// The real clock. Any thread.
std::shared_ptr<ZBServiceClock> getSystemServiceClock();
