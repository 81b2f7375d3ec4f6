#pragma once

// Waits for the library worker: counts the "entries changed" notifications of a list, which the
// worker sends once per file it took (added or refused).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "database/ZBList.h"

namespace bench {

// Counts a list's "entries changed" notifications.
class NotificationCounter : public ZBNotifyListRefresh {
public:
    explicit NotificationCounter(ZBList* watched) : list(watched) { list->addObserver(this); }
    ~NotificationCounter() override { list->removeObserver(this); }
    void notify(int code) override
    {
        std::lock_guard guard(mutex);
        if (code == 0)
            ++count;
        changed.notify_all();
    }
    bool waitFor(int64_t n)
    {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(120), [&] { return count >= n; });
    }

private:
    ZBList* list;
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;
};

}  // namespace bench
