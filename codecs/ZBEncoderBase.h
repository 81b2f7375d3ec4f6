#pragma once

#include "common/ZBString.h"

// A broadcast encoder: takes interleaved stereo float frames at 44,100 Hz and hands the encoded
// stream to its delegate. Order of use: setMetadata, init once, encode any number of times,
// flush (only after a successful init), destruction. One thread uses an encoder; no locks.
class ZBEncoderBase {
public:
    virtual ~ZBEncoderBase() = default;
    // Bitrates below 1,000 are kilobits per second. 0 on success, negative on failure.
    virtual int init(int bitrate, int sampleRate) = 0;
    // Ends the stream state and releases it; 0.
    virtual int finish() = 0;
    virtual void encode(const float* frames, int count) = 0;
    // Stored for the next init.
    virtual void setMetadata(const ZBString& artist, const ZBString& title, const ZBString& album) = 0;
    // Marks the end of the input and emits what the encoder still holds.
    virtual void flush() = 0;
};

// Bits per second from a bitrate given either in bits or (below 1,000) in kilobits per second.
inline int encoderBitsPerSecond(int bitrate)
{
    return bitrate < 1000 ? bitrate * 1000 : bitrate;
}
