#pragma once

#include <cjson/cJSON.h>

#include <atomic>
#include <functional>
#include <string>

#include "integrations/karaokenet/ZBKaraokeNet.h"

// The song shop client with its request routine and account steps reachable from tests and
// benchmarks. Each step runs on the client's queue, as the client runs it.
class KaraokeNetProbe : public ZBKaraokeNet {
public:
    using ZBKaraokeNet::ZBKaraokeNet;
    using ResultCallback = ZBKaraokeNet::ResultCallback;

    // A step on the client's queue, its result and error text answered on queue.
    void runStep(std::function<bool(std::string*)> step, ResultCallback done, ZBDispatchQueueBase* queue)
    {
        post([step = std::move(step), done = std::move(done), queue] {
            std::string error;
            const bool ok = step(&error);
            answer(queue, std::bind(done, 0, 0.0, ok, ZBString(error)));
        });
    }

    // Runs work on the client's queue and waits until it has run there.
    void runOnQueueAndWait(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        runStep([&](std::string*) {
            work();
            done.store(true);
            done.notify_one();
            return true;
        }, [](int, double, bool, ZBString) { return true; }, nullptr);
        done.wait(false);
    }

    // The client's queue only. One request of the endpoint through the client's request routine;
    // the compact reply goes to reply.
    bool sendOnQueue(Endpoint endpoint, const ZBCurlRequest::Map* parameters, std::string* reply,
                     std::string* error)
    {
        cJSON* answered = nullptr;
        const bool ok = sendShopRequest(endpoint, parameters, &answered, error);
        char* printed = answered ? cJSON_PrintUnformatted(answered) : nullptr;
        *reply = printed ? printed : "";
        cJSON_free(printed);
        cJSON_Delete(answered);
        return ok;
    }

    using ZBKaraokeNet::downloadCatalog;
    using ZBKaraokeNet::downloadPurchasedTrack;
    using ZBKaraokeNet::fillCatalogList;
    using ZBKaraokeNet::getOrders;
    using ZBKaraokeNet::getSession;
    using ZBKaraokeNet::getStatesAndCountries;
    using ZBKaraokeNet::loadAutoload;
    using ZBKaraokeNet::readCatalog;
    using ZBKaraokeNet::saveAutoload;
};
