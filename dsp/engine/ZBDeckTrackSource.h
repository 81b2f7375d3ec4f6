#pragma once

struct ZBCodecParams;

// What a deck reads its track through: 44100 Hz interleaved stereo float at any position. The
// program's implementation is the deck's decoder manager (ZBDeckDecoderSource); tests hand the
// deck generated audio.
class ZBDeckTrackSource {
public:
    virtual ~ZBDeckTrackSource() = default;

    // "SC-streaming" worker. Opens what the request names; on success request.format.frames is
    // the length in frames at 44100 Hz. False when it cannot be opened.
    virtual bool open(ZBCodecParams& request) = 0;
    // "SC-streaming" worker. Reads up to frames frames (at most 44100) from position into dst;
    // returns the frames delivered.
    virtual int read(float* dst, int frames, int position) = 0;
    // "SC-streaming" worker. Closing a closed source does nothing.
    virtual void close() = 0;
    // Audio thread: the play position jumped. Must not block.
    virtual void notifyPlayPosition(int frame, bool loopActive)
    {
        (void)frame;
        (void)loopActive;
    }
    // "SC-streaming" worker, after a decode: true when the source ended before its announced
    // length; goodFraction is the share that decoded correctly.
    virtual bool hadErrors(double& goodFraction)
    {
        goodFraction = 1.0;
        return false;
    }
};
