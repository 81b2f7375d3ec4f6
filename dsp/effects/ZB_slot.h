#pragma once

#include <cstdint>

// A set of equal-length float channels, each a separate 8-byte aligned allocation so that every
// channel can be handed to a kernel as a plain array.
class ZB_slot {
public:
    ZB_slot() = default;
    virtual ~ZB_slot();
    ZB_slot(const ZB_slot&) = delete;
    ZB_slot& operator=(const ZB_slot&) = delete;

    // Zeroed channels of size samples, replacing what the slot held. Non-positive arguments leave
    // the slot as it was; an allocation failure empties it, logs and throws std::bad_alloc.
    void alloc(int32_t size, int32_t channels);
    void release();
    void clear();

    float* first = nullptr;
    float* second = nullptr; // equals first for a single channel
    int32_t size = 0;
    int32_t channels = 0;
    float** table = nullptr;
};
