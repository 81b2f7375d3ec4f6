#pragma once

#include <memory>

#include "codecs/ZBCodecBase.h"

class ZBFFMpegAudio;

// The decoder of audio files and audio streams: everything FFmpeg decodes, delivered as float at
// the source's own rate and channel count. Always the last decoder of a manager's list.
class ZBDecoderFFMpeg : public ZBCodecBase {
public:
    explicit ZBDecoderFFMpeg(int32_t ownerNumber);
    ~ZBDecoderFFMpeg() override;

    bool open(ZBCodecParams& request) override;
    int read(void* buffer, int frames, int position) override;
    int write(const void* data, int frames) override { return 0; }
    bool isBigEndian() override { return false; }
    float getSeconds() override;
    void close() override;
    const char* getName() override { return "ffmpeg-audio"; }
    bool canOpenStream() override { return true; }

    // True when a file name ends with one of the audio and video extensions this decoder takes.
    static bool isSupportedFileName(const ZBString& path);

private:
    std::unique_ptr<ZBFFMpegAudio> audio;  // made at the first open and kept
};
