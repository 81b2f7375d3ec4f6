#pragma once

#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>

#include "codecs/ZBCodecBase.h"
#include "codecs/ZBFFMpegAudio.h"
#include "codecs/ZBFFMpegVideo.h"
#include "codecs/ZBVideoFrameSource.h"

// The decoder of video files and CD+G karaoke graphics. For its decoder manager it delivers the
// audio (of the file itself, or of the .mp3 or .wav beside a .cdg), or silence of the video's
// length when there is none; for the video renderer of its deck, which finds it by owner number
// with getVideoDecoder, it delivers the picture that belongs to an audio position.
//
// Threads: the manager opens, reads and closes it; the renderer asks for pictures from its own
// thread. A mutex of its own keeps the picture half from being closed under a renderer.
//
// Lock order: pictureMutex first, then the process-wide FFmpeg set-up lock (a picture request
// reopens a file it cannot seek in under that lock). Nothing takes pictureMutex while it holds
// the set-up lock: the picture half is closed in beforeClose (or beforeOpen, or the destructor),
// which the manager calls before it takes the set-up lock, and never in close, open or read.
class ZBDecoderVideo : public ZBCodecBase, public ZBVideoFrameSource {
public:
    // rendererFlags bits: a video was opened / the video is closing. The renderer clears them
    // once it has taken note, and asks for no picture while any is set.
    using ZBVideoFrameSource::kFlagClosing;
    using ZBVideoFrameSource::kFlagOpened;
    static constexpr int kRegistrySize = 128;
    // How long open and close wait for a renderer to take note before going on without it.
    static constexpr int kRendererWaitMs = 500;

    using ZBVideoFrameSource::PositionCallback;

    // Owner numbers 0 to 127 register the decoder under that number; -1 keeps it private.
    explicit ZBDecoderVideo(int32_t ownerNumber);
    ~ZBDecoderVideo() override;

    bool open(ZBCodecParams& request) override;
    int read(void* buffer, int frames, int position) override;
    int write(const void*, int) override { return 0; }
    bool isBigEndian() override { return false; }
    float getSeconds() override;
    void close() override;
    const char* getName() override { return "ffmpeg-video"; }
    void notifyPlayPosition(int positionFrames, bool flag) override;
    bool canOpenStream() override { return true; }
    void beforeOpen(const ZBCodecParams& request) override;
    void beforeClose() override;

    // The renderer's side; any thread.
    // Installing a callback attaches a renderer: from then on open and close wait for it.
    void setPositionCallback(PositionCallback callback, void* userData) override;
    void setOutputSize(int width, int height, int format) override;
    // Off: asking for the next picture at the end of the video delivers none (0) instead of
    // starting the video over; a request with a position still seeks.
    void setRestartAtEnd(bool on);
    // The output size when set, else the size the picture is shown at (the coded size, turned as
    // the file asks); -1 when no video is open.
    int getVideoWidth() override;
    int getVideoHeight() override;
    double getFrameRate();
    double getVideoStartTime() override;
    // The picture at an audio position (frames at getSampleRate; -1: the next picture) into dst
    // (16-byte aligned); 1 when one was delivered, 0 when none or when closed.
    int getVideoFrame(void* dst, double* seconds, int position) override;
    int getSampleRate() const override;
    bool isCdg() override;
    int32_t getRendererFlags() const override { return rendererFlags.load(); }
    int32_t clearRendererFlags(int32_t bits) override { return rendererFlags.fetch_and(~bits) & bits; }
    // The renderer is gone: open and close stop waiting for it.
    void setRendererGone() override { rendererGone.store(true); }

private:
    // False when the request is not one for this decoder (a plain audio file).
    static bool wantsRequest(const ZBCodecParams& request);
    // Waits (bounded) until an attached renderer has cleared rendererFlags.
    void waitForRenderer(const char* what);
    // Marks the decoder closing, waits for the deck's renderer and closes the picture half;
    // takes the picture lock and then the set-up lock, so it is never called holding the latter.
    void closePictures();

    std::atomic<int32_t> rendererFlags{0};
    std::atomic<bool> rendererGone{false};
    std::atomic<bool> rendererAttached{false};
    std::atomic<bool> opened{false};  // pictures and samples may be asked for
    bool halvesOpen = false;          // the halves hold resources that close frees
    bool silence = false;
    int64_t silenceFrames = 0;
    int64_t silencePosition = 0;
    std::atomic<int32_t> audioRate{44100};
    double audioStartTime = 0.0;
    ZBFFMpegAudio audio;
    ZBFFMpegVideo video;
    std::mutex pictureMutex;  // held by picture requests and by the picture half's close
    std::atomic<void*> callbackUserData{nullptr};
    std::atomic<PositionCallback> positionCallback{nullptr};
    std::shared_ptr<std::istream> audioStream;
};

// The registered decoder of an owner; null when none or outside 0 to 127.
ZBDecoderVideo* getVideoDecoder(int ownerNumber);
