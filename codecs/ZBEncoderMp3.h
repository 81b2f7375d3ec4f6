#pragma once

#include <memory>

#include "codecs/ZBEncoderBase.h"

class ZBAudioRecorderFFMpeg;
class ZBEncoderDelegate;

// MP3 for the broadcaster: FFmpeg's MP3 muxer writing into a callback, whose blocks go to the
// delegate with no header part. The stream carries no metadata.
class ZBEncoderMp3 : public ZBEncoderBase {
public:
    explicit ZBEncoderMp3(ZBEncoderDelegate* delegate);
    ~ZBEncoderMp3() override;

    int init(int bitrate, int sampleRate) override;
    int finish() override;
    void encode(const float* frames, int count) override;
    void setMetadata(const ZBString& artist, const ZBString& title, const ZBString& album) override;
    void flush() override {}

private:
    ZBEncoderDelegate* delegate;
    std::unique_ptr<ZBAudioRecorderFFMpeg> muxer;
    ZBString title;
    ZBString artist;
    ZBString album;
};
