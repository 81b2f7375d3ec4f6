#pragma once

#include <array>
#include <cstdlib>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ZBAudioSource;
class ZBPreviewPlayer;
class ZBRenderContext;
class ZBTexture;
class ZBThread;
class ZBVideoFrameSource;

// Shows the video of one deck in step with the deck's audio. A worker ("videoSourceRenderer",
// high priority, every 25 ms) keeps a ring of decoded pictures around the deck's play
// position, and skips ahead when it fell behind; once per video frame the render thread uploads
// the ring picture nearest the play position into the effect texture. The transition texture is a render target of the same size
// that the video mix draws the effect texture into.
//
// Threads: update, RenderToTexture, start, stop, releaseTextures and the destructor run on the
// render thread; fillRing on the worker (or a test). The two meet without locks: the time
// stamps, the write index and the flags are atomics, and a ring entry is claimed by either side
// through its sequence number and reading flag, so the render thread never uploads a picture the
// worker is writing, and neither side waits for the other.
class ZBVideoSourceRenderer {
public:
    using TexturesCreated = std::function<void(ZBVideoSourceRenderer*)>;

    static constexpr int32_t kMaxRingEntries = 256;
    static constexpr int32_t kDeckRingSize = 128;
    static constexpr int32_t kOtherRingSize = 20;
    static constexpr int32_t kPlaceholderWidth = 64;
    static constexpr int32_t kPlaceholderHeight = 36;
    // The ring of one renderer holds no more bytes than this; larger pictures get fewer entries.
    static constexpr int64_t kMaxRingBytes = int64_t(512) << 20;
    // Larger videos are decoded scaled down to fit inside this, their aspect kept.
    static constexpr int32_t kMaxDecodeWidth = 1920;
    static constexpr int32_t kMaxDecodeHeight = 1080;
    static constexpr int32_t kEffectTextureTag = 1;
    static constexpr int32_t kTransitionTextureTag = 2;

    // The decoder registered for sourceIndex (logged when there is none).
    ZBVideoSourceRenderer(int32_t sourceIndex, int32_t renderApi, ZBAudioSource* source, TexturesCreated callback);
    // An explicit decoder (tests give a fake); null logs as a missing one.
    ZBVideoSourceRenderer(int32_t sourceIndex, int32_t renderApi, ZBAudioSource* source, TexturesCreated callback,
                          ZBVideoFrameSource* decoder);
    ~ZBVideoSourceRenderer();

    ZBVideoSourceRenderer(const ZBVideoSourceRenderer&) = delete;
    ZBVideoSourceRenderer& operator=(const ZBVideoSourceRenderer&) = delete;

    // Render thread.
    void start();
    void stop();
    void update(const std::shared_ptr<ZBRenderContext>& context);
    void RenderToTexture(const std::shared_ptr<ZBRenderContext>& context, const uint8_t* pixels, int32_t width,
                         int32_t height, bool cdg);
    void releaseTextures();
    bool restoreTextures() { return true; }

    // The worker's body.
    void fillRing();

    // Decoder's position callback: a CD+G video seeks at the next worker run.
    static void onDecoderPosition(void* renderer, float seconds, bool flag);
    void requestCdgReset() { resetRequested.store(true); }

    // Render thread: copies the ring picture nearest the deck position into dst
    // (video width x height x 4 bytes); 1 when copied, 0 when not running or none is ready.
    int32_t copyCurrentFrame(uint8_t* dst);
    // The used entry nearest to time; false when none.
    bool findNearestFrame(double time, int32_t& index, double& distance) const;
    void dumpInfo() const;

    // Render thread: the main skin's scale, handed in by the video mix for new textures.
    void setSkinScale(float scale) { skinScale = scale; }
    // Whether start() starts the worker; tests turn it off to drive fillRing themselves.
    void setStartWorker(bool on) { startWorker = on; }
    // Render thread, while not running: where ring buffers come from (tests make allocations fail).
    using Allocate = void* (*)(size_t alignment, size_t bytes);
    void setAllocator(Allocate allocate) { allocateBuffer = allocate; }

