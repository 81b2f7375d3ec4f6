/*
 * Queues an http or https GET on the dispatcher's normal pool and runs it there, holding a libcurl
 * reference for as long as the request object lives.
 */
#include "net/ZBAsyncNotify.h"

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlTransport.h"

#define NOTIFYLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

bool ZBAsyncNotify::get(const std::string& address)
{
    if (!isHttpAddress(address)) {
        NOTIFYLOG("error: ZBAsyncNotify get '%s' refused: only http and https addresses",
                  urlWithoutQuery(address).c_str());
        return false;
    }
    ZBGlobalTaskDispatch* dispatch = ZBGlobalTaskDispatch::getInstance();
    // The task captures its own copy of the address, because the caller's string may be gone when
    // the pool runs it.
    return dispatch->async(
        [address] {
            getNow(address);
            return true;
        },
        dispatch->normalPool.get());
}

int32_t ZBAsyncNotify::getNow(const std::string& address)
{
    // Checked again because getNow can be called directly, without get.
    if (!isHttpAddress(address))
        return 0;
    curlGlobalAcquire();
    int32_t status = 0;
    {
        // The inner block destroys the request before curlGlobalRelease, since its destructor
        // still calls libcurl.
        ZBCurlRequest request(false);
        request.setResponseLimits(kTotalTimeoutMs, kMaxAnswerBytes);
        if (request.perform(address, nullptr, ZBCurlRequest::Get, nullptr, nullptr, std::string(), false,
                            kConnectTimeoutSec, false, false, false) == 0) {
            status = request.getResponseCode();
            if (status != 200)
                NOTIFYLOG("error: ZBAsyncNotify get '%s', status=%d", urlWithoutQuery(address).c_str(), int(status));
        }
    }
    curlGlobalRelease();
    return status;
}
