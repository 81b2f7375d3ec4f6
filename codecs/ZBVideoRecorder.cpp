/*
 * Records pictures and stereo float sound into one media file through FFmpeg. Callers hand
 * pictures to a queue and sound to a ring buffer; a worker thread opens the file and then empties
 * both on each pass, scaling and encoding the pictures and repeating or skipping them so that the
 * file keeps pace with the clock. stop joins the worker and finishes the rest on the calling
 * thread, so the session has one user at a time. setFormat is refused while recording, so it must
 * come before start.
 */
#include "codecs/ZBVideoRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "codecs/ZBFFMpegSetup.h"
#include "common/ZBLogging.h"
#include "common/ZBPerfTimer.h"
#include "common/ZBRingBuffer.h"
#include "common/ZBThread.h"

namespace {

constexpr int kAudioRingBytes = 352800;
// One audio frame is two 4-byte floats, so the ring's 352800 bytes are 44100 frames, the same
// number audioBuffer is sized for.
constexpr int kFrameBytes = 8;
constexpr int kMaxAudioBlock = 44100;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 360;
constexpr int kMinFrameSide = 100;
constexpr int kMaxCopies = 10;
constexpr int kGopSize = 12;
constexpr int kWorkerPriority = 0;
constexpr int kWorkerPeriodMs = 60;
constexpr size_t kMaxPathBytes = 4095;

double counterSeconds()
{
    return double(ZBPerfTimer::readCounter()) / double(ZBPerfTimer::readFrequency());
}

}  // namespace

std::function<int(AVFrame*)> ZBVideoRecorder::frameBufferAllocator;
std::function<void()> ZBVideoRecorder::beforeEncodingHook;

ZBVideoRecorder::ZBVideoRecorder(Clock givenClock)
    : clock(givenClock ? std::move(givenClock) : Clock(counterSeconds)),
      audioRing(std::make_unique<ZBRingBuffer>(kAudioRingBytes, true))
{
    initFFmpeg();
}

ZBVideoRecorder::~ZBVideoRecorder()
{
    stop();
    thread.reset();
    freeQueuedFrames();
    releaseFFmpeg();
}

double ZBVideoRecorder::now() const
{
    return clock();
}

// Gives the length of one frame as a fraction of a second: 29.97 becomes 1001/30000. A rate not
// within 0.02 of any entry, such as 12, gets 1/15.
void ZBVideoRecorder::timeBaseFor(double rate, int& numerator, int& denominator)
{
    struct Standard {
        double rate;
        int num;
        int den;
    };
    static const Standard standards[] = {
        {23.976, 1001, 24000}, {24, 1, 24}, {25, 1, 25},  {29.97, 1001, 30000},
        {30, 1, 30},           {50, 1, 50}, {59.94, 1001, 60000}, {60, 1, 60},
    };
    numerator = 1;
    denominator = 15;
    for (const Standard& s : standards) {   // a later match wins: 23.99 is 24
        if (std::fabs(s.rate - rate) < 0.02) {
            numerator = s.num;
            denominator = s.den;
        }
    }
}

// drift is how many frames the file lags behind the clock; below zero it is ahead. -2 gives 0
// copies, 0.5 gives 1, 3.7 gives 3 and 25 gives 10. The slack of 1.1 either way absorbs small
// jitter, and a gap above the cap is closed over the next pictures.
int ZBVideoRecorder::copiesForDrift(double drift)
{
    if (drift < -1.1)
        return 0;
    int count = 1;
    if (drift > 1.1)
        count = int(drift);
    return std::min(count, kMaxCopies);
}

bool ZBVideoRecorder::setFormat(int newWidth, int newHeight, double rate, int, uint32_t newVideoBitrate,
                                uint32_t newAudioBitrate, bool newRgba)
{
    if (recording.load())
        return false;
    frameRate = rate > 0.0 ? rate : 30.0;
    width = std::max(newWidth, kMinWidth);
    height = std::max(newHeight, kMinHeight);
    // The caller's bit rates and pixel order are what the recording menu chose.
    videoBitrate = newVideoBitrate;
    audioBitrate = newAudioBitrate;
    rgba = newRgba;
    return true;
}

