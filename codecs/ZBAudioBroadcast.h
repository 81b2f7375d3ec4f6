#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "codecs/ZBEncoderDelegate.h"
#include "common/ZBString.h"

class ZBEncoderBase;
class ZBRingBuffer;
class ZBThread;
struct shout;
struct _util_dict;

// Sends the live master to an Internet radio server as a source client (Icecast 2, Shoutcast or
// Icecast 1) through libshout, encoded as Ogg Vorbis or MP3. The audio thread writes every master
// block into a ring; the "audioBroadcast" worker connects, encodes whole 4,096-frame blocks and
// sends them. There is no automatic reconnection.
//
// The settings are plain fields the caller fills before start; they take effect at the next
// connect. The source password has no built-in value here: the caller sets it from the
// "BroadcastPass" setting. It is never logged.
class ZBAudioBroadcast : public ZBEncoderDelegate {
public:
    ZBAudioBroadcast();
    ~ZBAudioBroadcast() override;
    ZBAudioBroadcast(const ZBAudioBroadcast&) = delete;
    ZBAudioBroadcast& operator=(const ZBAudioBroadcast&) = delete;

    // GUI thread. Asks the worker to connect (made at the first start); nothing while running or
    // while a connect is asked for or under way, unless a stop cancelled that one: the new connect
    // then follows it.
    void start();
    // GUI thread. Asks the worker to disconnect, and cancels a connect asked for or under way.
    void stop();
    // Audio thread. 0 when not running; else queues the block whole (or drops it) and returns 1.
    int write(const float* frames, int count);
    // Any thread. False also once the link is lost: a send failed on the socket, or the server
    // stopped reading and a few seconds of the stream waited unsent.
    bool isConnected() const;
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // Any thread. True from start until the worker has connected or given up.
    bool isConnecting() const { return connecting.load(std::memory_order_acquire); }
    float getStreamedSeconds() const;

    // Worker thread (the encoder's output).
    void encodedDataReady(const uint8_t* header, const uint8_t* body, int32_t headerLength,
                          int32_t bodyLength) override;

    // Settings.
    int protocol = 0;   // 0 Icecast 2, 1 Shoutcast, 2 Icecast 1
    int format = 0;     // 0 Ogg Vorbis, 1 MP3
    int bitrate = 128;  // kilobits per second
    int channels = 2;
    int sampleRate = 44100;
    ZBString host{"127.0.0.1"};
    ZBString port{"8000"};
    ZBString user{"source"};
    ZBString password;
    ZBString mount{"/stream1"};
    ZBString name{"stream1"};
    ZBString description{"Live music"};
    ZBString url{"https://www.example.com/"};
    ZBString genre{"Live"};
    ZBString artist{"Artist"};
    ZBString title{"Title"};
    ZBString album{"Album"};
    bool updateMetadata = true;   // kept for the settings; not acted on here

private:
    bool run(void*);   // "audioBroadcast" worker
    bool connect();
    bool applySettings();
    bool openConnection();
    bool waitWhilePending();
    bool pauseUnlessCancelled(int ms);
    void disconnect();
    bool linkIsUp() const;
    bool takeConnectRequest();
    void logLinkLostOnce(const char* line);
    int queueLimitBytes() const;

    std::mutex requestLock;   // start, stop and the worker taking or ending a connect
    bool connectUnderWay = false;   // under requestLock
    std::atomic<bool> running{false};
    std::atomic<bool> connectRequested{false};
    std::atomic<bool> disconnectRequested{false};
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> linkUp{false};
    std::atomic<bool> connecting{false};
    std::atomic<double> streamedSeconds{0.0};
    std::unique_ptr<ZBRingBuffer> ring;
    std::unique_ptr<float[]> blockBuffer;
    int ringChannels = 2;
    shout* connection = nullptr;
    _util_dict* shoutMetadata = nullptr;
    std::unique_ptr<ZBEncoderBase> encoder;
    bool encoderOK = false;
    int sendErrors = 0;
    bool linkFailed = false;   // worker: a send failed, or the send queue overflowed
    bool lossLogged = false;   // worker: the lost link was logged for this connection
    std::unique_ptr<ZBThread> thread;   // last: it goes first
};
