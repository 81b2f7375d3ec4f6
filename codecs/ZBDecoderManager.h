#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/ZBCodecBase.h"
#include "common/ZBString.h"

// The one front end through which a consumer (deck, analysis job, preview player, sampler) reads
// media: it opens a request with the first decoder of its list that accepts it and converts what
// the decoder delivers to the consumer's format (interleaved float or int16 at the consumer's rate
// and channel count). It resolves CD+G karaoke pairs and karaoke zips on the way.
//
// All managers of the process share one lock around opening and closing (FFmpeg's set-up is not
// safe to run twice at once); reads take no lock, so separate managers decode in parallel.
//
// One manager serves one owner: open, read and close come from one thread at a time.
class ZBDecoderManager {
public:
    // ownerNumber: the deck (0, 1), 30 for the analysis job, 40 + n for preview player n, 50 for
    // the sampler.
    explicit ZBDecoderManager(int32_t ownerNumber);
    ~ZBDecoderManager();

    ZBDecoderManager(const ZBDecoderManager&) = delete;
    ZBDecoderManager& operator=(const ZBDecoderManager&) = delete;

    // Opens the request. On success request.format.frames is the length at the wanted rate.
    // maxSecondsOnRequest is the longest span one read may cover (callers pass 1.0; at most 2).
    // False when already open, when a plain path names no file, or when no decoder accepts it;
    // with keepStream a failure drops the request's stream reference.
    bool open(ZBCodecParams& request, float maxSecondsOnRequest);
    void close();

    // Reads frames output frames from position (output rate) into dst (frames x channels floats).
    // Returns the frames delivered; the rest of dst is silence. Reads of fewer than 256 frames
    // are taken only where they reach the end of the source. After the source ended early
    // (hasError) every read returns silence and 0 until the next open.
    int readSamples(float* dst, int frames, int position);
    // The same as interleaved 16-bit samples.
    int readSamplesInt16(int16_t* dst, int frames, int position);

    // Any thread, no lock: passes the owner's play position on to the open decoder.
    void notifyPlayPosition(int positionFrames, bool flag);

    // Adds a decoder at the end of the list (taken over); refused while open, when the list is
    // full or for null.
    bool addDecoder(ZBCodecBase* decoder);

    bool isOpen() const { return openDecoder.load(std::memory_order_acquire) >= 0; }
    // True once a read found the source ending before its announced length.
    bool hasError() const { return errorFound; }
    // Where that early end lies as a fraction of the length; -1 when there is none.
    double getErrorFraction() const { return errorFraction; }
    const ZBAudioFormat& getSourceFormat() const { return source; }
    const ZBAudioFormat& getOutputFormat() const { return output; }
    int32_t getSourceFrames() const { return sourceFrames; }
    int32_t getOutputFrames() const { return outputFrames; }
    // How long this manager has waited for the process-wide open/close lock, in total.
    double getLockWaitSeconds() const { return std::chrono::duration<double>(lockWait).count(); }

    // The test that tells a streaming-service track link from a file path, beyond the built-in
    // link prefixes. The integration registry installs it; null removes it. Any thread.
    using ServiceLinkLookup = bool (*)(const ZBString& path);
    static void setServiceLinkLookup(ServiceLinkLookup lookup);
    static bool isServiceLink(const ZBString& path);

    static constexpr int kMaxDecoders = 16;

private:
    std::unique_lock<std::mutex> takeSetupLock();
    bool resolvePath(ZBCodecParams& request);
    bool hasVideoDecoder() const;
    void removeExtraction();
    void releaseRequestStream(ZBCodecParams& request);
    void markEarlyEnd(int got, int wanted, int position);

    ZBAudioFormat source;
    ZBAudioFormat output;
    int32_t bufferCapacity = -1;  // floats per conversion buffer
    std::vector<float> conversionBuffer;
    std::vector<float> int16Buffer;
    float maxSeconds = 1.0f;
    std::atomic<int32_t> openDecoder{-1};
    int32_t sourceFrames = 0;
    int32_t outputFrames = 0;
    bool errorFound = false;
    double errorFraction = -1.0;
    std::vector<std::unique_ptr<ZBCodecBase>> decoders;
    ZBString extractedPath;    // the file opened from a karaoke zip
    ZBString extractedFolder;  // the private folder the zip was extracted into
    std::shared_ptr<std::istream> heldStream;
    std::chrono::steady_clock::duration lockWait{};
};