// Returns before the file is open: the worker opens it on its first pass, and a failure shows only
// in recording turning false. Pictures and sound handed over until then wait in the queue and the
// ring.
bool ZBVideoRecorder::start(const ZBString& newPath)
{
    if (recording.load())
        return false;
    thread.reset();   // a worker left from a start that failed
    // A caller that passed the recording check just before the last stop can queue a picture after
    // stop's clean-up; it must not end up in this recording.
    freeQueuedFrames();
    path = newPath;
    framesTaken.store(0);
    audioFramesEncoded = 0;
    audioRing->reset();
    openedAt.store(now());
    startRequested.store(true);
    // Set after the fields above: the release pairs with the acquire in addVideoFrame and
    // writeAudio, so a caller that sees true also sees the new openedAt and the reset ring.
    recording.store(true, std::memory_order_release);
    thread = std::make_unique<ZBThread>([this](void* user) { return run(user); }, this, kWorkerPriority,
                                        kWorkerPeriodMs, "videoRecording");
    return true;
}

void ZBVideoRecorder::stop()
{
    const bool wasRecording = recording.exchange(false);
    if (!thread)
        return;
    thread.reset();   // joins the worker: the session is ours from here on
    // A worker held off by a busy machine may not have opened the file yet: what was handed
    // over still belongs in it.
    if (wasRecording && startRequested.exchange(false))
        openRequestedSession();
    if (wasRecording && sessionActive) {
        // Pictures go first, since takeFrames also takes whole audio blocks along the way.
        // takeAudio(true) then sends the last partial block, and closeSession flushes the
        // encoders.
        takeFrames(false);
        takeAudio(true);
        closeSession();
    }
    startRequested.store(false);
    framesTaken.store(0);
    audioFramesEncoded = 0;
    audioRing->reset();
    freeQueuedFrames();
}

// On true the recorder owns pixels and frees them with delete[]; on false they stay with the
// caller. The array holds four bytes a pixel without row padding. A negative side means the
// recording's own size, while 0 to 99 is refused.
bool ZBVideoRecorder::addVideoFrame(uint8_t* pixels, int frameWidth, int frameHeight, int flip)
{
    if (!recording.load(std::memory_order_acquire) || !pixels)
        return false;
    if (frameWidth < 0)
        frameWidth = width;
    if (frameHeight < 0)
        frameHeight = height;
    if (frameWidth < kMinFrameSide || frameHeight < kMinFrameSide)
        return false;
    // At most a second of pictures waits: beyond that the encoder cannot keep up and holding
    // more would only eat memory. The drift rule fills the gap in the file.
    const double time = std::max(0.0, now() - openedAt.load());
    if (queued.load() >= int(std::ceil(frameRate))) {
        if (time - lastDropLog.load() >= 1.0) {
            lastDropLog.store(time);
            ZBLOG("video recording: the encoder is behind, pictures are dropped");
        }
        return false;
    }
    auto* frame = new ZBRecorderFrame{pixels, frameWidth, frameHeight, flip, time};
    // Counted before it is queued, so that the worker's fetch_sub cannot come first and take the
    // count below zero.
    queued.fetch_add(1);
    frames.enqueue(frame);
    return true;
}

void ZBVideoRecorder::writeAudio(const float* samples, int count)
{
    if (recording.load(std::memory_order_acquire) && samples && count > 0)
        audioRing->write(samples, int32_t(count) * kFrameBytes);
}

int ZBVideoRecorder::getQueuedAudioFrames() const
{
    return audioRing->getUsed() / kFrameBytes;
}

float ZBVideoRecorder::getRecordedSeconds() const
{
    return float(double(framesTaken.load()) / frameRate);
}

void ZBVideoRecorder::freeQueuedFrames()
{
    ZBRecorderFrame* frame = nullptr;
    while (frames.try_dequeue(frame)) {
        queued.fetch_sub(1);
        delete[] frame->pixels;
        delete frame;
    }
}

