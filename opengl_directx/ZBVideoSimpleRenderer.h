#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <concurrentqueue.h>

#include "common/ZBCustomDataImpl.h"
#include "common/ZBString.h"
#include "opengl_directx/ZBOverlayGraphicsLayerBase.h"

class ZBDecoderVideo;
class ZBMemoryPool;
class ZBTexture;
class ZBThread;

// One video file played as an overlay layer, on its own clock, following no deck. A worker
// ("videoSimpleRenderer", idle priority, every 80 ms) decodes frames up to half a second ahead
// into a pool of equal blocks and hands them to the render thread through a lock-free queue; the
// render thread uploads the newest frame that is due into a texture (frames it drew no call for
// go back unseen, so the clip keeps its clock) and draws it at the geometry its owner set. When the requested play time is longer than the file, the file loops.
//
// Three parties meet here: the owner (requests: openFile, closeFile, setPlaying, setGeometry,
// ...; any thread), the worker (decoder, pool, the times it writes) and the render thread
// (texture, clock, playing). Requests are taken by the worker at its next run. The render thread
// never waits for the worker or the decoder.
class ZBVideoSimpleRenderer : public ZBOverlayGraphicsLayerBase, public ZBCustomDataImpl {
public:
    // Block size of the frame pool until a larger video needs more: one 1280 x 720 RGBA frame.
    static constexpr int32_t kDefaultBlockSize = 1280 * 720 * 4;
    // The worker decodes no further while this many blocks are in use (so at most one more).
    static constexpr int32_t kMaxBlocksInUse = 30;
    // A frame larger than this (RGBA bytes) is refused rather than allocated.
    static constexpr int64_t kMaxFrameBytes = int64_t(64) << 20;
    // Longest path in UTF-8 bytes (the stored path keeps a terminating zero in 2048 bytes).
    static constexpr int32_t kMaxPathBytes = 2047;

    // ownerIndex is stored only (the layers pass -1). startWorker false leaves the worker out, so
    // that a test drives decodeLoop itself.
    explicit ZBVideoSimpleRenderer(int32_t ownerIndex, bool startWorker = true);
    // Main or render thread, never the worker. Waits about 100 ms at most for the render thread
    // to let go of the texture, then for the worker to stop.
    ~ZBVideoSimpleRenderer() override;

    ZBVideoSimpleRenderer(const ZBVideoSimpleRenderer&) = delete;
    ZBVideoSimpleRenderer& operator=(const ZBVideoSimpleRenderer&) = delete;

    // Any thread. Asks the worker to open the file (UTF-8 path) and play it for durationSeconds
    // (below 0: its own length; longer than the file: it loops), starting to play at once with
    // autoplay, with the clock held at 0 with holdAtStart. A path longer than kMaxPathBytes is
    // refused (logged).
    void openFile(const char* utf8Path, double durationSeconds, bool autoplay, bool holdAtStart);
    // Any thread. Asks the worker to close the file.
    void closeFile();
    // Any thread. Starts or stops the clock of an open file; nothing while none is open.
    void setPlaying(bool on);
    // Any thread. Where render draws: centre from -1 to 1, size as fractions of the output,
    // rotation in degrees, alpha 0 to 1.
    void setGeometry(float x, float y, float width, float height, float rotation, float alpha);
    // Any thread. Sets autoplay while no file is open.
    void setLoop(bool on);
    // Any thread. 0 or more holds the clock there (returns 0); below 0 frees it (returns -1).
    int32_t setHoldPosition(double seconds);
    // Any thread.
    ZBString getPath();
    // Any thread. Seconds of presentation; 0 while the clock is unset.
    double getClock() const;
    // Any thread. From now on render draws nothing; the texture is deleted.
    void releaseGraphics();

    // Render thread.
    void render(double dt, std::shared_ptr<ZBRenderContext> context, float width, float height) override;
    void resetAllGraphicsResourcesInUse() override;

    // The worker's body (tests call it directly when no worker was started).
    void decodeLoop();

