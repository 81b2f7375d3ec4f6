#include "codecs/ZBAudioBroadcast.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <shout/shout.h>

#include "codecs/ZBEncoderMp3.h"
#include "codecs/ZBEncoderVorbis.h"
#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "common/ZBThread.h"

namespace {

constexpr int kRingBytes = 352800;
constexpr int kBlockFrames = 4096;
constexpr int kWorkerPriority = 1;
constexpr int kWorkerPeriodMs = 277;
constexpr int kOpenAttempts = 3;
constexpr int kPollMs = 100;
constexpr int kPendingLimitMs = 10000;
constexpr int kRetryPauseMs = 1000;
constexpr int kHeaderErrorsCounted = 4;
// What libshout may hold back unsent before the link counts as lost: a few seconds of the stream.
constexpr int kQueueSeconds = 4;
constexpr int kQueueFloorBytes = 32768;

std::string utf8(const ZBString& text)
{
    return text.toStdString();
}

// A port text that is not a decimal number becomes 0, which libshout refuses.
int portNumber(const ZBString& text)
{
    const std::string digits = utf8(text);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value < 0 || value > 65535)
        return 0;
    return int(value);
}

}  // namespace

ZBAudioBroadcast::ZBAudioBroadcast()
    // Made now rather than at the first connect: the audio thread may look at the ring at any time.
    : ring(std::make_unique<ZBRingBuffer>(kRingBytes, true)), blockBuffer(new float[size_t(kBlockFrames) * 2])
{
}

ZBAudioBroadcast::~ZBAudioBroadcast()
{
    cancelRequested.store(true);
    if (running.load())
        disconnectRequested.store(true);
    thread.reset();
    // An idle worker is stopped without another pass: close a connection it left open.
    if (running.load() || connection)
        disconnect();
    encoder.reset();
}

void ZBAudioBroadcast::start()
{
    std::lock_guard guard(requestLock);
    // One connect at a time: a start while one is asked for or under way is that connect's. Only
    // behind a connect that a stop cancelled does a new one queue up.
    if (connecting.load() && !cancelRequested.load())
        return;
    if (!connecting.load() && running.load())
        return;
    if (!thread)
        thread = std::make_unique<ZBThread>([this](void* user) { return run(user); }, this, kWorkerPriority,
                                            kWorkerPeriodMs, "audioBroadcast");
    connecting.store(true);
    connectRequested.store(true);
    thread->wakeUp();
}

void ZBAudioBroadcast::stop()
{
    std::lock_guard guard(requestLock);
    if (connectRequested.exchange(false) && !connectUnderWay)
        connecting.store(false);
    cancelRequested.store(true);
    if (running.load())
        disconnectRequested.store(true);
    if (thread)
        thread->wakeUp();
}

int ZBAudioBroadcast::write(const float* frames, int count)
{
    if (!running.load(std::memory_order_acquire))
        return 0;
    if (frames && count > 0)
        ring->write(frames, int32_t(count) * ringChannels * int32_t(sizeof(float)));
    return 1;
}

bool ZBAudioBroadcast::isConnected() const
{
    return running.load(std::memory_order_acquire) && linkUp.load(std::memory_order_acquire);
}

float ZBAudioBroadcast::getStreamedSeconds() const
{
    return running.load(std::memory_order_acquire) ? float(streamedSeconds.load()) : 0.0f;
}

// libshout keeps calling a connection "connected" after its server went away, or while the
// server reads nothing; a failed send or an overfull send queue tells the truth.
bool ZBAudioBroadcast::linkIsUp() const
{
    return !connection || (shout_get_connected(connection) == SHOUTERR_CONNECTED && !linkFailed);
}

void ZBAudioBroadcast::logLinkLostOnce(const char* line)
{
    if (lossLogged)
        return;
    lossLogged = true;
    ZBLOG("%s", line);
}

// A connect taken from the requests: the start that asked for it can no longer be cancelled by
// one another start, only by a stop.
bool ZBAudioBroadcast::takeConnectRequest()
{
    std::lock_guard guard(requestLock);
    if (!connectRequested.load() || running.load())
        return false;
    connectRequested.store(false);
    cancelRequested.store(false);
    // A stop's disconnect request outlives its connection when the stop cancelled the connect it
    // landed on; left standing it would end this new connection.
    disconnectRequested.store(false);
    connectUnderWay = true;
    return true;
}

bool ZBAudioBroadcast::run(void*)
{
    while (takeConnectRequest()) {
        const bool connected = connect();
        if (!connected || cancelRequested.load())
            disconnect();
        std::lock_guard guard(requestLock);
        connectUnderWay = false;
        // A start that queued behind a cancelled connect keeps the broadcaster connecting.
        connecting.store(connectRequested.load(), std::memory_order_release);
    }
    if (running.load()) {
        const int32_t blockBytes = kBlockFrames * ringChannels * int32_t(sizeof(float));
        while (ring->getUsed() >= blockBytes && ring->read(blockBuffer.get(), blockBytes)) {
            encoder->encode(blockBuffer.get(), kBlockFrames);
            streamedSeconds.store(streamedSeconds.load() + double(kBlockFrames) / 44100.0);
        }
        linkUp.store(linkIsUp());
        if (!linkUp.load())
            logLinkLostOnce("broadcast: NOT opened anymore");
    }
    if (disconnectRequested.exchange(false) && running.load())
        disconnect();
    return true;
}

