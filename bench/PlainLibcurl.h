#pragma once

// The yardstick of the service clients' requests: the same request made by libcurl alone, in a
// loop on one easy handle that is reused, so its connection stays open between requests and no
// process start is timed. Both sides do the same work on the wire.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/MedianRatio.h"

namespace bench {

struct PlainRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string userAgent;             // "" sends libcurl's none
    std::string postBody;              // sent as a POST when not empty, else a GET
    std::string toFile;                // the body is written there; "" drops it
    std::string caFile;                // "" trusts the system's CA store
};

class PlainLibcurl {
public:
    PlainLibcurl() : handle(curl_easy_init()) {}
    ~PlainLibcurl() { curl_easy_cleanup(handle); }
    PlainLibcurl(const PlainLibcurl&) = delete;
    PlainLibcurl& operator=(const PlainLibcurl&) = delete;

    // The wall time of one request in ms; negative when it failed or answered other than 2xx.
    double timeMs(const PlainRequest& request)
    {
        if (!handle)
            return -1;
        const auto start = std::chrono::steady_clock::now();
        FILE* file = request.toFile.empty() ? nullptr : std::fopen(request.toFile.c_str(), "wb");
        if (!request.toFile.empty() && !file)
            return -1;
        curl_slist* headers = nullptr;
        for (const std::string& header : request.headers)
            headers = curl_slist_append(headers, header.c_str());
        // A reset keeps the handle's open connections.
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (!request.caFile.empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, request.caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (!request.userAgent.empty())
            curl_easy_setopt(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
        if (!request.postBody.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.postBody.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(request.postBody.size()));
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, file ? writeToFile : dropBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        const bool written = !file || std::fclose(file) == 0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return result == CURLE_OK && status >= 200 && status <= 299 && written ? ms : -1;
    }

private:
    static size_t writeToFile(char* data, size_t size, size_t count, void* file)
    {
        return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
    }
    static size_t dropBody(char*, size_t size, size_t count, void*) { return size * count; }

    CURL* handle;
};

// Reports the client's times against plain libcurl's ("libcurl_p50_ms"); see reportMedianRatio.
inline bool reportAgainstPlainLibcurl(benchmark::State& state, std::vector<double> client,
                                      std::vector<double> plain, const char* failure)
{
    return reportMedianRatio(state, std::move(client), std::move(plain), "libcurl_p50_ms", failure);
}

}  // namespace bench
