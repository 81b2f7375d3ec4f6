#pragma once

// A reference on the HTTP library's process-wide initialisation, taken by each user that needs
// it and given back when it is done. No HTTP client is built yet, so both change nothing. Any
// thread.
void curlGlobalAcquire();
void curlGlobalRelease();
