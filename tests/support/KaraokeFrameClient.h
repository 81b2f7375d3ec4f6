#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZBThread.h"
#include "integrations/runtime/ZBKaraokeClientTable.h"

// The name of the calling thread ("" when it has none).
inline std::string currentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A client on the frame with one karaoke client's shape that records what runs where: the
// first task, each posted request and the clean-up, in the order they ran. A track-delivering
// shape registers it as "frame-<name>" with a prefix no link has, so it never claims a deck's
// track; the song-request shapes stay out of the registry.
class KaraokeFrameClient : public ZBServiceClientFrame {
public:
    using RecordCallback = std::function<bool(int value, std::string ranOn)>;

    explicit KaraokeFrameClient(const ZBKaraokeClientShape& row, bool withThread = true)
        : ZBServiceClientFrame(std::string("frame-") + row.name, shapeOf(row, withThread), ZBString(), nullptr,
                               nullptr, ZBServiceConfig())
    {
        postStartUp([this] { note("first task"); });
    }
    ~KaraokeFrameClient() override { stopClient(); }

    bool isConnected() override { return false; }
    ZBString getTrackURLPrefix() override { return ZBString("frame-test://none/"); }

    // A request in the frame's three layers: value and the name of the thread it ran on come
    // back on queue.
    void record(int value, RecordCallback done, ZBDispatchQueueBase* queue)
    {
        post([this, value, done, queue] {
            const std::string ranOn = currentThreadName();
            note("request " + std::to_string(value));
            if (done)
                answer(queue, std::bind(done, value, ranOn));
        });
    }

    // Occupies a pool worker until the client stops, as a transfer that hangs would; false when
    // the pool refused it.
    bool stallPool(bool high)
    {
        return postToPool(high, [this] {
            ++stalled;
            while (!isStopping())
                ZBThread::sleep(5);
        });
    }

    // Stops the client as its destructor would, so a test can look at it afterwards.
    void stopClientForTest() { stopClient(); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return noted;
    }

    std::atomic<int> stalled{0};
    // Where the clean-up ran: set by cleanup, readable after the client is gone when the test
    // hands its own.
    std::atomic<int>* lateCleanups = nullptr;

protected:
    bool resolveTrack(const ZBString&, int, TrackMedia*, ZBString* error) override
    {
        *error = ZBString("no tracks");
        return false;
    }
    void cleanup() override
    {
        note(isCleanupLate() ? "late clean-up" : "clean-up on " + currentThreadName());
        if (lateCleanups && isCleanupLate())
            ++*lateCleanups;
    }

private:
    static Shape shapeOf(const ZBKaraokeClientShape& row, bool withThread)
    {
        Shape shape = karaokeFrameShape(row);
        shape.withThread = withThread;
        return shape;
    }
    void note(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        noted.push_back(event);
    }

    std::mutex lock;
    std::vector<std::string> noted;
};