bool ZBVideoRecorder::run(void*)
{
    if (startRequested.exchange(false) && !openRequestedSession()) {
        // The recording ends here: pictures are refused instead of piling up.
        recording.store(false, std::memory_order_release);
        freeQueuedFrames();
        return false;
    }
    if (!sessionActive)
        return true;
    takeFrames(true);
    // Every pass takes the audio, pictures or not: a stalled renderer must not cost sound.
    takeAudio(false);
    return true;
}

bool ZBVideoRecorder::openRequestedSession()
{
    std::string utf8 = path.toStdString();
    if (utf8.size() > kMaxPathBytes)
        utf8.resize(kMaxPathBytes);
    // A failure can leave contexts half built. closeSession frees them and writes no trailer,
    // because sessionActive is still false.
    if (!openSession(utf8)) {
        closeSession();
        ZBLOG("error on 'muxStartSession'");
        return false;
    }
    ZBLOG("'muxStartSession' OK");
    if (!audioBuffer)
        audioBuffer.reset(new float[size_t(kMaxAudioBlock) * 2]);
    sessionActive = true;
    return true;
}

void ZBVideoRecorder::takeFrames(bool worker)
{
    ZBRecorderFrame* frame = nullptr;
    // The worker leaves the rest to a stop under way, which joins it and carries on at its
    // own priority: a worker at the lowest priority on a busy machine would keep stop waiting.
    while ((!worker || recording.load(std::memory_order_acquire)) && frames.try_dequeue(frame)) {
        queued.fetch_sub(1);
        if (frame->flip) {
            const size_t rowBytes = size_t(frame->width) * 4;
            std::vector<uint8_t> row(rowBytes);
            for (int top = 0, bottom = frame->height - 1; top < bottom; ++top, --bottom) {
                uint8_t* a = frame->pixels + size_t(top) * rowBytes;
                uint8_t* b = frame->pixels + size_t(bottom) * rowBytes;
                std::memcpy(row.data(), a, rowBytes);
                std::memcpy(a, b, rowBytes);
                std::memcpy(b, row.data(), rowBytes);
            }
        }
        if (beforeEncodingHook)
            beforeEncodingHook();
        encodePicture(*frame);
        delete[] frame->pixels;
        delete frame;
        framesTaken.fetch_add(1);
        takeAudio(false);
    }
}

void ZBVideoRecorder::takeAudio(bool last)
{
    if (!audio.codec || !audioBuffer)
        return;
    const int block = audio.blockFrames();
    // Only whole blocks are encoded here, and a block must fit in audioBuffer. With a block of
    // 1024 and 2500 frames waiting at the start, two blocks go at positions 0 and 1024, and 452
    // frames stay for the next pass, or for encodeLast when last is set.
    while (audioRing->getUsed() >= block * kFrameBytes && audioRing->read(audioBuffer.get(), block * kFrameBytes)) {
        audio.encodeFrame(audioBuffer.get(), block, audioFramesEncoded);
        audioFramesEncoded += block;
    }
    if (!last)
        return;
    const int rest = audioRing->getUsed() / kFrameBytes;
    if (rest > 0 && audioRing->read(audioBuffer.get(), rest * kFrameBytes)) {
        audio.encodeLast(audioBuffer.get(), rest, audioFramesEncoded);
        audioFramesEncoded += rest;
    }
}

bool ZBVideoRecorder::openSession(const std::string& utf8Path)
{
    // The file name's extension picks the container. An unknown one leaves formatContext null, so
    // past the check below guessed is known to be set.
    const AVOutputFormat* guessed = av_guess_format(nullptr, utf8Path.c_str(), nullptr);
    if (guessed)
        avformat_alloc_output_context2(&formatContext, guessed, nullptr, utf8Path.c_str());
    if (!formatContext) {
        ZBLOG("MUX: ERROR - Can't allocate output format context.\n");
        return false;
    }
    ZBLOG("guessedFormat name='%s', long_name='%s', mime_type='%s'", guessed->name,
          guessed->long_name ? guessed->long_name : "", guessed->mime_type ? guessed->mime_type : "");
    ZBLOG("guessedFormat audio_codec=%d, video_codec=%d, subtitle_codec=%d", int(guessed->audio_codec),
          int(guessed->video_codec), int(guessed->subtitle_codec));
    if (!addVideoStream() || !audio.addStream(formatContext, audioBitrate))
        return false;

    av_dump_format(formatContext, 0, utf8Path.c_str(), 1);
    if (!(guessed->flags & AVFMT_NOFILE)) {
        ZBLOG("MUX: open");
        if (avio_open(&formatContext->pb, utf8Path.c_str(), AVIO_FLAG_WRITE) < 0) {
            ZBLOG("MUX: ERROR - Can't open output file '%s' to write.\n", utf8Path.c_str());
            return false;
        }
    }
    return writeMuxHeader(formatContext, "200000");
}

