#pragma once

// Servers that hold a client's request for minutes, and the destruction of a client on a thread
// of its own while they do: what the shutdown tests and the destruction benchmark share.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/support/ServiceTestServer.h"

namespace held_requests {

// Longer than any test waits: only the client's abort can end a request held this long.
constexpr int64_t kHoldMs = 10 * 60 * 1000;
// The stall limit the clients get, far beyond the test's deadline, so it is never what ends a
// held request.
constexpr int kStallSeconds = 5 * 60;

// A server that takes the request and says nothing at all.
inline ServiceAnswer silent()
{
    return ServiceAnswer::json(200, "{}").withDelay(kHoldMs);
}

// A server that answers at once and then drips a long body a byte at a time, just fast enough
// for a transfer's lowest-rate limit never to end it.
inline ServiceAnswer dripping()
{
    return ServiceAnswer::text(200, std::string(1 << 20, ' '), "application/json").withDrip(1, 400);
}

struct Behaviour {
    const char* name;
    ServiceAnswer (*answer)();
};
inline const Behaviour kBehaviours[] = {{"silent", silent}, {"dripping", dripping}};

// The client's settings with the stall limit above.
inline ZBServiceConfig patient(ZBServiceConfig config)
{
    config.stallSeconds = kStallSeconds;
    return config;
}

// Runs a destruction on a thread of its own, so a test can wait for it with a deadline and still
// end a destruction that hangs (by stopping the server) before it joins.
class BackgroundDestruction {
public:
    explicit BackgroundDestruction(std::function<void()> destroy)
        : thread([this, destroy = std::move(destroy)] {
              destroy();
              std::lock_guard guard(lock);
              finished = true;
              changed.notify_all();
          })
    {
    }
    ~BackgroundDestruction() { thread.join(); }
    BackgroundDestruction(const BackgroundDestruction&) = delete;
    BackgroundDestruction& operator=(const BackgroundDestruction&) = delete;

    // True once the destruction returned; false when limit passed first.
    bool finishedWithin(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [this] { return finished; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;  // guarded by lock
    std::thread thread;
};

// Destroys the client (destroy) while server holds its request: true when the destruction
// returned within the deadline. A destruction still waiting then is released by stopping the
// server, so the caller's next steps run either way.
inline bool destroyedWhileHeld(ServiceTestServer& server, const std::function<void()>& destroy,
                               std::chrono::seconds deadline = std::chrono::seconds(30))
{
    BackgroundDestruction destruction(destroy);
    const bool returned = destruction.finishedWithin(deadline);
    if (!returned)
        server.stop();
    return returned;
}

}  // namespace held_requests
