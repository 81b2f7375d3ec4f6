#pragma once

// The loopback service server of the tests, started for one benchmark with curl's global state
// held around it.

#include <benchmark/benchmark.h>

#include <string>

#include "net/ZBCurlGlobal.h"
#include "tests/support/ServiceTestServer.h"

namespace bench {

// A curl write callback that appends the body to the std::string it is given.
inline size_t keepBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

class BenchServiceServer {
public:
    // Skips the benchmark with the reason when the server does not start. An https server
    // makes its own CA (caFile()), for transfers that refuse plain http.
    explicit BenchServiceServer(benchmark::State& state, bool https = false) : server_(https)
    {
        curlGlobalAcquire();
        std::string why;
        started_ = server_.start(&why);
        if (!started_)
            state.SkipWithError(why.c_str());
    }
    ~BenchServiceServer()
    {
        if (started_)
            server_.stop();
        curlGlobalRelease();
    }
    BenchServiceServer(const BenchServiceServer&) = delete;
    BenchServiceServer& operator=(const BenchServiceServer&) = delete;

    bool started() const { return started_; }
    ServiceTestServer* operator->() { return &server_; }
    ServiceTestServer& operator*() { return server_; }

private:
    ServiceTestServer server_;
    bool started_ = false;
};

}  // namespace bench
