#pragma once

#include <functional>
#include <string>

#include "integrations/songrequest/ZBKaraoQ.h"
#include "net/ZBCurlRequest.h"

// The KaraoQ client with its queue, its request routine and its e-mail sign-in reachable from
// tests and benchmarks.
class KaraoQProbe : public ZBKaraoQ {
public:
    using ZBKaraoQ::ZBKaraoQ;

    // Runs work on the client's queue after what was posted before.
    void runOnQueue(std::function<void()> work) { post(std::move(work)); }

    // The client's queue only: one JSON GET through the request routine.
    bool jsonRequestOnQueue(const std::string& url, ZBString* error)
    {
        return sendRequest(url, nullptr, nullptr, std::string(), nullptr, nullptr, ZBCurlRequest::Get, false, error,
                           false, false);
    }
    // The client's queue only.
    bool loginOnQueue(const std::string& email, ZBString* error)
    {
        return loginByEmail(ZBString(email), ZBString("*"), error);
    }
    bool songListOnQueue(ZBString* error) { return getSongListForDJ(true, error); }
    bool refreshOnQueue(ZBString* error) { return requestToken(true, ZBString(), error); }
    void disconnectOnQueue() { disconnect(false, nullptr); }
    void uploadOnQueue(const std::string& songbook) { uploadSongbook(songbook); }

    using ZBKaraoQ::getClubId;
    using ZBKaraoQ::getDjId;
};
