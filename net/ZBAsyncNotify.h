#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A notification sent to a web address and forgotten: one HTTP GET whose answer nobody waits
// for (a timed overlay page telling a venue's system that it started). The request runs on the
// dispatcher's "normal" pool; only its failure to answer 200 leaves a trace, in the log.
class ZBAsyncNotify {
public:
    static constexpr unsigned kConnectTimeoutSec = 3;
    static constexpr long kTotalTimeoutMs = 10000;
    // The answer is not used; a larger one ends the transfer.
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    // Any thread. Queues one GET of address and returns at once. False, sending nothing, for an
    // address that is not http or https (logged) and when the pool refuses the task (the program
    // is ending).
    static bool get(const std::string& address);

    // The request itself, on the calling thread: the HTTP status, 0 when the transfer failed
    // (silently: no server, time-out, answer too large). A status other than 200 is logged as
    // "error: ZBAsyncNotify get '<address without its query>', status=<status>".
    static int32_t getNow(const std::string& address);
};