    // Any thread: what the layer is doing, for its owner and its tests.
    bool isOpen() const { return open.load(); }
    bool isPlaying() const { return playing.load(); }
    // From openFile to closeFile, whether the file is still being opened, is open or failed to
    // open: an owner that asks again only when this is false opens each file once.
    bool hasFile() const { return fileGiven.load(); }
    // Render thread: the size of the frame texture; false while there is none.
    bool getTextureSize(int32_t& textureWidth, int32_t& textureHeight);
    double getLastShownTime() const { return lastShownTime.load(); }
    double getLastDecodedTime() const { return lastDecodedTime.load(); }
    double getFileLength() const { return fileLength.load(); }
    double getEndTime() const { return endTime.load(); }
    int32_t getLoopCount() const { return loopCount.load(); }
    int32_t getFramesDecoded() const { return framesDecoded.load(); }
    int32_t getFramesRecycled() const { return framesRecycled.load(); }
    // Worker thread (or a test driving decodeLoop): the pool the frames live in.
    int32_t getPoolBlockSize() const;
    int32_t getBlocksInUse() const;

private:
    struct FrameRecord {
        void* block = nullptr;
        double presentationTime = 0.0;   // seconds
        uint32_t loopNumber = 0;
        int32_t width = 0;               // the picture in the block, RGBA
        int32_t height = 0;
    };
    using FrameQueue = moodycamel::ConcurrentQueue<FrameRecord*>;
    // Up to kMaxBlocksInUse + 1 frames are in flight; records are reused, never allocated per frame.
    static constexpr size_t kRecordCount = kMaxBlocksInUse + 2;

    // Render thread: the newest queued frame whose time has come (null when none), the late ones
    // before it handed back to the worker.
    FrameRecord* takeNewestDueFrame(double now);

    // Worker.
    void openRequestedFile();
    void closeDecoder();
    void decodeAhead();
    // Ends the current run when false.
    bool ensurePoolFits(int64_t frameBytes);
    int32_t checkSeek();
    void drainDecodedFrames();
    void giveBackRecycledFrames();
    FrameRecord* takeRecord();
    void freeRecord(FrameRecord* record);
    void releaseFrameBlock(FrameRecord* record, const char* missingPoolLine);

    // Render thread's texture; the destructor and releaseGraphics reach it under textureLock.
    std::unique_ptr<ZBTexture> texture;
    std::mutex textureLock;

    std::unique_ptr<ZBMemoryPool> framePool;   // worker
    FrameQueue decodedFrames;                  // worker to render thread
    FrameQueue recycledFrames;                 // render thread back to worker
    std::array<FrameRecord, kRecordCount> records{};
    std::vector<FrameRecord*> freeRecords;     // worker
    std::unique_ptr<ZBDecoderVideo> decoder;   // worker
    std::unique_ptr<ZBThread> thread;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> textureReleased{false};
    std::atomic<bool> uploadFailureLogged{false};   // render thread: a failing upload is logged once
    const int32_t ownerIndex;

    std::atomic<bool> open{false};
    std::atomic<bool> playing{false};
    std::atomic<double> fileLength{0.0};
    std::atomic<double> endTime{-1.0};
    std::atomic<double> clock{-1.0};
    std::atomic<double> holdPosition{-1.0};
    std::atomic<double> lastDecodedTime{-1.0};
    std::atomic<double> lastShownTime{-1.0};
    std::atomic<double> frameDuration{0.04};
    bool loop = false;          // worker
    bool endOfStream = false;   // worker
    std::atomic<int32_t> loopCount{0};
    std::atomic<int32_t> framesDecoded{0};
    std::atomic<int32_t> framesRecycled{0};
    int32_t videoWidth = 0;     // worker: the open video's picture size
    int32_t videoHeight = 0;
    int32_t decoderRate = 44100;   // worker: the rate the decoder counts seek positions in

    std::atomic<bool> geometrySet{false};
    std::atomic<float> x{0.0f}, y{0.0f}, width{1.0f}, height{1.0f}, rotation{0.0f}, alpha{1.0f};

    // Set last by openFile and closeFile, after what they hand over (under requestLock).
    std::atomic<bool> openRequested{false};
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> fileGiven{false};
    std::atomic<bool> autoplay{false};
    // What openFile hands the worker.
    std::mutex requestLock;
    bool holdAtStart = false;
    double requestedPlayTime = -1.0;
    char path[kMaxPathBytes + 1] = {};
    ZBString pathText;
};
