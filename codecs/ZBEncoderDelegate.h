#pragma once

#include <cstdint>

// Receives an encoder's output stream piece by piece, on the encoder's thread.
class ZBEncoderDelegate {
public:
    virtual ~ZBEncoderDelegate() = default;
    // The header bytes (none when headerLength is 0) come first, then the body bytes.
    virtual void encodedDataReady(const uint8_t* header, const uint8_t* body, int32_t headerLength,
                                  int32_t bodyLength) = 0;
};