bool ZBVideoRecorder::addVideoStream()
{
    // Every recording's video is MPEG-4 Part 2, whatever the container would pick.
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) {
        ZBLOG("MUX: ERROR - Can't find video encoder for '%s'.\n", avcodec_get_name(AV_CODEC_ID_MPEG4));
        return false;
    }
    ZBLOG("MUX: using video encoder/codec '%s'.\n", encoder->name);
    videoStream = avformat_new_stream(formatContext, nullptr);
    videoCodec = videoStream ? avcodec_alloc_context3(encoder) : nullptr;
    if (!videoCodec) {
        ZBLOG("MUX: ERROR - Can't add video stream to output file.\n");
        return false;
    }
    videoStream->id = int(formatContext->nb_streams) - 1;
    int num = 1;
    int den = 15;
    timeBaseFor(frameRate, num, den);
    videoCodec->codec_type = AVMEDIA_TYPE_VIDEO;
    videoCodec->time_base = AVRational{num, den};
    // The stream's time base is only a wish: writing the header may change it, which is why
    // sendVideo rescales each packet.
    videoStream->time_base = videoCodec->time_base;
    videoCodec->framerate = AVRational{den, num};
    videoCodec->bit_rate = videoBitrate;
    videoCodec->width = width;
    videoCodec->height = height;
    videoCodec->gop_size = kGopSize;
    videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    videoCodec->max_b_frames = 1;
    // Such containers keep the codec's headers once for the whole file, and the encoder must know
    // this before avcodec_open2. The parameters are copied after the opening, so that they include
    // the headers the encoder made.
    if (formatContext->oformat->flags & AVFMT_GLOBALHEADER)
        videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(videoCodec, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(videoStream->codecpar, videoCodec) < 0) {
        ZBLOG("MUX: ERROR - Can't open video codec.\n");
        return false;
    }
    ZBLOG("MUX: Video Output Codec Timebase: %d / %d, STREAM Timebase: %d / %d\n", videoCodec->time_base.num,
          videoCodec->time_base.den, videoStream->time_base.num, videoStream->time_base.den);
    picture = av_frame_alloc();
    if (!picture) {
        ZBLOG("MUX: ERROR - Can't allocate video conversion frame structure.\n");
        return false;
    }
    picture->format = videoCodec->pix_fmt;
    picture->width = width;
    picture->height = height;
    const int allocated = frameBufferAllocator ? frameBufferAllocator(picture) : av_frame_get_buffer(picture, 32);
    if (allocated < 0) {
        // Out of memory ends this recording, not the program.
        ZBLOG("MUX: ERROR - Could not allocate the video frame data\n");
        return false;
    }
    framesSent = 0;
    framesWritten = 0;
    return true;
}