    bool isRunning() const { return running.load(); }
    int32_t getRenderApi() const { return renderApi; }
    int32_t getSourceIndex() const { return sourceIndex; }
    int32_t getVideoWidth() const { return videoWidth.load(); }
    int32_t getVideoHeight() const { return videoHeight.load(); }
    int32_t getRingSize() const { return ringSize.load(); }
    int32_t getAllocatedEntries() const { return allocatedEntries.load(); }
    int64_t getRingBytes() const;
    bool isShowingPlaceholder() const { return showingPlaceholder.load(); }
    double getLastShownTime() const { return lastShownTime; }
    int32_t getWriteIndex() const { return writeIndex.load(); }
    // Pictures the worker decoded since construction.
    int64_t getFramesDecoded() const { return framesDecoded.load(); }
    double getEntryTime(int32_t index) const { return ring[size_t(index)].time.load(); }
    // Seconds.
    double getDeckPosition() const;
    double getDeckLength() const;
    ZBTexture* getEffectTexture() const { return effectTexture.get(); }
    ZBTexture* getTransitionTexture() const { return transitionTexture.get(); }

private:
    struct Entry {
        uint8_t* buffer = nullptr;
        std::atomic<double> time{-1.0};
        std::atomic<uint32_t> generation{0};
        // Odd while the worker writes the buffer.
        std::atomic<uint32_t> sequence{0};
        // Readers of the buffer now (update, copyCurrentFrame).
        std::atomic<int32_t> readers{0};
    };

    void lookUpDecoder(ZBVideoFrameSource* decoderToUse);
    void chooseOutputSize();
    int32_t nearestIndex(double time, double& distance) const;
    void freeRing();
    void showPlaceholder(const std::shared_ptr<ZBRenderContext>& context);
    double deckSeconds(bool length) const;
    // Worker: decodes one picture into the entry after the write index; false when none came.
    bool decodeInto(int32_t position);
    // Reads the entry's buffer with read() when the worker is not writing it and it still holds
    // the picture of that time; false otherwise.
    template <typename Read>
    bool readStable(int32_t index, double time, Read read);
    static bool claimForWriting(Entry& entry);
    static void releaseWriting(Entry& entry);
    bool flagsSet() const;

    std::unique_ptr<ZBTexture> effectTexture;
    std::unique_ptr<ZBTexture> transitionTexture;
    TexturesCreated texturesCreated;
    const int32_t sourceIndex;
    std::atomic<bool> running{false};
    const int32_t renderApi;
    ZBVideoFrameSource* decoder = nullptr;
    ZBAudioSource* source = nullptr;
    ZBPreviewPlayer* previewPlayer = nullptr;   // the source, for source indexes above 2
    double lastShownTime = -1.0;   // render thread
    std::unique_ptr<ZBThread> thread;
    std::array<Entry, kMaxRingEntries> ring{};
    std::atomic<int32_t> ringSize{kDeckRingSize};
    const int32_t configuredRingSize;
    std::atomic<int32_t> allocatedEntries{0};
    std::atomic<int32_t> writeIndex{-1};
    std::atomic<int64_t> framesDecoded{0};
    double lastPosition = -1.0;    // worker
    bool primed = false;           // worker
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> showingPlaceholder{false};
    std::atomic<bool> cdg{false};  // of the open video, read once at start
    std::atomic<int32_t> videoWidth{0};
    std::atomic<int32_t> videoHeight{0};
    std::array<uint8_t, size_t(kPlaceholderWidth) * kPlaceholderHeight * 4> placeholder{};
    float skinScale = 1.0f;
    bool startWorker = true;
    Allocate allocateBuffer = &std::aligned_alloc;
};
