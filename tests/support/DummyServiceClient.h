#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/runtime/ZBServiceClientFrame.h"

// What a browser plugin hands a client besides its configuration.
struct DummyServiceHand {
    ZBString folder;
    ZBServiceClientFrame::NotifyCallback notify;
    ZBDispatchQueueBase* notifyQueue = nullptr;
};

// A service client on the frame for tests and benchmarks: "dummy", links "dummy://track/<id>",
// the bytes of a track at <ServiceDummyTrackBase>/tracks/<id> of a loopback server.
class DummyServiceClient : public ZBServiceClientFrame {
public:
    static constexpr const char* kTrackBaseKey = "TrackBase";

    using EchoCallback = std::function<bool(bool ok, ZBString error, int value)>;

    // A configuration whose tracks come from baseUrl (a ServiceTestServer's).
    static ZBServiceConfig configFor(const std::string& baseUrl, const std::string& caFile = "")
    {
        ZBServiceConfig config;
        config.clientName = "Dummy";
        config.settings["ServiceDummyTrackBase"] = baseUrl;
        config.caFile = caFile;
        config.stallSeconds = 30;
        return config;
    }

    static Shape shapeWith(int periodMs, bool withThread = true)
    {
        Shape shape;
        shape.service = "dummy";
        shape.periodMs = periodMs;
        shape.lowPool = true;
        shape.highPool = true;
        shape.withThread = withThread;
        return shape;
    }

    using Hand = DummyServiceHand;

    explicit DummyServiceClient(ZBServiceConfig config, Shape shape = shapeWith(10), int64_t assumedLength = 10 << 20,
                                Hand hand = Hand())
        : ZBServiceClientFrame("dummy", std::move(shape), hand.folder, hand.notify, hand.notifyQueue, std::move(config)),
          assumedLength(assumedLength)
    {
        // The start-up task reports the connection as the real clients' sign-in does.
        postStartUp([this] {
            startedOn = std::this_thread::get_id();
            postNotification(kConnectionChanged, ZBString("connected"));
        });
    }
    ~DummyServiceClient() override { stopClient(); }

    bool isConnected() override { return true; }
    ZBString getTrackURLPrefix() override { return ZBString("dummy://track/"); }

    // A public request in its three layers: value comes back on queue, in order.
    void echo(int value, EchoCallback done, ZBDispatchQueueBase* queue)
    {
        post([this, value, done, queue] {
            ranOnClientThread.fetch_add(std::this_thread::get_id() == startedOn ? 1 : 0);
            ++tasksRun;
            if (done)
                answer(queue, std::bind(done, true, ZBString(), value));
        });
    }

    // Play reports only post: the record is kept on the client's thread.
    void onPlaybackEvent(PlaybackEvent event, std::shared_ptr<ZBIntegrationPluginData>) override
    {
        post([this, type = event.type] {
            std::lock_guard<std::mutex> guard(eventsLock);
            events.push_back(type);
        });
    }
    std::vector<int> receivedEvents()
    {
        std::lock_guard<std::mutex> guard(eventsLock);
        return events;
    }

    // Stops the client as its destructor would, so a test can post to a stopped client.
    void stop() { stopClient(); }

    std::atomic<int> tasksRun{0};
    std::atomic<int> ranOnClientThread{0};
    // Counted where the test can still read it after the client is gone; may be null.
    std::atomic<int>* cleanups = nullptr;

protected:
    bool resolveTrack(const ZBString& trackId, int, TrackMedia* media, ZBString* error) override
    {
        std::string failure;
        if (!getConfig().address(kTrackBaseKey, "/tracks/" + trackId.toStdString(), &media->url, &failure)) {
            *error = ZBString(failure);
            return false;
        }
        media->assumedLength = assumedLength;
        return true;
    }
    ZBString downloadStatusError(int status) override
    {
        return ZBString("dummy: the service answered " + std::to_string(status));
    }
    void cleanup() override
    {
        if (cleanups)
            ++*cleanups;
    }

private:
    const int64_t assumedLength;
    std::thread::id startedOn;
    std::mutex eventsLock;
    std::vector<int> events;
};
