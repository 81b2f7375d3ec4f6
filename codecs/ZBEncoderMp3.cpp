/*
 * Feeds float frames to an FFmpeg recorder and forwards the bytes it produces to the delegate. The
 * muxer is created in init and dropped in finish; without one, encode ignores its input.
 */
#include "codecs/ZBEncoderMp3.h"

#include "codecs/ZBAudioRecorderFFMpeg.h"
#include "codecs/ZBEncoderDelegate.h"

ZBEncoderMp3::ZBEncoderMp3(ZBEncoderDelegate* encoderDelegate) : delegate(encoderDelegate) {}

ZBEncoderMp3::~ZBEncoderMp3()
{
    finish();
}

// The sample rate argument is ignored: the session is set up for 44100 Hz.
int ZBEncoderMp3::init(int bitrate, int)
{
    muxer = std::make_unique<ZBAudioRecorderFFMpeg>();
    if (!muxer->setBitrate(44100, uint32_t(encoderBitsPerSecond(bitrate))))
        return -1;
    ZBEncoderDelegate* target = delegate;
    const bool started = muxer->muxStartSession(ZBString(), [target](const uint8_t* bytes, int count) {
        if (target)
            target->encodedDataReady(nullptr, bytes, 0, count);
        return true;
    });
    return started ? 0 : -1;
}

int ZBEncoderMp3::finish()
{
    // Resetting the muxer makes a repeated finish harmless, such as the destructor's after an
    // explicit one.
    if (muxer) {
        muxer->muxEndSession();
        muxer.reset();
    }
    return 0;
}

void ZBEncoderMp3::encode(const float* frames, int count)
{
    if (muxer)
        muxer->writeSamples(frames, count);
}

void ZBEncoderMp3::setMetadata(const ZBString& newArtist, const ZBString& newTitle, const ZBString& newAlbum)
{
    artist = newArtist;
    title = newTitle;
    album = newAlbum;
}
