#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/ZBCustomDataImpl.h"
#include "common/ZBPerfTimer.h"
#include "common/ZBString.h"
#include "dsp/engine/ZBAudioSource.h"

class ZBDecoderManager;
class ZBRingBuffer;
class ZBThread;

// Plays one file for pre-listening. A "streamingPreview" thread decodes a second at a time into
// a two-second ring; the audio thread only copies from the ring, or plays silence and wakes the
// thread when the ring runs short.
//
// Threads: render on the audio thread; the streaming step on its own thread (or, built without
// one, wherever the owner calls streamOnce); open, close, seeks and getters on the GUI thread.
// Seeks are requests: the streaming step applies them, and discards a read that began before.
class ZBPreviewPlayer : public ZBAudioSource, public ZBCustomDataImpl {
public:
    enum Notification { kEndReached = 1, kNearEnd = 2 };
    // (flags, tag, owner index, user data); called on the thread that asks getPosition and, once
    // per pass, on the streaming thread, so an end is told even when nobody asks.
    using NotifyFunction = void (*)(int, int, int, void*);

    ZBPreviewPlayer(int ownerIndex, bool autoplay, bool noThread);
    ~ZBPreviewPlayer() override;

    // Opening the file that is already open closes it and returns true.
    bool OpenFileName(const ZBString& path);
    void close();
    void seekToFraction(double x);
    void seekToFrame(int frame);
    double getProgress();
    int getDisplayPosition();

    void playPause(bool play) override;
    bool isLoaded() override;
    double getPosition() override;
    int getLengthSamples() override;
    double getLengthSeconds() override;
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void render(float* out, int frameCount) override;
    void syncPhase(int) override {}

    virtual double getPositionSeconds();
    virtual void setStartSeconds(double seconds);
    virtual void setEndSeconds(double seconds);
    virtual void setStartFrame(int frame);
    virtual void setEndFrame(int frame);
    virtual double getStartSeconds() { return startSeconds.load(); }
    virtual double getEndSeconds() { return endSeconds.load(); }
    virtual int getStartFrame() { return startFrame.load(); }
    virtual int getEndFrame() { return endFrame.load(); }

    void setNotifyFunction(NotifyFunction function, void* userData);
    void setNearEndThreshold(int frames) { nearEndThreshold.store(frames); }
    void setTag(int value) { tag.store(value); }
    int getTag() const { return tag.load(); }
    bool isPlaying() const { return playing.load(); }
    ZBString getPath();

    // One streaming step: applies a pending seek, then tops the ring up by at most one second.
    bool streamOnce();
    // Tests: the decoder (to add fakes), the ring fill and how often the audio thread asked for data.
    ZBDecoderManager& decoderManager() { return *decoder; }
    int getBufferedFrames() const;
    int getWakeRequests() const { return wakeRequests.load(); }

private:
    void wakeStreaming();
    // Hands the raised notices to the notify function.
    void deliverNotices();

    const int ownerIndex;
    const bool autoplay;
    std::atomic<int> tag{-1};
    std::unique_ptr<ZBDecoderManager> decoder;
    std::unique_ptr<float[]> decodeBuffer;
    std::unique_ptr<ZBRingBuffer> ring;

    // Control threads hold it across open and close; the streaming step holds it while it
    // reads, so a close never pulls the decoder from under a read. The audio thread never takes it.
    std::mutex decoderLock;
    // Held for short copies only: ring writes, seek resets and the audio thread's ring reads, so
    // the ring and the play position always change together.
    std::mutex ringLock;

    ZBString path;
    std::atomic<bool> loaded{false};
    std::atomic<bool> playing{false};
    std::atomic<int> lengthFrames{0};
    std::atomic<int> playPosition{0};
    std::atomic<int> decodePosition{0};
    std::atomic<int> seekTarget{-1};        // a seek not yet applied by the streaming step
    std::atomic<uint32_t> seekGeneration{0};

    std::atomic<int> nearEndThreshold{-1};
    std::atomic<int> pendingFlags{0};
    std::atomic<int> raisedMask{0};
    std::atomic<NotifyFunction> notify{nullptr};
    std::atomic<void*> notifyUser{nullptr};

    std::atomic<double> startSeconds{0.0};
    std::atomic<double> endSeconds{-1.0};
    std::atomic<int> startFrame{0};
    std::atomic<int> endFrame{-1};

    std::atomic<int64_t> lastRenderCounter{0};
    std::atomic<int> wakeRequests{0};
    std::unique_ptr<ZBThread> thread;  // last: it stops before anything it uses goes
};
