#pragma once

#include <functional>

#include "common/ZBString.h"

class ZBDispatchQueueBase;

// A service client that signs the user in through the service's own web page. The login window
// opens getAuthorizeURL, catches the redirect back to the program and hands it to
// redeemAuthCode; the client exchanges the code for tokens on its own queue.
//
// A class that has this part derives from it first and from ZBIntegrationPlugin second.
class ZBOAuth2 {
public:
    // The outcome of a sign-in: (unused, unused, ok, message). The message is the service's error
    // text, or an address that the login window opens as a page.
    using ResultCallback = std::function<bool(int, double, bool ok, ZBString message)>;

    virtual ~ZBOAuth2() = default;

    // GUI thread; must not wait for the client's queue. The authorize page, or an empty text when
    // there is nothing to open (the window then loads nothing). No client reads scope.
    virtual ZBString getAuthorizeURL(const ZBString& scope);

    // GUI thread. Copies its arguments into a task on the client's queue and returns at once; the
    // task takes the "code" out of redirectURL, exchanges it and posts done on resultQueue.
    virtual void redeemAuthCode(ZBString redirectURL, ResultCallback done, ZBDispatchQueueBase* resultQueue) = 0;
};
