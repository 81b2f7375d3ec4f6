#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "codecs/ZBEncoderBase.h"

class ZBEncoderDelegate;

// Ogg Vorbis for the broadcaster: libvorbis in managed-bitrate mode, packed into Ogg pages that
// go to the delegate as (page header, page body). The three header packets go out on pages of
// their own before any audio.
class ZBEncoderVorbis : public ZBEncoderBase {
public:
    explicit ZBEncoderVorbis(ZBEncoderDelegate* delegate);
    ~ZBEncoderVorbis() override;

    int init(int bitrate, int sampleRate) override;
    int finish() override;
    void encode(const float* frames, int count) override;
    void setMetadata(const ZBString& artist, const ZBString& title, const ZBString& album) override;
    void flush() override;

    // The serial number of this encoder's Ogg stream (valid after init).
    int getSerial() const { return serial; }

private:
    void emitPages();
    void sendPage();

    ogg_stream_state stream{};
    ogg_page page{};
    ogg_packet packet{};
    vorbis_block block{};
    vorbis_dsp_state dsp{};
    vorbis_info info{};
    vorbis_comment comment{};
    bool headersPending = false;
    bool initialized = false;
    int serial = 0;
    ZBString title;
    ZBString artist;
    ZBString album;
    ZBEncoderDelegate* delegate;
};
