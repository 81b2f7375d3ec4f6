#pragma once

#include <cstdint>

// What a deck's video renderer needs of the deck's video decoder: the pictures at audio
// positions, their size, and the flag word through which the decoder's opener and closer wait
// for the renderer. ZBDecoderVideo implements it; tests give the renderer a fake.
class ZBVideoFrameSource {
public:
    // rendererFlags bits: a video was opened / the video is closing.
    static constexpr int32_t kFlagOpened = 0x80;
    static constexpr int32_t kFlagClosing = 0x100;

    // (user data, play position in seconds, flag)
    using PositionCallback = void (*)(void* userData, float seconds, bool flag);

    virtual ~ZBVideoFrameSource() = default;

    // Any thread. Installing a callback attaches a renderer: open and close wait for it.
    virtual void setPositionCallback(PositionCallback callback, void* userData) = 0;
    // Any thread. Size and format (4: four bytes a pixel) of the delivered pictures; -1 x -1 keeps
    // the video's own size.
    virtual void setOutputSize(int width, int height, int format) = 0;
    // The output size when set, else the size the picture is shown at (the coded size, turned as
    // the file asks); -1 when no video is open.
    virtual int getVideoWidth() = 0;
    virtual int getVideoHeight() = 0;
    // Seconds of the first picture's time stamp.
    virtual double getVideoStartTime() = 0;
    // The picture at an audio position (frames at getSampleRate; -1: the next picture) into dst,
    // four bytes a pixel at the output size; 1 when one was delivered, 0 when none.
    virtual int getVideoFrame(void* dst, double* seconds, int position) = 0;
    virtual int getSampleRate() const = 0;
    virtual bool isCdg() = 0;
    virtual int32_t getRendererFlags() const = 0;
    // Clears the given bits only, so that a bit set meanwhile by the other side is kept; returns
    // those of them that were set.
    virtual int32_t clearRendererFlags(int32_t bits) = 0;
    // The renderer is gone: open and close stop waiting for it.
    virtual void setRendererGone() = 0;
};
