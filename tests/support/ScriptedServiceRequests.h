#pragma once

// What the scripted service clients of the browser plugins' tests share: every request a plugin
// makes is recorded as a text ("getPlaylists /genres/pop") and waits until the test answers it
// (success, failure, or late), the answer going out on the queue the plugin named, as a real
// client posts it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBDispatchQueueBase.h"
#include "common/ZBString.h"

class ScriptedServiceRequests {
public:
    struct Request {
        std::string text;
        std::function<void(bool ok, const std::string& error, std::shared_ptr<void> result)> answer;
        bool answered = false;
    };

    // Records a request whose callback takes (ok, error, std::shared_ptr<Result>).
    template <class Result, class Callback>
    void add(std::string text, Callback done, ZBDispatchQueueBase* queue)
    {
        requests.push_back({std::move(text), [done, queue](bool ok, const std::string& error, std::shared_ptr<void> result) {
                                auto typed = std::static_pointer_cast<Result>(result);
                                post(queue, [done, ok, error, typed] { return done(ok, ZBString(error), typed); });
                            }});
    }

    // Posts the answer of the first unanswered request whose text begins with text; false when
    // there is none. A failure carries no result.
    template <class Result>
    bool answer(const std::string& text, bool ok, Result result, const std::string& error = "")
    {
        Request* request = pending(text);
        if (!request)
            return false;
        request->answered = true;
        request->answer(ok, error, ok ? std::make_shared<Result>(std::move(result)) : nullptr);
        return true;
    }
    bool fail(const std::string& text, const std::string& error)
    {
        Request* request = pending(text);
        if (!request)
            return false;
        request->answered = true;
        request->answer(false, error, nullptr);
        return true;
    }

    Request* pending(const std::string& text)
    {
        for (Request& request : requests)
            if (!request.answered && request.text.compare(0, text.size(), text) == 0)
                return &request;
        return nullptr;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> all;
        for (const Request& request : requests)
            all.push_back(request.text);
        return all;
    }
    void clear() { requests.clear(); }
    size_t size() const { return requests.size(); }

    static bool post(ZBDispatchQueueBase* queue, std::function<bool()> task)
    {
        return queue->push(std::move(task), 0, 0, false, false, nullptr);
    }

private:
    std::vector<Request> requests;
};

// A client's notification function and queue: send posts one notification as the client does.
template <class Callback>
class ScriptedNotifier {
public:
    ScriptedNotifier(Callback notify, ZBDispatchQueueBase* queue) : notify(std::move(notify)), queue(queue) {}
    template <class... Args>
    void send(Args... args)
    {
        auto call = notify;
        ScriptedServiceRequests::post(queue, [call, args...] { return call(args...); });
    }

private:
    Callback notify;
    ZBDispatchQueueBase* queue;
};
