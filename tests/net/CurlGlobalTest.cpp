#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/ZBCurlGlobal.h"

namespace {

// libcurl answers a version query only while it is initialised the way we asked.
bool curlUsable()
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return false;
    char* escaped = curl_easy_escape(handle, "a b", 3);
    const bool ok = escaped && std::string(escaped) == "a%20b";
    curl_free(escaped);
    curl_easy_cleanup(handle);
    return ok;
}

TEST(CurlGlobal, CountsItsUsers)
{
    EXPECT_EQ(curlGlobalAcquire(), 0);  // the first one initialises and gives the result code
    EXPECT_EQ(curlGlobalAcquire(), 2);  // later ones give the new count
    curlGlobalRelease();
    EXPECT_TRUE(curlUsable());
    curlGlobalRelease();
    // Every reference given back: the next acquisition initialises again.
    EXPECT_EQ(curlGlobalAcquire(), 0);
    curlGlobalRelease();
    curlGlobalRelease();  // an extra release changes nothing
    EXPECT_EQ(curlGlobalAcquire(), 0);
    curlGlobalRelease();
}

TEST(CurlGlobal, ThreadsNeverLoseACount)
{
    // Clients start and stop on their own threads; with the program's reference held, the count
    // must come back exactly.
    ASSERT_EQ(curlGlobalAcquire(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10000; ++i) {
                curlGlobalAcquire();
                curlGlobalRelease();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(curlGlobalAcquire(), 2);
    curlGlobalRelease();
    EXPECT_TRUE(curlUsable());
    curlGlobalRelease();

    // Without it, initialisation and clean-up alternate under the same guard.
    threads.clear();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                curlGlobalAcquire();
                curlGlobalRelease();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(curlGlobalAcquire(), 0);
    EXPECT_TRUE(curlUsable());
    curlGlobalRelease();
}

}  // namespace
