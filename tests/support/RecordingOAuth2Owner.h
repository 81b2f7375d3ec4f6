#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/ZBGlobalTaskDispatch.h"
#include "integrations/runtime/ZBOAuth2.h"

// A client that signs in through the login dialog, for tests and benchmarks: it answers
// getAuthorizeURL with authorizeURL, records every redirect handed to redeemAuthCode and answers
// it as scripted, by posting the result on the queue it was given, as a real client does from
// its own queue. GUI thread.
class RecordingOAuth2Owner : public ZBOAuth2 {
public:
    explicit RecordingOAuth2Owner(std::string name, std::vector<std::string>* journal = nullptr)
        : name(std::move(name)), journal(journal)
    {
    }

    ZBString getAuthorizeURL(const ZBString& scope) override
    {
        scopes.push_back(scope.toStdString());
        return ZBString(authorizeURL);
    }

    void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) override
    {
        redeemed.push_back(redirectURL.toStdString());
        redeemedAt = std::chrono::steady_clock::now();
        if (journal)
            journal->push_back(name + ":" + redirectURL.toStdString());
        held = done;
        if (!answer)
            return;
        const bool resultOk = ok;
        const std::string text = message;
        ZBGlobalTaskDispatch::getInstance()->async(
            [this, done, resultOk, text] {
                answeredAt = std::chrono::steady_clock::now();
                if (onAnswer)
                    onAnswer();
                ++answers;
                done(0, 0.0, resultOk, ZBString(text));
                return true;
            },
            resultQueue);
    }

    const std::string name;
    std::vector<std::string>* const journal;   // "<name>:<url>" for each redirect, shared by owners

    // The script.
    std::string authorizeURL;
    bool answer = true;        // false: the result callback is only kept (held), never called
    bool ok = true;
    std::string message;
    std::function<void()> onAnswer;   // runs on the result queue just before the callback

    // What happened.
    std::vector<std::string> scopes;
    std::vector<std::string> redeemed;
    ResultCallback held;
    int answers = 0;
    std::chrono::steady_clock::time_point redeemedAt;
    std::chrono::steady_clock::time_point answeredAt;
};