int ZBVideoRecorder::encodePicture(ZBRecorderFrame& frame)
{
    const AVPixelFormat sourceFormat = rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
    // The scaler is kept from picture to picture and rebuilt only when the source size or pixel
    // order changes. A failed build leaves it null, so the next picture tries again.
    if (!scaler || scalerWidth != frame.width || scalerHeight != frame.height || scalerFormat != sourceFormat) {
        sws_freeContext(scaler);
        ZBLOG("MUX: creating video frame conversion context (from: w=%d, h=%d; to: w=%d, h=%d;).\n", frame.width,
              frame.height, width, height);
        scaler = sws_getContext(frame.width, frame.height, sourceFormat, width, height, videoCodec->pix_fmt,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
        scalerWidth = frame.width;
        scalerHeight = frame.height;
        scalerFormat = sourceFormat;
        if (!scaler) {
            ZBLOG("MUX: ERROR - Can't create input to output video frame conversion context.\n");
            return -1;
        }
    }
    // The encoder may still hold a reference to the last picture's buffers. This gives the frame
    // buffers of its own in that case, so sws_scale does not write over a picture still in use.
    if (av_frame_make_writable(picture) < 0) {
        ZBLOG("MUX: ERROR - av_frame_make_writable");
        return -1;
    }
    const uint8_t* source[1] = {frame.pixels};
    const int sourceStride[1] = {frame.width * 4};
    sws_scale(scaler, source, sourceStride, 0, frame.height, picture->data, picture->linesize);

    // How far the file is behind the clock, in frames. Pictures given to the encoder count, not
    // packets it has released: those lag by the B-frame the encoder holds back.
    const double secondsPerFrame = av_q2d(videoCodec->time_base);
    // At 1/30 s a frame, a picture of time 2.01 stands at 60.3 frames. With 57 sent the drift is
    // 3.3, so it is sent three times, as frames 57, 58 and 59.
    const double drift = frame.time / secondsPerFrame - double(framesSent);
    const int copies = copiesForDrift(drift);
    if (copies == 0) {
        ZBLOG("MUX: DROPPING frame!\n");
        return 0;
    }
    if (copies != 1)
        ZBLOG("MUX: DUPING %d frames\n", copies - 1);
    for (int i = 0; i < copies; ++i) {
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        picture->pts = framesSent++;
        if (sendVideo(picture) < 0)
            return -1;
    }
    return 0;
}

// A null frame tells the encoder that no more pictures come, so it gives up those it holds back.
// It accepts no further picture after that.
int ZBVideoRecorder::sendVideo(const AVFrame* frameOrNull)
{
    if (avcodec_send_frame(videoCodec, frameOrNull) < 0) {
        ZBLOG("MUX: ERROR - Video encoding failed.\n");
        return -1;
    }
    AVPacket* packet = av_packet_alloc();
    int result = 0;
    while (packet) {
        const int received = avcodec_receive_packet(videoCodec, packet);
        // EAGAIN means the encoder wants another picture first, EOF that it is empty after the
        // null frame. One picture can release no packet or several.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0) {
            ZBLOG("MUX: ERROR - Video encoding failed.\n");
            result = -1;
            break;
        }
        av_packet_rescale_ts(packet, videoCodec->time_base, videoStream->time_base);
        packet->stream_index = videoStream->index;
        // The muxer may hold packets back to order them with the audio by time, and it takes over
        // the packet's data. After a failed write the loop goes on, so the encoder is still
        // emptied.
        if (av_interleaved_write_frame(formatContext, packet) < 0) {
            ZBLOG("MUX: ERROR - Video frame write failed.\n");
            result = -1;
        } else {
            ++framesWritten;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return result;
}

// The order matters: flushed packets need the open file, the trailer follows the last packet, and
// only then are the encoders, the file and the context released. FFmpeg's free functions accept
// null, so this also clears a session whose opening failed half way.
void ZBVideoRecorder::closeSession()
{
    if (sessionActive) {
        // Both encoders give up what they hold, so the file ends with every picture and sound.
        sendVideo(nullptr);
        audio.drain();
        ZBLOG("'muxEndSession' starting");
        av_write_trailer(formatContext);
    }
    avcodec_free_context(&videoCodec);
    audio.closeStream();
    if (formatContext && !(formatContext->oformat->flags & AVFMT_NOFILE))
        avio_closep(&formatContext->pb);
    avformat_free_context(formatContext);
    formatContext = nullptr;
    // The stream belonged to the format context freed above, so only the pointer is cleared.
    videoStream = nullptr;
    av_frame_free(&picture);
    sws_freeContext(scaler);
    scaler = nullptr;
    scalerFormat = -1;
    framesWritten = 0;
    if (sessionActive)
        ZBLOG("'muxEndSession' OK");
    sessionActive = false;
}
