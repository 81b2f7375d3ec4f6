#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>

#include "common/ZBString.h"

class ZBIntegrationPluginData;

// A sample format: what a consumer asks for and what a decoder delivers.
struct ZBAudioFormat {
    int32_t sampleRate = 0;     // frames per second
    int32_t channels = 0;       // interleaved channels per frame
    int32_t bitsPerSample = 0;  // always equal to sampleBits
    // Size of one delivered sample and thereby its encoding: 32 float, 16 signed int, 8 unsigned
    // int (128 is silence), 24 packed 3-byte int; little-endian unless the decoder says otherwise.
    int32_t sampleBits = 0;
    int32_t frames = 0;         // length of the source in frames at sampleRate
    bool multichannel = false;  // always false in this program
};

// An open request, filled by the consumer and passed by reference to the decoder manager.
struct ZBCodecParams {
    ZBString path;       // file path, or a service track link; with a stream it still names the track
    ZBString videoPath;  // a video to show with the audio of path; empty means path itself
    std::shared_ptr<ZBIntegrationPluginData> serviceData;  // carried for the deck, never read here
    std::shared_ptr<std::istream> stream;  // when set, the media is read from it instead of path
    // The manager keeps its own reference to stream while open; a failed open drops the
    // request's reference.
    bool keepStream = false;
    bool skipFileCheck = false;  // open does not require path to name an existing file
    // When set (it must outlive the open decoder), reading the source stops as at its end once
    // the flag is true, so an owner that is stopping never waits for a long open.
    const std::atomic<bool>* stopFlag = nullptr;
    // In: the format wanted (sampleRate, channels, sampleBits 32). After a successful open the
    // same with frames = the source length at the wanted rate.
    ZBAudioFormat format;
    bool deckFlag = false;  // carried for the deck
    float keyShift = 0.0f;  // semitones, applied by the deck after loading
};

// A decoder of one kind of media. Only the decoder manager opens, reads and closes decoders: open
// and close under its process-wide lock, reads from the manager's one owner thread without it, so
// a decoder keeps no state shared with other decoder objects and needs no lock of its own.
class ZBCodecBase {
public:
    explicit ZBCodecBase(int32_t ownerNumber) : ownerNumber(ownerNumber) {}
    virtual ~ZBCodecBase() = default;

    ZBCodecBase(const ZBCodecBase&) = delete;
    ZBCodecBase& operator=(const ZBCodecBase&) = delete;

    // Opens the source the request names; called only on a closed decoder (an open one returns
    // false). On success the request's format holds the source format (rate and channels as read
    // delivers them, sampleBits of the delivered samples, frames = length at the source rate). A
    // decoder that fails leaves the format as it found it, so the next decoder sees the request.
    virtual bool open(ZBCodecParams& request) = 0;
    // Decodes up to frames frames in the source format into buffer, from frame position at the
    // source rate (-1: where the last read stopped). Returns 0 ... frames; fewer than asked means
    // the source has nothing more there. Never writes more than frames x channels samples.
    virtual int read(void* buffer, int frames, int position) = 0;
    virtual int write(const void* data, int frames) = 0;
    virtual bool isBigEndian() = 0;
    virtual float getSeconds() = 0;
    // Closing a closed decoder does nothing.
    virtual void close() = 0;
    // Called by the manager without its lock right before it takes the lock to open (every
    // decoder of its list) or to close (the open decoder): the place for waits that must not
    // hold up other managers.
    virtual void beforeOpen(const ZBCodecParams& request) {}
    virtual void beforeClose() {}
    virtual const char* getName() = 0;
    // The owner's play position in frames; called without the decoder lock.
    virtual void notifyPlayPosition(int positionFrames, bool flag) {}
    // True when open can take a request that carries an input stream instead of a file.
    virtual bool canOpenStream() { return false; }

    int32_t getOwnerNumber() const { return ownerNumber; }

protected:
    const int32_t ownerNumber;
};