bool ZBAudioBroadcast::connect()
{
    if (!encoder) {
        encoderOK = false;
        if (format == 0) {
            encoder = std::make_unique<ZBEncoderVorbis>(this);
            ZBLOG("broadcast: format: OggVorbis");
        } else if (format == 1) {
            encoder = std::make_unique<ZBEncoderMp3>(this);
            ZBLOG("broadcast: format: Mp3");
        } else {
            ZBLOG("error: broadcast: unknown encoder");
        }
    }
    if (!encoder)
        return false;
    streamedSeconds.store(0.0);
    sendErrors = 0;
    linkFailed = false;
    lossLogged = false;
    ring->reset();

    shout_init();
    // Only ever one live handle: a connect never runs while a connection is open.
    if (connection) {
        ZBLOG("error: broadcast: a connection is still open");
        return false;
    }
    connection = shout_new();
    if (!connection) {
        ZBLOG("Could not allocate shout_t");
        return false;
    }
    shoutMetadata = shout_metadata_new();
    if (!shoutMetadata) {
        ZBLOG("Could not allocate shout_metadata_t");
        return false;
    }
    if (!applySettings() || !openConnection())
        return false;

    ZBLOG("status: connected");
    linkUp.store(true);
    running.store(true, std::memory_order_release);
    encoder->setMetadata(artist, title, album);
    encoderOK = encoder->init(bitrate, sampleRate) == 0;
    ZBLOG("connected to broadcast server (encoderOK=%d)", encoderOK ? 1 : 0);
    // An encoder that cannot start would leave a stream on air sending nothing.
    return encoderOK;
}

bool ZBAudioBroadcast::applySettings()
{
    unsigned int shoutProtocol = SHOUT_PROTOCOL_HTTP;
    if (format == 1) {
        switch (protocol) {
        case 0:
            ZBLOG("broadcast: protocol: Icecast2");
            break;
        case 1:
            shoutProtocol = SHOUT_PROTOCOL_ICY;
            ZBLOG("broadcast: protocol: Shoutcast");
            break;
        case 2:
            shoutProtocol = SHOUT_PROTOCOL_XAUDIOCAST;
            ZBLOG("broadcast: protocol: Icecast1");
            break;
        default:
            ZBLOG("error: broadcast: unknown protocol");
            break;
        }
    } else {
        protocol = 0;   // Vorbis goes to Icecast 2 only
        ZBLOG("broadcast: protocol: Icecast2");
    }

    struct Step {
        int result;
        const char* errorText;
    };
    const std::string bitrateText = std::to_string(bitrate);
    const std::string rateText = std::to_string(sampleRate);
    const std::string channelsText = std::to_string(channels);
    // Applied in order; the first refusal ends the connect. Each call runs only when reached.
    const std::pair<const char*, std::function<int()>> steps[] = {
        {"Error setting protocol: %s", [&] { return shout_set_protocol(connection, shoutProtocol); }},
        {"Error setting format: %s",
         [&] {
             return shout_set_content_format(connection, format == 1 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG,
                                             SHOUT_USAGE_AUDIO, nullptr);
         }},
        {"Error setting hostname: %s", [&] { return shout_set_host(connection, utf8(host).c_str()); }},
        {"Error setting port: %s",
         [&] { return shout_set_port(connection, static_cast<unsigned short>(portNumber(port))); }},
        {"Error setting mount: %s", [&] { return shout_set_mount(connection, utf8(mount).c_str()); }},
        {"Error setting user: %s", [&] { return shout_set_user(connection, utf8(user).c_str()); }},
        {"Error setting password: %s", [&] { return shout_set_password(connection, utf8(password).c_str()); }},
        {"Error setting stream name: %s", [&] { return shout_set_meta(connection, SHOUT_META_NAME, utf8(name).c_str()); }},
        {"Error setting stream description: %s",
         [&] { return shout_set_meta(connection, SHOUT_META_DESCRIPTION, utf8(description).c_str()); }},
        {"Error setting stream genre: %s", [&] { return shout_set_meta(connection, SHOUT_META_GENRE, utf8(genre).c_str()); }},
        {"Error setting stream url: %s", [&] { return shout_set_meta(connection, SHOUT_META_URL, utf8(url).c_str()); }},
        {"Error setting bitrate: %s", [&] { return shout_set_audio_info(connection, SHOUT_AI_BITRATE, bitrateText.c_str()); }},
        {"Error setting samplerate: %s",
         [&] { return shout_set_audio_info(connection, SHOUT_AI_SAMPLERATE, rateText.c_str()); }},
        {"Error setting channels: %s",
         [&] { return shout_set_audio_info(connection, SHOUT_AI_CHANNELS, channelsText.c_str()); }},
        // Non-blocking, so that a server that never answers cannot hold the worker (and a stop)
        // for ever: the open is polled and given up on.
        {"Error setting non-blocking mode: %s", [&] { return shout_set_nonblocking(connection, SHOUT_BLOCKING_NONE); }},
    };
    for (const auto& [errorText, apply] : steps) {
        if (apply() != SHOUTERR_SUCCESS) {
            ZBLOG(errorText, shout_get_error(connection));
            return false;
        }
    }
    return true;
}

