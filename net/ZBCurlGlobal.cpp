#include "net/ZBCurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace {

std::mutex countLock;
int acquisitions = 0;

}  // namespace

int curlGlobalAcquire()
{
    std::lock_guard guard(countLock);
    if (acquisitions++ == 0)
        return curl_global_init(CURL_GLOBAL_ALL);
    return acquisitions;
}

void curlGlobalRelease()
{
    std::lock_guard guard(countLock);
    if (acquisitions == 0)
        return;  // an unpaired release must not clean up under the users that remain
    if (--acquisitions == 0)
        curl_global_cleanup();
}
