/*
 * Adapts one ZBFFMpegAudio object to the codec interface; the first open creates it, later opens
 * reuse it, and until then read and getSeconds give 0 and close does nothing.
 */
#include "codecs/ZBDecoderFFMpeg.h"

#include "codecs/ZBFFMpegAudio.h"
#include "common/ZBLogging.h"

ZBDecoderFFMpeg::ZBDecoderFFMpeg(int32_t ownerNumber) : ZBCodecBase(ownerNumber) {}

ZBDecoderFFMpeg::~ZBDecoderFFMpeg()
{
    close();
}

bool ZBDecoderFFMpeg::isSupportedFileName(const ZBString& path)
{
    static const char* const kExtensions[] = {
        "mp3", "mp4", "m4a", "aac", "ogg", "oga", "opus", "wav", "aif", "aiff", "aifc", "au",
        "fla", "flac", "wma", "avi", "asf", "flv", "mkv", "mpg", "mpeg", "divx", "mov", "m4v",
        "vob", "wmv"};
    for (const char* extension : kExtensions)
        if (path.endsWithNoCase(ZBString(extension)))
            return true;
    return false;
}

bool ZBDecoderFFMpeg::open(ZBCodecParams& request)
{
    if (!audio)
        audio = std::make_unique<ZBFFMpegAudio>(ownerNumber);
    // A second open without a close in between is refused before the request or the current source
    // is touched.
    if (audio->isOpen())
        return false;
    // Only paths are judged by extension; a stream goes straight to FFmpeg whatever its path says.
    if (!request.stream && !isSupportedFileName(request.path)) {
        ZBLOG("warning: file not supported '%s'", request.path.toStdString().c_str());
        return false;
    }
    audio->setStopFlag(request.stopFlag);
    return audio->Open(request.path, request.stream, &request.format);
}

int ZBDecoderFFMpeg::read(void* buffer, int frames, int position)
{
    // The untyped buffer is filled as floats, so its size must be reckoned in floats, not bytes.
    return audio ? audio->GetSamples(static_cast<float*>(buffer), frames, position) : 0;
}

float ZBDecoderFFMpeg::getSeconds()
{
    return audio ? audio->getDuration() : 0.0f;
}

void ZBDecoderFFMpeg::close()
{
    if (audio)
        audio->Close();
}