bool ZBAudioBroadcast::pauseUnlessCancelled(int ms)
{
    for (int waited = 0; waited < ms; waited += kPollMs) {
        if (cancelRequested.load())
            return false;
        ZBThread::sleep(kPollMs);
    }
    return !cancelRequested.load();
}

// Polls a pending open every 100 ms for at most 10 s. True once connected; false when refused,
// still pending at the end, or cancelled.
bool ZBAudioBroadcast::waitWhilePending()
{
    for (int waited = 0; waited < kPendingLimitMs; waited += kPollMs) {
        if (waited % 1000 == 0)
            ZBLOG("Connection pending. Sleeping...");
        if (!pauseUnlessCancelled(kPollMs))
            return false;
        const int state = shout_get_connected(connection);
        if (state == SHOUTERR_CONNECTED)
            return true;
        if (state != SHOUTERR_BUSY)
            return false;
    }
    return false;
}

bool ZBAudioBroadcast::openConnection()
{
    int failures = 0;
    for (int attempt = 0; attempt < kOpenAttempts && !cancelRequested.load(); ++attempt) {
        shout_close(connection);
        const int result = shout_open(connection);
        if (result == SHOUTERR_SUCCESS || result == SHOUTERR_CONNECTED)
            return true;
        if (result == SHOUTERR_BUSY && waitWhilePending())
            return true;
        if (cancelRequested.load())
            break;
        ZBLOG("Shoutcast failed connect. Failures:%d", ++failures);
        // libshout's own reason (refused, wrong password, mount in use); it never holds the password.
        ZBLOG("broadcast: the server did not take the stream: %s", shout_get_error(connection));
        if (attempt + 1 < kOpenAttempts && !pauseUnlessCancelled(kRetryPauseMs))
            break;
    }
    ZBLOG("status: NOT connected");
    return false;
}

void ZBAudioBroadcast::disconnect()
{
    // The end of the stream still goes out while the link is up, then the audio thread stops.
    if (encoder && encoderOK)
        encoder->flush();
    running.store(false, std::memory_order_release);
    linkUp.store(false);
    streamedSeconds.store(0.0);
    if (shoutMetadata)
        shout_metadata_free(shoutMetadata);
    shoutMetadata = nullptr;
    if (connection) {
        shout_close(connection);
        shout_free(connection);
        connection = nullptr;
    }
    shout_shutdown();
    encoder.reset();
    encoderOK = false;
    ZBLOG("disconnected from broadcast server");
}

void ZBAudioBroadcast::encodedDataReady(const uint8_t* header, const uint8_t* body, int32_t headerLength,
                                        int32_t bodyLength)
{
    // After a lost link nothing more is sent: the data is dropped and nothing more is logged.
    if (!running.load() || !connection || linkFailed)
        return;
    // Non-blocking: BUSY means the data was queued for sending.
    auto sent = [this](int result) {
        if (result == SHOUTERR_SOCKET || result == SHOUTERR_UNCONNECTED || result == SHOUTERR_NOCONNECT)
            linkFailed = true;
        return result == SHOUTERR_SUCCESS || result == SHOUTERR_BUSY;
    };
    if (headerLength > 0 && !sent(shout_send(connection, header, size_t(headerLength)))) {
        ZBLOG("DEBUG: Send error: %s", shout_get_error(connection));
        if (sendErrors < kHeaderErrorsCounted)
            ++sendErrors;
        else if (shout_get_connected(connection) != SHOUTERR_CONNECTED)
            logLinkLostOnce("broadcast: Lost connection to streaming server");
    }
    if (!linkFailed && !sent(shout_send(connection, body, size_t(bodyLength))))
        ZBLOG("DEBUG: Send error: %s", shout_get_error(connection));
    const ssize_t queued = shout_queuelen(connection);
    // A server that stopped reading: libshout would queue the stream without end.
    if (queued > queueLimitBytes()) {
        linkFailed = true;
        logLinkLostOnce("broadcast: Lost connection to streaming server");
        return;
    }
    if (queued > 0)
        ZBLOG("DEBUG: queue length: %d", int(queued));
}

int ZBAudioBroadcast::queueLimitBytes() const
{
    return std::max(kQueueFloorBytes, bitrate * 1000 / 8 * kQueueSeconds);
}
