#pragma once

#include <cstdint>

// The time the browser plugins' base reads and waits on: the bounded shutdown wait and the
// once-a-second retry of a missing logo file. Tests hand in a clock they drive, so neither
// costs them real time.
class ZBBrowserClock {
public:
    virtual ~ZBBrowserClock() = default;
    // Milliseconds on a steady clock (only differences mean something). Any thread.
    virtual int64_t nowMs() = 0;
    // Blocks the calling thread for about ms milliseconds.
    virtual void sleepMs(int32_t ms) = 0;
};

// The real steady clock. Any thread.
ZBBrowserClock& getSystemBrowserClock();
