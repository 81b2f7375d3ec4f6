#pragma once

#include <cjson/cJSON.h>

#include <functional>
#include <string>

#include "integrations/kcp/ZBKaraokeCloudPro.h"

// The Karaoke Cloud Pro client with its request routine reachable from tests and benchmarks.
class KaraokeCloudProProbe : public ZBKaraokeCloudPro {
public:
    using ZBKaraokeCloudPro::ZBKaraokeCloudPro;
    using RequestCallback = std::function<bool(bool ok, std::string error, std::string reply)>;

    // Posts a request with the body {"DeveloperKey":"k"} to the API base + path; the result, the
    // error text and the compact reply come back on queue.
    void request(const std::string& path, RequestCallback done, ZBDispatchQueueBase* queue)
    {
        post([this, path, done, queue] {
            std::string error;
            std::string reply;
            const bool ok = sendOnQueue(path, R"({"DeveloperKey":"k"})", &reply, &error);
            answer(queue, std::bind(done, ok, error, reply));
        });
    }

    // Runs work on the client's queue after what was posted before.
    void runOnQueue(std::function<void()> work) { post(std::move(work)); }

    // The client's queue only. One request of the JSON body through the client's request routine.
    bool sendOnQueue(const std::string& path, const std::string& body, std::string* reply, std::string* error)
    {
        cJSON* request = cJSON_Parse(body.c_str());
        cJSON* answered = nullptr;
        const bool ok = sendApiRequest(path.c_str(), request, &answered, error);
        char* printed = answered ? cJSON_PrintUnformatted(answered) : nullptr;
        *reply = printed ? printed : "";
        cJSON_free(printed);
        cJSON_Delete(answered);
        cJSON_Delete(request);
        return ok;
    }
};
